import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../../lib/errorText';
import { invoke, isShell } from '../../lib/ipc';
import { useKeepList } from '../../lib/keepList';
import type { ArchiveConfig, ArchiveStatus, ConfigView, FolderAccess } from '../../lib/records';
import { usePlatform } from '../../lib/usePlatform';
import { useStillMounted } from '../../lib/useStillMounted';
import { useTimedNotice } from '../../lib/useTimedNotice';
import { archiveRecord } from './model';

export type Access = 'unknown' | 'granted' | 'denied';

/** The commands that change a directory list and answer the new configuration view. */
type DirCommand = 'add_project_dir' | 'remove_project_dir' | 'add_excluded_dir' | 'remove_excluded_dir';

export function useSettings() {
  const { platform, error: platformError } = usePlatform();
  const [config, setConfig] = useState<ConfigView | null>(null);
  const [archiveStatus, setArchiveStatus] = useState<ArchiveStatus | null>(null);
  const [archiveConfig, setArchiveConfig] = useState<ArchiveConfig | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [access, setAccess] = useState<Access>('unknown');
  const [checking, setChecking] = useState(false);
  const [folders, setFolders] = useState<FolderAccess[] | null>(null);
  const [requesting, setRequesting] = useState(false);
  /** A change of the configuration file is on its way; the others wait for it. */
  const [working, setWorking] = useState(false);
  const [savingArchive, setSavingArchive] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, showNotice] = useTimedNotice();
  const { whileMounted } = useStillMounted();
  const accessAsked = useRef(false);
  const keepList = useKeepList();

  const fail = useCallback((e: unknown) => setError(errorText(e)), []);

  useEffect(() => {
    if (!isShell()) return;
    void whileMounted(
      Promise.allSettled([invoke('get_config'), invoke('get_archive_status'), invoke('get_archive_config')]),
    ).then(([view, status, archive]) => {
      if (view.status === 'fulfilled') setConfig(view.value);
      if (status.status === 'fulfilled') setArchiveStatus(status.value);
      if (archive.status === 'fulfilled') setArchiveConfig(archive.value);
      const failure = [view, status, archive].find((r) => r.status === 'rejected');
      if (failure) setError(errorText(failure.reason));
      setLoaded(true);
    });
  }, [whileMounted]);

  const recheck = useCallback(async () => {
    setChecking(true);
    try {
      const granted = await whileMounted(invoke('check_full_disk_access'));
      setAccess(granted ? 'granted' : 'denied');
    } catch (e) {
      fail(e);
    } finally {
      setChecking(false);
    }
  }, [fail, whileMounted]);

  // Full Disk Access is a macOS permission: on other systems there is nothing to ask.
  const macos = platform?.platform === 'macos';
  useEffect(() => {
    if (!macos || !loaded || accessAsked.current) return;
    accessAsked.current = true;
    void recheck();
  }, [macos, loaded, recheck]);

  const openAccessSettings = useCallback(async () => {
    try {
      await whileMounted(invoke('open_full_disk_access_settings'));
    } catch (e) {
      fail(e);
    }
  }, [fail, whileMounted]);

  const requestFolders = useCallback(async () => {
    setRequesting(true);
    try {
      setFolders(await whileMounted(invoke('request_standard_folders')));
    } catch (e) {
      fail(e);
    } finally {
      setRequesting(false);
    }
  }, [fail, whileMounted]);

  /** Runs one change of the configuration file; true when it went through. */
  const changeConfig = useCallback(
    async (run: () => Promise<ConfigView>, done: string | ((view: ConfigView) => string)): Promise<boolean> => {
      setWorking(true);
      setError(null);
      try {
        const view = await whileMounted(run());
        setConfig(view);
        showNotice(typeof done === 'string' ? done : done(view));
        return true;
      } catch (e) {
        fail(e);
        return false;
      } finally {
        setWorking(false);
      }
    },
    [fail, showNotice, whileMounted],
  );

  const editDirs = useCallback(
    (command: DirCommand, path: string, done: string | ((view: ConfigView) => string)) =>
      changeConfig(() => invoke(command, { path }), done),
    [changeConfig],
  );

  const setArchiveDir = useCallback(
    async (path: string) => {
      const set = await changeConfig(() => invoke('set_archive_dir', { path }), 'Archive directory set');
      if (!set) return false;
      try {
        setArchiveStatus(await whileMounted(invoke('get_archive_status')));
      } catch (e) {
        fail(e);
      }
      return true;
    },
    [changeConfig, fail, whileMounted],
  );

  const clearArchiveDir = useCallback(
    () => changeConfig(() => invoke('clear_archive_dir'), 'Archive directory cleared'),
    [changeConfig],
  );

  /** Saves the archive settings with one value changed; the shown values follow only a saved change. */
  const saveArchive = useCallback(
    async (change: Partial<ArchiveConfig>) => {
      if (!archiveConfig) return;
      const next = archiveRecord(archiveConfig, change);
      setSavingArchive(true);
      setError(null);
      try {
        await whileMounted(invoke('save_archive_config', { archiveConfig: next }));
        setArchiveConfig(next);
        showNotice('Setting updated');
      } catch (e) {
        fail(e);
      } finally {
        setSavingArchive(false);
      }
    },
    [archiveConfig, fail, showNotice, whileMounted],
  );

  const { keep: keepPath, stopKeeping: stopKeepingPath } = keepList;
  /** Adds a path to the keep list; true when it went through (the field then empties). */
  const keep = useCallback(
    async (path: string) => {
      const kept = await keepPath(path);
      if (kept) showNotice('Kept: it is never offered for removal');
      return kept;
    },
    [keepPath, showNotice],
  );

  const stopKeeping = useCallback(
    async (path: string) => {
      if (await stopKeepingPath(path)) showNotice('No longer kept');
    },
    [stopKeepingPath, showNotice],
  );

  return {
    platform,
    keepList,
    keep,
    stopKeeping,
    platformError,
    config,
    archiveStatus,
    archiveConfig,
    loaded,
    access,
    checking,
    folders,
    requesting,
    working,
    savingArchive,
    error,
    notice,
    dismissError: () => setError(null),
    recheck,
    openAccessSettings,
    requestFolders,
    editDirs,
    setArchiveDir,
    clearArchiveDir,
    saveArchive,
  };
}
