import { describe, expect, it } from 'vitest';
import type { SystemCategoryResult } from '../../lib/records';
import { keptPath } from '../../test/fakeBackend';
import { categoriesSize, categoryView, cleanMessage, previewPaths } from './model';

const TRASH = { useTrash: true, trashName: 'the Trash' };
const FOR_GOOD = { useTrash: false, trashName: 'the Trash' };

function category(pathCount: number): SystemCategoryResult {
  const paths = Array.from({ length: pathCount }, (_, i) => ({ path: `/c/${i}`, size_bytes: 100 - i, description: `${i}` }));
  return { category: 'user_cache', name: 'User Cache', description: '', size_bytes: 0, item_count: pathCount, paths, review: false };
}

describe('path preview', () => {
  it.each([
    [0, [], null],
    [3, ['0', '1', '2'], null],
    [4, ['0', '1', '2'], '+1 more'],
    [12, ['0', '1', '2'], '+9 more'],
  ])('of %i items', (count, shown, more) => {
    const preview = previewPaths(category(count));
    expect(preview.shown.map((p) => p.description)).toEqual(shown);
    expect(preview.moreText).toBe(more);
  });
});

describe('confirmation message', () => {
  it.each([
    [FOR_GOOD, 1, 'Permanently delete 1 category of system caches and logs.'],
    [FOR_GOOD, 2, 'Permanently delete 2 categories of system caches and logs.'],
    [TRASH, 1, 'Move 1 category of system caches and logs to the Trash.'],
    [TRASH, 2, 'Move 2 categories of system caches and logs to the Trash.'],
  ])('(%o) for %i', (words, count, text) => {
    expect(cleanMessage(count, words)).toBe(text);
  });
});

describe('ticked size', () => {
  const cat = (id: string, paths: [string, number][]): SystemCategoryResult => ({
    category: id,
    name: id,
    description: '',
    size_bytes: paths.reduce((a, [, s]) => a + s, 0),
    item_count: paths.length,
    paths: paths.map(([path, size_bytes]) => ({ path, size_bytes, description: path })),
    review: false,
  });
  const categories = [
    cat('user_cache', [['/h/.cache/google-chrome', 500], ['/h/.cache/pip', 300]]),
    cat('browser_caches', [['/h/.cache/google-chrome', 500], ['/h/snap/firefox/common/.cache', 200]]),
    cat('system_logs', [['/var/log/syslog', 50]]),
  ];
  it.each([
    [['user_cache'], 800],
    [['browser_caches'], 700],
    [['user_cache', 'browser_caches'], 1000],
    [['user_cache', 'browser_caches', 'system_logs'], 1050],
    [[], 0],
  ])('of %j counts each byte once: %i', (ticked, size) => {
    expect(categoriesSize(categories, new Set(ticked))).toBe(size);
  });

  // Keeping Chrome's cache holds it back in both categories that list it; keeping a file inside
  // pip's cache holds back pip's cache as a whole, which the back end would refuse to remove.
  const kept = [keptPath('/h/.cache/google-chrome'), keptPath('/h/.cache/pip/wheels/x.whl')];
  it.each([
    [['user_cache'], 0],
    [['browser_caches'], 200],
    [['user_cache', 'browser_caches', 'system_logs'], 250],
  ])('of %j leaves out what the keep list holds back: %i', (ticked, size) => {
    expect(categoriesSize(categories, new Set(ticked), kept)).toBe(size);
  });

  it('a card lists its kept items apart and shows what a clean of it frees', () => {
    const view = categoryView(categories[0], kept);
    expect(view.kept.map((k) => k.item.path)).toEqual(['/h/.cache/google-chrome']);
    expect(view.listed.paths.map((p) => p.path)).toEqual(['/h/.cache/pip']);
    expect(view.freeSize).toBe(0);
    expect(categoryView(categories[1], kept).freeSize).toBe(200);
  });
});
