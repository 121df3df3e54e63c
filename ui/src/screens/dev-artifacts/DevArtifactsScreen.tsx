import { useCallback, useEffect, useMemo } from 'react';
import { KeptGroup, type KeptRow } from '../../components/cache-screen/KeptGroup';
import { CleanSelectedButton, ScanButton } from '../../components/cache-screen/parts';
import { useCleanRequest } from '../../components/cache-screen/useCleanRequest';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { ErrorNotice } from '../../components/ErrorNotice';
import { ArtifactsIcon, StopIcon } from '../../components/icons';
import { PageHeader } from '../../components/PageHeader';
import { ScanStamp } from '../../components/ScanStamp';
import { VirtualList } from '../../components/VirtualList';
import { countOf, formatSize } from '../../lib/format';
import { removalQuestion, removalWarning } from '../../lib/removalWords';
import { isShell } from '../../lib/ipc';
import { ArtifactRow } from './ArtifactRow';
import { ALL_TYPES, ITEM_NOUN, selectedSize, type ArtifactItem } from './model';
import { StatusSlot } from './StatusSlot';
import { useDevArtifacts } from './useDevArtifacts';
import './dev-artifacts.css';

const ROW_HEIGHT = 60;

export function DevArtifactsScreen() {
  const { state, scannedAt, dispatch, items, keptItems, keepList, types, filter, shown, free, tickedSize, scan, clean, cancel } =
    useDevArtifacts();
  const { pending, requestClean, confirmPending, cancelPending, words } = useCleanRequest(clean);
  // The run's outcome is worded by the reducer, which learns the words from here.
  useEffect(() => dispatch({ type: 'words', words }), [dispatch, words]);
  const shell = isShell();
  const { cleaning, selected, rows } = state;
  const busy = state.scanning || cleaning.active;

  const onToggle = useCallback((path: string) => dispatch({ type: 'toggle', path }), [dispatch]);

  const n = selected.size;
  const keptRows = useMemo<KeptRow[]>(
    () => keptItems.map(({ item, by }) => ({ path: item.path, size: item.size_bytes, description: item.kind, by })),
    [keptItems],
  );

  const actions = (
    <>
      {scannedAt !== null && <ScanStamp at={scannedAt} />}
      <ScanButton label="Rescan" scanning={state.scanning} disabled={busy || !shell} onClick={() => void scan()} />
      {cleaning.active ? (
        <button type="button" className="btn btn--danger" onClick={() => void cancel()} disabled={cleaning.cancelRequested}>
          <StopIcon size={16} />
          {`Stop (${cleaning.removed}/${cleaning.total})`}
        </button>
      ) : (
        <CleanSelectedButton
          count={n}
          size={tickedSize}
          disabled={false}
          whenNone="disable"
          onClick={() => requestClean([...selected])}
        />
      )}
    </>
  );

  return (
    <div className="screen screen--fill">
      <PageHeader
        title="Dev Artifacts"
        subtitle="Clean up node_modules, target/, venv, and other build debris"
        actions={actions}
      />

      {(cleaning.active || state.error || state.notice || items.length > 0) && (
        <StatusSlot
          cleaning={cleaning}
          error={state.error}
          notice={state.notice}
          words={words}
          summary={state.results && { totalSize: free.size, items: free.count, locations: state.results.length }}
        />
      )}

      {keepList.error !== null && <ErrorNotice text={keepList.error} onDismiss={keepList.dismissError} />}

      {items.length === 0 ? (
        <div className="empty">
          <span className="empty__icon">
            <ArtifactsIcon size={40} />
          </span>
          <h2 className="empty__title">{state.results === null && !state.scanning ? 'Not scanned yet' : 'No Artifacts Found'}</h2>
          {state.scanning ? (
            <p className="muted">Scanning your project directories...</p>
          ) : (
            <>
              <p className="muted">Click "Rescan" to check your folders for cleanable items.</p>
              <button type="button" className="btn btn--primary" onClick={() => void scan()} disabled={busy || !shell}>
                Start Scan
              </button>
            </>
          )}
        </div>
      ) : (
        <section className="panel panel--list" aria-label="Artifacts">
          <div className="toolbar">
            <select
              className="select"
              aria-label="Filter by type"
              value={filter}
              onChange={(event) => dispatch({ type: 'filter', kind: event.target.value })}
            >
              <option value={ALL_TYPES}>All Types</option>
              {types.map(({ kind }) => (
                <option key={kind} value={kind}>
                  {kind}
                </option>
              ))}
            </select>
            <span className="muted">{`${countOf(shown.length, 'item')} found`}</span>
            <span className="toolbar__spacer" />
            <button type="button" className="btn btn--small btn--ghost" onClick={() => dispatch({ type: 'select-all' })} disabled={cleaning.active}>
              Select All
            </button>
            <button type="button" className="btn btn--small btn--ghost" onClick={() => dispatch({ type: 'select-none' })} disabled={cleaning.active}>
              Select None
            </button>
          </div>

          <VirtualList<ArtifactItem>
            className="artifact-list"
            label="Artifacts"
            items={shown}
            rowHeight={ROW_HEIGHT}
            getKey={(item) => item.key}
            renderRow={(item) => (
              <ArtifactRow
                item={item}
                checked={selected.has(item.path)}
                state={rows.get(item.path)}
                disabled={cleaning.active}
                onToggle={onToggle}
                holdsKept={keepList.statusOf(item.path) !== null}
                keepList={keepList}
              />
            )}
          />

          <footer className="list-footer">
            <span>{`${countOf(n, 'item')} selected`}</span>
            <span className="list-footer__size">{formatSize(tickedSize)}</span>
          </footer>
        </section>
      )}

      {keptRows.length > 0 && (
        <div className="dev-artifacts__kept">
          <KeptGroup rows={keptRows} keepList={keepList} />
        </div>
      )}

      {pending && (
        <ConfirmDialog
          title="Clean selected artifacts?"
          message={removalQuestion(words, pending.length, ITEM_NOUN, { where: 'from your project directories' })}
          paths={pending}
          totalSize={selectedSize(items, new Set(pending))}
          warning={removalWarning(words, selectedSize(items, new Set(pending))) ?? undefined}
          confirmLabel="Clean"
          onCancel={cancelPending}
          onConfirm={confirmPending}
        />
      )}
    </div>
  );
}
