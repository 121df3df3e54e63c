import { ErrorNotice } from '../../components/ErrorNotice';
import { Spinner } from '../../components/icons';
import { RemovalNotice } from '../../components/RemovalNotice';
import { countOf, formatSize } from '../../lib/format';
import { progressBytesText, type RemovalWords } from '../../lib/removalWords';
import type { CleaningState, DevArtifactsState } from './model';

interface StatusSlotProps {
  cleaning: CleaningState;
  error: string | null;
  notice: DevArtifactsState['notice'];
  words: RemovalWords;
  summary: { totalSize: number; items: number; locations: number } | null;
}

/**
 * The band between the header and the list: live progress while a run goes on,
 * otherwise the outcome, an error or a summary of the scan. It keeps one height,
 * so the list does not move as progress events stream in.
 */
export function StatusSlot({ cleaning, error, notice, words, summary }: StatusSlotProps) {
  const percent = cleaning.total > 0 ? Math.min(100, (cleaning.removed / cleaning.total) * 100) : 0;
  if (cleaning.active) {
    return (
      <div className="status-slot">
        <div className="banner" role="status">
          <div className="banner__top">
            <span className="banner__title">
              <Spinner size={14} />
              Cleaning in progress...
            </span>
            <span className="banner__figures">
              {`${cleaning.removed} / ${countOf(cleaning.total, 'item')} • ${progressBytesText(words, cleaning.freed)}`}
            </span>
          </div>
          <div
            className="progress"
            role="progressbar"
            aria-label="Cleaning progress"
            aria-valuemin={0}
            aria-valuemax={cleaning.total}
            aria-valuenow={cleaning.removed}
          >
            <div className="progress__bar" style={{ width: `${percent}%` }} />
          </div>
          <div className="banner__current">{cleaning.currentPath ? `➜ Deleting: ${cleaning.currentPath}` : ''}</div>
        </div>
      </div>
    );
  }
  return (
    <div className="status-slot">
      {error && <ErrorNotice text={error} />}
      {notice && <RemovalNotice tone={notice.tone} text={notice.text} words={words} trashed={notice.trashed} />}
      {!error && !notice && summary && (
        <div className="status-summary">
          <strong>{formatSize(summary.totalSize)}</strong>
          <span>{`in ${countOf(summary.items, 'artifact')} across ${countOf(summary.locations, 'project directory', 'project directories')}`}</span>
        </div>
      )}
    </div>
  );
}
