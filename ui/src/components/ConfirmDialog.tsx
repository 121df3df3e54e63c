import { useId } from 'react';
import { formatSize } from '../lib/format';
import { WarningIcon } from './icons';
import { Modal } from './Modal';
import './ConfirmDialog.css';

export interface ConfirmDialogProps {
  title: string;
  message: string;
  /** The items about to go, one per line. */
  paths: string[];
  /** Name of the list of paths, for assistive technology. */
  pathsLabel?: string;
  /** Total size of the items; shown after the warning when given. */
  totalSize?: number;
  /**
   * The line under the paths. By default it says the removal is permanent; an
   * action that can be undone (a move to the Trash) says so instead.
   */
  warning?: string;
  confirmLabel?: string;
  /** Something the user stands to lose that the paths do not show (unsaved work); said first. */
  alert?: string | null;
  onConfirm: () => void;
  onCancel: () => void;
}

/** The one confirmation every destructive action goes through. */
export function ConfirmDialog({
  title,
  message,
  paths,
  pathsLabel = 'Items to delete',
  totalSize,
  warning,
  confirmLabel = 'Delete',
  alert,
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const titleId = useId();
  const messageId = useId();
  const sizeText = totalSize === undefined ? '' : ` (${formatSize(totalSize)})`;
  return (
    <Modal labelledBy={titleId} describedBy={messageId} onDismiss={onCancel} className="confirm">
      <div className="confirm__head">
        <span className="confirm__icon">
          <WarningIcon size={22} />
        </span>
        <h2 id={titleId} className="confirm__title">
          {title}
        </h2>
      </div>
      <p id={messageId} className="confirm__message">
        {message}
      </p>
      {alert && (
        <p className="confirm__alert" role="alert">
          {alert}
        </p>
      )}
      <ul className="confirm__paths" aria-label={pathsLabel}>
        {paths.map((path, index) => (
          <li key={`${index}:${path}`} title={path}>
            {path}
          </li>
        ))}
      </ul>
      {warning === undefined ? (
        <p className="confirm__warning">{`This permanently removes the items above${sizeText} and cannot be undone.`}</p>
      ) : (
        <p className="confirm__note">{warning}</p>
      )}
      <div className="confirm__actions">
        <button type="button" className="btn btn--ghost" onClick={onCancel} data-autofocus>
          Cancel
        </button>
        <button type="button" className="btn btn--danger" onClick={onConfirm}>
          {confirmLabel}
        </button>
      </div>
    </Modal>
  );
}
