import { Link } from 'react-router-dom';
import { WarningIcon } from '../components/icons';

/** Where links to screens that this version does not include yet lead. */
export function NotAvailable() {
  return (
    <div className="screen">
      <div className="empty">
        <span className="empty__icon">
          <WarningIcon size={40} />
        </span>
        <h1 className="empty__title">Not available yet</h1>
        <p className="muted">This screen is not part of this version of Brimlock.</p>
        <Link to="/" className="btn btn--ghost">
          Back to Dashboard
        </Link>
      </div>
    </div>
  );
}
