import type { ConfigView, ScanEntry, ScanResult } from '../../lib/records';

export const PREVIEW_PER_LOCATION = 10;

export interface ScanSummary {
  totalSize: number;
  itemCount: number;
  locations: number;
}

export function summarise(results: readonly ScanResult[]): ScanSummary {
  let totalSize = 0;
  let itemCount = 0;
  for (const result of results) {
    totalSize += result.total_size || 0;
    itemCount += result.entries.length;
  }
  return { totalSize, itemCount, locations: results.length };
}

/** The largest few entries of every location, so each project directory is represented. */
export function previewEntries(results: readonly ScanResult[]): Array<ScanEntry & { key: string }> {
  return results.flatMap((result) =>
    [...result.entries]
      .sort((a, b) => (b.size_bytes || 0) - (a.size_bytes || 0))
      .slice(0, PREVIEW_PER_LOCATION)
      .map((entry) => ({ ...entry, key: `${result.root_path}\u0000${entry.path}` })),
  );
}

/** The configured project directories that are not on disk. */
export function missingProjectDirs(config: ConfigView | null): number {
  return (config?.project_dirs ?? []).filter((dir) => dir.exists === false).length;
}
