// Rules shared by the four cache screens (Package Caches, System Caches, Dev Tools,
// AI Models): ticks keyed by path or category id, the ticked total, the short
// "+N more" preview and the run that cleans the ticked items one after another.
import { countOf, formatSize } from '../../lib/format';
import type { Noun } from '../../lib/removalWords';

/** The set with `key` ticked if it was not, unticked if it was. */
export function toggled(selected: ReadonlySet<string>, key: string): Set<string> {
  const next = new Set(selected);
  if (!next.delete(key)) next.add(key);
  return next;
}

/** Whether the path `key` lies strictly below the path `outer` ("/a/bc" is not below "/a/b"). */
export function liesBelow(key: string, outer: string): boolean {
  const base = outer.endsWith('/') ? outer : `${outer}/`;
  return key !== outer && key.startsWith(base);
}

/** The keys that lie below another of the keys: cleaning the outer one takes them along. */
export function nestedKeys(keys: Iterable<string>): Set<string> {
  const all = [...new Set(keys)];
  return new Set(all.filter((k) => all.some((outer) => liesBelow(k, outer))));
}

/**
 * Total size of the ticked items. Locations can be listed twice (a folder reported
 * by two tools) or inside one another (a cache folder and its downloads folder), and
 * the disk frees each byte once: a key counts once, and not at all below another
 * ticked key.
 */
export function tickedSize<T>(
  items: Iterable<T>,
  selected: ReadonlySet<string>,
  key: (item: T) => string,
  size: (item: T) => number,
): number {
  const nested = nestedKeys(selected);
  const seen = new Set<string>();
  let total = 0;
  for (const item of items) {
    const k = key(item);
    if (!selected.has(k) || seen.has(k) || nested.has(k)) continue;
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

/** "Found 1.50 GB across 3 tools (42ms)", "… across 1 tool …". */
export function foundLine(totalSize: number, count: number, noun: Noun, durationMs: number): string {
  return `Found ${formatSize(totalSize)} across ${countOf(count, noun.one, noun.many)} (${durationMs}ms)`;
}

export const TOOL_NOUN: Noun = { one: 'tool' };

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
 * A key below another key of the run is cleaned with it: the outer one goes first,
 * and once it is cleaned the inner one counts as done without a call of its own
 * (it would only fail, its folder being gone); if the outer one failed, the inner
 * one is tried on its own.
 */
export async function cleanInTurn(
  keys: readonly string[],
  cleanOne: (key: string) => Promise<void>,
  hooks: CleanRunHooks = {},
): Promise<CleanRunOutcome> {
  const outcome: CleanRunOutcome = { succeeded: [], failed: [] };
  const nested = nestedKeys(keys);
  const ordered = [...keys.filter((k) => !nested.has(k)), ...keys.filter((k) => nested.has(k))];
  for (const key of ordered) {
    hooks.onStart?.(key);
    if (nested.has(key) && outcome.succeeded.some((outer) => liesBelow(key, outer))) {
      outcome.succeeded.push(key);
      hooks.onSuccess?.(key);
      continue;
    }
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
