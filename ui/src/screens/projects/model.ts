import { baseName, countOf, formatSize } from '../../lib/format';
import { DEFAULT_REMOVAL_WORDS, type RemovalWords } from '../../lib/removalWords';
import type {
  ArchiveConfig,
  ArchivedProjectEntry,
  ArchiveProgress,
  ArchiveStatus,
  GitStatus,
  GroupSizeEvent,
  ProjectGroup,
  ProjectInfo,
  ProjectSizeEvent,
  ProjectTreeEntry,
  PushResult,
} from '../../lib/records';

export type SortKey = 'date' | 'size' | 'name';
export type SortDirection = 'asc' | 'desc';
export type Tab = 'active' | 'archived';
export type ProjectAction = 'commit' | 'push' | 'delete';

/** How many size or git requests run at once when the archive settings do not say. */
export const DEFAULT_BATCH = 3;

/** The labels of the project types, in the order the type filter offers them. */
export const TYPE_LABELS: ReadonlyArray<readonly [string, string]> = [
  ['Node', 'Node.js'],
  ['Rust', 'Rust'],
  ['Go', 'Go'],
  ['Python', 'Python'],
  ['Java', 'Java'],
  ['DotNet', '.NET'],
  ['Ruby', 'Ruby'],
  ['Php', 'PHP'],
  ['Elixir', 'Elixir'],
  ['Haskell', 'Haskell'],
  ['Swift', 'Swift'],
  ['Dart', 'Dart'],
  ['Flutter', 'Flutter'],
  ['Scala', 'Scala'],
  ['Elm', 'Elm'],
  ['Ocaml', 'OCaml'],
  ['Erlang', 'Erlang'],
  ['Zig', 'Zig'],
  ['CMake', 'CMake'],
  ['Meson', 'Meson'],
  ['Unity', 'Unity'],
  ['Unreal', 'Unreal Engine'],
  ['Godot', 'Godot'],
  ['Terraform', 'Terraform'],
  ['Unknown', 'Other'],
];

const LABEL_BY_TYPE = new Map(TYPE_LABELS);
const TYPE_ORDER = new Map(TYPE_LABELS.map(([type], index) => [type, index]));

export function typeLabel(type: string): string {
  return LABEL_BY_TYPE.get(type) ?? type;
}

export function isGroup(entry: ProjectTreeEntry): entry is ProjectGroup {
  return entry.kind === 'Group';
}

/** Every project of the listing, those inside groups included. */
export function allProjects(entries: readonly ProjectTreeEntry[]): ProjectInfo[] {
  return entries.flatMap((entry) => (isGroup(entry) ? entry.children : [entry]));
}

/** The types present in the listing, in the filter's order (types this build does not know last). */
export function presentTypes(entries: readonly ProjectTreeEntry[]): string[] {
  const types = new Set(allProjects(entries).map((project) => project.project_type));
  const rank = (type: string) => TYPE_ORDER.get(type) ?? TYPE_LABELS.length;
  return [...types].sort((a, b) => rank(a) - rank(b) || a.localeCompare(b));
}

/** The types inside a group, most frequent first: the row shows three and counts the rest. */
export function groupTypes(group: ProjectGroup): { shown: string[]; rest: number } {
  const counts = new Map<string, number>();
  for (const child of group.children) counts.set(child.project_type, (counts.get(child.project_type) ?? 0) + 1);
  const types = [...counts.keys()].sort((a, b) => counts.get(b)! - counts.get(a)! || a.localeCompare(b));
  return { shown: types.slice(0, 3), rest: Math.max(0, types.length - 3) };
}

/** The time a row is dated by: a project's last commit when known, else its last change. */
function dateOf(entry: ProjectTreeEntry | ProjectInfo): number {
  if ('kind' in entry && entry.kind === 'Group') return entry.last_modified ?? 0;
  const project = entry as ProjectInfo;
  return project.last_commit_time ?? project.last_modified ?? 0;
}

export function entryDate(entry: ProjectTreeEntry | ProjectInfo): number | null {
  const date = dateOf(entry);
  return date === 0 ? null : date;
}

function compare<T extends ProjectInfo | ProjectTreeEntry>(key: SortKey, direction: SortDirection): (a: T, b: T) => number {
  const sign = direction === 'asc' ? 1 : -1;
  return (a, b) => {
    switch (key) {
      case 'date':
        return sign * (dateOf(a) - dateOf(b));
      case 'size':
        return sign * ((a.size_bytes ?? 0) - (b.size_bytes ?? 0));
      case 'name':
        return sign * a.name.localeCompare(b.name);
    }
  };
}

/**
 * The entries the Active tab shows, in order: those of the chosen type (a group when
 * any of its projects is, with only those projects), sorted, groups' projects too.
 */
export function shownEntries(
  entries: readonly ProjectTreeEntry[],
  key: SortKey,
  direction: SortDirection,
  type: string | null,
): ProjectTreeEntry[] {
  const byType = (project: ProjectInfo) => type === null || project.project_type === type;
  const childOrder = compare<ProjectInfo>(key, direction);
  const shown: ProjectTreeEntry[] = [];
  for (const entry of entries) {
    if (isGroup(entry)) {
      const children = entry.children.filter(byType);
      if (children.length > 0) shown.push({ ...entry, children: children.sort(childOrder) });
    } else if (byType(entry)) {
      shown.push(entry);
    }
  }
  return shown.sort(compare<ProjectTreeEntry>(key, direction));
}

/** Pressing the current key flips its direction; a new key starts with the largest (or latest) first. */
export function nextSort(current: { key: SortKey; direction: SortDirection }, pressed: SortKey) {
  if (pressed === current.key) return { key: pressed, direction: current.direction === 'asc' ? 'desc' : 'asc' } as const;
  return { key: pressed, direction: 'desc' } as const;
}

/** Size answers gathered since the last drawn frame. */
export interface SizeUpdates {
  projects: Map<string, ProjectSizeEvent>;
  groups: Map<string, GroupSizeEvent>;
}

function withProjectSize(project: ProjectInfo, update: ProjectSizeEvent | undefined): ProjectInfo {
  if (!update) return project;
  return {
    ...project,
    size_bytes: update.size_bytes,
    artifact_size: update.artifact_size,
    last_commit_time: update.last_commit_time ?? project.last_commit_time,
  };
}

/** The listing with the answers merged in by path; untouched entries keep their identity. */
export function applySizes(entries: ProjectTreeEntry[], { projects, groups }: SizeUpdates): ProjectTreeEntry[] {
  if (projects.size === 0 && groups.size === 0) return entries;
  return entries.map((entry) => {
    if (!isGroup(entry)) {
      const update = projects.get(entry.path);
      return update ? { ...withProjectSize(entry, update), kind: 'Project' } : entry;
    }
    const own = groups.get(entry.path);
    const touched = entry.children.some((child) => projects.has(child.path));
    if (!own && !touched) return entry;
    return {
      ...entry,
      ...(own ? { size_bytes: own.size_bytes, artifact_size: own.artifact_size } : {}),
      children: touched ? entry.children.map((child) => withProjectSize(child, projects.get(child.path))) : entry.children,
    };
  });
}

/** The listing without the entry at `path` (a deleted project or group folder). */
export function withoutEntry(entries: readonly ProjectTreeEntry[], path: string): ProjectTreeEntry[] {
  return entries.filter((entry) => entry.path !== path);
}

export function projectCount(entries: readonly ProjectTreeEntry[]): number {
  return allProjects(entries).length;
}

/** What a project's git state asks of the user: changes to commit, commits to push. */
export function gitSummary(status: GitStatus | undefined) {
  const unpushed = status ? status.remotes.reduce((sum, remote) => sum + remote.ahead, 0) : 0;
  return {
    changes: status?.has_uncommitted ? status.uncommitted_count : 0,
    unpushed,
    remoteNames: status ? status.remotes.map((remote) => remote.name) : [],
  };
}

/**
 * The work a removal takes with it, by name, or null when git reports none:
 * "3 uncommitted changes and 2 commits not pushed will be lost", or, to the Trash,
 * "… will be moved to the Trash with the folder".
 */
export function unsavedWorkText(changes: number, unpushed: number, words: RemovalWords): string | null {
  const work = unsavedWork(changes, unpushed);
  if (work === null) return null;
  const fate = words.useTrash ? `will be moved to ${words.trashName} with the folder` : 'will be lost';
  return `${work} ${fate}`;
}

/** "3 uncommitted changes and 2 commits not pushed", or null when git reports neither. */
export function unsavedWork(changes: number, unpushed: number): string | null {
  const parts: string[] = [];
  if (changes > 0) parts.push(countOf(changes, 'uncommitted change'));
  if (unpushed > 0) parts.push(`${countOf(unpushed, 'commit')} not pushed`);
  return parts.length === 0 ? null : parts.join(' and ');
}

/** The outcome of pushing to every remote: an error naming each failed remote, or a notice naming them all. */
export function pushOutcome(results: readonly PushResult[]): { error: string } | { notice: string } {
  const failed = results.filter((result) => !result.success);
  if (failed.length > 0) {
    return { error: `Push failed for: ${failed.map((r) => `${r.remote} (${r.error ?? 'Error'})`).join(', ')}` };
  }
  return { notice: `Pushed to ${results.map((r) => r.remote).join(', ')}` };
}

const STATE_WORDS: Record<string, string> = {
  copying: 'Copying...',
  deleting_source: 'Cleaning up...',
  cleaning_artifacts: 'Cleaning artifacts...',
  compressing: 'Compressing...',
  extracting: 'Extracting...',
  completed: 'Done',
};

/** A project's line in the archive panel. */
export function progressText(progress: ArchiveProgress): string {
  // Done, but with something left for the user: a source not removed whole, skipped entries.
  if (progress.status === 'completed' && progress.error) return 'Done, with a warning';
  return STATE_WORDS[progress.status] ?? progress.error ?? 'Error';
}

/**
 * Sends one request per item, `size` at a time, each batch waiting for the one before.
 * Stops before the next batch once `stopped` says so. A failed request is skipped.
 */
export async function inBatches<T>(
  items: readonly T[],
  size: number,
  send: (item: T) => Promise<unknown>,
  stopped: () => boolean,
): Promise<void> {
  const step = Math.max(1, Math.floor(size) || 1);
  for (let start = 0; start < items.length; start += step) {
    if (stopped()) return;
    await Promise.allSettled(items.slice(start, start + step).map((item) => send(item)));
  }
}

// ---- The screen's state --------------------------------------------------------

export interface ArchiveRun {
  operation: 'archive' | 'restore';
  /** The last event of each project, in the order they first reported. */
  projects: ArchiveProgress[];
  /** Projects whose completion has been reported, by a notice or a warning. */
  reported: ReadonlySet<string>;
  /** Projects that completed with a warning: their source was not removed whole. */
  warned: ReadonlySet<string>;
  /**
   * What finished projects left for the user to do by hand (a source that could not be removed
   * whole, entries a restore skipped), shown once the lists show the outcome.
   */
  warnings: string[];
}

/** A short confirmation; a new one is a new object, so it gets its full time again. */
export interface Notice {
  text: string;
}

/** What a finished archive or restore run did, kept on screen until the next run. */
export interface RunSummary {
  text: string;
  /** The archived folders wait in the Trash: the summary leads there. */
  inTrash: boolean;
}

/**
 * What archiving leaves in the Trash, project by project, as the run goes: a folder archived
 * as a ZIP file is moved there once its archive is verified, and the build artifacts cleaned
 * first go there too while the Trash is on. A folder archived as a copy is moved into the
 * archive, not the Trash. Sizes are those measured on the Active tab; null when one is not known.
 */
export function archivedIntoTrash(
  projects: ReadonlyArray<Pick<ProjectInfo, 'size_bytes' | 'artifact_size'>>,
  config: ArchiveConfig | null,
  words: RemovalWords,
): { items: number; bytes: number } | null {
  const zip = config?.compress_to_zip !== false;
  const artifactsToTrash = config?.clean_artifacts_before_archive !== false && words.useTrash;
  let items = 0;
  let bytes = 0;
  for (const project of projects) {
    const artifacts = project.artifact_size;
    if (zip) {
      if (project.size_bytes === null) return null;
      // Artifacts deleted for good first are no longer part of the folder that goes.
      const gone = !artifactsToTrash && config?.clean_artifacts_before_archive !== false ? (artifacts ?? 0) : 0;
      items += 1;
      bytes += Math.max(0, project.size_bytes - gone);
      if (artifactsToTrash && (artifacts ?? 0) > 0) items += 1;
    } else if (artifactsToTrash) {
      if (artifacts === null) return null;
      if (artifacts > 0) items += 1;
      bytes += artifacts;
    }
  }
  return { items, bytes };
}

/**
 * "Archived 2 projects; their folders are in the Trash — empty it to free 140.00 MB". The size
 * is that of the folders whose size is known, and is left out when none is.
 */
export function archivedSummary(
  projects: ReadonlyArray<Pick<ProjectInfo, 'size_bytes' | 'artifact_size'>>,
  config: ArchiveConfig | null,
  words: RemovalWords,
): string {
  const n = projects.length;
  const where = n === 1 ? `its folder is in ${words.trashName}` : `their folders are in ${words.trashName}`;
  const known = projects.filter((p) => p.size_bytes !== null);
  const bytes = known.length > 0 ? archivedIntoTrash(known, config, words)?.bytes : undefined;
  const free = bytes !== undefined ? ` — empty it to free ${formatSize(bytes)}` : '';
  return `Archived ${countOf(n, 'project')}; ${where}${free}`;
}

/** "Restored my-app to /home/u/code/my-app", or, for several, each of them in one line. */
export function restoredSummary(restored: ReadonlyArray<Pick<ArchivedProjectEntry, 'name' | 'original_path'>>): string {
  const each = restored.map((entry) => `${entry.name} to ${entry.original_path}`);
  return restored.length === 1 ? `Restored ${each[0]}` : `Restored ${countOf(restored.length, 'project')}: ${each.join('; ')}`;
}

export interface ProjectsScreenState {
  /** The load whose answers are shown; those of an earlier load that come late are dropped. */
  load: number;
  loading: boolean;
  /** The listing; null while one is awaited. */
  entries: ProjectTreeEntry[] | null;
  archived: ArchivedProjectEntry[];
  archiveStatus: ArchiveStatus | null;
  archiveConfig: ArchiveConfig | null;
  /** Paths of the ticked rows of the open tab (archived paths on the Archived tab). */
  selection: ReadonlySet<string>;
  sort: { key: SortKey; direction: SortDirection };
  typeFilter: string | null;
  tab: Tab;
  git: ReadonlyMap<string, GitStatus>;
  /** The action running on each project or group. */
  running: ReadonlyMap<string, ProjectAction>;
  confirmingDelete: string | null;
  confirmingArchive: boolean;
  expanded: ReadonlySet<string>;
  archiveRun: ArchiveRun | null;
  /** What the last archive or restore run did. */
  summary: RunSummary | null;
  error: string | null;
  /** The error the last load answered with: a later load replaces only that one, never the
   *  failure of an action (an archive run reloads the lists as it ends). */
  loadError: string | null;
  notice: Notice | null;
}

export type ProjectsEvent =
  | { type: 'load-started'; load: number }
  /** The answers of `load`; one that failed is left out, and the first failure is `error`. */
  | {
      type: 'loaded';
      load: number;
      tree?: ProjectTreeEntry[];
      archived?: ArchivedProjectEntry[];
      archiveStatus?: ArchiveStatus;
      archiveConfig?: ArchiveConfig;
      error: string | null;
    }
  /** Sizes and git states gathered since the last drawn frame. */
  | { type: 'measured'; sizes: SizeUpdates; git: ReadonlyMap<string, GitStatus> }
  | { type: 'sort-pressed'; key: SortKey }
  | { type: 'type-chosen'; projectType: string | null }
  | { type: 'tab-chosen'; tab: Tab }
  | { type: 'selection-toggled'; path: string }
  | { type: 'selection-set'; paths: ReadonlySet<string> }
  | { type: 'expand-toggled'; path: string }
  | { type: 'delete-asked'; path: string }
  | { type: 'delete-closed' }
  | { type: 'delete-confirmed'; path: string }
  | { type: 'archive-asked' }
  | { type: 'archive-closed' }
  | { type: 'action-started'; path: string; action: 'commit' | 'push' }
  | { type: 'committed'; path: string; hash: string }
  | { type: 'pushed'; path: string; results: readonly PushResult[] }
  /** `words` say where it went: the notice names the Trash, or says it was deleted. */
  | { type: 'deleted'; path: string; words: RemovalWords }
  | { type: 'action-failed'; path: string; error: string }
  | { type: 'failed'; error: string }
  | { type: 'archive-started'; operation: ArchiveRun['operation'] }
  | { type: 'archive-progress'; progress: ArchiveProgress }
  /**
   * The answer of the archive or restore command: the paths it completed. `words` say where
   * the Trash is, for the summary of an archive run.
   */
  | { type: 'archive-answered'; completed: readonly string[]; words?: RemovalWords }
  /** The lists show the outcome: the panel goes. */
  | { type: 'archive-ended' }
  | { type: 'error-dismissed' }
  | { type: 'notice-expired'; notice: Notice };

export function openingState(shell: boolean): ProjectsScreenState {
  return {
    load: 0,
    loading: shell,
    entries: null,
    archived: [],
    archiveStatus: null,
    archiveConfig: null,
    selection: new Set(),
    sort: { key: 'date', direction: 'desc' },
    typeFilter: null,
    tab: 'active',
    git: new Map(),
    running: new Map(),
    confirmingDelete: null,
    confirmingArchive: false,
    expanded: new Set(),
    archiveRun: null,
    summary: null,
    error: null,
    loadError: null,
    notice: null,
  };
}

function completedNotice(name: string, operation: ArchiveRun['operation']): string {
  return `${name} ${operation === 'archive' ? 'archived' : 'restored'} successfully`;
}

/** The run with the named projects shown as done (added when no event named them yet). */
function withCompleted(run: ArchiveRun, names: readonly string[]): ArchiveRun {
  // A completed project keeps the warning its event carried.
  const projects = run.projects.map((p) =>
    names.includes(p.project_name) ? { ...p, status: 'completed', error: p.status === 'completed' ? p.error : null } : p,
  );
  for (const name of names) {
    if (!projects.some((p) => p.project_name === name)) {
      projects.push({ project_name: name, status: 'completed', bytes_copied: 0, total_bytes: 0, error: null });
    }
  }
  return { ...run, projects };
}

function toggledIn(set: ReadonlySet<string>, key: string): ReadonlySet<string> {
  const next = new Set(set);
  if (!next.delete(key)) next.add(key);
  return next;
}

function withoutKey<V>(map: ReadonlyMap<string, V>, key: string): ReadonlyMap<string, V> {
  if (!map.has(key)) return map;
  const next = new Map(map);
  next.delete(key);
  return next;
}

function withoutPath(set: ReadonlySet<string>, path: string): ReadonlySet<string> {
  if (!set.has(path)) return set;
  const next = new Set(set);
  next.delete(path);
  return next;
}

/** The action on `path` is over. */
const ended = (state: ProjectsScreenState, path: string): ProjectsScreenState => ({
  ...state,
  running: withoutKey(state.running, path),
});

/** A project's archive or restore reported done: announced once, or its warning kept for the end. */
function reportCompleted(state: ProjectsScreenState, run: ArchiveRun, progress: ArchiveProgress): ProjectsScreenState {
  const name = progress.project_name;
  if (progress.status !== 'completed' || run.reported.has(name)) return { ...state, archiveRun: run };
  const reported = new Set(run.reported).add(name);
  if (progress.error) {
    const warned = new Set(run.warned).add(name);
    return { ...state, archiveRun: { ...run, reported, warned, warnings: [...run.warnings, progress.error] } };
  }
  return { ...state, archiveRun: { ...run, reported }, notice: { text: completedNotice(name, run.operation) } };
}

/** The projects an archive run completed with nothing left at their source, as listed before it. */
export function archivedCleanly(state: ProjectsScreenState, run: ArchiveRun, completed: readonly string[]): ProjectTreeEntry[] {
  return completed.flatMap((path) => {
    const entry = state.entries?.find((e) => e.path === path);
    // Progress names a project by its folder's name, as the answer's paths end.
    return entry && !run.warned.has(baseName(path)) ? [entry] : [];
  });
}

function runSummary(state: ProjectsScreenState, run: ArchiveRun, completed: readonly string[], words: RemovalWords): RunSummary | null {
  if (run.operation === 'restore') {
    const restored = completed.flatMap((path) => state.archived.filter((entry) => entry.archived_path === path).slice(0, 1));
    return restored.length > 0 ? { text: restoredSummary(restored), inTrash: false } : null;
  }
  // Copied into the archive, a folder is moved there, not to the Trash: the progress says enough.
  if (state.archiveConfig?.compress_to_zip === false) return null;
  const archived = archivedCleanly(state, run, completed);
  return archived.length > 0 ? { text: archivedSummary(archived, state.archiveConfig, words), inTrash: true } : null;
}

export function reducer(state: ProjectsScreenState, event: ProjectsEvent): ProjectsScreenState {
  switch (event.type) {
    case 'load-started':
      // A rescan: sizes and git states start again from nothing.
      return { ...state, load: event.load, loading: true, entries: null, git: new Map() };

    case 'loaded': {
      if (event.load !== state.load) return state;
      return {
        ...state,
        loading: false,
        entries: event.tree ?? state.entries,
        archived: event.archived ?? state.archived,
        archiveStatus: event.archiveStatus ?? state.archiveStatus,
        archiveConfig: event.archiveConfig ?? state.archiveConfig,
        error: event.error ?? (state.error === state.loadError ? null : state.error),
        loadError: event.error,
      };
    }

    case 'measured': {
      const { sizes, git } = event;
      if (sizes.projects.size === 0 && sizes.groups.size === 0 && git.size === 0) return state;
      const next = new Map(state.git);
      for (const [path, status] of git) next.set(path, status);
      return {
        ...state,
        // Answers for a listing that is being replaced have nothing to land on.
        entries: state.entries && applySizes(state.entries, sizes),
        git: git.size > 0 ? next : state.git,
      };
    }

    case 'sort-pressed':
      return { ...state, sort: nextSort(state.sort, event.key) };

    case 'type-chosen':
      return { ...state, typeFilter: event.projectType };

    case 'tab-chosen':
      // The ticks of one tab mean nothing on the other.
      return { ...state, tab: event.tab, selection: new Set() };

    case 'selection-toggled':
      return { ...state, selection: toggledIn(state.selection, event.path) };

    case 'selection-set':
      return { ...state, selection: event.paths };

    case 'expand-toggled':
      return { ...state, expanded: toggledIn(state.expanded, event.path) };

    case 'delete-asked':
      return { ...state, confirmingDelete: event.path };

    case 'delete-closed':
      return { ...state, confirmingDelete: null };

    case 'delete-confirmed':
      return { ...state, confirmingDelete: null, running: new Map(state.running).set(event.path, 'delete') };

    case 'archive-asked':
      return { ...state, confirmingArchive: true };

    case 'archive-closed':
      return { ...state, confirmingArchive: false };

    case 'action-started':
      return { ...state, running: new Map(state.running).set(event.path, event.action) };

    case 'committed':
      return { ...ended(state, event.path), notice: { text: `Committed: ${event.hash}` } };

    case 'pushed': {
      const outcome = pushOutcome(event.results);
      const next = ended(state, event.path);
      return 'error' in outcome ? { ...next, error: outcome.error } : { ...next, notice: { text: outcome.notice } };
    }

    case 'deleted': {
      const { path, words } = event;
      return {
        ...ended(state, path),
        entries: state.entries && withoutEntry(state.entries, path),
        selection: withoutPath(state.selection, path),
        notice: { text: words.useTrash ? `${baseName(path)} moved to ${words.trashName}` : 'Deleted successfully' },
      };
    }

    case 'action-failed':
      return { ...ended(state, event.path), error: event.error };

    case 'failed':
      return { ...state, error: event.error };

    case 'archive-started':
      return {
        ...state,
        error: null,
        summary: null,
        archiveRun: { operation: event.operation, projects: [], reported: new Set(), warned: new Set(), warnings: [] },
      };

    case 'archive-progress': {
      // Events of a run that is over (or of one started elsewhere) have no panel to go to.
      const run = state.archiveRun;
      if (!run) return state;
      const { progress } = event;
      const index = run.projects.findIndex((p) => p.project_name === progress.project_name);
      const projects = index < 0 ? [...run.projects, progress] : run.projects.map((p, i) => (i === index ? progress : p));
      return reportCompleted(state, { ...run, projects }, progress);
    }

    case 'archive-answered': {
      const run = state.archiveRun;
      if (!run) return state;
      // Events and the answer travel separately: a project the answer lists is done even
      // when its last event has not arrived yet.
      const names = event.completed.map((path) =>
        run.operation === 'archive'
          ? baseName(path)
          : (state.archived.find((entry) => entry.archived_path === path)?.name ?? baseName(path)),
      );
      const unreported = names.filter((name) => !run.reported.has(name));
      return {
        ...state,
        archiveRun: withCompleted(run, names),
        selection: new Set(),
        notice: unreported.length > 0 ? { text: completedNotice(unreported[unreported.length - 1], run.operation) } : state.notice,
        summary: runSummary(state, run, event.completed, event.words ?? DEFAULT_REMOVAL_WORDS),
      };
    }

    case 'archive-ended': {
      const warnings = state.archiveRun?.warnings ?? [];
      return { ...state, archiveRun: null, error: warnings.length > 0 ? warnings.join('\n') : state.error };
    }

    case 'error-dismissed':
      return { ...state, error: null };

    case 'notice-expired':
      // Only the notice the timer was started for: a newer one keeps its full time.
      return state.notice === event.notice ? { ...state, notice: null } : state;
  }
}
