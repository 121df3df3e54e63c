/**
 * The last answer of every scan, kept while the window is open, so that a scan made on one
 * screen (or by the Dashboard for all of them) is what the others open with, with the time it
 * was made. Screens read it with `useStoredScan` and write it whenever their result changes.
 */
import { useEffect, useState, useSyncExternalStore } from 'react';
import { countOnce, outermostPlaces } from './countOnce';
import type { Answer } from './ipc';
import type { CachePath, CleanResult, ImportedScan, ScanEntry, ScanResult, SystemCategoryResult, UsageNode } from './records';

/** The result of a Disk Usage scan: the tree and the folder it was taken of. */
export interface UsageScan {
  path: string;
  root: UsageNode;
  /** For a scan read from a file: where it came from. */
  origin?: ImportedScan;
}

export interface ScanResults {
  scan_dev: Answer<'scan_dev'>;
  scan_packages: Answer<'scan_packages'>;
  scan_system: Answer<'scan_system'>;
  scan_devtools: Answer<'scan_devtools'>;
  scan_ai_models: Answer<'scan_ai_models'>;
  list_apps: Answer<'list_apps'>;
  find_remnants: Answer<'find_remnants'>;
  usage: UsageScan;
}

export type ScanKey = keyof ScanResults;

export interface StoredScan<T> {
  result: T;
  /** When the scan finished, in milliseconds since the epoch. */
  at: number;
}

type Store = { [K in ScanKey]?: StoredScan<ScanResults[K]> };

let store: Store = {};
const listeners = new Set<() => void>();

function changed() {
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function storedScan<K extends ScanKey>(key: K): StoredScan<ScanResults[K]> | null {
  return (store[key] as StoredScan<ScanResults[K]> | undefined) ?? null;
}

/**
 * A scan that just finished. With the `mark` taken as it started, what was removed while it ran
 * is taken out of it as well.
 */
export function storeScan<K extends ScanKey>(key: K, answer: ScanResults[K], at: number = Date.now(), mark?: number): void {
  const { result, trashUnknown } = mark === undefined ? { result: answer, trashUnknown: false } : withoutLaterChanges(key, answer, mark);
  store = { ...store, [key]: { result, at } };
  // A System scan measures the Trash as it is now, unless the Trash changed while it measured.
  if (key === 'scan_system') trashKnown = !trashUnknown;
  changed();
}

/**
 * The same scan after a change made since (entries cleaned away, sizes measured): it keeps
 * the time of the scan. Without an earlier scan it counts as one made now.
 */
export function updateScan<K extends ScanKey>(key: K, result: ScanResults[K]): void {
  const earlier = storedScan(key);
  if (earlier?.result === result) return;
  if (!earlier) {
    storeScan(key, result);
    return;
  }
  // Not a new measure: what the kept scan knew about the Trash stays as it was.
  store = { ...store, [key]: { result, at: earlier.at } };
  changed();
}

/** Forgets every scan (a new window, and between tests). */
export function clearScans(): void {
  store = {};
  trashKnown = true;
  log = [];
  changed();
}

/** The stored scan of `key`, kept current as any screen stores a newer one. */
export function useStoredScan<K extends ScanKey>(key: K): StoredScan<ScanResults[K]> | null {
  return useSyncExternalStore(subscribe, () => storedScan(key));
}

// ---- Changes made since the scans ------------------------------------------------------------
//
// A clean on one screen changes what the scans kept for the others: the cleaned places are gone
// from every list that holds them (and from the folders above them in the usage tree), and what
// went to the Trash now lies there. Each change is applied to every kept scan at once, so the
// next screen opens with figures that agree with the disk rather than with the last scan.

/** Something that left its place since the scans were made: cleaned, moved to the Trash, archived. */
export interface Removal {
  /** What is gone from where it was, into the Trash or for good. */
  paths: readonly string[];
  /**
   * What of it went to the Trash, counted; null when the caller cannot tell, which leaves the
   * Trash figure unknown until the Trash is measured again.
   */
  trashed: { items: number; bytes: number } | null;
  /** Sizes of removed paths that the caller knows; the kept scans are asked for the others. */
  sizes?: ReadonlyMap<string, number>;
  /** The user's Trash folder: where moved items now lie, for the usage tree. */
  trashDir?: string | null;
}

/** The category of the System scan that measures the Trash. */
export const TRASH_CATEGORY = 'trash';

/**
 * The place a System scan's Trash category lists for what moved there since the scan. Not a
 * path on disk: the Trash names its items itself, and the scan has not seen them. It lies
 * inside no other place, so totals count it once.
 */
export const MOVED_TO_TRASH_PLACE = 'trash:moved-since-scan';

/**
 * Whether every change since the kept System scan has been counted into its Trash figure. A
 * removal whose Trash part is unknown, or an emptying that failed in part, makes it false.
 */
let trashKnown = true;

function tidy(path: string): string {
  return path.length > 1 ? path.replace(/\/+$/, '') || '/' : path;
}

/** `path` is `folder` or lies below it. */
function inside(path: string, folder: string): boolean {
  if (path === folder || folder === '/') return true;
  return path.startsWith(`${folder}/`);
}

/** The sizes of every place the kept lists name, by path: what a removal is measured by. */
function listedSizes(): Map<string, number> {
  const listed: Array<{ path: string; size_bytes: number }> = [
    ...(store.scan_dev?.result.flatMap((r) => r.entries) ?? []),
    ...(store.scan_packages?.result.managers.flatMap((m) => m.cache_paths) ?? []),
    ...(store.scan_devtools?.result.tools.flatMap((t) => t.cache_paths) ?? []),
    ...(store.scan_ai_models?.result.tools.flatMap((t) => t.models) ?? []),
    ...(store.scan_system?.result.categories.flatMap((c) => c.paths) ?? []),
  ];
  const sizes = new Map<string, number>();
  for (const item of listed) if (!sizes.has(tidy(item.path))) sizes.set(tidy(item.path), item.size_bytes);
  return sizes;
}

/** The size of what was at each path, as the caller or any kept scan knows it. */
function knownSizes(paths: readonly string[], removal: Removal): Map<string, number | undefined> {
  let listed: Map<string, number> | null = null;
  const usage = store.usage?.result.root;
  const given = new Map([...(removal.sizes ?? [])].map(([path, size]) => [tidy(path), size]));
  return new Map(
    paths.map((path) => {
      const known = given.get(path);
      if (known !== undefined) return [path, known];
      listed ??= listedSizes();
      return [path, listed.get(path) ?? (usage ? nodeAt(usage, path)?.size_bytes : undefined)];
    }),
  );
}

/** The listed node at `path`, if the pruned tree shows it. */
function nodeAt(root: UsageNode, path: string): UsageNode | null {
  if (!inside(path, root.path)) return null;
  let node = root;
  while (node.path !== path) {
    const next = node.children.find((c) => c.aggregated_count === null && inside(path, c.path));
    if (!next) return null;
    node = next;
  }
  return node;
}

interface Gone {
  /** The removed paths, none inside another. */
  paths: string[];
  size: (path: string) => number | undefined;
}

interface Pruned<T> {
  items: T[];
  /** What the list lost: dropped items and what left the ones that hold a removed path. */
  bytes: number;
  dropped: T[];
  changed: boolean;
}

/**
 * A list of places without those removed: a place at or below a removed path is dropped, one
 * that holds a removed path shrinks by its size when that is known.
 */
function prune<T>(
  items: readonly T[],
  gone: Gone,
  pathOf: (item: T) => string,
  sizeOf: (item: T) => number,
  resized: (item: T, size: number) => T,
): Pruned<T> {
  const kept: T[] = [];
  const dropped: T[] = [];
  let bytes = 0;
  for (const item of items) {
    const path = tidy(pathOf(item));
    const size = sizeOf(item) || 0;
    if (gone.paths.some((removed) => inside(path, removed))) {
      dropped.push(item);
      bytes += size;
      continue;
    }
    const within = gone.paths
      .filter((removed) => removed !== path && inside(removed, path))
      .reduce((sum, removed) => sum + (gone.size(removed) ?? 0), 0);
    if (within > 0) {
      const taken = Math.min(within, size);
      bytes += taken;
      kept.push(resized(item, size - taken));
    } else {
      kept.push(item);
    }
  }
  return { items: dropped.length > 0 || bytes > 0 ? kept : (items as T[]), bytes, dropped, changed: dropped.length > 0 || bytes > 0 };
}

const withSize = <T extends { size_bytes: number }>(item: T, size_bytes: number): T => ({ ...item, size_bytes });

function prunedDev(results: ScanResult[], gone: Gone): ScanResult[] {
  let changedAny = false;
  const next = results.map((result) => {
    const p = prune<ScanEntry>(result.entries, gone, (e) => e.path, (e) => e.size_bytes, withSize);
    if (!p.changed) return result;
    changedAny = true;
    const now = new Map(p.items.map((entry) => [entry.path, entry]));
    const by_type = Object.fromEntries(
      Object.entries(result.by_type ?? {})
        .map(([kind, entries]) => [kind, entries.flatMap((e) => (now.has(e.path) ? [now.get(e.path)!] : []))] as const)
        .filter(([, entries]) => entries.length > 0),
    );
    const files = p.dropped.reduce((sum, e) => sum + (e.file_count || 0), 0);
    return {
      ...result,
      entries: p.items,
      by_type,
      total_size: Math.max(0, (result.total_size || 0) - p.bytes),
      total_files: Math.max(0, (result.total_files || 0) - files),
    };
  });
  return changedAny ? next : results;
}

/** Tools or managers, each with its places and its total: the places pruned, the totals in step. */
function prunedGroups<G, P extends { path: string; size_bytes: number }>(
  groups: readonly G[],
  gone: Gone,
  placesOf: (group: G) => P[],
  rebuilt: (group: G, places: P[], lost: number) => G,
): { groups: G[]; lost: number } {
  let lost = 0;
  const next = groups.map((group) => {
    const p = prune(placesOf(group), gone, (x) => x.path, (x) => x.size_bytes, withSize);
    if (!p.changed) return group;
    lost += p.bytes;
    return rebuilt(group, p.items, p.bytes);
  });
  return { groups: lost > 0 || next.some((g, i) => g !== groups[i]) ? next : (groups as G[]), lost };
}

function systemWithout(result: ScanResults['scan_system'], gone: Gone): ScanResults['scan_system'] {
  let changedAny = false;
  const categories = result.categories.map((category) => {
    const p = prune<CachePath>(category.paths, gone, (x) => x.path, (x) => x.size_bytes, withSize);
    if (!p.changed) return category;
    changedAny = true;
    return {
      ...category,
      paths: p.items,
      size_bytes: Math.max(0, category.size_bytes - p.bytes),
      item_count: Math.max(0, category.item_count - p.dropped.length),
    };
  });
  return changedAny ? withSystemTotal({ ...result, categories }) : result;
}

/** The scan's total as the back end counts it: every listed place once, nested ones inside the outer. */
function withSystemTotal(result: ScanResults['scan_system']): ScanResults['scan_system'] {
  const places = result.categories.flatMap((c) => c.paths.map((p) => ({ path: p.path, size: p.size_bytes })));
  return { ...result, total_size: countOnce(places) };
}

/** The Trash category with `items` more items of `bytes` more, listed as moved since the scan. */
function trashGrown(category: SystemCategoryResult, items: number, bytes: number): SystemCategoryResult {
  const earlier = category.paths.find((p) => p.path === MOVED_TO_TRASH_PLACE);
  const moved: CachePath = {
    path: MOVED_TO_TRASH_PLACE,
    size_bytes: (earlier?.size_bytes ?? 0) + bytes,
    description: 'Moved here since the scan',
  };
  const paths = [moved, ...category.paths.filter((p) => p !== earlier)].sort((a, b) => b.size_bytes - a.size_bytes);
  return { ...category, paths, size_bytes: category.size_bytes + bytes, item_count: category.item_count + items };
}

/** What the tree loses when the node at `path` goes: the node, and its size from every folder above. */
interface Cut {
  node: UsageNode;
  bytes: number;
  files: number;
}

function cutFrom(node: UsageNode, path: string, known: number | undefined): Cut | null {
  const index = node.children.findIndex((c) => c.aggregated_count === null && inside(path, c.path));
  if (index < 0) {
    // Not listed here: it may lie in the folded rest or below the depth the tree was cut at.
    // Only then, and with its size known, does the folder shrink; otherwise it is gone already.
    if (!node.has_more || known === undefined || known <= 0) return null;
    const bytes = Math.min(known, node.size_bytes);
    const folded = node.children.findIndex((c) => c.aggregated_count !== null);
    const children =
      folded < 0
        ? node.children
        : node.children.map((c, i) => (i === folded ? { ...c, size_bytes: Math.max(0, c.size_bytes - bytes) } : c));
    return { node: { ...node, children, size_bytes: node.size_bytes - bytes }, bytes, files: 0 };
  }
  const child = node.children[index];
  const inner: Cut | null =
    child.path === path
      ? { node: child, bytes: child.size_bytes, files: child.file_count }
      : child.is_dir
        ? cutFrom(child, path, known)
        : null;
  if (!inner) return null;
  const children =
    child.path === path ? node.children.filter((_, i) => i !== index) : node.children.map((c, i) => (i === index ? inner.node : c));
  return {
    node: {
      ...node,
      children,
      size_bytes: Math.max(0, node.size_bytes - inner.bytes),
      file_count: Math.max(0, node.file_count - inner.files),
    },
    bytes: inner.bytes,
    files: inner.files,
  };
}

/** The tree with `bytes` (and `files`) more at `path` and in every folder above it. */
function grownAt(node: UsageNode, path: string, bytes: number, files: number): UsageNode {
  const grown = { ...node, size_bytes: node.size_bytes + bytes, file_count: node.file_count + files };
  if (node.path === path) return grown;
  const index = node.children.findIndex((c) => c.aggregated_count === null && c.is_dir && inside(path, c.path));
  // A Trash folder the tree does not list still lies inside this one.
  if (index < 0) return grown;
  return { ...grown, children: node.children.map((c, i) => (i === index ? grownAt(c, path, bytes, files) : c)) };
}

function usageWithout(scan: UsageScan, gone: Gone, removal: Removal): UsageScan {
  // A scan file of another machine names its folders, not this one's: nothing here touched them.
  if (scan.origin && !scan.origin.local) return scan;
  let root = scan.root;
  let files = 0;
  let bytes = 0;
  for (const path of gone.paths) {
    if (path === tidy(root.path) || !inside(path, tidy(root.path))) continue;
    const cut = cutFrom(root, path, gone.size(path));
    if (!cut) continue;
    root = cut.node;
    files += cut.files;
    bytes += cut.bytes;
  }
  // Moved within the scanned folder, the bytes are still in it: in the Trash folder now.
  const trashDir = removal.trashDir ? tidy(removal.trashDir) : null;
  const trashed = removal.trashed;
  if (trashDir && trashed && trashed.bytes > 0 && inside(trashDir, tidy(root.path))) {
    // File counts only move along when everything removed went to the Trash.
    const movedFiles = trashed.items === gone.paths.length ? files : 0;
    root = grownAt(root, trashDir, trashed.bytes, movedFiles);
  } else if (bytes === 0) {
    return scan;
  }
  return root === scan.root ? scan : { ...scan, root };
}

/** Applies `change` to the kept result of `key`, keeping the time of its scan. */
function changeStored<K extends ScanKey>(key: K, change: (result: ScanResults[K]) => ScanResults[K]): void {
  const earlier = store[key] as StoredScan<ScanResults[K]> | undefined;
  if (!earlier) return;
  const result = change(earlier.result);
  if (result !== earlier.result) store = { ...store, [key]: { result, at: earlier.at } };
}

type ListKey = Exclude<ScanKey, 'usage'>;

/** How each kept list loses what was removed. */
const PRUNERS: { [K in ListKey]: (result: ScanResults[K], gone: Gone) => ScanResults[K] } = {
  scan_dev: prunedDev,
  scan_packages: (result, gone) => {
    const { groups, lost } = prunedGroups(result.managers, gone, (m) => m.cache_paths, (m, cache_paths, lost) => ({
      ...m,
      cache_paths,
      total_cache_size: Math.max(0, m.total_cache_size - lost),
    }));
    return groups === result.managers ? result : { ...result, managers: groups, total_cache_size: Math.max(0, result.total_cache_size - lost) };
  },
  scan_devtools: (result, gone) => {
    const { groups, lost } = prunedGroups(result.tools, gone, (t) => t.cache_paths, (t, cache_paths, lost) => ({
      ...t,
      cache_paths,
      total_size: Math.max(0, t.total_size - lost),
    }));
    return groups === result.tools ? result : { ...result, tools: groups, total_size: Math.max(0, result.total_size - lost) };
  },
  scan_ai_models: (result, gone) => {
    const { groups, lost } = prunedGroups(result.tools, gone, (t) => t.models, (t, models, lost) => ({
      ...t,
      models,
      total_size: Math.max(0, t.total_size - lost),
    }));
    return groups === result.tools ? result : { ...result, tools: groups, total_size: Math.max(0, result.total_size - lost) };
  },
  scan_system: systemWithout,
  find_remnants: (groups, gone) => {
    let changedAny = false;
    const next = groups.flatMap((group) => {
      const places = group.paths.map((path, i) => ({ path, size_bytes: group.path_sizes[i] ?? 0 }));
      const p = prune(places, gone, (x) => x.path, (x) => x.size_bytes, withSize);
      if (!p.changed) return [group];
      changedAny = true;
      if (p.items.length === 0) return [];
      return [
        {
          ...group,
          paths: p.items.map((x) => x.path),
          path_sizes: p.items.map((x) => x.size_bytes),
          total_size: Math.max(0, group.total_size - p.bytes),
        },
      ];
    });
    return changedAny ? next : groups;
  },
  list_apps: (apps, gone) => {
    const next = apps.filter((app) => !gone.paths.some((removed) => inside(tidy(app.path), removed)));
    return next.length === apps.length ? apps : next;
  },
};

const LIST_KEYS = Object.keys(PRUNERS) as ListKey[];

function pruned<K extends ListKey>(key: K, result: ScanResults[K], gone: Gone): ScanResults[K] {
  return PRUNERS[key](result, gone);
}

// ---- Scans that were running while a change was made -----------------------------------------

/** One recorded change, for the answer of a scan that started before it. */
interface Logged {
  seq: number;
  paths: string[];
  /** The change moved something into the Trash or out of it (or may have). */
  touchedTrash: boolean;
}

/** Enough for any scan in flight: older changes leave a late answer's Trash figure unknown. */
const LOG_LIMIT = 200;
let log: Logged[] = [];
let seq = 0;

/**
 * A mark to take as a scan starts and hand to `storeScan` with its answer: the changes recorded
 * meanwhile are then taken out of the answer too, which may have been measured before them.
 */
export function scanMark(): number {
  return seq;
}

function logChange(paths: string[], touchedTrash: boolean): void {
  seq += 1;
  log = [...log.slice(-(LOG_LIMIT - 1)), { seq, paths, touchedTrash }];
}

/**
 * An answer measured from `mark` on, without what was removed since. Only what lies at or below
 * a removed path is dropped: the answer may have measured the rest after the change already.
 */
function withoutLaterChanges<K extends ScanKey>(key: K, result: ScanResults[K], mark: number): { result: ScanResults[K]; trashUnknown: boolean } {
  if (mark >= seq) return { result, trashUnknown: false };
  const missed = log.filter((entry) => entry.seq > mark);
  const complete = missed.length === seq - mark;
  let next = result;
  for (const entry of missed) {
    const gone: Gone = { paths: entry.paths, size: () => undefined };
    next =
      key === 'usage'
        ? (usageWithout(next as UsageScan, gone, { paths: entry.paths, trashed: null }) as ScanResults[K])
        : pruned(key as ListKey, next as ScanResults[ListKey], gone) as ScanResults[K];
  }
  return { result: next, trashUnknown: !complete || missed.some((entry) => entry.touchedTrash) };
}

/**
 * Takes what `removal` removed out of every kept scan, and adds what went to the Trash to the
 * System scan's Trash category: the next screen opens with what is on disk now.
 */
export function recordRemoval(removal: Removal): void {
  const paths = outermostPlaces(removal.paths.map((path) => ({ path: tidy(path), size: 0 }))).map((p) => p.path);
  // Sizes are read before anything changes: a removed place is only found while it is listed.
  const sizes = knownSizes(paths, removal);
  const gone: Gone = { paths, size: (path) => sizes.get(path) };
  const before = store;
  const { trashed } = removal;
  logChange(paths, trashed === null || trashed.bytes > 0 || trashed.items > 0);

  if (paths.length > 0) for (const key of LIST_KEYS) changeStored(key, (result) => pruned(key, result, gone));
  changeStored('usage', (scan) => usageWithout(scan, gone, removal));

  if (trashed === null) {
    trashKnown = false;
  } else if (trashed.bytes > 0 || trashed.items > 0) {
    const system = store.scan_system?.result;
    const trash = system?.categories.find((c) => c.category === TRASH_CATEGORY);
    if (system && trash) {
      changeStored('scan_system', (result) =>
        withSystemTotal({
          ...result,
          categories: result.categories.map((c) => (c === trash ? trashGrown(c, trashed.items, trashed.bytes) : c)),
        }),
      );
    } else {
      // An empty Trash is left out of a scan: there is no figure to grow.
      trashKnown = false;
    }
  }
  if (store !== before) changed();
}

/** What a clean answered: its removed paths, and what of them it moved to the Trash. */
export function recordClean(result: CleanResult, trashDir?: string | null): void {
  recordRemoval({
    paths: result.removed_paths,
    trashed: { items: result.items_trashed ?? 0, bytes: result.bytes_trashed ?? 0 },
    trashDir,
  });
}

/**
 * The Trash was emptied: its items are gone for good, and the Trash figure drops to nothing.
 * When some could not be removed, what is left is unknown until it is measured again.
 */
export function recordTrashEmptied(result: CleanResult): void {
  recordRemoval({ paths: result.removed_paths, trashed: { items: 0, bytes: 0 } });
  logChange([], true);
  if (result.errors.length > 0) trashKnown = false;
  const emptied = (c: SystemCategoryResult): SystemCategoryResult => {
    if (result.errors.length === 0) return { ...c, paths: [], size_bytes: 0, item_count: 0 };
    // What stayed is among the items the scan listed; what moved there since is not known by item.
    const paths = c.paths.filter((p) => p.path !== MOVED_TO_TRASH_PLACE);
    return { ...c, paths, size_bytes: paths.reduce((sum, p) => sum + p.size_bytes, 0), item_count: paths.length };
  };
  const before = store;
  changeStored('scan_system', (scan) =>
    scan.categories.some((c) => c.category === TRASH_CATEGORY)
      ? withSystemTotal({ ...scan, categories: scan.categories.map((c) => (c.category === TRASH_CATEGORY ? emptied(c) : c)) })
      : scan,
  );
  if (store !== before) changed();
}

/** The kept System scan's Trash figure agrees with every change made since. */
export function trashFigureFresh(): boolean {
  return store.scan_system !== undefined && trashKnown;
}

/** "Scanned just now", "Scanned 3 min ago", "Scanned 2 h ago", "Scanned 4 days ago". */
export function scannedAgo(at: number, nowMs: number = Date.now()): string {
  const seconds = Math.max(0, Math.floor((nowMs - at) / 1000));
  if (seconds < 60) return 'Scanned just now';
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `Scanned ${minutes} min ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `Scanned ${hours} h ago`;
  const days = Math.floor(hours / 24);
  return `Scanned ${days} ${days === 1 ? 'day' : 'days'} ago`;
}

/** The current time, moved on every `everyMs` so that "3 min ago" keeps counting. */
export function useNow(everyMs = 30_000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), everyMs);
    return () => clearInterval(timer);
  }, [everyMs]);
  return now;
}
