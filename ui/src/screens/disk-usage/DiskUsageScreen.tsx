import { useCallback, useMemo, useState } from 'react';
import { ScanButton } from '../../components/cache-screen/parts';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { ErrorNotice } from '../../components/ErrorNotice';
import { ChevronRightIcon, HomeIcon, Spinner, SunburstIcon } from '../../components/icons';
import { PageHeader } from '../../components/PageHeader';
import { RemovalNotice } from '../../components/RemovalNotice';
import { ScanStamp } from '../../components/ScanStamp';
import { formatSize } from '../../lib/format';
import { invoke, isShell, isWindow } from '../../lib/ipc';
import { errorText } from '../../lib/errorText';
import { DEFAULT_REMOVAL_WORDS } from '../../lib/removalWords';
import type { UsageNode, UsageScanProgress } from '../../lib/records';
import { LargestItems } from './LargestItems';
import {
  actsOnDisk,
  crumbName,
  emptyTrashQuestion,
  emptyTrashTitle,
  exportName,
  filesText,
  formatCount,
  importedBanner,
  sizeAndFiles,
  trashQuestion,
  type Target,
} from './model';
import { ScanFileDialog, type ScanFileMode } from './ScanFileDialog';
import { layoutSunburst } from './sunburst';
import { SunburstChart } from './SunburstChart';
import { TargetIcon, TargetMenu } from './TargetMenu';
import { useDiskUsage } from './useDiskUsage';
import { WhereItIs } from './WhereItIs';
import './disk-usage.css';

export const HOVER_HINT = 'Hover a wedge for details · click a folder to drill in · click the center to go up';
export const REVERSIBLE_NOTE = 'This is reversible — you can restore it from the Trash until it is emptied.';

function ScanProgress({
  target,
  progress,
  cancelRequested,
  onCancel,
}: {
  target: Target | null;
  progress: UsageScanProgress | null;
  cancelRequested: boolean;
  onCancel: () => void;
}) {
  const figures: Array<[string, string]> = [
    ['Items scanned', formatCount(progress?.scanned_items ?? 0)],
    ['Size so far', formatSize(progress?.bytes_so_far ?? 0)],
    ['Unreadable', formatCount(progress?.unreadable_count ?? 0)],
  ];
  return (
    <section className="panel scan-progress" aria-label="Scan progress">
      <div className="scan-progress__head">
        <Spinner size={18} />
        <h2 className="scan-progress__title">{`Scanning ${target ? target.name : ''}...`}</h2>
        <button type="button" className="btn btn--ghost btn--small" onClick={onCancel} disabled={cancelRequested}>
          Cancel
        </button>
      </div>
      {/* Before the first event there is nothing to show; the back end names the path only in its last one. */}
      <p className="scan-progress__path" data-testid="scan-current-path">
        {progress === null ? 'Starting...' : progress.current_path}
      </p>
      <dl className="scan-progress__figures">
        {figures.map(([label, value]) => (
          <div key={label} className="scan-progress__figure">
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}

function Breadcrumb({
  stack,
  target,
  onCut,
}: {
  stack: readonly UsageNode[];
  target: Target | null;
  onCut: (index: number) => void;
}) {
  const shown = stack[stack.length - 1];
  return (
    <div className="crumbs-bar">
      <nav aria-label="Breadcrumb">
        <ol className="crumbs">
          {stack.map((node, index) => {
            const last = index === stack.length - 1;
            const icon = index === 0 ? target ? <TargetIcon target={target} size={15} /> : <HomeIcon size={15} /> : null;
            const name = crumbName(node, index === 0);
            return (
              <li key={index} className="crumbs__item">
                {index > 0 && <ChevronRightIcon size={14} className="crumbs__separator" />}
                {last ? (
                  <span className="crumbs__current" aria-current="location" title={node.path}>
                    {icon}
                    {name}
                  </span>
                ) : (
                  <button type="button" className="crumbs__link" title={node.path} onClick={() => onCut(index)}>
                    {icon}
                    {name}
                  </button>
                )}
              </li>
            );
          })}
        </ol>
      </nav>
      <span className="crumbs-bar__figures">{sizeAndFiles(shown)}</span>
    </div>
  );
}

function HoverDetails({ node }: { node: UsageNode | null }) {
  if (!node) return <p className="usage-details__hint muted">{HOVER_HINT}</p>;
  return (
    <dl className="usage-details__node" aria-label="Hovered item">
      <dt className="usage-details__name">{node.name}</dt>
      <dd>{formatSize(node.size_bytes)}</dd>
      <dd>{filesText(node.file_count)}</dd>
    </dl>
  );
}

export function DiskUsageScreen() {
  const {
    state,
    dispatch,
    target,
    shown,
    scannedAt,
    scan,
    cancel,
    open,
    reveal,
    requestTrash,
    confirmTrash,
    requestEmpty,
    confirmEmpty,
    offerOf,
    keepList,
    openFile,
    saveFile,
  } = useDiskUsage();
  // A typed path where the page has no file chooser of its own.
  const [asking, setAsking] = useState<ScanFileMode | null>(null);
  const suggestedName = exportName(state.stack[0]?.path ?? state.scanned?.path ?? 'scan');

  /** The window's own file chooser; in a browser, a path typed into a dialog. */
  const pickFile = async (mode: ScanFileMode) => {
    if (!isWindow()) {
      setAsking(mode);
      return;
    }
    try {
      const chosen = await invoke('choose_file', {
        save: mode === 'save',
        title: mode === 'save' ? 'Save scan' : 'Open scan file',
        name: mode === 'save' ? suggestedName : undefined,
      });
      if (chosen === null) return;
      // The chooser asked before it let the user pick an existing file.
      if (mode === 'save') await saveFile(chosen, true);
      else await openFile(chosen);
    } catch (error) {
      dispatch({ type: 'failed', error: errorText(error) });
    }
  };
  const shell = isShell();
  const scanning = state.phase === 'scanning';
  const trashName = state.platform?.trash_name ?? DEFAULT_REMOVAL_WORDS.trashName;
  const layout = useMemo(() => (shown ? layoutSunburst(shown) : null), [shown]);

  const onHover = useCallback((node: UsageNode | null) => dispatch({ type: 'hover', node }), [dispatch]);
  const onOpen = useCallback((node: UsageNode) => void open(node), [open]);
  const onUp = useCallback(() => dispatch({ type: 'up' }), [dispatch]);

  const actions = (
    <>
      {shell && <ScanStamp at={scannedAt} />}
      <TargetMenu
        targets={state.targets}
        chosen={target}
        disabled={scanning}
        onChoose={(path) => dispatch({ type: 'choose', path })}
      />
      <ScanButton label="Scan" scanning={scanning} disabled={scanning || !target || !shell} onClick={() => void scan()} />
      <button type="button" className="btn btn--ghost" disabled={scanning || !shell} onClick={() => void pickFile('open')}>
        Open scan file…
      </button>
      <button
        type="button"
        className="btn btn--ghost"
        disabled={scanning || !shell || state.phase !== 'ready'}
        onClick={() => void pickFile('save')}
      >
        Save scan…
      </button>
    </>
  );

  return (
    <div className="screen disk-usage">
      <PageHeader
        title="Disk Usage"
        subtitle="Explore what is taking up space, then move items to the Trash (reversible)."
        actions={actions}
      />

      {state.error && <ErrorNotice text={state.error} />}
      {keepList.error !== null && <ErrorNotice text={keepList.error} onDismiss={keepList.dismissError} />}
      {state.emptied && (
        <div className="notice notice--success" role="status">
          <span className="notice__text">{state.emptied}</span>
        </div>
      )}
      {state.saved && (
        <div className="notice notice--success" role="status">
          <span className="notice__text">{state.saved}</span>
        </div>
      )}
      {state.origin && state.phase === 'ready' && (
        <div className="notice notice--info imported-banner" role="status">
          <span className="imported-banner__text">{importedBanner(state.origin)}</span>
          {!state.origin.local && <span className="muted">Trash and Reveal are off: the scanned folder is not on this machine.</span>}
        </div>
      )}
      {/* The only notice here is a move to the Trash, whose space comes back when that is emptied. */}
      {state.notice && (
        <RemovalNotice
          text={state.notice}
          words={{ useTrash: true, trashName: state.platform?.trash_name ?? DEFAULT_REMOVAL_WORDS.trashName }}
          trashed
        />
      )}

      {scanning && (
        <ScanProgress
          target={state.scanned}
          progress={state.progress}
          cancelRequested={state.cancelRequested}
          onCancel={() => void cancel()}
        />
      )}

      {state.phase === 'idle' && !state.error && (
        <div className="empty">
          <span className="empty__icon">
            <SunburstIcon size={40} />
          </span>
          <h2 className="empty__title">Visualize disk usage</h2>
          <p className="muted">
            Pick a target and click &quot;Scan&quot; to build a sunburst chart of what uses the space. Click a folder in
            the chart or the list to drill into it.
          </p>
        </div>
      )}

      {state.phase === 'ready' && shown && layout && (
        <>
          <Breadcrumb stack={state.stack} target={state.scanned} onCut={(index) => dispatch({ type: 'cut', index })} />
          <div className="disk-usage__body">
            <section className="panel usage-chart" aria-label="Chart">
              <SunburstChart
                node={shown}
                layout={layout}
                canGoUp={state.stack.length > 1}
                onHover={onHover}
                onOpen={onOpen}
                onUp={onUp}
              />
              <div className="usage-details">
                <HoverDetails node={state.hovered} />
              </div>
            </section>
            <LargestItems
              node={shown}
              colors={layout.colors}
              fileManager={state.platform?.file_manager ?? null}
              trashing={state.trashing}
              opening={state.opening}
              onOpen={onOpen}
              actsOnDisk={actsOnDisk(state)}
              onReveal={(node) => void reveal(node)}
              onTrash={(node) => void requestTrash(node)}
              offerOf={offerOf}
              keepList={keepList}
              onEmptyTrash={requestEmpty}
              emptying={state.emptying !== null}
            />
          </div>
        </>
      )}

      {asking && (
        <ScanFileDialog
          mode={asking}
          suggested={asking === 'save' ? suggestedName : ''}
          onCancel={() => setAsking(null)}
          onSubmit={(path) => {
            setAsking(null);
            void (asking === 'save' ? saveFile(path) : openFile(path));
          }}
        />
      )}

      {state.whereIs && (
        <WhereItIs
          node={state.whereIs.node}
          reason={state.whereIs.reason}
          platform={state.platform}
          onClose={() => dispatch({ type: 'reveal-dismissed' })}
        />
      )}

      {state.pendingEmpty && (
        // Emptying deletes for good: the dialog keeps its own line saying so.
        <ConfirmDialog
          title={emptyTrashTitle(trashName)}
          message={emptyTrashQuestion(trashName)}
          paths={[state.pendingEmpty.path]}
          pathsLabel="Folder to empty"
          totalSize={state.pendingEmpty.size_bytes}
          confirmLabel="Empty Trash"
          onCancel={() => dispatch({ type: 'empty-dismissed' })}
          onConfirm={() => void confirmEmpty()}
        />
      )}

      {state.pendingTrash && state.platform && (
        <ConfirmDialog
          title="Move to Trash?"
          message={trashQuestion(state.pendingTrash, state.platform)}
          paths={[state.pendingTrash.path]}
          pathsLabel="Item to move"
          warning={REVERSIBLE_NOTE}
          confirmLabel="Move to Trash"
          onCancel={() => dispatch({ type: 'trash-dismissed' })}
          onConfirm={() => void confirmTrash()}
        />
      )}
    </div>
  );
}
