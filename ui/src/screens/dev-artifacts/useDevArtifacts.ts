import { useCallback, useEffect, useMemo, useReducer } from 'react';
import { errorText } from '../../lib/errorText';
import { invoke, isShell, listen } from '../../lib/ipc';
import { storedScan, storeScan, updateScan, useStoredScan } from '../../lib/scanStore';
import { ALL_TYPES, flatItems, initialState, kindOptions, reducer, selectedSize, shownItems } from './model';

/** How long the per-row marks stay after a run ends. */
export const ROW_MARKS_MS = 2000;

export function useDevArtifacts() {
  // Opens with the last scan, made here or by the Dashboard.
  const [state, dispatch] = useReducer(reducer, initialState, (initial) => ({
    ...initial,
    results: storedScan('scan_dev')?.result ?? null,
  }));
  const scannedAt = useStoredScan('scan_dev')?.at ?? null;

  // Entries cleaned away leave the kept scan too, so no screen counts them again.
  useEffect(() => {
    if (state.results) updateScan('scan_dev', state.results);
  }, [state.results]);

  // Followed while the screen is open, so a run started elsewhere shows here too.
  useEffect(() => {
    if (!isShell()) return;
    const unlisten = [
      listen('clean-started', (event) => dispatch({ type: 'clean-started', event })),
      listen('clean-progress', (event) => dispatch({ type: 'clean-progress', event })),
      listen('clean-completed', (event) => dispatch({ type: 'clean-completed', event })),
    ];
    return () => unlisten.forEach((stop) => stop());
  }, []);

  useEffect(() => {
    if (state.completions === 0) return;
    const completion = state.completions;
    const timer = setTimeout(() => dispatch({ type: 'clear-rows', completion }), ROW_MARKS_MS);
    return () => clearTimeout(timer);
  }, [state.completions]);

  const scan = useCallback(async () => {
    if (!isShell()) return;
    dispatch({ type: 'scan-started' });
    try {
      const answer = await invoke('scan_dev');
      const results = Array.isArray(answer) ? answer : [];
      storeScan('scan_dev', results);
      dispatch({ type: 'scan-succeeded', results });
    } catch (error) {
      dispatch({ type: 'scan-failed', error: errorText(error) });
    }
  }, []);

  const clean = useCallback(async (paths: string[]) => {
    if (paths.length === 0) return;
    dispatch({ type: 'clean-requested', paths });
    try {
      const result = await invoke('clean_artifacts', { paths, dryRun: false });
      dispatch({ type: 'clean-returned', result });
    } catch (error) {
      dispatch({ type: 'clean-failed', error: errorText(error) });
    }
  }, []);

  const cancel = useCallback(async () => {
    dispatch({ type: 'cancel-requested' });
    try {
      await invoke('cancel_cleanup');
    } catch (error) {
      dispatch({ type: 'cancel-failed', error: errorText(error) });
    }
  }, []);

  const items = useMemo(() => flatItems(state.results), [state.results]);
  const types = useMemo(() => kindOptions(items), [items]);
  // A filter whose last entry was just cleaned away falls back to every type.
  const filter = types.some((t) => t.kind === state.filter) ? state.filter : ALL_TYPES;
  const shown = useMemo(() => shownItems(items, filter), [items, filter]);
  const totalSize = useMemo(() => items.reduce((sum, item) => sum + (item.size_bytes || 0), 0), [items]);
  const tickedSize = useMemo(() => selectedSize(items, state.selected), [items, state.selected]);

  return { state, scannedAt, dispatch, items, types, filter, shown, totalSize, tickedSize, scan, clean, cancel };
}
