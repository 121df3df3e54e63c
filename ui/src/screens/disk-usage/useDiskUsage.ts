import { useCallback, useEffect, useReducer, useRef } from 'react';
import { errorText } from '../../lib/errorText';
import { invoke, isShell, listen } from '../../lib/ipc';
import { useKeepList } from '../../lib/keepList';
import type { PlatformInfo, UsageNode } from '../../lib/records';
import { recordRemoval, recordTrashEmptied, scanMark, storedScan, storeScan, updateScan, useStoredScan } from '../../lib/scanStore';
import { effectRun } from '../../lib/useStillMounted';
import {
  chosenTarget,
  guardedPlaces,
  openingState,
  openPlan,
  projectFolders,
  reducer,
  removalOffer,
  samePath,
  shownNode,
  type RemovalOffer,
} from './model';

/** Empties the Trash as the System screen does: its category, every item deleted for good. */
function emptyTrashCategory() {
  return invoke('clean_system_category', { category: 'trash', dryRun: false });
}

export function useDiskUsage() {
  // A scan remembered from an earlier visit is shown at once, before anything is asked.
  const [state, dispatch] = useReducer(reducer, storedScan('usage'), openingState);
  const scannedAt = useStoredScan('usage')?.at ?? null;
  // The progress subscription of the running scan, ended with the scan or when the screen closes.
  const stopProgress = useRef<(() => void) | null>(null);
  const keepList = useKeepList();

  useEffect(() => {
    if (!isShell()) return;
    const run = effectRun();
    // The home folder, the configured project folders and the mounted volumes; each failure
    // is said, and what did answer is still offered.
    const loadTargets = () =>
      void run.whileCurrent(Promise.allSettled([invoke('get_home_dir'), invoke('get_user_disks'), invoke('get_config')])).then(
        ([home, disks, config]) => {
          dispatch({
            type: 'targets-loaded',
            home: home.status === 'fulfilled' ? home.value : null,
            disks: disks.status === 'fulfilled' ? disks.value : [],
            projects: config.status === 'fulfilled' ? projectFolders(config.value) : [],
          });
          const failure = [home, disks, config].find((result) => result.status === 'rejected');
          if (failure) dispatch({ type: 'failed', error: errorText(failure.reason) });
        },
      );
    loadTargets();
    // A volume plugged in or ejected while the screen is open joins or leaves the menu.
    const stopDisks = listen('disks-changed', (payload) => {
      const reason = (payload as { reason?: unknown } | null)?.reason;
      if (reason === 'mounted' || reason === 'unmounted') loadTargets();
    });
    // Asked up front so the trash dialog opens at once; a failure here is asked again then.
    run.whileCurrent(invoke('get_platform_info')).then(
      (platform) => dispatch({ type: 'platform-loaded', platform }),
      () => {},
    );
    return () => {
      run.end();
      stopDisks();
      stopProgress.current?.();
      stopProgress.current = null;
    };
  }, []);

  // The shown scan stays what other visits open with: a trashed item is gone from it too. A
  // new scan was stored when it answered, so this only keeps the time of that scan.
  const root = state.phase === 'ready' ? (state.stack[0] ?? null) : null;
  const scannedPath = state.scanned?.path ?? null;
  const origin = state.origin;
  useEffect(() => {
    if (!root || scannedPath === null) return;
    const stored = storedScan('usage');
    if (stored && stored.result.root === root && samePath(stored.result.path, scannedPath)) return;
    updateScan('usage', origin ? { path: scannedPath, root, origin } : { path: scannedPath, root });
  }, [root, scannedPath, origin]);

  /** Shows a scan file (ncdu's export format, from ncdu, gdu or Brimlock) as if scanned here. */
  const openFile = useCallback(async (file: string) => {
    try {
      const answer = await invoke('import_usage_file', { path: file });
      storeScan('usage', { path: answer.origin.path, root: answer.root, origin: answer.origin });
      dispatch({ type: 'imported', root: answer.root, origin: answer.origin });
    } catch (error) {
      dispatch({ type: 'failed', error: errorText(error) });
    }
  }, []);

  /**
   * Writes the shown scan to `file` in the same format; an existing file only when `replace`
   * (the window's chooser has asked the user already).
   */
  const saveFile = useCallback(async (file: string, replace = false) => {
    try {
      const answer = await invoke('export_usage_file', { path: file, replace });
      dispatch({ type: 'saved', text: `Saved the scan to ${answer.path}` });
    } catch (error) {
      dispatch({ type: 'failed', error: errorText(error) });
    }
  }, []);

  const target = chosenTarget(state);

  const scan = useCallback(async () => {
    if (!target || !isShell()) return;
    dispatch({ type: 'scan-started', target });
    stopProgress.current?.();
    const stop = listen('usage-scan-progress', (progress) => dispatch({ type: 'scan-progress', progress }));
    stopProgress.current = stop;
    const mark = scanMark();
    try {
      const answer = await invoke('scan_usage', { path: target.path, onDisk: true });
      storeScan('usage', { path: target.path, root: answer }, Date.now(), mark);
      // Without what was cleaned elsewhere while it walked.
      const root = storedScan('usage')?.result.root ?? answer;
      dispatch({ type: 'scan-succeeded', root });
    } catch (error) {
      dispatch({ type: 'scan-failed', error: errorText(error) });
    } finally {
      stop();
      if (stopProgress.current === stop) stopProgress.current = null;
    }
  }, [target]);

  const cancel = useCallback(async () => {
    dispatch({ type: 'cancel-requested' });
    try {
      await invoke('cancel_usage_scan');
    } catch (error) {
      dispatch({ type: 'failed', error: errorText(error) });
    }
  }, []);

  const shown = shownNode(state);

  /** Opens a folder of the shown one (a wedge or a row). */
  const open = useCallback(
    async (node: UsageNode) => {
      const plan = openPlan(node);
      if (!shown || plan === null) return;
      if (plan === 'push') {
        dispatch({ type: 'push', from: shown, node });
        return;
      }
      dispatch({ type: 'open-started', node });
      try {
        const subtree = await invoke('get_usage_subtree', { path: node.path });
        dispatch({ type: 'push', from: shown, node: subtree });
      } catch (error) {
        dispatch({ type: 'open-failed', error: errorText(error) });
      }
    },
    [shown],
  );

  /**
   * Shows the item in the file manager. Where none can (a browser talking to a server
   * without a desktop), the screen says where the item is and offers its path to copy.
   */
  const reveal = useCallback(async (node: UsageNode) => {
    try {
      await invoke('reveal_in_finder', { path: node.path });
    } catch (error) {
      const text = errorText(error);
      // A vanished item has nowhere to be shown: that is an error like any other.
      if (text.startsWith('Path does not exist:')) dispatch({ type: 'failed', error: text });
      else dispatch({ type: 'reveal-failed', node, error: text });
    }
  }, []);

  const { platform, pendingTrash, pendingEmpty } = state;
  const kept = keepList.kept;

  /** What a row offers; before the system has answered, its Trash and settings folders are not known yet. */
  const offerOf = useCallback(
    (node: UsageNode): RemovalOffer => removalOffer(node, guardedPlaces(platform, kept)),
    [platform, kept],
  );

  /**
   * Opens the trash dialog, which needs the system's name for its Trash and where its Trash
   * and settings are: an item offered before they were known is checked again then.
   */
  const requestTrash = useCallback(
    async (node: UsageNode) => {
      let known: PlatformInfo | null = platform;
      if (!known) {
        try {
          known = await invoke('get_platform_info');
          dispatch({ type: 'platform-loaded', platform: known });
        } catch (error) {
          dispatch({ type: 'failed', error: errorText(error) });
          return;
        }
      }
      const offer = removalOffer(node, guardedPlaces(known, kept));
      if (offer.kind !== 'trash') {
        const reason = offer.kind === 'none' ? offer.reason : 'the Trash itself';
        dispatch({ type: 'failed', error: `Not moved to ${known.trash_name}: ${node.path} (${reason})` });
        return;
      }
      dispatch({ type: 'trash-requested', node });
    },
    [platform, kept],
  );

  const requestEmpty = useCallback((node: UsageNode) => dispatch({ type: 'empty-requested', node }), []);

  const confirmEmpty = useCallback(async () => {
    const node = pendingEmpty;
    if (!node) return;
    dispatch({ type: 'empty-started' });
    try {
      const result = await emptyTrashCategory();
      // The Trash figure every screen keeps drops with it.
      recordTrashEmptied(result);
      dispatch({ type: 'empty-succeeded', node, result, trashName: platform?.trash_name ?? 'the Trash' });
    } catch (error) {
      dispatch({ type: 'empty-failed', error: errorText(error) });
    }
  }, [pendingEmpty, platform]);

  const confirmTrash = useCallback(async () => {
    const node = pendingTrash;
    if (!node) return;
    dispatch({ type: 'trash-started' });
    try {
      const freed = await invoke('trash_usage_item', { path: node.path });
      // The other screens' scans lose the item, and the Trash gains it.
      recordRemoval({
        paths: [node.path],
        trashed: { items: 1, bytes: freed },
        sizes: new Map([[node.path, freed]]),
        trashDir: platform?.trash_dir ?? null,
      });
      dispatch({ type: 'trash-succeeded', node, freed });
    } catch (error) {
      dispatch({ type: 'trash-failed', error: errorText(error) });
    }
  }, [pendingTrash, platform]);

  return {
    state,
    dispatch,
    target,
    shown,
    scannedAt,
    scan,
    cancel,
    open,
    reveal,
    requestTrash,
    confirmTrash,
    requestEmpty,
    confirmEmpty,
    offerOf,
    keepList,
    openFile,
    saveFile,
  };
}
