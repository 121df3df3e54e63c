// Rules of the Package Caches screen, kept apart from drawing so they can be tested.
import { countOf } from '../../lib/format';
import { removalQuestion, type Noun, type RemovalWords } from '../../lib/removalWords';
import type { PackageCachePath, PackageManagerInfo, PackageScanResult } from '../../lib/records';

export const SCAN_FAILED_TEXT = 'Failed to scan packages';
export const CLEAN_FAILED_TEXT = 'Failed to clean cache';
export const NO_DESCRIPTION_TEXT = 'Cache storage';

const EMOJI: Record<string, string> = {
  npm: '🟥',
  yarn: '🧶',
  pnpm: '🟨',
  pip: '🐍',
  cargo: '🦀',
  rustup: '🔧',
  go: '🐹',
  gem: '💎',
  brew: '🍺',
  composer: '🎼',
  maven: '🪶',
  gradle: '🐘',
  poetry: '📜',
  uv: '⚡',
  conda: '🐍',
  bun: '🥟',
  nuget: '🔷',
  ccache: '🗄️',
};

export function managerEmoji(manager: string): string {
  return EMOJI[manager] ?? '📦';
}

/** Deleting an empty location frees nothing, so it is never offered. */
export function canClean(path: PackageCachePath): boolean {
  return (path.size_bytes ?? 0) > 0;
}

/** Only harmless, non-empty caches can be ticked; the others need their own button. */
export function canTick(path: PackageCachePath): boolean {
  return path.safe_to_clean === true && canClean(path);
}

/**
 * The managers worth a card: installed ones and any with caches on disk (a manager
 * removed long ago can still leave gigabytes behind). Largest total first; equal
 * totals keep the scanner's order.
 */
/** Something to show on a card: a cache place, or packages installed with the manager. */
function holdsSomething(m: PackageManagerInfo): boolean {
  return (m.cache_paths?.length ?? 0) > 0 || (m.global_packages?.length ?? 0) > 0;
}

export function listedManagers(result: PackageScanResult | null): PackageManagerInfo[] {
  if (!result) return [];
  return result.managers
    .filter(holdsSomething)
    .sort((a, b) => (b.total_cache_size || 0) - (a.total_cache_size || 0));
}

/**
 * Installed managers with nothing to show, said in one line rather than a card each:
 * "rustup, maven, ccache: nothing cached"; null when there are none.
 */
export function nothingCachedText(result: PackageScanResult | null): string | null {
  const names = (result?.managers ?? []).filter((m) => m.is_installed && !holdsSomething(m)).map((m) => m.manager);
  return names.length === 0 ? null : `${names.join(', ')}: nothing cached`;
}

/** Every cache path, in the order the cards show them. */
export function listedPaths(managers: readonly PackageManagerInfo[]): PackageCachePath[] {
  return managers.flatMap((m) => m.cache_paths ?? []);
}

/** What "Select All Safe Items" ticks. */
export function safePaths(managers: readonly PackageManagerInfo[]): Set<string> {
  return new Set(listedPaths(managers).filter(canTick).map((p) => p.path));
}

export function installedCount(result: PackageScanResult): number {
  return result.managers.filter((m) => m.is_installed).length;
}

export const CACHE_NOUN: Noun = { one: 'package cache' };

export function cleanMessage(count: number, words: RemovalWords): string {
  return removalQuestion(words, count, CACHE_NOUN, { after: 'Package managers will re-download these on next use.' });
}

/** "3 managers installed", "1 manager installed". */
export function installedText(result: PackageScanResult): string {
  return `${countOf(installedCount(result), 'manager')} installed`;
}
