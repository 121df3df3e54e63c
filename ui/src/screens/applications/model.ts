// Rules of the Applications screen, kept apart from drawing so they can be tested.
import { countOf, formatSize } from '../../lib/format';
import type { AppInfo, AppSizes } from '../../lib/records';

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
