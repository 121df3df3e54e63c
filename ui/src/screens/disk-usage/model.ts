// State of the Disk Usage screen as a pure reducer: the scan targets, the scan's
// phase and progress, the stack of opened folders (the breadcrumb) and the
// bookkeeping of moving an item to the Trash.
import { countOf, formatSize, plural } from '../../lib/format';
import { HOLDS_KEPT_TEXT, KEPT_TEXT, keepStatus } from '../../lib/keepList';
import type {
  CleanResult,
  ConfigView,
  DiskInfo,
  ImportedScan,
  KeptPath,
  PlatformInfo,
  UsageNode,
  UsageScanProgress,
} from '../../lib/records';
import type { StoredScan, UsageScan } from '../../lib/scanStore';

// ---- Targets -------------------------------------------------------------------

/**
 * Something the user can scan: the home folder, a configured project folder, a
 * mounted volume, or (for a remembered scan no longer offered) a plain folder.
 */
export interface Target {
  kind: 'home' | 'project' | 'disk' | 'folder';
  /** A volume's kind ("system", "external", ...), which picks its icon. */
  diskType?: string;
  /** What the menu lists: "Home (/Users/me)", "code (/Users/me/code)", "Backup (/Volumes/Backup)". */
  label: string;
  /** What the progress line calls it: "Home", the folder's or the volume's name. */
  name: string;
  path: string;
}

/** The last component of a path; the path itself where it has none ("/"). */
function lastName(path: string): string {
  const parts = trimmed(path).split('/').filter((part) => part !== '');
  return parts.length > 0 ? parts[parts.length - 1] : path;
}

/** A folder scanned by path alone: named and labelled by its path. */
export function folderTarget(path: string): Target {
  return { kind: 'folder', label: path, name: path, path };
}

/**
 * The home folder first (when known), then every configured project folder, then
 * every volume in the order the back end gave them; a path comes once, under the
 * first of these that offers it (a project folder that is the home folder is Home).
 */
export function buildTargets(home: string | null, disks: readonly DiskInfo[], projects: readonly string[] = []): Target[] {
  const targets: Target[] = [];
  const add = (target: Target) => {
    if (!targets.some((t) => samePath(t.path, target.path))) targets.push(target);
  };
  if (home !== null) add({ kind: 'home', label: `Home (${home})`, name: 'Home', path: home });
  for (const path of projects) {
    const name = lastName(path);
    add({ kind: 'project', label: `${name} (${path})`, name, path });
  }
  for (const disk of disks) {
    add({
      kind: 'disk',
      diskType: disk.disk_type,
      // A volume without a name (or named by its mount point, as Linux names "/") is listed
      // and called by its mount point alone.
      label: disk.name && disk.name !== disk.mount_point ? `${disk.name} (${disk.mount_point})` : disk.mount_point,
      name: disk.name || disk.mount_point,
      path: disk.mount_point,
    });
  }
  return targets;
}

/** The configured project folders that are on disk, as paths a scan takes. */
export function projectFolders(config: ConfigView): string[] {
  return config.project_dirs.filter((dir) => dir.exists).map((dir) => dir.expanded);
}

// ---- Paths ---------------------------------------------------------------------

/** Without trailing slashes, so "/a/b/" and "/a/b" compare equal; the root stays "/". */
function trimmed(path: string): string {
  const out = path.replace(/\/+$/, '');
  return out === '' && path.startsWith('/') ? '/' : out;
}

export function samePath(a: string, b: string): boolean {
  return trimmed(a) === trimmed(b);
}

/** Whether `path` lies strictly below `folder`, component-wise: /a/bc is not below /a/b. */
export function isBelow(folder: string, path: string): boolean {
  const base = trimmed(folder);
  const prefix = base.endsWith('/') ? base : `${base}/`;
  const candidate = trimmed(path);
  return candidate !== base && candidate.startsWith(prefix);
}

// ---- What a row offers ---------------------------------------------------------

/** Places the back end never moves to the Trash, and the keep list. */
export interface GuardedPlaces {
  /** The user's own Trash folder. */
  trashDir: string | null;
  /** Brimlock's settings folder, which holds the keep list itself. */
  settingsDir: string | null;
  kept: readonly KeptPath[];
}

export const HOLDS_TRASH_TEXT = 'holds the Trash';
export const SETTINGS_TEXT = "Brimlock's settings";
export const HOLDS_SETTINGS_TEXT = "holds Brimlock's settings";

/**
 * What a row offers for removal: a move to the Trash; for the Trash folder itself, emptying
 * it; or nothing, with the reason said on the row. Nothing is offered that the back end would
 * refuse: a kept path or one inside a kept folder, the Trash or a folder holding it (it
 * cannot move into itself), Brimlock's settings or a folder holding them, a folder holding a
 * kept path.
 */
export type RemovalOffer = { kind: 'trash' } | { kind: 'empty-trash' } | { kind: 'none'; reason: string };

export function removalOffer(node: UsageNode, places: GuardedPlaces): RemovalOffer {
  const keep = keepStatus(node.path, places.kept);
  if (keep?.kind === 'kept') return { kind: 'none', reason: KEPT_TEXT };
  const { trashDir, settingsDir } = places;
  if (trashDir !== null) {
    if (samePath(node.path, trashDir)) return { kind: 'empty-trash' };
    if (isBelow(node.path, trashDir)) return { kind: 'none', reason: HOLDS_TRASH_TEXT };
  }
  if (settingsDir !== null) {
    if (samePath(node.path, settingsDir)) return { kind: 'none', reason: SETTINGS_TEXT };
    if (isBelow(node.path, settingsDir)) return { kind: 'none', reason: HOLDS_SETTINGS_TEXT };
  }
  if (keep?.kind === 'holds') return { kind: 'none', reason: HOLDS_KEPT_TEXT };
  return { kind: 'trash' };
}

/** The places of a platform record; none known until it has answered. */
export function guardedPlaces(platform: PlatformInfo | null, kept: readonly KeptPath[]): GuardedPlaces {
  return { trashDir: platform?.trash_dir ?? null, settingsDir: platform?.settings_dir ?? null, kept };
}

// ---- Opening folders -----------------------------------------------------------

export const isAggregate = (node: UsageNode): boolean => node.aggregated_count !== null;

/**
 * How a node opens: a folder whose children are all present is pushed as it is;
 * one with children left out (folded, or below the depth limit) is asked for
 * again, since the back end keeps the whole tree and sends a fuller copy. A folded
 * entry carries its parent's path, so asking for it brings the parent back with
 * its small children shown. Files and links do not open.
 */
export function openPlan(node: UsageNode): 'push' | 'fetch' | null {
  if (!node.is_dir) return null;
  return node.has_more ? 'fetch' : 'push';
}

/**
 * The item gone from every level of the stack. The item is matched by path in
 * the whole subtree of each node, since the levels may be separate copies (a
 * fetched subtree is not the object its parent level holds). Folded entries share
 * their parent's path and are never matched. Sizes are left as they were: the
 * figures stay those of the scan.
 */
export function removeFromStack(stack: readonly UsageNode[], path: string): UsageNode[] {
  // One result per original node, so levels that shared a node still share it.
  const done = new Map<UsageNode, UsageNode>();
  const without = (node: UsageNode): UsageNode => {
    const known = done.get(node);
    if (known) return known;
    let changed = false;
    const children: UsageNode[] = [];
    for (const child of node.children) {
      if (!isAggregate(child) && samePath(child.path, path)) {
        changed = true;
        continue;
      }
      const next = child.children.length > 0 && isBelow(child.path, path) ? without(child) : child;
      if (next !== child) changed = true;
      children.push(next);
    }
    const result = changed ? { ...node, children } : node;
    done.set(node, result);
    return result;
  };
  return stack.map(without);
}

/**
 * The stack with the node at `path` changed wherever it appears (as a level, or inside
 * one); levels that shared a node still share its changed copy.
 */
export function changeInStack(stack: readonly UsageNode[], path: string, change: (node: UsageNode) => UsageNode): UsageNode[] {
  const done = new Map<UsageNode, UsageNode>();
  const visit = (node: UsageNode): UsageNode => {
    const known = done.get(node);
    if (known) return known;
    let result = node;
    if (!isAggregate(node) && samePath(node.path, path)) {
      result = change(node);
    } else if (node.children.length > 0 && isBelow(node.path, path)) {
      const children = node.children.map(visit);
      if (children.some((child, i) => child !== node.children[i])) result = { ...node, children };
    }
    done.set(node, result);
    return result;
  };
  return stack.map(visit);
}

/**
 * The Trash folder once emptied: its figure less what went. When nothing failed, nothing of
 * what it held is left to list. Parents keep their figures, as after a move to the Trash.
 */
export function emptiedTrash(node: UsageNode, result: CleanResult): UsageNode {
  const size_bytes = Math.max(0, node.size_bytes - (result.bytes_freed || 0));
  if (result.errors.length > 0) return { ...node, size_bytes };
  return { ...node, size_bytes, file_count: 0, children: [], has_more: false };
}

export function emptyTrashTitle(trashName: string): string {
  return `Empty ${trashName}?`;
}

/** Emptying the Trash is the System screen's clean of its Trash category: for good, all of it. */
export function emptyTrashQuestion(trashName: string): string {
  return `Permanently delete everything in ${trashName}.`;
}

export function emptiedNotice(trashName: string, freed: number): string {
  return `Emptied ${trashName} • ${formatSize(freed)} freed`;
}

// ---- Texts ---------------------------------------------------------------------

const COUNT = new Intl.NumberFormat('en-US');

/** A count with grouped digits: 12345 gives "12,345". */
export function formatCount(count: number): string {
  return COUNT.format(count);
}

/** "1 file", "12,345 files". */
export function filesText(count: number): string {
  return `${formatCount(count)} ${plural(count, 'file')}`;
}

/** The figures beside the breadcrumb and in the hover details. */
export function sizeAndFiles(node: UsageNode): string {
  return `${formatSize(node.size_bytes)} · ${filesText(node.file_count)}`;
}

/** The name a list row shows; a folded entry also says how many items it stands for. */
/** A row's name; a folded entry says how many it holds once ("<3 smaller items>", "<1 smaller item>"). */
export function rowName(node: UsageNode): string {
  const count = node.aggregated_count ?? 0;
  return isAggregate(node) ? `<${count} smaller ${plural(count, 'item')}>` : node.name;
}

/** The first crumb names the scanned folder, or its path where it has no name (the root "/"). */
export function crumbName(node: UsageNode, first: boolean): string {
  return first && node.name === '' ? node.path : node.name;
}

/** The trash dialog's question, in the words of the system the app runs on. */
export function trashQuestion(node: UsageNode, platform: PlatformInfo): string {
  return `Move ${node.name} (${formatSize(node.size_bytes)}) to ${platform.trash_name}.`;
}

export function trashedNotice(node: UsageNode, freed: number): string {
  return `Moved ${node.name} (${formatSize(freed)}) to Trash`;
}

/** A child's bar: its share of the largest child, never thinner than 2 per cent. */
export function shareOfLargest(node: UsageNode, siblings: readonly UsageNode[]): number {
  const largest = siblings.reduce((max, s) => Math.max(max, s.size_bytes), 0);
  const share = largest > 0 ? (node.size_bytes / largest) * 100 : 0;
  return Math.max(2, share);
}

// ---- State ---------------------------------------------------------------------

export type Phase = 'idle' | 'scanning' | 'ready';

export interface DiskUsageState {
  targets: Target[];
  /** The path of the chosen target. */
  chosen: string | null;
  phase: Phase;
  /** The target of the running or last scan; its kind picks the first crumb's icon. */
  scanned: Target | null;
  /** The last "usage-scan-progress" of the running scan. */
  progress: UsageScanProgress | null;
  cancelRequested: boolean;
  /** The opened folders; the last one is shown. Empty until a scan answers. */
  stack: UsageNode[];
  /** A folder whose fuller copy is being fetched. */
  opening: UsageNode | null;
  hovered: UsageNode | null;
  platform: PlatformInfo | null;
  pendingTrash: UsageNode | null;
  trashing: UsageNode | null;
  /** The Trash folder awaiting the confirmation to empty it, and while it is emptied. */
  pendingEmpty: UsageNode | null;
  emptying: UsageNode | null;
  /** What emptying the Trash freed; its space is back, so no way to the Trash goes with it. */
  emptied: string | null;
  /** An item no file manager could show: the screen says where it is instead, and why. */
  whereIs: { node: UsageNode; reason: string } | null;
  error: string | null;
  notice: string | null;
  /** For a tree read from a scan file: where it came from. Null for a scan made here. */
  origin: ImportedScan | null;
  /** A scan file just written. */
  saved: string | null;
}

export const initialState: DiskUsageState = {
  targets: [],
  chosen: null,
  phase: 'idle',
  scanned: null,
  progress: null,
  cancelRequested: false,
  stack: [],
  opening: null,
  hovered: null,
  platform: null,
  pendingTrash: null,
  trashing: null,
  pendingEmpty: null,
  emptying: null,
  emptied: null,
  whereIs: null,
  error: null,
  notice: null,
  origin: null,
  saved: null,
};

/**
 * The screen as it opens: with the remembered scan of an earlier visit (or of
 * another screen) shown at once, its folder chosen; else empty. The folder is
 * named by its path until the targets arrive and say what it is.
 */
export function openingState(stored: StoredScan<UsageScan> | null): DiskUsageState {
  if (!stored) return initialState;
  const target = folderTarget(stored.result.path);
  return {
    ...initialState,
    targets: [target],
    chosen: target.path,
    scanned: target,
    phase: 'ready',
    stack: [stored.result.root],
    origin: stored.result.origin ?? null,
  };
}

export type Action =
  | { type: 'targets-loaded'; home: string | null; disks: DiskInfo[]; projects?: string[] }
  | { type: 'choose'; path: string }
  | { type: 'platform-loaded'; platform: PlatformInfo }
  | { type: 'failed'; error: string }
  | { type: 'scan-started'; target: Target }
  | { type: 'scan-progress'; progress: UsageScanProgress }
  | { type: 'cancel-requested' }
  | { type: 'scan-succeeded'; root: UsageNode }
  | { type: 'scan-failed'; error: string }
  | { type: 'open-started'; node: UsageNode }
  /** `from` is the node that was shown when the user asked: a stale answer is dropped. */
  | { type: 'push'; from: UsageNode; node: UsageNode }
  | { type: 'open-failed'; error: string }
  | { type: 'cut'; index: number }
  | { type: 'up' }
  | { type: 'hover'; node: UsageNode | null }
  | { type: 'trash-requested'; node: UsageNode }
  | { type: 'trash-dismissed' }
  | { type: 'trash-started' }
  | { type: 'trash-succeeded'; node: UsageNode; freed: number }
  | { type: 'trash-failed'; error: string }
  | { type: 'empty-requested'; node: UsageNode }
  | { type: 'empty-dismissed' }
  | { type: 'empty-started' }
  | { type: 'empty-succeeded'; node: UsageNode; result: CleanResult; trashName: string }
  | { type: 'empty-failed'; error: string }
  | { type: 'reveal-failed'; node: UsageNode; error: string }
  | { type: 'reveal-dismissed' }
  | { type: 'imported'; root: UsageNode; origin: ImportedScan }
  | { type: 'saved'; text: string };

/** Trash and Reveal act only on this machine's folders: a scan file may describe another's. */
export function actsOnDisk(state: DiskUsageState): boolean {
  return state.origin === null || state.origin.local;
}

function twoDigits(n: number): string {
  return String(n).padStart(2, '0');
}

/** "2026-12-17 14:05" in local time. */
export function dateText(unixSeconds: number): string {
  const d = new Date(unixSeconds * 1000);
  return `${d.getFullYear()}-${twoDigits(d.getMonth() + 1)}-${twoDigits(d.getDate())} ${twoDigits(d.getHours())}:${twoDigits(d.getMinutes())}`;
}

/** "Scan of HOST:PATH from DATE, read from FILE", leaving out what the file does not say. */
export function importedBanner(origin: ImportedScan): string {
  const where = origin.host ? `${origin.host}:${origin.path}` : origin.path;
  const when = origin.timestamp !== null ? ` from ${dateText(origin.timestamp)}` : '';
  return `Scan of ${where}${when}, read from ${origin.file}`;
}

/** A name to save the shown scan under: "code.ncdu.json" for a scan of …/code. */
export function exportName(path: string): string {
  const last = path.replace(/\/+$/, '').split('/').pop() || 'root';
  return `${last}.ncdu.json`;
}

export function shownNode(state: DiskUsageState): UsageNode | null {
  return state.stack.length > 0 ? state.stack[state.stack.length - 1] : null;
}

export function chosenTarget(state: DiskUsageState): Target | null {
  return state.targets.find((t) => t.path === state.chosen) ?? null;
}

/** A new stack: the hovered wedge and any half-done open belong to the old one. */
function withStack(state: DiskUsageState, stack: UsageNode[]): DiskUsageState {
  return { ...state, stack, hovered: null, opening: null };
}

export function reducer(state: DiskUsageState, action: Action): DiskUsageState {
  switch (action.type) {
    case 'targets-loaded': {
      let targets = buildTargets(action.home, action.disks, action.projects ?? []);
      // A remembered scan of a folder no longer offered stays listed while it is shown.
      const shownScan = state.stack.length > 0 ? state.scanned : null;
      if (shownScan && !targets.some((t) => samePath(t.path, shownScan.path))) {
        targets = [...targets, folderTarget(shownScan.path)];
      }
      const find = (path: string | null | undefined) =>
        path === null || path === undefined ? undefined : targets.find((t) => samePath(t.path, path));
      const kept = find(state.chosen);
      const home = targets.find((t) => t.kind === 'home');
      return {
        ...state,
        targets,
        // The scanned folder now known for what it is: its icon and name follow.
        scanned: state.scanned ? (find(state.scanned.path) ?? state.scanned) : null,
        chosen: kept ? kept.path : (home?.path ?? null),
      };
    }

    case 'choose':
      if (state.phase === 'scanning' || !state.targets.some((t) => t.path === action.path)) return state;
      return { ...state, chosen: action.path };

    case 'platform-loaded':
      return { ...state, platform: action.platform };

    case 'failed':
      return { ...state, error: action.error };

    case 'scan-started':
      return {
        ...withStack(state, []),
        phase: 'scanning',
        origin: null,
        saved: null,
        scanned: action.target,
        progress: null,
        cancelRequested: false,
        pendingTrash: null,
        pendingEmpty: null,
        whereIs: null,
        error: null,
        notice: null,
        emptied: null,
      };

    case 'scan-progress':
      // The last event may come after the answer; by then there is nothing to show it in.
      return state.phase === 'scanning' ? { ...state, progress: action.progress } : state;

    case 'cancel-requested':
      return state.phase === 'scanning' ? { ...state, cancelRequested: true } : state;

    case 'imported':
      return {
        ...withStack(state, [action.root]),
        phase: 'ready',
        progress: null,
        scanned: folderTarget(action.origin.path),
        origin: action.origin,
        pendingTrash: null,
        pendingEmpty: null,
        whereIs: null,
        error: null,
        notice: null,
        emptied: null,
        saved: null,
      };

    case 'saved':
      return { ...state, saved: action.text, error: null };

    case 'scan-succeeded':
      return { ...withStack(state, [action.root]), phase: 'ready', progress: null };

    case 'scan-failed':
      return { ...withStack(state, []), phase: 'idle', progress: null, error: action.error };

    case 'open-started':
      return { ...state, opening: action.node, error: null, notice: null };

    case 'push': {
      if (shownNode(state) !== action.from) return state;
      return withStack(state, [...state.stack, action.node]);
    }

    case 'open-failed':
      return { ...state, opening: null, error: action.error };

    case 'cut':
      if (action.index < 0 || action.index >= state.stack.length - 1) return state;
      return withStack(state, state.stack.slice(0, action.index + 1));

    case 'up':
      // The first node is the scanned folder itself: there is nothing above it to show.
      if (state.stack.length <= 1) return state;
      return withStack(state, state.stack.slice(0, -1));

    case 'hover':
      return { ...state, hovered: action.node };

    case 'trash-requested':
      if (state.trashing || isAggregate(action.node)) return state;
      return { ...state, pendingTrash: action.node };

    case 'trash-dismissed':
      return { ...state, pendingTrash: null };

    case 'trash-started':
      if (!state.pendingTrash) return state;
      return { ...state, trashing: state.pendingTrash, pendingTrash: null, error: null, notice: null, emptied: null };

    case 'trash-succeeded': {
      const { node, freed } = action;
      const stack = removeFromStack(state.stack, node.path);
      // The item or anything inside it (a folded entry inside it carries the item's own path).
      const gone = (other: UsageNode | null) =>
        other !== null && (samePath(other.path, node.path) || isBelow(node.path, other.path));
      // An open under way was asked from the shown node as it was; if that changed, its answer is dropped.
      const opening = stack[stack.length - 1] === shownNode(state) ? state.opening : null;
      return {
        ...state,
        stack,
        opening,
        hovered: gone(state.hovered) ? null : state.hovered,
        trashing: null,
        notice: trashedNotice(node, freed),
      };
    }

    case 'trash-failed':
      return { ...state, trashing: null, error: action.error };

    case 'empty-requested':
      if (state.emptying || state.trashing) return state;
      return { ...state, pendingEmpty: action.node };

    case 'empty-dismissed':
      return { ...state, pendingEmpty: null };

    case 'empty-started':
      if (!state.pendingEmpty) return state;
      return { ...state, emptying: state.pendingEmpty, pendingEmpty: null, error: null, notice: null, emptied: null };

    case 'empty-succeeded': {
      const { node, result, trashName } = action;
      const stack = changeInStack(state.stack, node.path, (n) => emptiedTrash(n, result));
      const errors = result.errors.length;
      return {
        ...state,
        stack,
        // The hovered wedge and a half-done open belong to the tree as it was.
        hovered: null,
        opening: stack[stack.length - 1] === shownNode(state) ? state.opening : null,
        emptying: null,
        emptied: emptiedNotice(trashName, result.bytes_freed || 0),
        error: errors > 0 ? `Completed with ${countOf(errors, 'error')}: ${result.errors[0]}` : null,
      };
    }

    case 'empty-failed':
      return { ...state, emptying: null, error: action.error };

    case 'reveal-failed':
      return { ...state, whereIs: { node: action.node, reason: action.error } };

    case 'reveal-dismissed':
      return { ...state, whereIs: null };
  }
}
