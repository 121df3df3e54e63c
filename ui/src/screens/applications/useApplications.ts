import { useCallback, useEffect, useLayoutEffect, useReducer, useRef } from 'react';
import { errorText } from '../../lib/errorText';
import { invoke, isShell } from '../../lib/ipc';
import type { AppInfo, AppSizes } from '../../lib/records';
import { recordRemoval, scanMark, storedScan, storeScan, updateScan, useStoredScan } from '../../lib/scanStore';
import { usePlatform } from '../../lib/usePlatform';
import { isRedrawPoint, openingState, reducer, sortBySize } from './model';

/**
 * The installed applications, then their data and cache sizes one app at a time,
 * largest first. Measuring an app reads its data and cache folders, which can be
 * large: one request at a time keeps the machine usable and the answers in order.
 */
export function useApplications() {
  // Outside the desktop app nothing can be listed: the screen shows its empty list.
  // A listing made earlier (here or by the Dashboard) is shown at once and measured again.
  // The Dashboard keeps the listing as answered: it is put in this screen's order here.
  const [state, dispatch] = useReducer(reducer, null, () =>
    openingState(isShell(), storedScan('list_apps')?.result ?? null),
  );
  const scannedAt = useStoredScan('list_apps')?.at ?? null;

  const appsOnOpen = useRef(state.apps);
  /**
   * The latest listing, bumped by every listing and by closing the screen: a pass of an
   * earlier one asks for nothing more, and its listing is neither kept nor measured.
   */
  const generation = useRef(0);
  /** Apps moved to the Trash since the listing: the running pass has no need to measure them. */
  const trashed = useRef<Set<string>>(new Set());
  // Where a trashed app now lies, for the kept usage tree; read when the move returns.
  const { platform } = usePlatform();
  const trashDir = useRef<string | null>(null);
  useLayoutEffect(() => {
    trashDir.current = platform?.trash_dir ?? null;
  });

  // Sizes measured and apps moved to the Trash since the listing are kept with it, in the
  // commit that draws them: whoever reads the kept listing once the rows show sees the same.
  const { apps } = state;
  useLayoutEffect(() => {
    if (apps && isShell()) updateScan('list_apps', apps);
  }, [apps]);

  useEffect(
    () => () => {
      generation.current += 1;
    },
    [],
  );

  const measure = useCallback(async (order: readonly AppInfo[], listing: number) => {
    const stopped = () => generation.current !== listing;
    // Answers wait here until the next redraw, so the rows do not move under the pointer with every one.
    let measured = new Map<string, AppSizes>();
    for (let index = 0; index < order.length; index++) {
      if (stopped()) return;
      const app = order[index];
      if (!trashed.current.has(app.path)) {
        try {
          measured.set(app.path, await invoke('get_app_sizes', { appName: app.name, bundleId: app.bundle_id }));
        } catch (e) {
          // The app keeps the sizes it was listed with.
          console.error(`Failed to measure ${app.name}:`, errorText(e));
        }
        if (stopped()) return;
      }
      if (isRedrawPoint(index + 1, order.length) && measured.size > 0) {
        dispatch({ type: 'sizes-measured', listing, sizes: measured });
        measured = new Map();
      }
    }
    dispatch({ type: 'sizing-done', listing });
  }, []);

  /** Lists the apps and starts measuring them; every state it sets follows the answer. */
  const fetchApps = useCallback(
    async (listing: number) => {
      let listed: AppInfo[];
      const mark = scanMark();
      try {
        listed = await invoke('list_apps');
      } catch (e) {
        dispatch({ type: 'list-failed', listing, error: errorText(e) });
        return;
      }
      if (generation.current !== listing) return;
      // Without an app moved to the Trash elsewhere while the list was read.
      storeScan('list_apps', sortBySize(listed), Date.now(), mark);
      const order = storedScan('list_apps')?.result ?? [];
      trashed.current = new Set();
      dispatch({ type: 'listed', listing, apps: order });
      void measure(order, listing);
    },
    [measure],
  );

  useEffect(() => {
    if (!isShell()) return;
    const listing = ++generation.current;
    dispatch({ type: 'opened', listing });
    if (storedScan('list_apps') === null) void fetchApps(listing);
    else if (appsOnOpen.current && appsOnOpen.current.length > 0) void measure(appsOnOpen.current, listing);
  }, [fetchApps, measure]);

  /** Lists anew; a pass still running stops, and its late answers are dropped. */
  const refresh = useCallback(async () => {
    if (!isShell()) return;
    const listing = ++generation.current;
    dispatch({ type: 'refresh-started', listing });
    await fetchApps(listing);
  }, [fetchApps]);

  const trash = useCallback(async (app: AppInfo) => {
    dispatch({ type: 'trash-started', path: app.path });
    try {
      await invoke('trash_app', { path: app.path });
      // The bundle itself went to the Trash; its data and caches stay where they are.
      recordRemoval({
        paths: [app.path],
        trashed: { items: 1, bytes: app.size_bytes },
        sizes: new Map([[app.path, app.size_bytes]]),
        trashDir: trashDir.current,
      });
      trashed.current.add(app.path);
      dispatch({ type: 'trashed', path: app.path });
    } catch (e) {
      dispatch({ type: 'trash-failed', app, error: errorText(e) });
    }
  }, []);

  return {
    apps,
    scannedAt,
    loading: state.loading,
    sizing: state.sizing,
    error: state.error,
    dismissError: () => dispatch({ type: 'error-dismissed' }),
    trashing: state.trashing,
    refresh,
    trash,
  };
}

export type ApplicationsState = ReturnType<typeof useApplications>;
