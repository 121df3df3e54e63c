import type { ConfigView, ScanEntry, ScanResult } from '../../lib/records';
import { distinctEntries } from '../../lib/artifacts';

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
