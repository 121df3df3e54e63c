import { describe, expect, it } from 'vitest';
import { countOnce, outermostPlaces, type Place } from './countOnce';

const places = (...list: Array<[string, number]>): Place[] => list.map(([path, size]) => ({ path, size }));

describe('counting each byte once', () => {
  it.each<[string, Place[], number, string[]]>([
    ['separate places add up', places(['/a', 1], ['/b', 2]), 3, ['/a', '/b']],
    ['the same place found twice counts once', places(['/a/x', 5], ['/a/x', 5]), 5, ['/a/x']],
    ['a place inside another adds nothing', places(['/c/hub/m', 4], ['/c', 9]), 9, ['/c']],
    ['a trailing slash is the same folder', places(['/c/', 9], ['/c/d', 2]), 9, ['/c/']],
    ['a sibling sharing a prefix is its own place', places(['/c', 1], ['/c-d', 2], ['/cd', 4], ['/c/e', 8]), 7, ['/c-d', '/c', '/cd']],
    ['deeply nested under a kept place', places(['/a', 10], ['/a/b', 5], ['/a/b/c', 1], ['/b', 1]), 11, ['/a', '/b']],
    ['nothing', [], 0, []],
  ])('%s', (_, given, total, kept) => {
    expect(countOnce(given)).toBe(total);
    expect(outermostPlaces(given).map((p) => p.path)).toEqual(kept);
  });
});
