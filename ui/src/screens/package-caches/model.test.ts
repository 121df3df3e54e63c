import { describe, expect, it } from 'vitest';
import type { PackageScanResult } from '../../lib/records';
import { packageCachePath, packageManager as manager } from '../../test/records';
import { canClean, canTick, cleanMessage, installedCount, listedManagers, listedPaths, nothingCachedText, safePaths } from './model';

const TRASH = { useTrash: true, trashName: 'the Trash' };
const FOR_GOOD = { useTrash: false, trashName: 'the Trash' };

const cachePath = (path: string, size_bytes: number, safe_to_clean: boolean) =>
  packageCachePath(path, size_bytes, safe_to_clean, 'cache');

const result: PackageScanResult = {
  managers: [
    manager('npm', true, [cachePath('/h/.npm', 300, true), cachePath('/h/node_modules', 900, false)]),
    manager('yarn', false, []),
    manager('pnpm', true, []),
    manager('pip', false, [cachePath('/h/.cache/pip', 5000, true)]),
    manager('cargo', true, [cachePath('/h/.cargo/registry', 1200, true), cachePath('/h/.cargo/git', 0, true)]),
  ],
  total_cache_size: 7400,
  scan_duration_ms: 9,
};

describe('managers shown', () => {
  it('gives a card to each manager with caches, largest total first, ties in scan order', () => {
    const names = listedManagers(result).map((m) => m.manager);
    // yarn is neither installed nor holds caches; npm and cargo both total 1200; pnpm, installed
    // with nothing cached, is said in one line instead.
    expect(names).toEqual(['pip', 'npm', 'cargo']);
    expect(installedCount(result)).toBe(3);
    expect(nothingCachedText(result)).toBe('pnpm: nothing cached');
    expect(nothingCachedText({ ...result, managers: result.managers.filter((m) => m.manager !== 'pnpm') })).toBeNull();
  });

  it('shows nothing before a scan', () => {
    expect(listedManagers(null)).toEqual([]);
  });
});

describe('what can be ticked and cleaned', () => {
  it.each([
    ['a safe cache with data', 10, true, true, true],
    ['a safe but empty cache', 0, true, false, false],
    ['a cache to use with caution', 10, false, false, true],
    ['an empty cache to use with caution', 0, false, false, false],
  ])('%s: tick %s, clean %s', (_case, size, safe, tick, clean) => {
    const p = cachePath('/p', size as number, safe as boolean);
    expect(canTick(p)).toBe(tick);
    expect(canClean(p)).toBe(clean);
  });

  it('"Select All Safe Items" takes only safe caches that hold something', () => {
    const managers = listedManagers(result);
    expect([...safePaths(managers)].sort()).toEqual(['/h/.cache/pip', '/h/.cargo/registry', '/h/.npm']);
    expect(listedPaths(managers).map((p) => p.path)).toEqual([
      '/h/.cache/pip',
      '/h/.npm',
      '/h/node_modules',
      '/h/.cargo/registry',
      '/h/.cargo/git',
    ]);
  });
});

describe('confirmation message', () => {
  it.each([
    [FOR_GOOD, 1, 'Permanently delete 1 package cache. Package managers will re-download these on next use.'],
    [FOR_GOOD, 3, 'Permanently delete 3 package caches. Package managers will re-download these on next use.'],
    [TRASH, 1, 'Move 1 package cache to the Trash. Package managers will re-download these on next use.'],
    [TRASH, 3, 'Move 3 package caches to the Trash. Package managers will re-download these on next use.'],
  ])('(%o) for %i', (words, count, text) => {
    expect(cleanMessage(count, words)).toBe(text);
  });
});
