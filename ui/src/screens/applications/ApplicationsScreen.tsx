import { useMemo, useState } from 'react';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { ErrorNotice } from '../../components/ErrorNotice';
import { AppsIcon, RefreshIcon, Spinner, TrashIcon } from '../../components/icons';
import { PageHeader } from '../../components/PageHeader';
import { ScanStamp } from '../../components/ScanStamp';
import { formatSize } from '../../lib/format';
import { isShell } from '../../lib/ipc';
import type { AppInfo } from '../../lib/records';
import {
  canTrash,
  filterApps,
  footerText,
  kindLabel,
  sizeParts,
  trashNote,
  trashQuestion,
  trashTooltip,
} from './model';
import { Leftovers } from './Leftovers';
import { useApplications } from './useApplications';
import { useLeftovers } from './useLeftovers';
import './applications.css';

interface AppRowProps {
  app: AppInfo;
  busy: boolean;
  onTrash: (app: AppInfo) => void;
}

function AppRow({ app, busy, onTrash }: AppRowProps) {
  const badge = kindLabel(app.kind);
  const parts = sizeParts(app);
  const tooltip = trashTooltip(app);
  return (
    <li className="app-row" aria-label={app.name}>
      <span className="app-row__icon" aria-hidden="true">
        <AppsIcon size={18} />
      </span>
      <div className="app-row__main">
        <div className="app-row__title">
          <span className="app-row__name">{app.name}</span>
          {app.version !== null && <span className="app-row__version muted">{app.version}</span>}
          {badge !== null && <span className="tag">{badge}</span>}
        </div>
        <div className="app-row__path muted" title={app.path}>
          {app.path}
        </div>
        {app.uninstall_command !== null && (
          <p className="app-row__remove muted">
            Remove with <code>{app.uninstall_command}</code>
          </p>
        )}
      </div>
      <div className="app-row__figures">
        <span className="app-row__size">{formatSize(app.total_size_bytes)}</span>
        {parts.length > 0 && (
          <span className="app-row__parts muted">
            {parts.map((part) => (
              <span key={part.label}>{part.text}</span>
            ))}
          </span>
        )}
      </div>
      {!canTrash(app) && <span className="app-row__trash-space" aria-hidden="true" />}
      {canTrash(app) && (
        <button
          type="button"
          className="icon-btn app-row__trash"
          aria-label={tooltip}
          title={tooltip}
          disabled={busy}
          onClick={() => onTrash(app)}
        >
          {busy ? <Spinner size={14} /> : <TrashIcon size={15} />}
        </button>
      )}
    </li>
  );
}

export function ApplicationsScreen() {
  const s = useApplications();
  const leftovers = useLeftovers();
  const [query, setQuery] = useState('');
  const [asking, setAsking] = useState<AppInfo | null>(null);
  const shown = useMemo(() => (s.apps ? filterApps(s.apps, query) : []), [s.apps, query]);

  return (
    <div className="screen applications">
      <PageHeader
        title="Applications"
        subtitle="View and manage installed applications"
        actions={
          <>
            {isShell() && <ScanStamp at={s.scannedAt} />}
            <button
              type="button"
              className="btn btn--ghost"
              disabled={s.loading || !isShell()}
              onClick={() => {
                void s.refresh();
                void leftovers.search();
              }}
            >
              <RefreshIcon size={15} />
              Refresh
            </button>
          </>
        }
      />

      {s.error && <ErrorNotice text={s.error} onDismiss={s.dismissError} />}

      <div className="applications__bar">
        <input
          type="search"
          className="applications__search"
          placeholder="Search installed applications..."
          aria-label="Search installed applications"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
        {s.sizing && (
          <span className="applications__sizing muted" role="status">
            <Spinner size={14} />
            Loading sizes...
          </span>
        )}
      </div>

      {s.loading && (
        <p className="applications__loading" role="status">
          <Spinner size={16} />
          Scanning applications...
        </p>
      )}

      {s.apps !== null &&
        (shown.length === 0 ? (
          <div className="empty">
            <p>{query !== '' ? 'No matches found' : 'No applications found'}</p>
          </div>
        ) : (
          <ul className="panel applications__list" aria-label="Installed applications">
            {shown.map((app) => (
              <AppRow key={app.path} app={app} busy={s.trashing.has(app.path)} onTrash={setAsking} />
            ))}
          </ul>
        ))}

      {s.apps !== null && <p className="applications__footer muted">{footerText(shown)}</p>}

      {isShell() && <Leftovers state={leftovers} />}

      {asking && (
        <ConfirmDialog
          title="Move to Trash?"
          message={trashQuestion(asking)}
          paths={[asking.path]}
          pathsLabel="Application to move"
          warning={trashNote(asking)}
          confirmLabel="Move to Trash"
          onCancel={() => setAsking(null)}
          onConfirm={() => {
            const app = asking;
            setAsking(null);
            void s.trash(app);
          }}
        />
      )}
    </div>
  );
}
