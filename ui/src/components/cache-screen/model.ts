// Rules shared by the four cache screens (Package Caches, System Caches, Dev Tools,
// AI Models): ticks keyed by path or category id, the ticked total, the short
// "+N more" preview and the run that cleans the ticked items one after another.
import { formatSize } from '../../lib/format';

/** The set with `key` ticked if it was not, unticked if it was. */
export function toggled(selected: ReadonlySet<string>, key: string): Set<string> {
  const next = new Set(selected);
  if (!next.delete(key)) next.add(key);
  return next;
}

/**
 * Total size of the ticked items. Locations can be listed twice (a folder reported
 * by two tools), and the disk frees it once, so a key counts once.
 */
export function tickedSize<T>(
  items: Iterable<T>,
  selected: ReadonlySet<string>,
  key: (item: T) => string,
  size: (item: T) => number,
): number {
  const seen = new Set<string>();
  let total = 0;
  for (const item of items) {
    const k = key(item);
    if (!selected.has(k) || seen.has(k)) continue;
    seen.add(k);
    total += size(item) || 0;
  }
  return total;
}

/** The ticked keys in screen order, each once, so a run goes down the list the user sees. */
export function tickedInOrder<T>(items: Iterable<T>, selected: ReadonlySet<string>, key: (item: T) => string): string[] {
  const keys: string[] = [];
  const seen = new Set<string>();
  for (const item of items) {
    const k = key(item);
    if (selected.has(k) && !seen.has(k)) {
      seen.add(k);
      keys.push(k);
    }
  }
  return keys;
}

/** The first `limit` items and how many were left out (for "+N more"). */
export function firstOf<T>(items: readonly T[], limit: number): { shown: T[]; more: number } {
  const shown = items.slice(0, Math.max(0, limit));
  return { shown, more: items.length - shown.length };
}

/** "Found 1.50 GB across 3 tools (42ms)". The noun stays plural, as the summary always reads. */
export function foundLine(totalSize: number, count: number, noun: string, durationMs: number): string {
  return `Found ${formatSize(totalSize)} across ${count} ${noun} (${durationMs}ms)`;
}

export interface CleanRunHooks {
  onStart?: (key: string) => void;
  onSuccess?: (key: string) => void;
  onFailure?: (key: string, error: unknown) => void;
}

export interface CleanRunOutcome {
  succeeded: string[];
  failed: string[];
}

/**
 * Cleans the keys one after another: the next starts only when the previous has
 * answered, so the back end never removes two caches at once and the screen can
 * show which one is going. A failure (a rejected call, or `cleanOne` throwing
 * because the answer reports one) is handed to `onFailure` and the run goes on.
 */
export async function cleanInTurn(
  keys: readonly string[],
  cleanOne: (key: string) => Promise<void>,
  hooks: CleanRunHooks = {},
): Promise<CleanRunOutcome> {
  const outcome: CleanRunOutcome = { succeeded: [], failed: [] };
  for (const key of keys) {
    hooks.onStart?.(key);
    try {
      await cleanOne(key);
      outcome.succeeded.push(key);
      hooks.onSuccess?.(key);
    } catch (error) {
      outcome.failed.push(key);
      hooks.onFailure?.(key, error);
    }
  }
  return outcome;
}
