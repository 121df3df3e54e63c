import { useCallback, useEffect, useRef, useState } from 'react';

/** How long a confirmation such as "Directory added successfully" stays on screen. */
export const NOTICE_MS = 3000;

/**
 * A short confirmation that clears itself. A new notice replaces the shown one and
 * gets the full time again.
 */
export function useTimedNotice(ms: number = NOTICE_MS): [string | null, (text: string) => void] {
  const [notice, setNotice] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const show = useCallback(
    (text: string) => {
      clearTimeout(timer.current);
      setNotice(text);
      timer.current = setTimeout(() => setNotice(null), ms);
    },
    [ms],
  );
  return [notice, show];
}
