import { useCallback, useState } from 'react';
import { useCleanupPreferences } from '../../lib/confirmPreference';

/**
 * The step between "Clean" and the deletion: while the user's preference asks for
 * it, the keys wait in `pending` for the confirmation dialog; otherwise they go to
 * `run` at once. It also hands on the words for the removal (Trash or for good),
 * read from the same configuration.
 */
export function useCleanRequest(run: (keys: string[]) => unknown) {
  const [pending, setPending] = useState<string[] | null>(null);
  const { confirm: confirmFirst, words, platform } = useCleanupPreferences();

  /** Cleans `keys`, asking first while the confirmation preference is on. */
  const requestClean = useCallback(
    (keys: string[]) => {
      if (keys.length === 0) return;
      if (confirmFirst) setPending(keys);
      else void run(keys);
    },
    [confirmFirst, run],
  );

  const confirmPending = useCallback(() => {
    const keys = pending;
    setPending(null);
    if (keys) void run(keys);
  }, [pending, run]);

  const cancelPending = useCallback(() => setPending(null), []);

  return { pending, requestClean, confirmPending, cancelPending, words, platform };
}
