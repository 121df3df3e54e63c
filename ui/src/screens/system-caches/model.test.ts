import { describe, expect, it } from 'vitest';
import type { SystemCategoryResult } from '../../lib/records';
import { cleanMessage, previewPaths } from './model';

function category(pathCount: number): SystemCategoryResult {
  const paths = Array.from({ length: pathCount }, (_, i) => ({ path: `/c/${i}`, size_bytes: 100 - i, description: `${i}` }));
  return { category: 'user_cache', name: 'User Cache', description: '', size_bytes: 0, item_count: pathCount, paths };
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
    [1, 'Permanently delete 1 category of system caches and logs.'],
    [2, 'Permanently delete 2 categories of system caches and logs.'],
  ])('for %i', (count, text) => {
    expect(cleanMessage(count)).toBe(text);
  });
});
