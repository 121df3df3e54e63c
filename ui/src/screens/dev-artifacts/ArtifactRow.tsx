import { memo } from 'react';
import { CheckIcon, ErrorIcon, Spinner } from '../../components/icons';
import { baseName, formatAge, formatSize } from '../../lib/format';
import { kindIcon } from './kindIcons';
import type { ArtifactItem, RowState } from './model';

interface ArtifactRowProps {
  item: ArtifactItem;
  checked: boolean;
  state: RowState | undefined;
  disabled: boolean;
  onToggle: (path: string) => void;
}

function StateMark({ state, item, checked, disabled, onToggle }: ArtifactRowProps) {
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
          disabled={disabled}
          aria-label={item.path}
          onChange={() => onToggle(item.path)}
        />
      );
  }
}

export const ArtifactRow = memo(function ArtifactRow(props: ArtifactRowProps) {
  const { item, checked, state, disabled } = props;
  const failed = state?.status === 'error' && state.error;
  // The row is a label, so a click anywhere on it toggles its box.
  return (
    <label
      className={`artifact-row${checked ? ' artifact-row--checked' : ''}${disabled ? ' artifact-row--locked' : ''}`}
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
    </label>
  );
});
