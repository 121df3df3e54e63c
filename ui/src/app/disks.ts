import { useEffect, useState } from 'react';
import { invoke, isShell, listen } from '../lib/ipc';
import type { DiskInfo } from '../lib/records';
import { effectRun } from '../lib/useStillMounted';

export const DISK_REFRESH_MS = 30_000;

/** The system volume first, then the rest by name in the user's locale order. */
export function sortDisks(disks: readonly DiskInfo[]): DiskInfo[] {
  return [...disks].sort((a, b) => {
    const aSystem = a.disk_type === 'system';
    const bSystem = b.disk_type === 'system';
    if (aSystem !== bSystem) return aSystem ? -1 : 1;
    return a.name.localeCompare(b.name);
  });
}

/**
 * The user's volumes, kept current: reloaded on every "disks-changed" event and
 * every 30 seconds. A failed reload keeps what was shown before.
 */
export function useDisks(): DiskInfo[] {
  const [disks, setDisks] = useState<DiskInfo[]>([]);

  useEffect(() => {
    if (!isShell()) return;
    const run = effectRun();
    const load = () => {
      run.whileCurrent(invoke('get_user_disks')).then(
        (answer) => {
          if (Array.isArray(answer)) setDisks(sortDisks(answer));
        },
        (error) => console.error('Failed to get disks:', error),
      );
    };
    load();
    const unlisten = listen('disks-changed', load);
    const timer = setInterval(load, DISK_REFRESH_MS);
    return () => {
      run.end();
      unlisten();
      clearInterval(timer);
    };
  }, []);

  return disks;
}
