import { useCleanRequest } from '../../components/cache-screen/useCleanRequest';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { ErrorNotice } from '../../components/ErrorNotice';
import { Spinner, TrashIcon } from '../../components/icons';
import { RemovalNotice } from '../../components/RemovalNotice';
import { countOf, formatSize } from '../../lib/format';
import type { RemnantGroup } from '../../lib/records';
import { outcomeText, removalQuestion, removalWarning, type Noun } from '../../lib/removalWords';
import type { LeftoversState } from './useLeftovers';
import './leftovers.css';

const LEFTOVER: Noun = { one: 'leftover' };
const FOLDER: Noun = { one: 'item' };

/**
 * Application › Leftovers: what removed applications left in the user's folders, by the name
 * they went by. Leftovers always go to the Trash, whatever the setting for cleaning: they are
 * someone's data, and the Trash is where it can be put back from.
 */
export function Leftovers({ state }: { state: LeftoversState }) {
  const { groups, searching, error, moving, outcome } = state;
  // Groups are asked about, and moved, by name.
  const named = (names: readonly string[]) => (groups ?? []).filter((group) => names.includes(group.app_name));
  const { pending, requestClean, confirmPending, cancelPending, words } = useCleanRequest((names: string[]) =>
    state.moveToTrash(named(names)),
  );
  const trashWords = { ...words, useTrash: true };
  const total = (groups ?? []).reduce((sum, group) => sum + group.total_size, 0);
  const ask = (chosen: readonly RemnantGroup[]) => requestClean(chosen.map((group) => group.app_name));
  const pendingGroups = pending ? named(pending) : [];
  const pendingSize = pendingGroups.reduce((sum, group) => sum + group.total_size, 0);
  const busy = searching || moving.size > 0;

  return (
    <section className="panel leftovers" aria-labelledby="leftovers-title">
      <div className="leftovers__head">
        <div>
          <h2 id="leftovers-title" className="section-title">
            Leftovers
          </h2>
          <p className="muted">Data left behind by applications that are no longer installed.</p>
        </div>
        {groups !== null && groups.length > 0 && (
          <button type="button" className="btn btn--ghost" disabled={busy} onClick={() => ask(groups)}>
            <TrashIcon size={15} />
            {`Move All to Trash (${formatSize(total)})`}
          </button>
        )}
      </div>

      {error && <ErrorNotice text={error} onDismiss={state.dismissError} />}
      {outcome && outcome.moved > 0 && (
        <RemovalNotice
          text={outcomeText(trashWords, { trashed: outcome.moved, trashedBytes: outcome.bytes, deleted: 0, freedBytes: 0 }, FOLDER)}
          words={trashWords}
          trashed
        />
      )}
      {outcome?.errors.map((text) => <ErrorNotice key={text} text={text} />)}

      {searching && (
        <p className="leftovers__status" role="status">
          <Spinner size={14} />
          Looking for leftovers...
        </p>
      )}
      {!searching && groups !== null && groups.length === 0 && <p className="muted">No leftovers found</p>}
      {groups !== null && groups.length > 0 && (
        <>
          <p className="muted leftovers__summary">{`${formatSize(total)} in ${countOf(groups.length, 'leftover')}`}</p>
          <ul className="leftovers__list" aria-label="Leftovers">
            {groups.map((group) => (
              <li key={group.app_name} className="leftovers__row" aria-label={group.app_name}>
                <div className="leftovers__main">
                  <span className="leftovers__name">{group.app_name}</span>
                  {group.paths.map((path) => (
                    <span key={path} className="leftovers__path muted" title={path}>
                      {path}
                    </span>
                  ))}
                </div>
                <span className="leftovers__size">{formatSize(group.total_size)}</span>
                <button
                  type="button"
                  className="icon-btn"
                  aria-label={`Move ${group.app_name} to ${trashWords.trashName}`}
                  title={`Move ${group.app_name} to ${trashWords.trashName}`}
                  disabled={busy}
                  onClick={() => ask([group])}
                >
                  {moving.has(group.app_name) ? <Spinner size={14} /> : <TrashIcon size={15} />}
                </button>
              </li>
            ))}
          </ul>
        </>
      )}

      {pending && (
        <ConfirmDialog
          title="Move leftovers to the Trash?"
          message={removalQuestion(trashWords, pendingGroups.length, LEFTOVER, {
            after: 'Only data of applications that are no longer installed is moved.',
          })}
          paths={pendingGroups.flatMap((group) => group.paths)}
          totalSize={pendingSize}
          warning={removalWarning(trashWords, pendingSize) ?? undefined}
          confirmLabel="Move to Trash"
          onCancel={cancelPending}
          onConfirm={confirmPending}
        />
      )}
    </section>
  );
}
