import { useEffect, useState } from 'react';
import { invoke, isShell } from './ipc';
import type { PlatformInfo } from './records';
import { DEFAULT_REMOVAL_WORDS, type RemovalWords } from './removalWords';
import { effectRun } from './useStillMounted';

/** The two settings that decide how a screen asks before removing and how it words the result. */
export interface CleanupPreferences {
  /** Ask before deleting. */
  confirm: boolean;
  /** Removals go to the Trash rather than away for good. */
  useTrash: boolean;
}

/**
 * Reads the cleanup settings. Asking is the safe default, so `confirm` stays true until
 * the configuration says otherwise, and also when it cannot be loaded; `useTrash` stays
 * true in that case too, because that is what the back end does without a configuration.
 */
export async function loadCleanupPreferences(): Promise<CleanupPreferences> {
  try {
    const config = await invoke('get_config');
    return {
      confirm: config?.cleanup?.confirm_before_delete !== false,
      useTrash: config?.cleanup?.use_trash !== false,
    };
  } catch {
    return { confirm: true, useTrash: true };
  }
}

/** Whether deletions should be confirmed first. */
export async function loadConfirmPreference(): Promise<boolean> {
  return (await loadCleanupPreferences()).confirm;
}

export interface CleanupPreferenceState {
  confirm: boolean;
  /** The words for a removal: into the Trash (named as the system names it) or away for good. */
  words: RemovalWords;
  /** The system the back end runs on; null until it has answered, or when it could not. */
  platform: PlatformInfo | null;
}

const INITIAL: CleanupPreferenceState = { confirm: true, words: DEFAULT_REMOVAL_WORDS, platform: null };

/** The cleanup settings and the system's name for its Trash, loaded when a screen opens. */
export function useCleanupPreferences(): CleanupPreferenceState {
  const [state, setState] = useState<CleanupPreferenceState>(INITIAL);
  useEffect(() => {
    if (!isShell()) return;
    const run = effectRun();
    void run.whileCurrent(loadCleanupPreferences()).then(({ confirm, useTrash }) => {
      setState((s) => ({ ...s, confirm, words: { ...s.words, useTrash } }));
    });
    // Without an answer the generic name stays: "the Trash" is right on every system.
    run.whileCurrent(invoke('get_platform_info')).then(
      (platform) => setState((s) => ({ ...s, platform, words: { ...s.words, trashName: platform.trash_name } })),
      () => {},
    );
    return run.end;
  }, []);
  return state;
}
