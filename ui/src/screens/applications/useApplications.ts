import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../../lib/errorText';
import { invoke, isShell } from '../../lib/ipc';
import type { AppInfo, AppSizes } from '../../lib/records';
import { storedScan, storeScan, updateScan, useStoredScan } from '../../lib/scanStore';
import { applySizes, isRedrawPoint, sortBySize, trashFailure } from './model';

/**
 * The installed applications, then their data and cache sizes one app at a time,
 * largest first. Measuring an app reads its data and cache folders, which can be
 * large: one request at a time keeps the machine usable and the answers in order.
 */
export function useApplications() {
  // Outside the desktop app nothing can be listed: the screen shows its empty list.
  // A listing made earlier (here or by the Dashboard) is shown at once and measured again.
  // The Dashboard keeps the listing as answered: it is put in this screen's order here.
  const [apps, setApps] = useState<AppInfo[] | null>(() => {
    if (!isShell()) return [];
    const kept = storedScan('list_apps')?.result;
    return kept ? sortBySize(kept) : null;
  });
  const [loading, setLoading] = useState(() => isShell() && storedScan('list_apps') === null);
  const [sizing, setSizing] = useState(() => isShell() && (storedScan('list_apps')?.result.length ?? 0) > 0);
  const scannedAt = useStoredScan('list_apps')?.at ?? null;
  const [error, setError] = useState<string | null>(null);
  const [trashing, setTrashing] = useState<ReadonlySet<string>>(new Set());

  const live = useRef(true);
  const appsOnOpen = useRef(apps);
  /** Bumped by every listing and by closing the screen: an older pass stops at its next app. */
  const generation = useRef(0);
  /** Apps moved to the Trash since the listing: the running pass has no need to measure them. */
  const trashed = useRef<Set<string>>(new Set());

  // Sizes measured and apps moved to the Trash since the listing are kept with it.
  useEffect(() => {
    if (apps && isShell()) updateScan('list_apps', apps);
  }, [apps]);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      generation.current += 1;
    };
  }, []);

  const measure = useCallback(async (order: readonly AppInfo[], current: number) => {
    const stopped = () => !live.current || generation.current !== current;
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
        const batch = measured;
        measured = new Map();
        setApps((shown) => shown && applySizes(shown, batch));
      }
    }
    setSizing(false);
  }, []);

  /** Lists the apps and starts measuring them; every state it sets follows the answer. */
  const fetchApps = useCallback(
    async (current: number) => {
      let listed: AppInfo[];
      try {
        listed = await invoke('list_apps');
      } catch (e) {
        if (!live.current || generation.current !== current) return;
        setError(errorText(e));
        setLoading(false);
        return;
      }
      if (!live.current || generation.current !== current) return;
      const order = sortBySize(listed);
      storeScan('list_apps', order);
      trashed.current = new Set();
      setApps(order);
      setLoading(false);
      setSizing(order.length > 0);
      void measure(order, current);
    },
    [measure],
  );

  useEffect(() => {
    if (!isShell()) return;
    const current = ++generation.current;
    if (storedScan('list_apps') === null) void fetchApps(current);
    else if (appsOnOpen.current && appsOnOpen.current.length > 0) void measure(appsOnOpen.current, current);
  }, [fetchApps, measure]);

  /** Lists anew; a pass still running stops, and its late answers are dropped. */
  const refresh = useCallback(async () => {
    if (!isShell()) return;
    const current = ++generation.current;
    setLoading(true);
    setSizing(false);
    setError(null);
    setApps(null);
    await fetchApps(current);
  }, [fetchApps]);

  const trash = useCallback(async (app: AppInfo) => {
    setError(null);
    setTrashing((current) => new Set(current).add(app.path));
    try {
      await invoke('trash_app', { path: app.path });
      if (!live.current) return;
      trashed.current.add(app.path);
      setApps((current) => current && current.filter((a) => a.path !== app.path));
    } catch (e) {
      if (live.current) setError(trashFailure(app, errorText(e)));
    } finally {
      if (live.current) {
        setTrashing((current) => {
          const next = new Set(current);
          next.delete(app.path);
          return next;
        });
      }
    }
  }, []);

  return {
    apps,
    scannedAt,
    loading,
    sizing,
    error,
    dismissError: () => setError(null),
    trashing,
    refresh,
    trash,
  };
}

export type ApplicationsState = ReturnType<typeof useApplications>;
