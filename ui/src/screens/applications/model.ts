// Rules of the Applications screen, kept apart from drawing so they can be tested.
import { countOf, formatSize } from '../../lib/format';
import type { AppInfo, AppSizes, CleanResult } from '../../lib/records';

/** The list is re-sorted every this many measured apps: often enough to follow, rarely enough not to jump. */
export const REDRAW_EVERY = 5;

/** Largest first. The sort is stable, so apps of equal size keep the order they came in. */
export function sortBySize(apps: readonly AppInfo[]): AppInfo[] {
  return [...apps].sort((a, b) => b.total_size_bytes - a.total_size_bytes);
}

/** The app with its measured data and caches; its total counts the bundle, data and caches. */
export function withSizes(app: AppInfo, sizes: Pick<AppSizes, 'data_size_bytes' | 'cache_size_bytes'>): AppInfo {
  return {
    ...app,
    data_size_bytes: sizes.data_size_bytes,
    cache_size_bytes: sizes.cache_size_bytes,
    total_size_bytes: app.size_bytes + sizes.data_size_bytes + sizes.cache_size_bytes,
  };
}

/**
 * The listing with measured sizes merged in by path, re-sorted. Apps no longer listed
 * (moved to the Trash meanwhile) are not brought back.
 */
export function applySizes(apps: readonly AppInfo[], measured: ReadonlyMap<string, AppSizes>): AppInfo[] {
  const merged = apps.map((app) => {
    const sizes = measured.get(app.path);
    return sizes ? withSizes(app, sizes) : app;
  });
  return sortBySize(merged);
}

/**
 * Whether the list is redrawn once `done` of `count` apps have been measured: after the
 * first (so sizes start to show at once), then after every fifth, and after the last.
 */
export function isRedrawPoint(done: number, count: number): boolean {
  return done === count || done % REDRAW_EVERY === 1;
}

/** The apps whose name holds the search text, in any case. */
export function filterApps(apps: readonly AppInfo[], query: string): AppInfo[] {
  if (query === '') return [...apps];
  const needle = query.toLowerCase();
  return apps.filter((app) => app.name.toLowerCase().includes(needle));
}

export interface SizePart {
  label: 'app' | 'data' | 'cache';
  text: string;
}

/**
 * How an app's total splits, once data or caches are known to take room: each part
 * above zero. An app measured at nothing but its bundle shows the total alone.
 */
export function sizeParts(app: AppInfo): SizePart[] {
  if (app.data_size_bytes <= 0 && app.cache_size_bytes <= 0) return [];
  const parts: Array<[SizePart['label'], number]> = [
    ['app', app.size_bytes],
    ['data', app.data_size_bytes],
    ['cache', app.cache_size_bytes],
  ];
  return parts.filter(([, size]) => size > 0).map(([label, size]) => ({ label, text: `${label} ${formatSize(size)}` }));
}

export function footerText(shown: readonly AppInfo[]): string {
  const total = shown.reduce((sum, app) => sum + app.total_size_bytes, 0);
  return `${countOf(shown.length, 'app')} found • Using ${formatSize(total)}`;
}

const KIND_LABELS: Record<string, string> = {
  flatpak: 'Flatpak',
  snap: 'Snap',
  appimage: 'AppImage',
};

/** The badge of a Linux app's packaging; null for a macOS bundle. A kind this build does not know shows as it came. */
export function kindLabel(kind: string | null): string | null {
  if (kind === null) return null;
  return KIND_LABELS[kind] ?? kind;
}

/**
 * Flatpak and Snap apps live inside their package manager's storage: moving their
 * files away would leave the manager broken, so they are removed with its own command.
 */
export function canTrash(app: AppInfo): boolean {
  return app.uninstall_command === null;
}

export function trashTooltip(app: AppInfo): string {
  return `Move ${app.name} to Trash`;
}

export function trashQuestion(app: AppInfo): string {
  return `Move ${app.name} to the Trash?`;
}

/** What the dialog says goes, and what stays. */
export function trashNote(app: AppInfo): string {
  const what = app.kind === 'appimage' ? 'The AppImage' : 'The app bundle';
  return `${what} goes to the Trash and can be restored from there. Its data and caches are left untouched.`;
}

export function trashFailure(app: AppInfo, error: string): string {
  return `Failed to trash ${app.name}: ${error}`;
}

// ---- The screen's state --------------------------------------------------------

export interface AppListState {
  /** Null while a listing is awaited. */
  apps: AppInfo[] | null;
  loading: boolean;
  /** A pass is measuring the listed apps. */
  sizing: boolean;
  error: string | null;
  /** Paths of the apps being moved to the Trash. */
  trashing: ReadonlySet<string>;
  /**
   * The listing whose answers are taken, with the pass that measures it. A refresh starts a
   * new one; the listing, failure or sizes of an earlier one that come late are dropped.
   */
  listing: number;
}

export type AppListEvent =
  /** The screen opened: the kept listing, if any, is measured again under `listing`. */
  | { type: 'opened'; listing: number }
  | { type: 'refresh-started'; listing: number }
  /** The answer of `listing`, largest first. */
  | { type: 'listed'; listing: number; apps: AppInfo[] }
  | { type: 'list-failed'; listing: number; error: string }
  | { type: 'sizes-measured'; listing: number; sizes: ReadonlyMap<string, AppSizes> }
  | { type: 'sizing-done'; listing: number }
  | { type: 'trash-started'; path: string }
  | { type: 'trashed'; path: string }
  | { type: 'trash-failed'; app: AppInfo; error: string }
  | { type: 'error-dismissed' };

/**
 * How the screen opens: outside the desktop app with an empty list; with a listing kept
 * from earlier (here or on the Dashboard) shown at once in this screen's order and measured
 * again; otherwise waiting for a listing.
 */
export function openingState(shell: boolean, kept: readonly AppInfo[] | null): AppListState {
  const base = { error: null, trashing: new Set<string>(), listing: 0 };
  if (!shell) return { ...base, apps: [], loading: false, sizing: false };
  if (kept) return { ...base, apps: sortBySize(kept), loading: false, sizing: kept.length > 0 };
  return { ...base, apps: null, loading: true, sizing: false };
}

function withoutKey(set: ReadonlySet<string>, key: string): ReadonlySet<string> {
  if (!set.has(key)) return set;
  const next = new Set(set);
  next.delete(key);
  return next;
}

export function reducer(state: AppListState, event: AppListEvent): AppListState {
  switch (event.type) {
    case 'opened':
      return { ...state, listing: event.listing };

    case 'refresh-started':
      return { ...state, listing: event.listing, apps: null, loading: true, sizing: false, error: null };

    case 'listed':
      if (event.listing !== state.listing) return state;
      return { ...state, apps: event.apps, loading: false, sizing: event.apps.length > 0 };

    case 'list-failed':
      if (event.listing !== state.listing) return state;
      return { ...state, error: event.error, loading: false };

    case 'sizes-measured':
      if (event.listing !== state.listing || state.apps === null) return state;
      return { ...state, apps: applySizes(state.apps, event.sizes) };

    case 'sizing-done':
      return event.listing === state.listing ? { ...state, sizing: false } : state;

    case 'trash-started':
      return { ...state, error: null, trashing: new Set(state.trashing).add(event.path) };

    case 'trashed':
      return {
        ...state,
        apps: state.apps && state.apps.filter((app) => app.path !== event.path),
        trashing: withoutKey(state.trashing, event.path),
      };

    case 'trash-failed':
      return { ...state, error: trashFailure(event.app, event.error), trashing: withoutKey(state.trashing, event.app.path) };

    case 'error-dismissed':
      return { ...state, error: null };
  }
}

// ---- Leftovers -----------------------------------------------------------------

/** What the last move to the Trash did. */
export interface LeftoversOutcome {
  moved: number;
  bytes: number;
  errors: string[];
}


/** The leftovers themselves are kept with the scans (the Dashboard counts them too); this is the rest. */
export interface LeftoverListState {
  searching: boolean;
  error: string | null;
  /** Groups (by application name) being moved to the Trash. */
  moving: ReadonlySet<string>;
  outcome: LeftoversOutcome | null;
}

export type LeftoverListEvent =
  | { type: 'search-started' }
  | { type: 'found' }
  | { type: 'search-failed'; error: string }
  | { type: 'move-started'; names: readonly string[] }
  | { type: 'moved'; names: readonly string[]; result: CleanResult }
  | { type: 'move-failed'; names: readonly string[]; error: string }
  | { type: 'error-dismissed' };

/** Searching as the screen opens unless leftovers found earlier are kept. */
export function leftoversOpening(searching: boolean): LeftoverListState {
  return { searching, error: null, moving: new Set(), outcome: null };
}

function withoutNames(moving: ReadonlySet<string>, names: readonly string[]): ReadonlySet<string> {
  return new Set([...moving].filter((name) => !names.includes(name)));
}

export function leftoversReducer(state: LeftoverListState, event: LeftoverListEvent): LeftoverListState {
  switch (event.type) {
    case 'search-started':
      return { ...state, searching: true, error: null, outcome: null };

    case 'found':
      return { ...state, searching: false };

    case 'search-failed':
      return { ...state, searching: false, error: event.error };

    case 'move-started':
      return { ...state, error: null, outcome: null, moving: new Set([...state.moving, ...event.names]) };

    case 'moved': {
      // The Trash's own figures, given only when something went there; else what was removed.
      const { result } = event;
      return {
        ...state,
        moving: withoutNames(state.moving, event.names),
        outcome: {
          moved: result.items_trashed ?? result.items_removed,
          bytes: result.bytes_trashed ?? result.bytes_freed,
          errors: result.errors,
        },
      };
    }

    case 'move-failed':
      return { ...state, moving: withoutNames(state.moving, event.names), error: event.error };

    case 'error-dismissed':
      return { ...state, error: null };
  }
}
