import { useMemo } from 'react';
import { Link } from 'react-router-dom';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { ErrorNotice } from '../../components/ErrorNotice';
import { RefreshIcon, Spinner, WarningIcon } from '../../components/icons';
import { DesktopOnlyNotice } from '../../components/DesktopOnlyNotice';
import { PageHeader } from '../../components/PageHeader';
import { VirtualList } from '../../components/VirtualList';
import { countOf, formatSize } from '../../lib/format';
import { EMPTY_TRASH_ROUTE, removalWarning } from '../../lib/removalWords';
import { isShell } from '../../lib/ipc';
import { refreshTrashFigure } from '../../lib/trashFigure';
import type { ProjectGroup, ProjectInfo } from '../../lib/records';
import { gitSummary, isGroup, presentTypes, progressText, projectCount, typeLabel, unsavedWork, unsavedWorkText, type SortKey } from './model';
import { ArchivedRow, GroupRow, ProjectRow, type RowActions } from './ProjectRows';
import { useProjects, type ProjectsState } from './useProjects';
import './projects.css';

/** Every row has the same height, so a few hundred projects scroll as cheaply as a dozen. */
const ROW_HEIGHT = 64;

type Line = { kind: 'project'; project: ProjectInfo; child: boolean } | { kind: 'group'; group: ProjectGroup };

const SORT_KEYS: ReadonlyArray<readonly [SortKey, string]> = [
  ['date', 'Date'],
  ['size', 'Size'],
  ['name', 'Name'],
];

function ArchivePanel({ run }: { run: NonNullable<ProjectsState['archiveRun']> }) {
  const title = `${run.operation === 'archive' ? 'Archiving' : 'Restoring'} projects...`;
  return (
    <section className="panel archive-panel" aria-label={title}>
      <h2 className="archive-panel__title">
        <Spinner size={14} />
        {title}
      </h2>
      <ul className="archive-panel__list">
        {run.projects.map((p) => (
          <li key={p.project_name} className="archive-panel__item">
            <span className="archive-panel__name">{p.project_name}</span>
            <span className={p.status === 'completed' ? 'text-ok' : p.status === 'error' ? 'text-danger' : 'muted'}>
              {progressText(p)}
            </span>
          </li>
        ))}
      </ul>
    </section>
  );
}

function SelectionBar({ s, shownKeys, sizeOf }: { s: ProjectsState; shownKeys: string[]; sizeOf: (key: string) => number }) {
  const count = s.selection.size;
  const total = [...s.selection].reduce((sum, key) => sum + sizeOf(key), 0);
  const busy = s.archiveRun !== null;
  const archiveReady = s.archiveStatus?.configured === true;
  return (
    <div className="selection-bar" role="toolbar" aria-label="Selection">
      <span className="muted">Selected:</span>
      <span className="selection-bar__count">{count}</span>
      <span className="muted" aria-hidden="true">
        |
      </span>
      <span className="selection-bar__size">{formatSize(total)}</span>
      <button
        type="button"
        className="btn btn--ghost btn--small"
        disabled={busy || shownKeys.length === 0}
        onClick={() => s.setSelection(new Set(shownKeys))}
      >
        Select all
      </button>
      <button type="button" className="btn btn--ghost btn--small" disabled={busy || count === 0} onClick={() => s.setSelection(new Set())}>
        Clear
      </button>
      <span className="selection-bar__spacer" />
      {s.tab === 'active' ? (
        <button
          type="button"
          className="btn btn--primary btn--small"
          disabled={busy || count === 0 || !archiveReady}
          title={archiveReady ? undefined : 'Set archive directory in Settings first'}
          onClick={s.askArchive}
        >
          Archive
        </button>
      ) : (
        <button type="button" className="btn btn--primary btn--small" disabled={busy || count === 0} onClick={() => void s.restore()}>
          Restore
        </button>
      )}
    </div>
  );
}

/** What the last run did; after archiving to ZIP files, the way to the Trash that holds the folders. */
function RunSummaryNotice({ s }: { s: ProjectsState }) {
  if (!s.summary) return null;
  return (
    <div className="notice notice--success" role="status" aria-label="Outcome">
      <span className="notice__text">{s.summary.text}</span>
      {s.summary.inTrash && (
        <Link className="notice__link" to={EMPTY_TRASH_ROUTE} onClick={() => void refreshTrashFigure()}>
          {`Empty ${s.words.trashName}`}
        </Link>
      )}
    </div>
  );
}

function ArchivedEmpty({ s }: { s: ProjectsState }) {
  return (
    <div className="empty">
      <p>No archived projects</p>
      {s.archiveStatus && !s.archiveStatus.configured && (
        <Link className="link" to="/settings">
          Set archive location in Settings
        </Link>
      )}
      {s.archiveStatus?.configured && !s.archiveStatus.exists && (
        <p className="text-danger">
          <WarningIcon size={14} /> Archive disk is not connected
        </p>
      )}
    </div>
  );
}

export function ProjectsScreen() {
  const s = useProjects();
  const header = (
    <PageHeader
      title="Projects"
      subtitle="Manage your projects across active and archive locations"
      actions={
        isShell() && (
          <button type="button" className="btn btn--ghost" disabled={s.loading || s.archiveRun !== null} onClick={() => void s.rescan()}>
            <RefreshIcon size={15} />
            Rescan
          </button>
        )
      }
    />
  );

  const { entries, shown, expanded } = s;
  const lines = useMemo(() => {
    const out: Line[] = [];
    for (const entry of shown) {
      if (!isGroup(entry)) {
        out.push({ kind: 'project', project: entry, child: false });
        continue;
      }
      out.push({ kind: 'group', group: entry });
      if (expanded.has(entry.path)) for (const project of entry.children) out.push({ kind: 'project', project, child: true });
    }
    return out;
  }, [shown, expanded]);
  const childTotals = useMemo(
    () => new Map((entries ?? []).filter(isGroup).map((group) => [group.path, group.children.length])),
    [entries],
  );
  const types = useMemo(() => presentTypes(entries ?? []), [entries]);
  const { archived, tab } = s;
  /** The size of each selectable row of the tab, for the selection's total. */
  const sizes = useMemo(
    () =>
      new Map<string, number | null>(
        tab === 'active' ? shown.map((entry) => [entry.path, entry.size_bytes]) : archived.map((e) => [e.archived_path, e.size_bytes]),
      ),
    [tab, shown, archived],
  );

  const { commit, pushAll, open, toggleSelected, askDelete } = s;
  const file_manager = s.platform?.file_manager;
  const actions: RowActions = useMemo(
    () => ({
      openLabel: file_manager ? `Open in ${file_manager}` : null,
      onToggle: toggleSelected,
      onCommit: (path) => void commit(path),
      onPushAll: (path) => void pushAll(path),
      onOpen: open,
      onAskDelete: askDelete,
    }),
    [file_manager, toggleSelected, commit, pushAll, open, askDelete],
  );

  if (!isShell()) {
    return (
      <div className="screen projects">
        {header}
        <DesktopOnlyNotice text="Projects can only be managed in the Brimlock desktop application." />
      </div>
    );
  }

  const locked = s.archiveRun !== null;
  const active = s.tab === 'active';
  const shownKeys = active ? shown.map((entry) => entry.path) : s.archived.map((entry) => entry.archived_path);
  const sizeOf = (key: string) => sizes.get(key) ?? 0;

  return (
    <div className="screen projects">
      {header}

      {s.notice && (
        <div className="notice notice--success projects__float" role="status">
          <span className="notice__text">{s.notice}</span>
        </div>
      )}
      {s.error && <ErrorNotice text={s.error} onDismiss={s.dismissError} className="projects__float" />}
      {s.confirmingDelete && <DeleteDialog s={s} path={s.confirmingDelete} />}
      {s.confirmingArchive && <ArchiveDialog s={s} />}

      <div className="projects__bar">
        <div className="tabs" role="tablist" aria-label="Projects">
          <button type="button" role="tab" aria-selected={active} className={`tab${active ? ' tab--active' : ''}`} onClick={() => s.setTab('active')}>
            {`Active (${projectCount(entries ?? [])})`}
          </button>
          <button type="button" role="tab" aria-selected={!active} className={`tab${!active ? ' tab--active' : ''}`} onClick={() => s.setTab('archived')}>
            {`Archived (${s.archived.length})`}
          </button>
        </div>
        {active && (
          <div className="projects__controls">
            <div className="sort-buttons" role="group" aria-label="Sort by">
              {SORT_KEYS.map(([key, label]) => (
                <button
                  key={key}
                  type="button"
                  className={`btn btn--ghost btn--small${s.sort.key === key ? ' sort--current' : ''}`}
                  aria-pressed={s.sort.key === key}
                  onClick={() => s.pressSort(key)}
                >
                  {label}
                  {s.sort.key === key && <span aria-hidden="true">{s.sort.direction === 'asc' ? ' ↑' : ' ↓'}</span>}
                </button>
              ))}
            </div>
            <select
              className="select"
              aria-label="Project type"
              value={s.typeFilter ?? ''}
              onChange={(event) => s.setTypeFilter(event.target.value === '' ? null : event.target.value)}
            >
              <option value="">All types</option>
              {types.map((type) => (
                <option key={type} value={type}>
                  {typeLabel(type)}
                </option>
              ))}
            </select>
          </div>
        )}
      </div>

      {s.archiveRun && <ArchivePanel run={s.archiveRun} />}
      {!s.archiveRun && <RunSummaryNotice s={s} />}

      {s.loading && (
        <p className="projects__loading" role="status">
          <Spinner size={16} />
          Scanning project directories...
        </p>
      )}

      {shownKeys.length > 0 && <SelectionBar s={s} shownKeys={shownKeys} sizeOf={sizeOf} />}

      {active ? (
        entries !== null &&
        (lines.length === 0 ? (
          !s.loading && (
            <div className="empty">
              <p>No projects found</p>
            </div>
          )
        ) : (
          <VirtualList
            className="panel projects__list"
            label="Active projects"
            items={lines}
            rowHeight={ROW_HEIGHT}
            getKey={(line) => (line.kind === 'group' ? `g:${line.group.path}` : `${line.child ? 'c' : 'p'}:${line.project.path}`)}
            renderRow={(line) =>
              line.kind === 'group' ? (
                <GroupRow
                  group={line.group}
                  projectTotal={childTotals.get(line.group.path) ?? line.group.children.length}
                  expanded={expanded.has(line.group.path)}
                  selected={s.selection.has(line.group.path)}
                  running={s.running.get(line.group.path)}
                  locked={locked}
                  onExpand={s.toggleExpanded}
                  actions={actions}
                />
              ) : (
                <ProjectRow
                  project={line.project}
                  status={s.git.get(line.project.path)}
                  running={s.running.get(line.project.path)}
                  child={line.child}
                  selected={s.selection.has(line.project.path)}
                  locked={locked}
                  actions={actions}
                />
              )
            }
          />
        ))
      ) : s.archived.length === 0 ? (
        !s.loading && <ArchivedEmpty s={s} />
      ) : (
        <VirtualList
          className="panel projects__list"
          label="Archived projects"
          items={s.archived}
          rowHeight={ROW_HEIGHT}
          getKey={(entry) => entry.archived_path}
          renderRow={(entry) => (
            <ArchivedRow entry={entry} selected={s.selection.has(entry.archived_path)} locked={locked} onToggle={s.toggleSelected} />
          )}
        />
      )}
    </div>
  );
}

/**
 * The confirmation before a project or group folder goes: where it goes (the Trash or
 * away for good, as the settings say) and, by name, the work git has not saved elsewhere.
 */
function DeleteDialog({ s, path }: { s: ProjectsState; path: string }) {
  const entry = s.entries?.find((e) => e.path === path);
  const group = entry !== undefined && isGroup(entry);
  const projects = entry ? (isGroup(entry) ? entry.children : [entry]) : [];
  let changes = 0;
  let unpushed = 0;
  for (const project of projects) {
    const summary = gitSummary(s.git.get(project.path));
    changes += summary.changes;
    unpushed += summary.unpushed;
  }
  const name = entry?.name ?? path;
  const what = group ? `the group folder ${name} (${countOf(projects.length, 'project')})` : name;
  const { words } = s;
  const message = words.useTrash ? `Move ${what} to ${words.trashName}.` : `Permanently delete ${what}.`;
  return (
    <ConfirmDialog
      title={group ? 'Delete group folder?' : 'Delete project?'}
      message={message}
      alert={unsavedWorkText(changes, unpushed, words)}
      paths={[path]}
      pathsLabel="Folder to delete"
      totalSize={entry?.size_bytes ?? undefined}
      warning={removalWarning(words, entry?.size_bytes ?? undefined) ?? undefined}
      confirmLabel={words.useTrash ? 'Move to Trash' : 'Delete'}
      onCancel={s.cancelDelete}
      onConfirm={() => void s.remove(path)}
    />
  );
}

/**
 * The confirmation before archiving: which projects, where to, what happens to their build
 * artifacts first (to the Trash or deleted, as the settings say) and to the folders after,
 * and the work git has not saved elsewhere.
 */
function ArchiveDialog({ s }: { s: ProjectsState }) {
  const { words } = s;
  const chosen = (s.entries ?? []).filter((e) => s.selection.has(e.path));
  const names: string[] = [];
  const unsaved: string[] = [];
  for (const entry of chosen) {
    names.push(entry.name);
    for (const project of isGroup(entry) ? entry.children : [entry]) {
      const { changes, unpushed } = gitSummary(s.git.get(project.path));
      const work = unsavedWork(changes, unpushed);
      if (work !== null) unsaved.push(`${project.name}: ${work}`);
    }
  }
  const config = s.archiveConfig;
  const zip = config?.compress_to_zip !== false;
  const form = zip ? 'as ZIP files' : 'as folders';
  const where = s.archiveStatus?.archive_path ? ` in ${s.archiveStatus.archive_path}` : '';
  const artifacts =
    config?.clean_artifacts_before_archive === false
      ? ''
      : ` Their build artifacts (node_modules, target, .venv …) are ${words.useTrash ? `moved to ${words.trashName}` : 'deleted for good'} first.`;
  // A ZIP file is checked entry by entry before the folder goes, and the folder goes to the
  // Trash (whatever the Trash setting) so that it can still be taken back from there.
  const after = zip
    ? `The project folder is moved to ${words.trashName} once its archive is verified.`
    : 'Each project folder is moved into the archive.';
  const message = `Archive ${countOf(chosen.length, 'project')}${where} ${form}.${artifacts} ${after}`;
  const alert =
    unsaved.length === 0
      ? null
      : `Work git has not saved elsewhere goes into the archive as it is — ${unsaved.join('; ')}. Commit and push first to keep your remotes up to date.`;
  return (
    <ConfirmDialog
      title="Archive projects?"
      message={message}
      alert={alert}
      paths={names}
      pathsLabel="Projects to archive"
      warning="The archive can be restored from the Archived tab."
      confirmLabel="Archive"
      onCancel={s.cancelArchive}
      onConfirm={() => void s.archive()}
    />
  );
}
