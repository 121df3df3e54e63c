// Artifact scan results of several project directories, each folder once. Directories can
// overlap (one configured inside another, or both scanned by hand), and then the same folder
// is found by both: every screen lists, counts and sizes it once, under the first.
import type { ScanEntry, ScanResult } from './records';

/** Each entry of each result in order, with the result it is listed under; a path once. */
export function distinctEntries(results: readonly ScanResult[]): Array<{ result: ScanResult; entry: ScanEntry }> {
  const seen = new Set<string>();
  const out: Array<{ result: ScanResult; entry: ScanEntry }> = [];
  for (const result of results) {
    for (const entry of result.entries) {
      if (seen.has(entry.path)) continue;
      seen.add(entry.path);
      out.push({ result, entry });
    }
  }
  return out;
}
