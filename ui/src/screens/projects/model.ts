import { countOf } from '../../lib/format';
import type { RemovalWords } from '../../lib/removalWords';
import type {
  ArchiveProgress,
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
