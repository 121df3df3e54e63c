import { Link } from 'react-router-dom';
import { ErrorIcon } from './icons';

/**
 * A failed command's text. Errors that send the user to Settings (for example the
 * scan with no project directory) carry a link there.
 */
export function ErrorNotice({ text }: { text: string }) {
  return (
    <div className="notice notice--error" role="alert">
      <ErrorIcon size={18} />
      <span className="notice__text">{text}</span>
      {/\bSettings\b/.test(text) && (
        <Link className="notice__link" to="/settings">
          Go to Settings
        </Link>
      )}
    </div>
  );
}
