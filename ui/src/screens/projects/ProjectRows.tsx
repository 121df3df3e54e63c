import { memo } from 'react';
import {
  ChevronDownIcon,
  ChevronRightIcon,
  FolderIcon,
  GitIcon,
  RevealIcon,
  Spinner,
  TrashIcon,
} from '../../components/icons';
import { countOf, formatAge, formatSize } from '../../lib/format';
import type { ArchivedProjectEntry, GitStatus, ProjectGroup, ProjectInfo } from '../../lib/records';
import { entryDate, gitSummary, groupTypes, typeLabel, type ProjectAction } from './model';

/** What every active row can do; the functions keep their identity, so unchanged rows are not redrawn. */
export interface RowActions {
  /** "Open in Finder" on macOS, "Open in file manager" on Linux; null until the system is known. */
  openLabel: string | null;
  onToggle: (path: string) => void;
  onCommit: (path: string) => void;
  onPushAll: (path: string) => void;
  onOpen: (path: string) => void;
  /** Opens the confirmation for deleting the project or group at `path`. */
  onAskDelete: (path: string) => void;
}

function SizeFigures({ size, artifacts, date }: { size: number | null; artifacts: number | null; date: number | null }) {
  return (
    <div className="project-row__figures">
      {artifacts !== null && artifacts > 0 && (
        <span className="project-row__artifacts">{`${formatSize(artifacts)} artifacts`}</span>
      )}
      <span className="project-row__size">{size === null ? <Spinner size={14} label="Calculating size" /> : formatSize(size)}</span>
      <span className="project-row__age muted">{formatAge(date)}</span>
    </div>
  );
}

function OpenButton({ path, actions }: { path: string; actions: RowActions }) {
  if (actions.openLabel === null) return null;
  return (
    <button
      type="button"
      className="icon-btn"
      aria-label={actions.openLabel}
      title={actions.openLabel}
      onClick={() => actions.onOpen(path)}
    >
      <RevealIcon size={15} />
    </button>
  );
}

/** The delete button; the confirmation that follows says what goes and how. */
function DeleteControl({ path, tooltip, busy, actions }: { path: string; tooltip: string; busy: boolean; actions: RowActions }) {
  if (busy) return <Spinner size={15} label="Deleting" />;
  return (
    <button type="button" className="icon-btn" aria-label={tooltip} title={tooltip} onClick={() => actions.onAskDelete(path)}>
      <TrashIcon size={15} />
    </button>
  );
}

interface ProjectRowProps {
  project: ProjectInfo;
  status: GitStatus | undefined;
  running: ProjectAction | undefined;
  /** Inside an expanded group: no selection and no delete. */
  child: boolean;
  selected: boolean;
  locked: boolean;
  actions: RowActions;
}

export const ProjectRow = memo(function ProjectRow({
  project,
  status,
  running,
  child,
  selected,
  locked,
  actions,
}: ProjectRowProps) {
  const { changes, unpushed, remoteNames } = gitSummary(status);
  return (
    <div className={`project-row${child ? ' project-row--child' : ''}`} role="group" aria-label={project.name}>
      <div className="project-row__select">
        {!child && (
          <input
            type="checkbox"
            className="checkbox"
            aria-label={`Select ${project.name}`}
            checked={selected}
            disabled={locked}
            onChange={() => actions.onToggle(project.path)}
          />
        )}
      </div>
      <div className="project-row__main">
        <div className="project-row__line">
          <span className="project-row__name">{project.name}</span>
          <span className="tag">{typeLabel(project.project_type)}</span>
          {project.has_git && (
            <span className="project-row__git" role="img" aria-label="Git repository" title="Git repository">
              <GitIcon size={13} />
            </span>
          )}
          {status?.current_branch && <span className="project-row__branch">{status.current_branch}</span>}
          {changes > 0 && <span className="project-row__changes">{countOf(changes, 'change')}</span>}
          {unpushed > 0 && <span className="project-row__unpushed">{`${unpushed} unpushed`}</span>}
          {remoteNames.length > 1 && <span className="muted project-row__remotes">{remoteNames.join(', ')}</span>}
        </div>
        <div className="project-row__path muted" title={project.path}>
          {project.path}
        </div>
      </div>
      <div className="project-row__actions">
        {changes > 0 && (
          <button
            type="button"
            className="btn btn--ghost btn--small"
            title="Auto commit all changes"
            disabled={running !== undefined}
            aria-busy={running === 'commit'}
            onClick={() => actions.onCommit(project.path)}
          >
            {running === 'commit' && <Spinner size={12} />}
            Commit
          </button>
        )}
        {unpushed > 0 && (
          <button
            type="button"
            className="btn btn--ghost btn--small"
            title={`Push to ${remoteNames.join(', ')}`}
            disabled={running !== undefined}
            aria-busy={running === 'push'}
            onClick={() => actions.onPushAll(project.path)}
          >
            {running === 'push' && <Spinner size={12} />}
            Push All
          </button>
        )}
        <OpenButton path={project.path} actions={actions} />
        {!child && (
          <DeleteControl
            path={project.path}
            tooltip="Delete project"
            busy={running === 'delete'}
            actions={actions}
          />
        )}
      </div>
      <SizeFigures size={project.size_bytes} artifacts={project.artifact_size} date={entryDate(project)} />
    </div>
  );
});

interface GroupRowProps {
  group: ProjectGroup;
  /** All of the group's projects, not only those the type filter lets through. */
  projectTotal: number;
  expanded: boolean;
  selected: boolean;
  running: ProjectAction | undefined;
  locked: boolean;
  onExpand: (path: string) => void;
  actions: RowActions;
}

export const GroupRow = memo(function GroupRow({
  group,
  projectTotal,
  expanded,
  selected,
  running,
  locked,
  onExpand,
  actions,
}: GroupRowProps) {
  const { shown, rest } = groupTypes(group);
  return (
    <div className="project-row project-row--group" role="group" aria-label={group.name}>
      <div className="project-row__select">
        <input
          type="checkbox"
          className="checkbox"
          aria-label={`Select ${group.name}`}
          checked={selected}
          disabled={locked}
          onChange={() => actions.onToggle(group.path)}
        />
      </div>
      <div className="project-row__main">
        <div className="project-row__line">
          <button
            type="button"
            className="icon-btn project-row__expand"
            aria-expanded={expanded}
            aria-label={`${expanded ? 'Collapse' : 'Expand'} ${group.name}`}
            onClick={() => onExpand(group.path)}
          >
            {expanded ? <ChevronDownIcon size={15} /> : <ChevronRightIcon size={15} />}
          </button>
          <FolderIcon size={15} />
          <span className="project-row__name">{group.name}</span>
          <span className="muted">{countOf(projectTotal, 'project')}</span>
          {shown.map((type) => (
            <span key={type} className="tag">
              {typeLabel(type)}
            </span>
          ))}
          {rest > 0 && <span className="tag">{`+${rest}`}</span>}
        </div>
        <div className="project-row__path muted" title={group.path}>
          {group.path}
        </div>
      </div>
      <div className="project-row__actions">
        <OpenButton path={group.path} actions={actions} />
        <DeleteControl
          path={group.path}
          tooltip="Delete group folder"
          busy={running === 'delete'}
          actions={actions}
        />
      </div>
      <SizeFigures size={group.size_bytes} artifacts={group.artifact_size} date={group.last_modified} />
    </div>
  );
});

export const ArchivedRow = memo(function ArchivedRow({
  entry,
  selected,
  locked,
  onToggle,
}: {
  entry: ArchivedProjectEntry;
  selected: boolean;
  locked: boolean;
  onToggle: (path: string) => void;
}) {
  return (
    <div className="project-row" role="group" aria-label={entry.name}>
      <div className="project-row__select">
        <input
          type="checkbox"
          className="checkbox"
          aria-label={`Select ${entry.name}`}
          checked={selected}
          disabled={locked}
          onChange={() => onToggle(entry.archived_path)}
        />
      </div>
      <div className="project-row__main">
        <div className="project-row__line">
          <span className="project-row__name">{entry.name}</span>
          <span className="tag">{typeLabel(entry.project_type)}</span>
        </div>
        <div className="project-row__path muted" title={entry.archived_path}>
          {`Original: ${entry.original_path}`}
        </div>
      </div>
      <div className="project-row__figures">
        <span className="project-row__size">{formatSize(entry.size_bytes)}</span>
        <span className="project-row__age muted">{`Archived ${formatAge(entry.archived_at)}`}</span>
      </div>
    </div>
  );
});
