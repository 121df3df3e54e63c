import { useCallback, useEffect, useRef, useState } from 'react';
import { useConfirmPreference } from '../../lib/confirmPreference';
import { errorText } from '../../lib/errorText';
import { invoke, isShell } from '../../lib/ipc';
import { cleanInTurn, toggled } from './model';

export interface CacheScreenOptions {
  /** The command that answers the screen's result record. */
  scanCommand: string;
  /** Cleans one ticked item (a path or a category id); rejects when it failed. */
  cleanOne: (key: string) => Promise<void>;
  scanOnOpen?: boolean;
  /** After a run: rescan always, or only when at least one item was cleaned. */
  rescan: 'always' | 'after-success';
  /** Shown when a scan fails without any text of its own. */
  scanFailureText?: string;
  /**
   * When given, failed items are listed on the screen in this wording. Otherwise
   * they are only logged: those screens show the new sizes after the rescan instead.
   */
  failureText?: (error: unknown) => string;
}

const EMPTY: ReadonlySet<string> = new Set();

function without(set: ReadonlySet<string>, key: string): ReadonlySet<string> {
  if (!set.has(key)) return set;
  const next = new Set(set);
  next.delete(key);
  return next;
}

/**
 * State and commands of a cache screen: the last scan result, the ticks, the items
 * being cleaned and those already cleaned, failures, and the confirmation step.
 */
export function useCacheScreen<R>(options: CacheScreenOptions) {
  const [result, setResult] = useState<R | null>(null);
  const [scanning, setScanning] = useState(false);
  const [scanError, setScanError] = useState<string | null>(null);
  const [selected, setSelected] = useState<ReadonlySet<string>>(EMPTY);
  const [cleaning, setCleaning] = useState<ReadonlySet<string>>(EMPTY);
  const [done, setDone] = useState<ReadonlySet<string>>(EMPTY);
  const [failures, setFailures] = useState<string[]>([]);
  const [runs, setRuns] = useState(0);
  const [pending, setPending] = useState<string[] | null>(null);
  const confirmFirst = useConfirmPreference();

  // The latest options without re-creating the callbacks on every render.
  const opts = useRef(options);
  opts.current = options;
  const live = useRef(true);
  // Only the newest scan may set the result: two runs can each ask for a rescan.
  const scanSeq = useRef(0);
  const opened = useRef(false);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  /** `afterClean` keeps the failures of the run that asked for the scan on screen. */
  const scan = useCallback(async (afterClean = false) => {
    if (!isShell()) return;
    const seq = ++scanSeq.current;
    setScanning(true);
    setScanError(null);
    setSelected(EMPTY);
    if (!afterClean) setFailures([]);
    try {
      const answer = await invoke<R>(opts.current.scanCommand);
      if (!live.current || seq !== scanSeq.current) return;
      setResult(answer);
      // Ticks made while the scan ran refer to the old result. Done marks go with the
      // list they were drawn on: a cache that is back in the new one (npm recreates
      // its folder at once) is a new item, to be ticked again.
      setSelected(EMPTY);
      setDone(EMPTY);
    } catch (error) {
      if (!live.current || seq !== scanSeq.current) return;
      setScanError(errorText(error) || opts.current.scanFailureText || '');
    } finally {
      if (live.current && seq === scanSeq.current) setScanning(false);
    }
  }, []);

  useEffect(() => {
    // Once per screen, also under StrictMode's double effect run.
    if (!opts.current.scanOnOpen || opened.current) return;
    opened.current = true;
    void scan();
  }, [scan]);

  const run = useCallback(
    async (keys: string[]) => {
      if (keys.length === 0) return;
      setRuns((n) => n + 1);
      setFailures([]);
      const outcome = await cleanInTurn(keys, (key) => opts.current.cleanOne(key), {
        onStart: (key) => {
          if (live.current) setCleaning((set) => new Set(set).add(key));
        },
        onSuccess: (key) => {
          if (!live.current) return;
          setCleaning((set) => without(set, key));
          setDone((set) => new Set(set).add(key));
        },
        onFailure: (key, error) => {
          const describe = opts.current.failureText;
          if (!describe) console.error('Clean failed for', key, error);
          if (!live.current) return;
          setCleaning((set) => without(set, key));
          if (describe) setFailures((list) => [...list, describe(error)]);
        },
      });
      if (!live.current) return;
      setRuns((n) => n - 1);
      setSelected(EMPTY);
      if (opts.current.rescan === 'always' || outcome.succeeded.length > 0) await scan(true);
    },
    [scan],
  );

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

  const toggle = useCallback((key: string) => setSelected((set) => toggled(set, key)), []);

  return {
    result,
    scanning,
    scanError,
    selected,
    setSelected,
    toggle,
    cleaning,
    done,
    failures,
    /** A run is in progress (ticks and the scan wait for it). */
    running: runs > 0,
    pending,
    scan,
    requestClean,
    confirmPending,
    cancelPending,
  };
}
