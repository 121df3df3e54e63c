// State of the Dev Artifacts screen as a pure reducer: scan results, ticks, the
// type filter and the bookkeeping of a cleaning run driven by its events.
import { formatSize } from '../../lib/format';
import type {
  CleanCompletedEvent,
  CleanProgressEvent,
  CleanResult,
  CleanStartedEvent,
  CleanStatus,
  ScanEntry,
  ScanResult,
} from '../../lib/records';

/** One row of the flat list: an entry and the project directory it was found in. */
export interface ArtifactItem extends ScanEntry {
  root_path: string;
  key: string;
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
  /** A `file_type`, or ALL_TYPES. */
  filter: string;
  scanning: boolean;
  error: string | null;
  notice: { tone: 'info' | 'warning' | 'success'; text: string } | null;
  cleaning: CleaningState;
  rows: ReadonlyMap<string, RowState>;
  /** Counts run outcomes (event or answer); row marks are cleared a moment after the latest. */
  completions: number;
}

export const ALL_TYPES = '';
export const CANCELLED_TEXT = 'Cleanup was cancelled';

export type Action =
  | { type: 'scan-started' }
  | { type: 'scan-succeeded'; results: ScanResult[] }
  | { type: 'scan-failed'; error: string }
  | { type: 'filter'; fileType: string }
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
  | { type: 'clear-rows'; completion: number };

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
  cleaning: IDLE,
  rows: new Map(),
  completions: 0,
};

export function errorsText(count: number): string {
  return `Completed with ${count} error(s)`;
}

function successText(removed: number, freed: number): string {
  return `Cleaned ${removed} item${removed === 1 ? '' : 's'} • ${formatSize(freed)} freed`;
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

/** The notice for a finished run; a cancellation wins over errors, errors over success. */
function outcomeNotice(cancelled: boolean, errorCount: number, removed: number, freed: number): DevArtifactsState['notice'] {
  if (cancelled) return { tone: 'info', text: CANCELLED_TEXT };
  if (errorCount > 0) return { tone: 'warning', text: errorsText(errorCount) };
  return { tone: 'success', text: successText(removed, freed) };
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
      return { ...state, filter: action.fileType };

    case 'toggle': {
      if (state.cleaning.active) return state;
      const selected = new Set(state.selected);
      if (!selected.delete(action.path)) selected.add(action.path);
      return { ...state, selected };
    }

    case 'select-all':
      // Every entry of every result, whatever the filter shows.
      if (state.cleaning.active) return state;
      return { ...state, selected: new Set(flatItems(state.results).map((item) => item.path)) };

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
      const notice = outcomeNotice(event.cancelled || alreadyCancelled, event.errors?.length ?? 0, removed, freed);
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
      const notice = outcomeNotice(cancelled, result.errors?.length ?? 0, removed, freed);
      return finishRun(base, { ...state.cleaning, removed, freed }, notice);
    }

    case 'clean-failed':
      return { ...finishRun(state, state.cleaning, null), error: action.error };

    case 'clear-rows':
      if (action.completion !== state.completions || state.cleaning.active) return state;
      return { ...state, rows: new Map() };
  }
}

// ---- Derived values ------------------------------------------------------------

/** All entries of all results as one list, each remembering its result's root. */
export function flatItems(results: ScanResult[] | null): ArtifactItem[] {
  if (!results) return [];
  const items: ArtifactItem[] = [];
  for (const result of results) {
    for (const entry of result.entries) {
      items.push({ ...entry, root_path: result.root_path, key: `${result.root_path}\u0000${entry.path}` });
    }
  }
  return items;
}

/** The distinct artifact kinds present, for the type filter. */
export function fileTypes(items: readonly ArtifactItem[]): string[] {
  return [...new Set(items.map((item) => item.file_type))].sort((a, b) => a.localeCompare(b));
}

export function shownItems(items: ArtifactItem[], filter: string): ArtifactItem[] {
  return filter === ALL_TYPES ? items : items.filter((item) => item.file_type === filter);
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
