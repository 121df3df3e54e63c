import { Link } from 'react-router-dom';
import { CloseIcon, ErrorIcon } from './icons';

interface ErrorNoticeProps {
  text: string;
  /** Adds a close button that calls this. */
  onDismiss?: () => void;
  className?: string;
  /** Off where the user already is in Settings, or cannot leave (a dialog). */
  linkToSettings?: boolean;
}

/**
 * A failed command's text. Errors that send the user to Settings (for example the
 * scan with no project directory) carry a link there.
 */
export function ErrorNotice({ text, onDismiss, className, linkToSettings = true }: ErrorNoticeProps) {
  return (
    <div className={`notice notice--error${className ? ` ${className}` : ''}`} role="alert">
      {!onDismiss && <ErrorIcon size={18} />}
      <span className="notice__text">{text}</span>
      {linkToSettings && /\bSettings\b/.test(text) && (
        <Link className="notice__link" to="/settings">
          Go to Settings
        </Link>
      )}
      {onDismiss && (
        <button type="button" className="icon-btn" aria-label="Dismiss error" onClick={onDismiss}>
          <CloseIcon size={16} />
        </button>
      )}
    </div>
  );
}
