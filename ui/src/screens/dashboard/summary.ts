import type { ConfigView, KeptPath, ScanEntry, ScanResult } from '../../lib/records';
import { distinctEntries } from '../../lib/artifacts';
import { countOnce, outermostPlaces, type Place } from '../../lib/countOnce';
import { withoutHeldBack } from '../../lib/keepList';
import type { ScanKey, ScanResults, StoredScan } from '../../lib/scanStore';

export const PREVIEW_PER_LOCATION = 10;

export interface ScanSummary {
  totalSize: number;
  itemCount: number;
  locations: number;
}

/** Every artifact once, however many overlapping project directories found it. */
export function summarise(results: readonly ScanResult[]): ScanSummary {
  const entries = distinctEntries(results);
  const totalSize = entries.reduce((sum, { entry }) => sum + (entry.size_bytes || 0), 0);
  return { totalSize, itemCount: entries.length, locations: results.length };
}

/**
 * The largest few entries of every location, so each project directory is represented;
 * an entry an earlier location already shows is not shown again.
 */
export function previewEntries(results: readonly ScanResult[]): Array<ScanEntry & { key: string }> {
  const byResult = new Map<ScanResult, ScanEntry[]>();
  for (const { result, entry } of distinctEntries(results)) {
    const list = byResult.get(result);
    if (list) list.push(entry);
    else byResult.set(result, [entry]);
  }
  return results.flatMap((result) =>
    (byResult.get(result) ?? [])
      .sort((a, b) => (b.size_bytes || 0) - (a.size_bytes || 0))
      .slice(0, PREVIEW_PER_LOCATION)
      .map((entry) => ({ ...entry, key: `${result.root_path}\u0000${entry.path}` })),
  );
}

/** The configured project directories that are not on disk. */
export function missingProjectDirs(config: ConfigView | null): number {
  return (config?.project_dirs ?? []).filter((dir) => dir.exists === false).length;
}

// ---- Every category together ----------------------------------------------------------

/** The scans whose findings can be removed to free space. */
export type ReclaimableKey = Exclude<ScanKey, 'list_apps' | 'usage'>;

export const RECLAIMABLE_KEYS: readonly ReclaimableKey[] = [
  'scan_dev',
  'scan_packages',
  'scan_system',
  'scan_devtools',
  'scan_ai_models',
  'find_remnants',
];

/**
 * What one scan found that can be removed, place by place. `review` leaves out the categories
 * of the user's own files (old downloads): they are shown for the user to look over, not
 * counted as space to free.
 */
export function reclaimablePlaces<K extends ReclaimableKey>(key: K, result: ScanResults[K], review: 'with' | 'without' = 'with'): Place[] {
  switch (key) {
    case 'scan_dev':
      return distinctEntries(result as ScanResults['scan_dev']).map(({ entry }) => ({ path: entry.path, size: entry.size_bytes }));
    case 'scan_packages':
      return (result as ScanResults['scan_packages']).managers.flatMap((m) =>
        m.cache_paths.map((p) => ({ path: p.path, size: p.size_bytes })),
      );
    case 'scan_system':
      return (result as ScanResults['scan_system']).categories
        .filter((c) => review === 'with' || !c.review)
        .flatMap((c) => c.paths.map((p) => ({ path: p.path, size: p.size_bytes })));
    case 'scan_devtools':
      return (result as ScanResults['scan_devtools']).tools.flatMap((t) =>
        t.cache_paths.map((p) => ({ path: p.path, size: p.size_bytes })),
      );
    case 'scan_ai_models':
      return (result as ScanResults['scan_ai_models']).tools.flatMap((t) =>
        t.models.map((p) => ({ path: p.path, size: p.size_bytes })),
      );
    case 'find_remnants':
      return (result as ScanResults['find_remnants']).flatMap((g) =>
        g.paths.map((path, i) => ({ path, size: g.path_sizes[i] ?? 0 })),
      );
  }
  return [];
}

export type StoredScans = { [K in ScanKey]?: StoredScan<ScanResults[K]> | null };

/**
 * The places of one scan a clean could take: with bytes, and without what the keep list holds
 * back (kept, inside a kept folder, or holding a kept path), which no clean removes.
 */
function removablePlaces<K extends ReclaimableKey>(key: K, result: ScanResults[K], kept: readonly KeptPath[], review: 'with' | 'without'): Place[] {
  const places = reclaimablePlaces(key, result, review).filter((p) => p.size > 0);
  return withoutHeldBack(places, (p) => p.path, kept);
}

/** One category's figure: its own places, each byte once, kept ones left out; null before its first scan. */
export function categoryFigure(key: ReclaimableKey, scans: StoredScans, kept: readonly KeptPath[] = []): { size: number; items: number } | null {
  const stored = scans[key];
  if (!stored) return null;
  const places = outermostPlaces(removablePlaces(key, stored.result as ScanResults[typeof key], kept, 'with'));
  return { size: places.reduce((sum, p) => sum + p.size, 0), items: places.length };
}

export interface Potential {
  /** Every byte found by any scan, once: a cache inside another category's folder is not added twice. */
  size: number;
  items: number;
  /** The categories that found something. */
  categories: number;
  /** The categories scanned so far. */
  scanned: number;
}

/** What every scan found to free together: kept items and the user's own files to review left out. */
export function potentialSpace(scans: StoredScans, kept: readonly KeptPath[] = []): Potential {
  const all: Place[] = [];
  let categories = 0;
  let scanned = 0;
  for (const key of RECLAIMABLE_KEYS) {
    const stored = scans[key];
    if (!stored) continue;
    scanned += 1;
    const places = removablePlaces(key, stored.result as ScanResults[typeof key], kept, 'without');
    if (places.length > 0) categories += 1;
    all.push(...places);
  }
  const outer = outermostPlaces(all);
  return { size: countOnce(outer), items: outer.length, categories, scanned };
}
