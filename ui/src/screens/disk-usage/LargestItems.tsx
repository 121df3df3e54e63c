import { KeepButton } from '../../components/cache-screen/KeptGroup';
import { FileIcon, FolderIcon, LinkIcon, RevealIcon, Spinner, StackIcon, TrashIcon } from '../../components/icons';
import { formatSize } from '../../lib/format';
import { KEPT_TEXT, type KeepList } from '../../lib/keepList';
import type { UsageNode } from '../../lib/records';
import { isAggregate, rowName, SETTINGS_TEXT, shareOfLargest, type RemovalOffer } from './model';
import { cssColor, type Hsl } from './sunburst';

interface LargestItemsProps {
  node: UsageNode;
  colors: ReadonlyMap<UsageNode, Hsl>;
  /** The word for the system's file browser, for the Reveal tooltip; unknown until asked. */
  fileManager: string | null;
  /** The item on its way to the Trash: every Trash button waits for it. */
  trashing: UsageNode | null;
  /** The folder being fetched, if any. */
  opening: UsageNode | null;
  onOpen: (node: UsageNode) => void;
  /** The items are this machine's (not a scan file of another): Trash and Reveal are offered. */
  actsOnDisk?: boolean;
  onReveal: (node: UsageNode) => void;
  onTrash: (node: UsageNode) => void;
  /** What a row offers for removal, or why it offers nothing. */
  offerOf: (node: UsageNode) => RemovalOffer;
  keepList: KeepList;
  /** The Trash folder's own row empties it. */
  onEmptyTrash: (node: UsageNode) => void;
  /** The Trash is being emptied. */
  emptying: boolean;
}

function KindIcon({ node }: { node: UsageNode }) {
  if (isAggregate(node)) return <StackIcon size={16} />;
  if (node.is_symlink) return <LinkIcon size={16} />;
  return node.is_dir ? <FolderIcon size={16} /> : <FileIcon size={16} />;
}

/** The shown folder's children in their order, each with its share of the largest. */
export function LargestItems({
  node,
  colors,
  fileManager,
  trashing,
  opening,
  actsOnDisk = true,
  onOpen,
  onReveal,
  onTrash,
  offerOf,
  keepList,
  onEmptyTrash,
  emptying,
}: LargestItemsProps) {
  const children = node.children;
  return (
    <section className="panel largest" aria-labelledby="largest-items-title">
      <h2 id="largest-items-title" className="largest__title">
        Largest items
      </h2>
      {children.length === 0 ? (
        <p className="muted largest__empty">No items in this folder.</p>
      ) : (
        <ul className="largest__list" id="largest-items-list" aria-label="Largest items">
          {children.map((child, index) => {
            const name = rowName(child);
            const color = colors.get(child);
            const fill = color ? cssColor(color) : undefined;
            const body = (
              <>
                <span className="largest__swatch" style={{ background: fill }} />
                <span className="largest__icon">
                  {opening === child ? <Spinner size={14} label={`Opening ${child.name}`} /> : <KindIcon node={child} />}
                </span>
                <span className="largest__name" title={child.path}>
                  {name}
                </span>
                <span className="largest__size">{formatSize(child.size_bytes)}</span>
                <span className="largest__bar" aria-hidden="true">
                  <span className="largest__fill" style={{ width: `${shareOfLargest(child, children)}%`, background: fill }} />
                </span>
              </>
            );
            return (
              <li key={`${index}:${child.path}`} className="largest__row" aria-label={name}>
                {child.is_dir ? (
                  <button
                    type="button"
                    className="largest__main largest__main--opens"
                    title={`Open ${child.path}`}
                    onClick={() => onOpen(child)}
                    disabled={opening !== null}
                  >
                    {body}
                  </button>
                ) : (
                  <div className="largest__main">{body}</div>
                )}
                {!isAggregate(child) && actsOnDisk && (
                  <span className="largest__actions">
                    <button
                      type="button"
                      className="btn btn--small btn--ghost"
                      aria-label={`Reveal ${child.name}`}
                      title={fileManager ? `Show in ${fileManager}` : undefined}
                      onClick={() => onReveal(child)}
                    >
                      <RevealIcon size={14} />
                      Reveal
                    </button>
                    <RowRemoval
                      node={child}
                      offer={offerOf(child)}
                      keepList={keepList}
                      trashing={trashing}
                      emptying={emptying}
                      onTrash={onTrash}
                      onEmptyTrash={onEmptyTrash}
                    />
                  </span>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

/**
 * A row's removal: "Trash", or for the Trash folder "Empty Trash…", or the reason it offers
 * neither; then "Keep" (or "Stop keeping" for a path on the keep list).
 */
function RowRemoval({
  node,
  offer,
  keepList,
  trashing,
  emptying,
  onTrash,
  onEmptyTrash,
}: {
  node: UsageNode;
  offer: RemovalOffer;
  keepList: KeepList;
  trashing: UsageNode | null;
  emptying: boolean;
  onTrash: (node: UsageNode) => void;
  onEmptyTrash: (node: UsageNode) => void;
}) {
  const onList = keepList.isKept(node.path);
  // The Trash and the settings folder cannot go anyway; inside a kept folder there is nothing to add.
  const keepable = offer.kind === 'trash' || (offer.kind === 'none' && offer.reason !== KEPT_TEXT && offer.reason !== SETTINGS_TEXT);
  return (
    <>
      {offer.kind === 'trash' && (
        <button
          type="button"
          className="btn btn--small btn--ghost largest__trash"
          aria-label={`Trash ${node.name}`}
          onClick={() => onTrash(node)}
          disabled={trashing !== null}
        >
          {trashing === node ? <Spinner size={12} /> : <TrashIcon size={14} />}
          Trash
        </button>
      )}
      {offer.kind === 'empty-trash' && (
        <button
          type="button"
          className="btn btn--small btn--ghost largest__trash"
          onClick={() => onEmptyTrash(node)}
          disabled={emptying || trashing !== null}
        >
          {emptying ? <Spinner size={12} /> : <TrashIcon size={14} />}
          Empty Trash…
        </button>
      )}
      {offer.kind === 'none' && <span className="tag tag--kept largest__reason">{offer.reason}</span>}
      {onList ? (
        <button
          type="button"
          className="btn btn--small btn--ghost"
          aria-label={`Stop keeping ${node.path}`}
          disabled={keepList.changing.has(node.path)}
          onClick={() => void keepList.stopKeeping(node.path)}
        >
          Stop keeping
        </button>
      ) : (
        keepable && <KeepButton path={node.path} keepList={keepList} disabled={trashing === node} />
      )}
    </>
  );
}
