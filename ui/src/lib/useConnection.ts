import { useSyncExternalStore } from 'react';
import { isConnectionLost, watchConnection } from './ipc';

const subscribe = (onChange: () => void) => watchConnection(() => onChange());

/** Whether the server of a served page has stopped answering; follows it as it changes. */
export function useConnectionLost(): boolean {
  return useSyncExternalStore(subscribe, isConnectionLost);
}
