import { useCallback, useEffect, useReducer, useRef } from 'react';
import { errorText } from '../../lib/errorText';
import { invoke, isShell, listen } from '../../lib/ipc';
import type { UsageNode } from '../../lib/records';
import { chosenTarget, initialState, openPlan, reducer, shownNode } from './model';

export function useDiskUsage() {
  const [state, dispatch] = useReducer(reducer, initialState);
  // The progress subscription of the running scan, ended with the scan or when the screen closes.
  const stopProgress = useRef<(() => void) | null>(null);

  useEffect(() => {
    if (!isShell()) return;
    let live = true;
    void Promise.allSettled([invoke('get_home_dir'), invoke('get_user_disks')]).then(([home, disks]) => {
      if (!live) return;
      dispatch({
        type: 'targets-loaded',
        home: home.status === 'fulfilled' ? home.value : null,
        disks: disks.status === 'fulfilled' ? disks.value : [],
      });
      const failure = [home, disks].find((result) => result.status === 'rejected');
      if (failure) dispatch({ type: 'failed', error: errorText(failure.reason) });
    });
    // Asked up front so the trash dialog opens at once; a failure here is asked again then.
    invoke('get_platform_info').then(
      (platform) => {
        if (live) dispatch({ type: 'platform-loaded', platform });
      },
      () => {},
    );
    return () => {
      live = false;
      stopProgress.current?.();
      stopProgress.current = null;
    };
  }, []);

  const target = chosenTarget(state);

  const scan = useCallback(async () => {
    if (!target || !isShell()) return;
    dispatch({ type: 'scan-started', target });
    stopProgress.current?.();
    const stop = listen('usage-scan-progress', (progress) => dispatch({ type: 'scan-progress', progress }));
    stopProgress.current = stop;
    try {
      const root = await invoke('scan_usage', { path: target.path, onDisk: true });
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

  const reveal = useCallback(async (node: UsageNode) => {
    try {
      await invoke('reveal_in_finder', { path: node.path });
    } catch (error) {
      dispatch({ type: 'failed', error: errorText(error) });
    }
  }, []);

  const { platform, pendingTrash } = state;

  /** Opens the trash dialog, which needs the system's name for its Trash. */
  const requestTrash = useCallback(
    async (node: UsageNode) => {
      if (!platform) {
        try {
          dispatch({ type: 'platform-loaded', platform: await invoke('get_platform_info') });
        } catch (error) {
          dispatch({ type: 'failed', error: errorText(error) });
          return;
        }
      }
      dispatch({ type: 'trash-requested', node });
    },
    [platform],
  );

  const confirmTrash = useCallback(async () => {
    const node = pendingTrash;
    if (!node) return;
    dispatch({ type: 'trash-started' });
    try {
      const freed = await invoke('trash_usage_item', { path: node.path });
      dispatch({ type: 'trash-succeeded', node, freed });
    } catch (error) {
      dispatch({ type: 'trash-failed', error: errorText(error) });
    }
  }, [pendingTrash]);

  return { state, dispatch, target, shown, scan, cancel, open, reveal, requestTrash, confirmTrash };
}
