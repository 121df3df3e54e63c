import { useCallback, useEffect, useReducer } from 'react';
import { errorText } from '../../lib/errorText';
import { invoke, isShell } from '../../lib/ipc';
import type { RemnantGroup } from '../../lib/records';
import { storedScan, storeScan, updateScan, useStoredScan } from '../../lib/scanStore';
import { leftoversOpening, leftoversReducer, remainingGroups } from './model';

/**
 * The data of removed applications: found as the screen opens (unless a search made earlier
 * in this window is kept), and moved to the Trash a group or all at once.
 */
export function useLeftovers() {
  const stored = useStoredScan('find_remnants');
  const [state, dispatch] = useReducer(leftoversReducer, null, () =>
    leftoversOpening(isShell() && storedScan('find_remnants') === null),
  );

  /** Asks for the leftovers; every state it sets follows the answer. */
  const find = useCallback(async () => {
    try {
      storeScan('find_remnants', await invoke('find_remnants'));
      dispatch({ type: 'found' });
    } catch (e) {
      dispatch({ type: 'search-failed', error: errorText(e) });
    }
  }, []);

  useEffect(() => {
    if (isShell() && storedScan('find_remnants') === null) void find();
  }, [find]);

  const search = useCallback(async () => {
    if (!isShell()) return;
    dispatch({ type: 'search-started' });
    await find();
  }, [find]);

  const moveToTrash = useCallback(async (groups: readonly RemnantGroup[]) => {
    if (groups.length === 0) return;
    const names = groups.map((group) => group.app_name);
    dispatch({ type: 'move-started', names });
    try {
      const result = await invoke('trash_remnants', { paths: groups.flatMap((group) => group.paths) });
      // The kept leftovers lose what went, whether or not the screen is still open.
      const kept = storedScan('find_remnants')?.result;
      if (kept) updateScan('find_remnants', remainingGroups(kept, result.removed_paths));
      dispatch({ type: 'moved', names, result });
    } catch (e) {
      dispatch({ type: 'move-failed', names, error: errorText(e) });
    }
  }, []);

  return {
    groups: stored?.result ?? null,
    scannedAt: stored?.at ?? null,
    searching: state.searching,
    error: state.error,
    dismissError: () => dispatch({ type: 'error-dismissed' }),
    moving: state.moving,
    outcome: state.outcome,
    search,
    moveToTrash,
  };
}

export type LeftoversState = ReturnType<typeof useLeftovers>;
