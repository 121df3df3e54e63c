import { useEffect, useState } from 'react';
import { errorText } from './errorText';
import { invoke, isShell } from './ipc';
import type { PlatformInfo } from './records';
import { effectRun } from './useStillMounted';

export interface PlatformState {
  /** Null until the back end has answered (and outside the desktop app). */
  platform: PlatformInfo | null;
  /** Why the answer never came. */
  error: string | null;
}

/**
 * The system the back end runs on, asked once per screen. Screens wait for it before
 * showing words that differ between systems, rather than showing the macOS words on
 * Linux for a moment.
 */
export function usePlatform(): PlatformState {
  const [state, setState] = useState<PlatformState>({ platform: null, error: null });
  useEffect(() => {
    if (!isShell()) return;
    const run = effectRun();
    run.whileCurrent(invoke('get_platform_info')).then(
      (platform) => setState({ platform, error: null }),
      (error) => setState({ platform: null, error: errorText(error) }),
    );
    return run.end;
  }, []);
  return state;
}
