import { useEffect, useState } from 'react';
import { invoke, isShell } from './ipc';

/**
 * Reads whether deletions should be confirmed. Asking is the safe default, so the
 * answer stays true until the configuration says otherwise, and also when the
 * configuration cannot be loaded.
 */
export async function loadConfirmPreference(): Promise<boolean> {
  try {
    const config = await invoke('get_config');
    return config?.cleanup?.confirm_before_delete !== false;
  } catch {
    return true;
  }
}

/** The confirmation preference for a screen, loaded when the screen opens. */
export function useConfirmPreference(): boolean {
  const [confirm, setConfirm] = useState(true);
  useEffect(() => {
    if (!isShell()) return;
    let live = true;
    void loadConfirmPreference().then((value) => {
      if (live) setConfirm(value);
    });
    return () => {
      live = false;
    };
  }, []);
  return confirm;
}
