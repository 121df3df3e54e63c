/**
 * The keep list: paths the user has said must stay. The back end refuses to remove a kept
 * path, anything inside one, or a folder that holds one; the screens go further and never
 * offer them, show them apart, and leave them out of what there is to free.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { errorText } from './errorText';
import { invoke, isShell } from './ipc';
import type { KeptPath } from './records';
import { useStillMounted } from './useStillMounted';

/** Without trailing slashes, so "/a/b/" and "/a/b" compare equal; the root stays "/". */
function trimmed(path: string): string {
  const out = path.replace(/\/+$/, '');
  return out === '' && path.startsWith('/') ? '/' : out;
}

/** Whether `path` lies strictly inside `folder`, component-wise: /a/bc is not inside /a/b. */
function inside(path: string, folder: string): boolean {
  const base = folder === '/' ? '/' : `${folder}/`;
  return path !== folder && path.startsWith(base);
}

/**
 * The places an entry stands for: where it resolves to and, when it was stored absolute,
 * the path as written too, so an item reached through a link to it still matches.
 */
function placesOf(entry: KeptPath): string[] {
  const resolved = trimmed(entry.resolved);
  const stored = entry.path.startsWith('/') ? trimmed(entry.path) : resolved;
  return stored === resolved ? [resolved] : [resolved, stored];
}

/**
 * How a path stands to the keep list:
 * - "kept": it is on the list, or lies inside a kept folder (`by` is the entry, the exact one
 *   when there is one, else the nearest folder around it);
 * - "holds": it is a folder with a kept path inside (`kept` names one);
 * - null: nothing of the list is in the way.
 */
export type KeepStatus = { kind: 'kept'; by: KeptPath } | { kind: 'holds'; kept: KeptPath } | null;

export function keepStatus(path: string, kept: readonly KeptPath[]): KeepStatus {
  if (kept.length === 0) return null;
  const p = trimmed(path);
  let around: { entry: KeptPath; length: number } | null = null;
  let held: KeptPath | null = null;
  for (const entry of kept) {
    for (const place of placesOf(entry)) {
      if (place === p) return { kind: 'kept', by: entry };
      if (inside(p, place)) {
        if (!around || place.length > around.length) around = { entry, length: place.length };
      } else if (held === null && inside(place, p)) {
        held = entry;
      }
    }
  }
  if (around) return { kind: 'kept', by: around.entry };
  return held ? { kind: 'holds', kept: held } : null;
}

/** Whether `path` is itself on the list. */
export function isKept(path: string, kept: readonly KeptPath[]): boolean {
  const p = trimmed(path);
  return kept.some((entry) => placesOf(entry).includes(p));
}

/** Whether a removal of `path` would be refused for the keep list's sake: kept, inside a kept folder, or holding a kept path. */
export function heldBack(path: string, kept: readonly KeptPath[]): boolean {
  return keepStatus(path, kept) !== null;
}

/**
 * The items a removal may take: those the list neither keeps nor has inside them. What any
 * figure of space to free adds up (the Dashboard's total too).
 */
export function withoutHeldBack<T>(items: readonly T[], path: (item: T) => string, kept: readonly KeptPath[]): T[] {
  return kept.length === 0 ? [...items] : items.filter((item) => !heldBack(path(item), kept));
}

/** An item shown in a screen's kept group, with the entry of the list that keeps it. */
export interface Kept<T> {
  item: T;
  by: KeptPath;
}

/**
 * A screen's items parted: those the list keeps (on it, or inside a kept folder), shown
 * apart, and the rest in their order. A folder that merely holds a kept path stays listed:
 * it is the user's to look at, though it cannot be removed as a whole.
 */
export function splitKept<T>(items: readonly T[], path: (item: T) => string, kept: readonly KeptPath[]): { listed: T[]; kept: Kept<T>[] } {
  if (kept.length === 0) return { listed: [...items], kept: [] };
  const listed: T[] = [];
  const keptItems: Kept<T>[] = [];
  for (const item of items) {
    const status = keepStatus(path(item), kept);
    if (status?.kind === 'kept') keptItems.push({ item, by: status.by });
    else listed.push(item);
  }
  return { listed, kept: keptItems };
}

/** Said on an item the list holds back. */
export const KEPT_TEXT = 'kept';
export const HOLDS_KEPT_TEXT = 'holds a kept item';
/** Said on a card whose every item is kept, and so listed apart. */
export const ALL_KEPT_TEXT = 'Everything found here is kept';

export interface KeepList {
  /** The list as the back end last answered it, in the order the paths were added. */
  kept: readonly KeptPath[];
  /** The list has answered at least once. */
  loaded: boolean;
  /** Why the last load or change failed. */
  error: string | null;
  /** Paths with a change on its way. */
  changing: ReadonlySet<string>;
  statusOf: (path: string) => KeepStatus;
  isKept: (path: string) => boolean;
  /** Adds `path`; true when the back end took it. */
  keep: (path: string) => Promise<boolean>;
  /** Takes `path` off the list (as stored or resolved); true when the back end took it off. */
  stopKeeping: (path: string) => Promise<boolean>;
  dismissError: () => void;
}

const NONE: readonly KeptPath[] = [];

/** The keep list, loaded when the screen opens; each change answers the whole list, which replaces the shown one. */
export function useKeepList(): KeepList {
  const [kept, setKept] = useState<readonly KeptPath[]>(NONE);
  const [loaded, setLoaded] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [changing, setChanging] = useState<ReadonlySet<string>>(new Set());
  const { whileMounted } = useStillMounted();
  // Answers are applied in the order they were asked for: a slow load that answers after a
  // change must not put back the list from before it.
  const asked = useRef(0);
  const applied = useRef(0);

  const take = useCallback((seq: number, list: KeptPath[]) => {
    if (seq < applied.current) return;
    applied.current = seq;
    setKept(list);
    setLoaded(true);
  }, []);

  useEffect(() => {
    if (!isShell()) return;
    const seq = ++asked.current;
    whileMounted(invoke('get_kept_paths')).then(
      (list) => take(seq, list),
      (e) => setError(errorText(e)),
    );
  }, [take, whileMounted]);

  const change = useCallback(
    async (command: 'keep_path' | 'stop_keeping_path', path: string): Promise<boolean> => {
      const seq = ++asked.current;
      setChanging((set) => new Set(set).add(path));
      setError(null);
      try {
        take(seq, await whileMounted(invoke(command, { path })));
        return true;
      } catch (e) {
        setError(errorText(e));
        return false;
      } finally {
        setChanging((set) => {
          const next = new Set(set);
          next.delete(path);
          return next;
        });
      }
    },
    [take, whileMounted],
  );

  const keep = useCallback((path: string) => change('keep_path', path), [change]);
  const stopKeeping = useCallback((path: string) => change('stop_keeping_path', path), [change]);
  const statusOf = useCallback((path: string) => keepStatus(path, kept), [kept]);
  const isKeptPath = useCallback((path: string) => isKept(path, kept), [kept]);
  const dismissError = useCallback(() => setError(null), []);

  return useMemo(
    () => ({ kept, loaded, error, changing, statusOf, isKept: isKeptPath, keep, stopKeeping, dismissError }),
    [kept, loaded, error, changing, statusOf, isKeptPath, keep, stopKeeping, dismissError],
  );
}
