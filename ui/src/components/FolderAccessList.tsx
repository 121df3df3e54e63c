import type { FolderAccess } from '../lib/records';
import './FolderAccessList.css';

/** The answer of request_standard_folders: one row per folder, with whether it can be read. */
export function FolderAccessList({ folders }: { folders: readonly FolderAccess[] }) {
  return (
    <ul className="folder-list" aria-label="Folder access">
      {folders.map((folder) => (
        <li key={folder.path} className="folder-list__row">
          <span className="folder-list__name">{folder.name}</span>
          <span className="folder-list__path" title={folder.path}>
            {folder.path}
          </span>
          <span className={folder.accessible ? 'text-ok' : 'text-danger'}>
            {folder.accessible ? '✅ Accessible' : '🚫 Blocked'}
          </span>
        </li>
      ))}
    </ul>
  );
}
