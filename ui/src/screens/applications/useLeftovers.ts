import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../../lib/errorText';
import { invoke, isShell } from '../../lib/ipc';
import type { RemnantGroup } from '../../lib/records';
import { storedScan, storeScan, updateScan, useStoredScan } from '../../lib/scanStore';

/** What the last move to the Trash did. */
export interface LeftoversOutcome {
  moved: number;
  bytes: number;
  errors: string[];
}

/** The groups a move left standing: those with a path that did not go. */
export function remainingGroups(groups: readonly RemnantGroup[], removed: readonly string[]): RemnantGroup[] {
  const gone = new Set(removed);
  return groups.filter((group) => !group.paths.every((path) => gone.has(path)));
}

/**
 * The data of removed applications: found as the screen opens (unless a search made earlier
 * in this window is kept), and moved to the Trash a group or all at once.
 */
export function useLeftovers() {
  const stored = useStoredScan('find_remnants');
  const [searching, setSearching] = useState(() => isShell() && storedScan('find_remnants') === null);
  const [error, setError] = useState<string | null>(null);
  const [moving, setMoving] = useState<ReadonlySet<string>>(new Set());
  const [outcome, setOutcome] = useState<LeftoversOutcome | null>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  /** Asks for the leftovers; every state it sets follows the answer. */
  const find = useCallback(async () => {
    try {
      storeScan('find_remnants', await invoke('find_remnants'));
    } catch (e) {
      if (live.current) setError(errorText(e));
    } finally {
      if (live.current) setSearching(false);
    }
  }, []);

  useEffect(() => {
    if (isShell() && storedScan('find_remnants') === null) void find();
  }, [find]);

  const search = useCallback(async () => {
    if (!isShell()) return;
    setSearching(true);
    setError(null);
    setOutcome(null);
    await find();
  }, [find]);

  const moveToTrash = useCallback(async (groups: readonly RemnantGroup[]) => {
    if (groups.length === 0) return;
    const names = groups.map((group) => group.app_name);
    setError(null);
    setOutcome(null);
    setMoving((current) => new Set([...current, ...names]));
    try {
      const result = await invoke('trash_remnants', { paths: groups.flatMap((group) => group.paths) });
      const kept = storedScan('find_remnants')?.result;
      if (kept) updateScan('find_remnants', remainingGroups(kept, result.removed_paths));
      if (live.current) {
        setOutcome({ moved: result.items_trashed ?? result.items_removed, bytes: result.bytes_trashed ?? result.bytes_freed, errors: result.errors });
      }
    } catch (e) {
      if (live.current) setError(errorText(e));
    } finally {
      if (live.current) {
        setMoving((current) => new Set([...current].filter((name) => !names.includes(name))));
      }
    }
  }, []);

  return {
    groups: stored?.result ?? null,
    scannedAt: stored?.at ?? null,
    searching,
    error,
    dismissError: () => setError(null),
    moving,
    outcome,
    search,
    moveToTrash,
  };
}

export type LeftoversState = ReturnType<typeof useLeftovers>;
