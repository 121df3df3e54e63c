import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef } from 'react';
import { errorText } from '../../lib/errorText';
import { invoke, isShell, listen } from '../../lib/ipc';
import { heldBack, useKeepList } from '../../lib/keepList';
import { recordClean, scanMark, storedScan, storeScan, updateScan, useStoredScan } from '../../lib/scanStore';
import { usePlatform } from '../../lib/usePlatform';
import {
  ALL_TYPES,
  flatItems,
  initialState,
  kindOptions,
  reclaimable,
  reducer,
  selectedSize,
  shownItems,
  splitArtifacts,
} from './model';

/** How long the per-row marks stay after a run ends. */
export const ROW_MARKS_MS = 2000;

export function useDevArtifacts() {
  // Opens with the last scan, made here or by the Dashboard.
  const [state, dispatch] = useReducer(reducer, initialState, (initial) => ({
    ...initial,
    results: storedScan('scan_dev')?.result ?? null,
  }));
  const scannedAt = useStoredScan('scan_dev')?.at ?? null;
  const keepList = useKeepList();
  useEffect(() => dispatch({ type: 'kept', kept: keepList.kept }), [keepList.kept]);
  // Read by a run as it starts: the list may have changed while its dialog was open.
  const kept = useRef(keepList.kept);
  // Where a clean's moved items now lie, for the kept usage tree; read when the clean returns.
  const { platform } = usePlatform();
  const trashDir = useRef<string | null>(null);
  useLayoutEffect(() => {
    kept.current = keepList.kept;
    trashDir.current = platform?.trash_dir ?? null;
  });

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
    const mark = scanMark();
    try {
      const answer = await invoke('scan_dev');
      storeScan('scan_dev', Array.isArray(answer) ? answer : [], Date.now(), mark);
      // What was cleaned elsewhere while it walked is left out of what the screen shows too.
      const results = storedScan('scan_dev')?.result ?? [];
      dispatch({ type: 'scan-succeeded', results });
    } catch (error) {
      dispatch({ type: 'scan-failed', error: errorText(error) });
    }
  }, []);

  const clean = useCallback(async (asked: string[]) => {
    const paths = asked.filter((path) => !heldBack(path, kept.current));
    if (paths.length === 0) return;
    dispatch({ type: 'clean-requested', paths });
    try {
      const result = await invoke('clean_artifacts', { paths, dryRun: false });
      // Every kept scan loses what went, and the Trash gains it, before any screen reads them.
      recordClean(result, trashDir.current);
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
  // Kept items are listed apart, each once, whatever the filter.
  const { listed, kept: keptItems } = useMemo(() => splitArtifacts(items, keepList.kept), [items, keepList.kept]);
  const types = useMemo(() => kindOptions(listed), [listed]);
  // A filter whose last entry was just cleaned away (or kept) falls back to every type.
  const filter = types.some((t) => t.kind === state.filter) ? state.filter : ALL_TYPES;
  const shown = useMemo(() => shownItems(listed, filter), [listed, filter]);
  // What there is to free leaves out what the keep list holds back.
  const free = useMemo(() => reclaimable(items, keepList.kept), [items, keepList.kept]);
  const tickedSize = useMemo(() => selectedSize(items, state.selected), [items, state.selected]);

  return {
    state,
    scannedAt,
    dispatch,
    items,
    keptItems,
    keepList,
    types,
    filter,
    shown,
    free,
    tickedSize,
    scan,
    clean,
    cancel,
  };
}
