import { useCallback, useEffect, useState } from 'react';
import { errorText } from '../../lib/errorText';
import { invoke, isShell } from '../../lib/ipc';
import type { LoginItem } from '../../lib/records';
import { useStillMounted } from '../../lib/useStillMounted';

/**
 * "Start Brimlock at login": the state read back from the login entry itself, so a switch
 * turned off in the desktop's own settings shows off here too.
 */
export function useLoginItem() {
  const [item, setItem] = useState<LoginItem | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const { whileMounted } = useStillMounted();

  useEffect(() => {
    if (!isShell()) return;
    whileMounted(invoke('get_login_item')).then(setItem, (e) => setError(errorText(e)));
  }, [whileMounted]);

  const toggle = useCallback(async () => {
    if (!item) return;
    setBusy(true);
    setError(null);
    try {
      setItem(await whileMounted(invoke('set_login_item', { enabled: !item.enabled })));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  }, [item, whileMounted]);

  return { item, busy, error, toggle };
}
