import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../../lib/errorText';
import { invoke, isShell } from '../../lib/ipc';
import type { LoginItem } from '../../lib/records';

/**
 * "Start Brimlock at login": the state read back from the login entry itself, so a switch
 * turned off in the desktop's own settings shows off here too.
 */
export function useLoginItem() {
  const [item, setItem] = useState<LoginItem | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    if (isShell()) {
      invoke('get_login_item').then(
        (answer) => live.current && setItem(answer),
        (e) => live.current && setError(errorText(e)),
      );
    }
    return () => {
      live.current = false;
    };
  }, []);

  const toggle = useCallback(async () => {
    if (!item) return;
    setBusy(true);
    setError(null);
    try {
      const answer = await invoke('set_login_item', { enabled: !item.enabled });
      if (live.current) setItem(answer);
    } catch (e) {
      if (live.current) setError(errorText(e));
    } finally {
      if (live.current) setBusy(false);
    }
  }, [item]);

  return { item, busy, error, toggle };
}
