import { memo } from 'react';
import { KeepButton } from '../../components/cache-screen/KeptGroup';
import { CheckIcon, ErrorIcon, Spinner } from '../../components/icons';
import { baseName, formatAge, formatSize } from '../../lib/format';
import { HOLDS_KEPT_TEXT, type KeepList } from '../../lib/keepList';
import { kindIcon } from './kindIcons';
import { trackedFiles, trackedText, type ArtifactItem, type RowState } from './model';

interface ArtifactRowProps {
  item: ArtifactItem;
  checked: boolean;
  state: RowState | undefined;
  disabled: boolean;
  onToggle: (path: string) => void;
  /** The folder holds a kept path: the back end would refuse it, so it cannot be ticked. */
  holdsKept: boolean;
  keepList: KeepList;
}

function StateMark({ state, item, checked, disabled, holdsKept, onToggle }: ArtifactRowProps) {
  switch (state?.status) {
    case 'deleting':
      return <Spinner size={16} label={`Deleting ${item.path}`} />;
    case 'deleted':
      return (
        <span className="row-mark row-mark--ok" role="img" aria-label="Deleted">
          <CheckIcon size={16} />
        </span>
      );
    case 'error':
      return (
        <span className="row-mark row-mark--error" role="img" aria-label="Failed">
          <ErrorIcon size={16} />
        </span>
      );
    default:
      return (
        <input
          type="checkbox"
          className="checkbox"
          checked={checked}
          disabled={disabled || holdsKept}
          aria-label={item.path}
          onChange={() => onToggle(item.path)}
        />
      );
  }
}

export const ArtifactRow = memo(function ArtifactRow(props: ArtifactRowProps) {
  const { item, checked, state, disabled, holdsKept, keepList } = props;
  const failed = state?.status === 'error' && state.error;
  const tracked = trackedFiles(item);
  // The row is a label, so a click anywhere on it toggles its box.
  return (
    <label
      className={`artifact-row${checked ? ' artifact-row--checked' : ''}${disabled || holdsKept ? ' artifact-row--locked' : ''}`}
      title={item.path}
    >
      <span className="artifact-row__mark">
        <StateMark {...props} />
      </span>
      <span className="artifact-row__main">
        <span className="artifact-row__line">
          <span className="artifact-row__name">{baseName(item.path)}</span>
          <span className="tag artifact-row__kind">
            <span className="artifact-row__icon" aria-hidden="true">
              {kindIcon(item.file_type)}
            </span>
            {item.kind}
          </span>
          {tracked > 0 && (
            <span className="tag tag--warn artifact-row__badge" title="Cleaning it removes files from a git repository">
              {trackedText(tracked)}
            </span>
          )}
          {holdsKept && <span className="tag tag--kept artifact-row__badge">{HOLDS_KEPT_TEXT}</span>}
          <span className="artifact-row__age" title="Last modified">
            {formatAge(item.last_modified)}
          </span>
        </span>
        <span className={`artifact-row__path${failed ? ' artifact-row__path--error' : ''}`}>
          {item.path}
          {failed && <span className="artifact-row__error">{` • ${state.error}`}</span>}
        </span>
      </span>
      <span className="artifact-row__size">{formatSize(item.size_bytes)}</span>
      <KeepButton path={item.path} keepList={keepList} disabled={disabled || state !== undefined} />
    </label>
  );
});
