// State of the Dev Artifacts screen as a pure reducer: scan results, ticks, the
// type filter and the bookkeeping of a cleaning run driven by its events.
import {
  DEFAULT_REMOVAL_WORDS,
  NO_OUTCOME,
  outcomeText,
  type Noun,
  type RemovalOutcome,
  type RemovalWords,
} from '../../lib/removalWords';
import { distinctEntries } from '../../lib/artifacts';
import { countOf } from '../../lib/format';
import { heldBack, splitKept, type Kept } from '../../lib/keepList';
import type {
  CleanCompletedEvent,
  CleanProgressEvent,
  CleanResult,
  CleanStartedEvent,
  CleanStatus,
  KeptPath,
  ScanEntry,
  ScanResult,
} from '../../lib/records';

/** One row of the flat list: an entry and the project directory it was found in. */
export interface ArtifactItem extends ScanEntry {
  root_path: string;
  key: string;
  /** The display name of its kind: the group the scan put it in (a kind of the user's own has its own name). */
  kind: string;
}

export type RowStatus = 'pending' | CleanStatus;

export interface RowState {
  status: RowStatus;
  error: string | null;
}

export interface CleaningState {
  active: boolean;
  total: number;
  removed: number;
  freed: number;
  currentPath: string | null;
  cancelRequested: boolean;
  /**
   * The run's outcome is known (its "clean-completed" event or the command's answer
   * has arrived). Both report the same totals and may arrive in either order, since
   * answers and events travel separately; figures are only raised to theirs, never
   * added twice.
   */
  settled: boolean;
}

export interface DevArtifactsState {
  results: ScanResult[] | null;
  selected: ReadonlySet<string>;
  /** A kind's display name, or ALL_TYPES. */
  filter: string;
  scanning: boolean;
  error: string | null;
  /** The outcome of the last run; `trashed` when some of it went to the Trash. */
  notice: { tone: 'info' | 'warning' | 'success'; text: string; trashed: boolean } | null;
  /** How removals are worded: the run moves to the Trash or deletes, as the configuration says. */
  words: RemovalWords;
  cleaning: CleaningState;
  rows: ReadonlyMap<string, RowState>;
  /** Counts run outcomes (event or answer); row marks are cleared a moment after the latest. */
  completions: number;
  /** The keep list: what it holds back is never ticked and never cleaned. */
  kept: readonly KeptPath[];
}

export const ALL_TYPES = '';
export const CANCELLED_TEXT = 'Cleanup was cancelled';

export type Action =
  | { type: 'scan-started' }
  | { type: 'scan-succeeded'; results: ScanResult[] }
  | { type: 'scan-failed'; error: string }
  | { type: 'filter'; kind: string }
  | { type: 'toggle'; path: string }
  | { type: 'select-all' }
  | { type: 'select-none' }
  | { type: 'clean-requested'; paths: string[] }
  | { type: 'cancel-requested' }
  | { type: 'cancel-failed'; error: string }
  | { type: 'clean-started'; event: CleanStartedEvent }
  | { type: 'clean-progress'; event: CleanProgressEvent }
  | { type: 'clean-completed'; event: CleanCompletedEvent }
  | { type: 'clean-returned'; result: CleanResult }
  | { type: 'clean-failed'; error: string }
  | { type: 'clear-rows'; completion: number }
  | { type: 'words'; words: RemovalWords }
  | { type: 'kept'; kept: readonly KeptPath[] };

const IDLE: CleaningState = {
  active: false,
  total: 0,
  removed: 0,
  freed: 0,
  currentPath: null,
  cancelRequested: false,
  settled: false,
};

export const initialState: DevArtifactsState = {
  results: null,
  selected: new Set(),
  filter: ALL_TYPES,
  scanning: false,
  error: null,
  notice: null,
  words: DEFAULT_REMOVAL_WORDS,
  cleaning: IDLE,
  rows: new Map(),
  completions: 0,
  kept: [],
};

export function errorsText(count: number): string {
  return `Completed with ${countOf(count, 'error')}`;
}

export const ITEM_NOUN: Noun = { one: 'item' };

/** What a run of `clean_artifacts` did: every removal goes the way the configuration says. */
export function runOutcome(words: RemovalWords, removed: number, bytes: number): RemovalOutcome {
  return words.useTrash
    ? { ...NO_OUTCOME, trashed: removed, trashedBytes: bytes }
    : { ...NO_OUTCOME, deleted: removed, freedBytes: bytes };
}

/** Drops the given paths from every result, keeping each result's total in step. */
function withoutPaths(results: ScanResult[] | null, gone: ReadonlySet<string>): ScanResult[] | null {
  if (!results || gone.size === 0) return results;
  let changed = false;
  const next = results.map((result) => {
    const entries = result.entries.filter((entry) => !gone.has(entry.path));
    if (entries.length === result.entries.length) return result;
    changed = true;
    const removedSize = result.entries.reduce((sum, e) => (gone.has(e.path) ? sum + (e.size_bytes || 0) : sum), 0);
    return { ...result, entries, total_size: Math.max(0, (result.total_size || 0) - removedSize) };
  });
  return changed ? next : results;
}

function withoutSelected(selected: ReadonlySet<string>, gone: Iterable<string>): ReadonlySet<string> {
  let next: Set<string> | null = null;
  for (const path of gone) {
    if (selected.has(path)) {
      next ??= new Set(selected);
      next.delete(path);
    }
  }
  return next ?? selected;
}

/**
 * The notice for a finished run; a cancellation wins over errors, errors over success.
 * Whatever the outcome, items that went to the Trash are pointed out.
 */
function outcomeNotice(
  words: RemovalWords,
  cancelled: boolean,
  errorCount: number,
  removed: number,
  freed: number,
): DevArtifactsState['notice'] {
  const trashed = words.useTrash && removed > 0;
  if (cancelled) return { tone: 'info', text: CANCELLED_TEXT, trashed };
  if (errorCount > 0) return { tone: 'warning', text: errorsText(errorCount), trashed };
  return { tone: 'success', text: outcomeText(words, runOutcome(words, removed, freed), ITEM_NOUN), trashed };
}

function finishRun(state: DevArtifactsState, cleaning: CleaningState, notice: DevArtifactsState['notice']): DevArtifactsState {
  return {
    ...state,
    cleaning: { ...cleaning, active: false, currentPath: null, settled: true },
    notice,
    completions: state.completions + 1,
  };
}

export function reducer(state: DevArtifactsState, action: Action): DevArtifactsState {
  switch (action.type) {
    case 'scan-started':
      return { ...state, scanning: true, error: null, notice: null };

    case 'scan-succeeded':
      return { ...state, scanning: false, results: action.results, selected: new Set(), filter: ALL_TYPES };

    case 'scan-failed':
      return { ...state, scanning: false, error: action.error };

    case 'filter':
      return { ...state, filter: action.kind };

    case 'toggle': {
      // Ticking a tracked folder one by one is the user's choice; a kept one is never ticked.
      if (state.cleaning.active || heldBack(action.path, state.kept)) return state;
      const selected = new Set(state.selected);
      if (!selected.delete(action.path)) selected.add(action.path);
      return { ...state, selected };
    }

    case 'select-all':
      // Every entry of every result, whatever the filter shows, but what the keep list holds
      // back and what git tracks: those are ticked one by one or not at all.
      if (state.cleaning.active) return state;
      return {
        ...state,
        selected: new Set(
          flatItems(state.results)
            .filter((item) => offeredToAll(item, state.kept))
            .map((item) => item.path),
        ),
      };

    case 'select-none':
      if (state.cleaning.active) return state;
      return { ...state, selected: new Set() };

    case 'clean-requested':
      // Switch to the running state at once; "clean-started" confirms it a moment later.
      return {
        ...state,
        error: null,
        notice: null,
        cleaning: { ...IDLE, active: true, total: action.paths.length },
      };

    case 'cancel-requested':
      return state.cleaning.active ? { ...state, cleaning: { ...state.cleaning, cancelRequested: true } } : state;

    case 'cancel-failed':
      return { ...state, error: action.error, cleaning: { ...state.cleaning, cancelRequested: false } };

    case 'clean-started': {
      const rows = new Map<string, RowState>();
      for (const path of action.event.paths ?? []) rows.set(path, { status: 'pending', error: null });
      return {
        ...state,
        notice: null,
        rows,
        cleaning: {
          ...IDLE,
          active: true,
          total: action.event.total_items,
          cancelRequested: state.cleaning.active && state.cleaning.cancelRequested,
        },
      };
    }

    case 'clean-progress': {
      const { current_path: path, status, error, bytes_freed } = action.event;
      const rows = new Map(state.rows);
      rows.set(path, { status, error: error ?? null });
      let next: DevArtifactsState = { ...state, rows };
      const cleaning = { ...state.cleaning };
      if (cleaning.active && typeof action.event.total_items === 'number') cleaning.total = action.event.total_items;
      if (status === 'deleting' && cleaning.active) cleaning.currentPath = path;
      if (status === 'deleted') {
        if (!cleaning.settled) {
          cleaning.removed += 1;
          cleaning.freed += bytes_freed || 0;
        }
        const gone = new Set([path]);
        next = { ...next, results: withoutPaths(state.results, gone), selected: withoutSelected(state.selected, gone) };
      }
      return { ...next, cleaning };
    }

    case 'clean-completed': {
      const { event } = action;
      const removed = Math.max(state.cleaning.removed, event.items_removed || 0);
      const freed = Math.max(state.cleaning.freed, event.bytes_freed || 0);
      const alreadyCancelled = state.notice?.text === CANCELLED_TEXT;
      const notice = outcomeNotice(state.words, event.cancelled || alreadyCancelled, event.errors?.length ?? 0, removed, freed);
      return finishRun(state, { ...state.cleaning, removed, freed }, notice);
    }

    case 'clean-returned': {
      const { result } = action;
      const removed = Math.max(state.cleaning.removed, result.items_removed || 0);
      const freed = Math.max(state.cleaning.freed, result.bytes_freed || 0);
      // The answer also names what went, in case some "deleted" events never arrived.
      const gone = new Set(result.removed_paths ?? []);
      const base = { ...state, results: withoutPaths(state.results, gone), selected: withoutSelected(state.selected, gone) };
      const cancelled = state.notice?.text === CANCELLED_TEXT;
      const notice = outcomeNotice(state.words, cancelled, result.errors?.length ?? 0, removed, freed);
      return finishRun(base, { ...state.cleaning, removed, freed }, notice);
    }

    case 'clean-failed':
      return { ...finishRun(state, state.cleaning, null), error: action.error };

    case 'clear-rows':
      if (action.completion !== state.completions || state.cleaning.active) return state;
      return { ...state, rows: new Map() };

    case 'words':
      return { ...state, words: action.words };

    case 'kept': {
      // A tick on something now kept goes: the run would only pass it over.
      const gone = [...state.selected].filter((path) => heldBack(path, action.kept));
      return { ...state, kept: action.kept, selected: withoutSelected(state.selected, gone) };
    }
  }
}

// ---- Derived values ------------------------------------------------------------

/**
 * All entries of all results as one list, each remembering its result's root and the
 * display name of its kind, largest first (the scanner reports them in the order it
 * walked the disk); equal sizes keep that order. A folder found under two project
 * directories (one inside the other) is listed once, under the first.
 */
export function flatItems(results: ScanResult[] | null): ArtifactItem[] {
  if (!results) return [];
  // An entry names its kind by the catalogue's identifier ("RustTarget"); the result groups
  // its entries under the kind's display name, so that is where the name is read. Kinds of
  // the user's own all have the identifier "Custom" and differ only by that name.
  const kinds = new Map<ScanResult, Map<string, string>>();
  for (const result of results) {
    const names = new Map<string, string>();
    for (const [label, entries] of Object.entries(result.by_type ?? {})) {
      for (const entry of entries) names.set(entry.path, label);
    }
    kinds.set(result, names);
  }
  const items: ArtifactItem[] = distinctEntries(results).map(({ result, entry }) => ({
    ...entry,
    root_path: result.root_path,
    key: `${result.root_path}\u0000${entry.path}`,
    kind: kinds.get(result)?.get(entry.path) ?? kindWords(entry.file_type),
  }));
  return items.sort((a, b) => (b.size_bytes || 0) - (a.size_bytes || 0));
}

/**
 * A kind no group names, shown in words ("GoVendor" reads "Go vendor"), never as the
 * bare identifier.
 */
export function kindWords(fileType: string): string {
  const words = fileType.split(/(?<=[a-z0-9])(?=[A-Z])/);
  return words.map((word, i) => (i === 0 ? word : word.toLowerCase())).join(' ');
}

export interface KindOption {
  /** The display name, which is also the filter's value. */
  kind: string;
  /** The identifier of the kind's first entry, for its icon. */
  fileType: string;
}

/** The distinct artifact kinds present, by name, for the type filter. */
export function kindOptions(items: readonly ArtifactItem[]): KindOption[] {
  const byKind = new Map<string, string>();
  for (const item of items) if (!byKind.has(item.kind)) byKind.set(item.kind, item.file_type);
  return [...byKind].map(([kind, fileType]) => ({ kind, fileType })).sort((a, b) => a.kind.localeCompare(b.kind));
}

/** Files in the folder that git tracks: what a clean would take out of a repository. */
export function trackedFiles(item: ScanEntry): number {
  return item.tracked_files ?? 0;
}

/** The badge of a folder git tracks files in: "tracked by git · 12 files". */
export function trackedText(count: number): string {
  return `tracked by git · ${countOf(count, 'file')}`;
}

/** Whether "Select All" ticks the item: nothing the keep list holds back, nothing git tracks. */
export function offeredToAll(item: ArtifactItem, kept: readonly KeptPath[]): boolean {
  return trackedFiles(item) === 0 && !heldBack(item.path, kept);
}

/** The list parted: kept items apart, the rest (folders holding a kept path included) in their order. */
export function splitArtifacts(items: readonly ArtifactItem[], kept: readonly KeptPath[]): { listed: ArtifactItem[]; kept: Kept<ArtifactItem>[] } {
  return splitKept(items, (item) => item.path, kept);
}

/**
 * What cleaning could free: every item once, without what the keep list holds back (kept,
 * inside a kept folder, or holding a kept path: the back end removes none of them).
 */
export function reclaimable(items: readonly ArtifactItem[], kept: readonly KeptPath[]): { size: number; count: number } {
  const paths = new Map<string, number>();
  for (const item of items) if (!heldBack(item.path, kept)) paths.set(item.path, item.size_bytes || 0);
  let size = 0;
  for (const bytes of paths.values()) size += bytes;
  return { size, count: paths.size };
}

export function shownItems(items: ArtifactItem[], filter: string): ArtifactItem[] {
  return filter === ALL_TYPES ? items : items.filter((item) => item.kind === filter);
}

/**
 * Total size of the ticked paths. A path found under two nested project
 * directories is listed twice but deleted once, so it counts once.
 */
export function selectedSize(items: readonly ArtifactItem[], selected: ReadonlySet<string>): number {
  const sizes = new Map<string, number>();
  for (const item of items) if (selected.has(item.path)) sizes.set(item.path, item.size_bytes || 0);
  let total = 0;
  for (const size of sizes.values()) total += size;
  return total;
}
