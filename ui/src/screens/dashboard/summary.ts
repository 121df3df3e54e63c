import type { ScanEntry, ScanResult } from '../../lib/records';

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

/** The first few entries of every location, so each project directory is represented. */
export function previewEntries(results: readonly ScanResult[]): Array<ScanEntry & { key: string }> {
  return results.flatMap((result) =>
    result.entries
      .slice(0, PREVIEW_PER_LOCATION)
      .map((entry) => ({ ...entry, key: `${result.root_path}\u0000${entry.path}` })),
  );
}
