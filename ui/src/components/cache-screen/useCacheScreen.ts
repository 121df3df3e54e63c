import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import { errorText } from '../../lib/errorText';
import { invoke, isShell, type Answer } from '../../lib/ipc';
import { heldBack, useKeepList, type KeepList } from '../../lib/keepList';
import type { KeptPath } from '../../lib/records';
import type { PlatformInfo } from '../../lib/records';
import { scanMark, storedScan, storeScan, useStoredScan, type ScanResults } from '../../lib/scanStore';
import { DEFAULT_REMOVAL_WORDS, NO_OUTCOME, withRemoval, type RemovalOutcome, type RemovalWords } from '../../lib/removalWords';
import { useStillMounted } from '../../lib/useStillMounted';
import { cleanInTurn, toggled } from './model';
import { useCleanRequest } from './useCleanRequest';

/** The commands that scan for a cache screen. */
export type CacheScanCommand = 'scan_system' | 'scan_packages' | 'scan_devtools' | 'scan_ai_models';

export interface CacheScreenOptions<C extends CacheScanCommand> {
  /** The command that answers the screen's result record. */
  scanCommand: C;
  /**
   * Cleans one ticked item (a path or a category id), tells the kept scans what went, and
   * answers the bytes it removed; rejects when it failed. `trashDir` is where moved items now
   * lie (null before the system has answered).
   */
  cleanOne: (key: string, trashDir: string | null) => Promise<number>;
  /**
   * Items that go for good even with the Trash on (emptying the Trash itself), so the
   * dialog and the result do not call them moved to the Trash.
   */
  deletesForGood?: (key: string, platform: PlatformInfo | null) => boolean;
  /** Scan as the screen opens, unless a scan made earlier (here or on the Dashboard) is kept. */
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

/** What a cache screen draws from and the commands it offers. */
export interface CacheScreenState<R> {
  /** The last scan's answer, made here or elsewhere; null before the first one. */
  result: R | null;
  /** When that scan finished (milliseconds since the epoch); null before the first one. */
  scannedAt: number | null;
  scanning: boolean;
  scanError: string | null;
  selected: ReadonlySet<string>;
  setSelected: Dispatch<SetStateAction<ReadonlySet<string>>>;
  toggle: (key: string) => void;
  /** Keys being cleaned now, and keys cleaned since the last scan. */
  cleaning: ReadonlySet<string>;
  done: ReadonlySet<string>;
  /** The failures of the last run, in the screen's wording (when it lists them). */
  failures: string[];
  /** A run is in progress (ticks and the scan wait for it). */
  running: boolean;
  /** Keys waiting for the confirmation dialog. */
  pending: string[] | null;
  /** What the last run removed; null before a run, and once a new scan starts by hand. */
  outcome: RemovalOutcome | null;
  /** The words for a removal, from the configuration and the system. */
  words: RemovalWords;
  /** Whether an item goes for good whatever the Trash setting. */
  deletesForGood: (key: string) => boolean;
  /** The keep list: what is kept is never ticked and never cleaned. */
  keepList: KeepList;
  scan: () => Promise<void>;
  requestClean: (keys: string[]) => void;
  confirmPending: () => void;
  cancelPending: () => void;
}

const EMPTY: ReadonlySet<string> = new Set();

/** The ticks without what the keep list holds back; the same set when nothing is. */
function withoutHeldBack(set: ReadonlySet<string>, kept: readonly KeptPath[]): ReadonlySet<string> {
  if (kept.length === 0) return set;
  const next = [...set].filter((key) => !heldBack(key, kept));
  return next.length === set.size ? set : new Set(next);
}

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
export function useCacheScreen<C extends CacheScanCommand>(options: CacheScreenOptions<C>): CacheScreenState<Answer<C>> {
  // The result lives in the shared store: a scan made by the Dashboard is this screen's too.
  const stored = useStoredScan(options.scanCommand);
  const [scanning, setScanning] = useState(false);
  const [scanError, setScanError] = useState<string | null>(null);
  const [ticked, setSelected] = useState<ReadonlySet<string>>(EMPTY);
  const [cleaning, setCleaning] = useState<ReadonlySet<string>>(EMPTY);
  const [done, setDone] = useState<ReadonlySet<string>>(EMPTY);
  const [failures, setFailures] = useState<string[]>([]);
  const [runs, setRuns] = useState(0);
  const [outcome, setOutcome] = useState<RemovalOutcome | null>(null);

  // The latest options without re-creating the callbacks on every render. Updated
  // once the render is committed, before any effect or event handler reads it.
  const opts = useRef(options);
  useLayoutEffect(() => {
    opts.current = options;
  });
  const { whileMounted } = useStillMounted();
  const keepList = useKeepList();
  const kept = useRef(keepList.kept);
  useLayoutEffect(() => {
    kept.current = keepList.kept;
  });
  // Only the newest scan may set the result: two runs can each ask for a rescan.
  const scanSeq = useRef(0);
  const opened = useRef(false);
  // A run reads the words and the platform of the moment it removes each item.
  const wordsRef = useRef<RemovalWords>(DEFAULT_REMOVAL_WORDS);
  const forGood = useRef<(key: string) => boolean>(() => false);
  const trashDir = useRef<string | null>(null);

  /** `afterClean` keeps the failures of the run that asked for the scan on screen. */
  const scan = useCallback(async (afterClean = false) => {
    if (!isShell()) return;
    const seq = ++scanSeq.current;
    setScanning(true);
    setScanError(null);
    setSelected(EMPTY);
    if (!afterClean) {
      setFailures([]);
      setOutcome(null);
    }
    // A clean elsewhere while the scan runs is taken out of its answer, which may predate it.
    const mark = scanMark();
    try {
      const answer = await whileMounted(invoke(opts.current.scanCommand));
      if (seq !== scanSeq.current) return;
      storeScan(opts.current.scanCommand, answer as ScanResults[C], Date.now(), mark);
      // Ticks made while the scan ran refer to the old result. Done marks go with the
      // list they were drawn on: a cache that is back in the new one (npm recreates
      // its folder at once) is a new item, to be ticked again.
      setSelected(EMPTY);
      setDone(EMPTY);
    } catch (error) {
      if (seq !== scanSeq.current) return;
      setScanError(errorText(error) || opts.current.scanFailureText || '');
    } finally {
      if (seq === scanSeq.current) setScanning(false);
    }
  }, [whileMounted]);

  const run = useCallback(
    async (asked: string[]) => {
      // Something kept while the dialog was open stays, whatever the dialog listed.
      const keys = asked.filter((key) => !heldBack(key, kept.current));
      if (keys.length === 0) return;
      setRuns((n) => n + 1);
      setFailures([]);
      setOutcome(null);
      // Only items that were cleaned by a call of their own count: one inside another
      // ticked one went with it, and its bytes are in the outer one's.
      let removed = NO_OUTCOME;
      const cleanAndCount = async (key: string) => {
        const bytes = await opts.current.cleanOne(key, trashDir.current);
        removed = withRemoval(removed, wordsRef.current.useTrash && !forGood.current(key), bytes || 0);
      };
      // A run goes on to its last item when the screen closes. Its marks then go nowhere (React
      // drops the state of an unmounted screen), and what follows the run, a rescan, is dropped.
      const cleaned = await whileMounted(
        cleanInTurn(keys, cleanAndCount, {
          onStart: (key) => setCleaning((set) => new Set(set).add(key)),
          onSuccess: (key) => {
            setCleaning((set) => without(set, key));
            setDone((set) => new Set(set).add(key));
          },
          onFailure: (key, error) => {
            const describe = opts.current.failureText;
            if (!describe) console.error('Clean failed for', key, error);
            setCleaning((set) => without(set, key));
            if (describe) setFailures((list) => [...list, describe(error)]);
          },
        }),
      );
      setRuns((n) => n - 1);
      setSelected(EMPTY);
      if (removed.trashed + removed.deleted > 0) setOutcome(removed);
      if (opts.current.rescan === 'always' || cleaned.succeeded.length > 0) await scan(true);
    },
    [scan, whileMounted],
  );

  const { pending, requestClean, confirmPending, cancelPending, words, platform } = useCleanRequest(run);
  const deletesForGood = useCallback(
    (key: string) => opts.current.deletesForGood?.(key, platform) ?? false,
    [platform],
  );
  useLayoutEffect(() => {
    wordsRef.current = words;
    forGood.current = deletesForGood;
    trashDir.current = platform?.trash_dir ?? null;
  });

  useEffect(() => {
    // Once per screen, also under StrictMode's double effect run; a kept result is shown
    // as it is, with its time, until the user scans again.
    if (!opts.current.scanOnOpen || opened.current) return;
    opened.current = true;
    if (storedScan(opts.current.scanCommand) === null) void scan();
  }, [scan]);

  // What the keep list holds back is never ticked, whenever the list learnt of it.
  const selected = useMemo(() => withoutHeldBack(ticked, keepList.kept), [ticked, keepList.kept]);

  // Keeping a ticked item here unticks it for good, so it does not come back ticked once no longer kept.
  const { keep: keepPath } = keepList;
  const keep = useCallback(
    async (path: string) => {
      const kept = await keepPath(path);
      if (kept) setSelected((set) => withoutHeldBack(set, [{ path, resolved: path, exists: true }]));
      return kept;
    },
    [keepPath],
  );
  const screenKeepList = useMemo(() => ({ ...keepList, keep }), [keepList, keep]);

  const toggle = useCallback(
    (key: string) => {
      if (heldBack(key, kept.current)) return;
      setSelected((set) => toggled(set, key));
    },
    [],
  );

  return {
    // The store types its entries by key; for a command key they are that command's answer.
    result: (stored?.result ?? null) as Answer<C> | null,
    scannedAt: stored?.at ?? null,
    scanning,
    scanError,
    selected,
    setSelected,
    toggle,
    cleaning,
    done,
    failures,
    running: runs > 0,
    pending,
    outcome,
    words,
    deletesForGood,
    keepList: screenKeepList,
    scan,
    requestClean,
    confirmPending,
    cancelPending,
  };
}

