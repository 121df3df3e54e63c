import type { ComponentType, ReactNode } from 'react';
import { ConfirmDialog } from '../ConfirmDialog';
import { ErrorNotice } from '../ErrorNotice';
import { Spinner } from '../icons';
import { PageHeader } from '../PageHeader';
import { RemovalNotice } from '../RemovalNotice';
import { outcomeText, removalWarning, type Noun, type RemovalWords } from '../../lib/removalWords';
import { KeptGroup, type KeptRow } from './KeptGroup';
import { tickedInOrder, tickedSize } from './model';
import { ScanPrompt, ScreenActions } from './parts';
import type { CacheScreenState } from './useCacheScreen';
import './cache-screen.css';

export interface CacheScreenProps<R, T> {
  title: string;
  subtitle: string;
  /** What useCacheScreen answers for the screen. */
  state: CacheScreenState<R>;
  /** The items that can be ticked, in the order the screen shows them. */
  items: readonly T[];
  /** The key an item is ticked and cleaned by (a path or a category id). */
  itemKey: (item: T) => string;
  itemSize: (item: T) => number;
  /**
   * The size of a set of ticked keys, where items stand for several locations that may
   * nest (a category of folders); by default the ticked items' sizes, each byte once.
   */
  keysSize?: (keys: ReadonlySet<string>) => number;
  /** The scan button's text. */
  scanLabel: string;
  /** Shown until the first scan has answered. */
  prompt: { icon: ComponentType<{ size?: number }>; title: string; text: string };
  /**
   * For a screen that scans as it opens: a line while the scan runs, a retry button
   * beside a failed scan, and the prompt only while neither is on screen.
   */
  scanFeedback?: { scanningText: string; retryLabel: string };
  /**
   * The confirmation dialog; `describe` turns the keys into the lines it lists (the keys
   * by default); `forGoodNote` is added to its warning when some, but not all, of the
   * items go for good while the rest go to the Trash.
   */
  confirm: {
    title: string;
    message: (count: number, words: RemovalWords) => string;
    confirmLabel: string;
    describe?: (keys: string[]) => string[];
    forGoodNote?: (words: RemovalWords) => string;
  };
  /** What the screen removes, counted in the result of a run. */
  noun: Noun;
  /** Drawn above the list once a scan has answered. */
  summary: (result: R) => ReactNode;
  /** The list of the last scan's result. */
  children: (result: R) => ReactNode;
  /** What the last scan found that the keep list holds back, shown apart under the list. */
  kept?: readonly KeptRow[];
}

/**
 * The frame every cache screen shares: the header with its scan and clean buttons,
 * the scan's progress and errors, the failures of the last run, the result (or the
 * prompt before the first scan) and the confirmation before anything is deleted.
 */
export function CacheScreen<R, T>({
  title,
  subtitle,
  state,
  items,
  itemKey,
  itemSize,
  keysSize,
  scanLabel,
  prompt,
  scanFeedback,
  confirm,
  noun,
  summary,
  children,
  kept = [],
}: CacheScreenProps<R, T>) {
  const { result, scanning, scanError, selected, failures, running, pending, outcome, words } = state;
  const sizeOf = (keys: ReadonlySet<string>) => (keysSize ? keysSize(keys) : tickedSize(items, keys, itemKey, itemSize));

  const actions = (
    <ScreenActions
      scanLabel={scanLabel}
      scanning={scanning}
      running={running}
      count={selected.size}
      size={sizeOf(selected)}
      scannedAt={state.scannedAt}
      onScan={() => void state.scan()}
      onClean={() => state.requestClean(tickedInOrder(items, selected, itemKey))}
    />
  );

  const showPrompt = !scanFeedback || (!scanning && scanError === null);

  return (
    <div className="screen">
      <PageHeader title={title} subtitle={subtitle} actions={actions} />

      {scanFeedback && scanning && (
        <p className="loading-line" role="status">
          <Spinner size={14} />
          {scanFeedback.scanningText}
        </p>
      )}

      {scanError !== null &&
        (scanFeedback ? (
          <div className="retry">
            <ErrorNotice text={scanError} />
            <button type="button" className="btn btn--ghost" onClick={() => void state.scan()} disabled={scanning}>
              {scanFeedback.retryLabel}
            </button>
          </div>
        ) : (
          <ErrorNotice text={scanError} />
        ))}

      {outcome && (
        <RemovalNotice text={outcomeText(words, outcome, noun)} words={words} trashed={outcome.trashed > 0} />
      )}

      {state.keepList.error !== null && <ErrorNotice text={state.keepList.error} onDismiss={state.keepList.dismissError} />}

      {failures.length > 0 && (
        <div className="failures">
          {failures.map((text, index) => (
            <ErrorNotice key={`${index}:${text}`} text={text} />
          ))}
        </div>
      )}

      {result ? (
        <>
          {summary(result)}
          {children(result)}
          <KeptGroup rows={kept} keepList={state.keepList} />
        </>
      ) : (
        showPrompt && <ScanPrompt icon={prompt.icon} title={prompt.title} text={prompt.text} />
      )}

      {pending && <PendingDialog state={state} pending={pending} confirm={confirm} size={sizeOf(new Set(pending))} />}
    </div>
  );
}

/**
 * The confirmation of a run, worded for where its items go: the Trash, or away for good
 * when the Trash is off (or for items that are the Trash's own contents).
 */
function PendingDialog<R>({
  state,
  pending,
  confirm,
  size,
}: {
  state: CacheScreenState<R>;
  pending: string[];
  confirm: CacheScreenProps<R, unknown>['confirm'];
  size: number;
}) {
  const forGood = pending.filter((key) => state.deletesForGood(key)).length;
  const words = forGood === pending.length ? { ...state.words, useTrash: false } : state.words;
  let warning = removalWarning(words, size);
  if (warning !== null && forGood > 0 && confirm.forGoodNote) warning = `${warning} ${confirm.forGoodNote(words)}`;
  return (
    <ConfirmDialog
      title={confirm.title}
      message={confirm.message(pending.length, words)}
      paths={confirm.describe ? confirm.describe(pending) : pending}
      totalSize={size}
      warning={warning ?? undefined}
      confirmLabel={confirm.confirmLabel}
      onCancel={state.cancelPending}
      onConfirm={state.confirmPending}
    />
  );
}
