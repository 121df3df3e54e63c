import { useCallback, useEffect, useLayoutEffect, useReducer, useRef } from 'react';
import { errorText } from '../../lib/errorText';
import { invoke, isShell } from '../../lib/ipc';
import type { RemnantGroup } from '../../lib/records';
import { recordClean, scanMark, storedScan, storeScan, useStoredScan } from '../../lib/scanStore';
import { usePlatform } from '../../lib/usePlatform';
import { leftoversOpening, leftoversReducer } from './model';

/**
 * The data of removed applications: found as the screen opens (unless a search made earlier
 * in this window is kept), and moved to the Trash a group or all at once.
 */
export function useLeftovers() {
  const stored = useStoredScan('find_remnants');
  const [state, dispatch] = useReducer(leftoversReducer, null, () =>
    leftoversOpening(isShell() && storedScan('find_remnants') === null),
  );

  // Where moved leftovers now lie, for the kept usage tree; read when the move returns.
  const { platform } = usePlatform();
  const trashDir = useRef<string | null>(null);
  useLayoutEffect(() => {
    trashDir.current = platform?.trash_dir ?? null;
  });

  /** Asks for the leftovers; every state it sets follows the answer. */
  const find = useCallback(async () => {
    const mark = scanMark();
    try {
      storeScan('find_remnants', await invoke('find_remnants'), Date.now(), mark);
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
      // Every kept scan loses what went and the Trash gains it, whether or not the screen is still open.
      recordClean(result, trashDir.current);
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
