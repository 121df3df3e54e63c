import { describe, expect, it, vi } from 'vitest';
import { deferred, keptPath } from '../../test/fakeBackend';
import { keptHeading, type KeptRow } from './KeptGroup';
import { cleanInTurn, firstOf, foundLine, tickedInOrder, tickedSize, toggled } from './model';

interface Item {
  path: string;
  size_bytes: number;
}

const key = (i: Item) => i.path;
const size = (i: Item) => i.size_bytes;

describe('ticks', () => {
  const items: Item[] = [
    { path: '/a', size_bytes: 100 },
    { path: '/b', size_bytes: 20 },
    { path: '/c', size_bytes: 3 },
    // The same location reported a second time (by another tool).
    { path: '/a', size_bytes: 100 },
  ];

  it('toggles one key without touching the others', () => {
    const once = toggled(new Set(['/b']), '/a');
    expect([...once].sort()).toEqual(['/a', '/b']);
    expect([...toggled(once, '/a')]).toEqual(['/b']);
  });

  it('sums the ticked items, a location listed twice once', () => {
    expect(tickedSize(items, new Set(['/a', '/c']), key, size)).toBe(103);
    expect(tickedSize(items, new Set(), key, size)).toBe(0);
    expect(tickedSize(items, new Set(['/gone']), key, size)).toBe(0);
  });

  it('counts a location inside another ticked one once', () => {
    const nestedItems = [
      { path: '/c/Homebrew/downloads', bytes: 40 },
      { path: '/c/Homebrew', bytes: 100 },
      { path: '/c/Homebrewed', bytes: 7 },
      { path: '/c/go/pkg/mod/cache', bytes: 30 },
    ];
    const k = (i: { path: string }) => i.path;
    const s = (i: { bytes: number }) => i.bytes;
    const cases: [string[], number][] = [
      [['/c/Homebrew', '/c/Homebrew/downloads'], 100],
      [['/c/Homebrew/downloads'], 40],
      [['/c/Homebrew', '/c/Homebrewed'], 107],
      [['/c/Homebrew/', '/c/Homebrew/downloads', '/c/go/pkg/mod/cache'], 30],
    ];
    for (const [ticked, total] of cases) expect(tickedSize(nestedItems, new Set(ticked), k, s), ticked.join(' ')).toBe(total);
  });

  it('lists ticked keys in screen order, whatever order they were ticked in', () => {
    expect(tickedInOrder(items, new Set(['/c', '/a']), key)).toEqual(['/a', '/c']);
  });
});

describe('firstOf', () => {
  it.each([
    [0, 0, 0],
    [2, 2, 0],
    [3, 3, 0],
    [4, 3, 1],
    [10, 3, 7],
  ])('of %i items shows %i and counts %i more', (count, shown, more) => {
    const items = Array.from({ length: count }, (_, i) => i);
    const preview = firstOf(items, 3);
    expect(preview.shown).toEqual(items.slice(0, shown));
    expect(preview.more).toBe(more);
  });
});

describe('foundLine', () => {
  it('states the total, the count and the scan time', () => {
    expect(foundLine(1536, 3, { one: 'tool' }, 42)).toBe('Found 1.50 KB across 3 tools (42ms)');
    expect(foundLine(1536, 1, { one: 'tool' }, 42)).toBe('Found 1.50 KB across 1 tool (42ms)');
    expect(foundLine(0, 1, { one: 'category', many: 'categories' }, 0)).toBe('Found 0 B across 1 category (0ms)');
    expect(foundLine(0, 2, { one: 'category', many: 'categories' }, 0)).toBe('Found 0 B across 2 categories (0ms)');
  });
});

describe('cleanInTurn', () => {
  it('cleans one item at a time, in order, and goes on after a failure', async () => {
    const answers = new Map(['/a', '/b', '/c'].map((k) => [k, deferred<void>()]));
    const started: string[] = [];
    const onFailure = vi.fn();
    const onSuccess = vi.fn();
    const run = cleanInTurn(
      ['/a', '/b', '/c'],
      (k) => {
        started.push(k);
        return answers.get(k)!.promise;
      },
      { onStart: vi.fn(), onSuccess, onFailure },
    );

    await Promise.resolve();
    expect(started).toEqual(['/a']);

    answers.get('/a')!.reject('Refusing to delete protected path');
    await vi.waitFor(() => expect(started).toEqual(['/a', '/b']));
    expect(onFailure).toHaveBeenCalledWith('/a', 'Refusing to delete protected path');

    answers.get('/b')!.resolve();
    await vi.waitFor(() => expect(started).toEqual(['/a', '/b', '/c']));
    answers.get('/c')!.resolve();

    await expect(run).resolves.toEqual({ succeeded: ['/b', '/c'], failed: ['/a'] });
    expect(onSuccess.mock.calls).toEqual([['/b'], ['/c']]);
  });

  it('counts an item whose clean throws synchronously as failed', async () => {
    const outcome = await cleanInTurn(['/x', '/y'], (k) => {
      if (k === '/x') throw new Error('boom');
      return Promise.resolve();
    });
    expect(outcome).toEqual({ succeeded: ['/y'], failed: ['/x'] });
  });

  it('cleans a folder inside another ticked one with it: once, and done, not failed', async () => {
    const cleaned: string[] = [];
    const onSuccess = vi.fn();
    const outcome = await cleanInTurn(
      ['/c/brew/downloads', '/c/other', '/c/brew'],
      async (k) => {
        cleaned.push(k);
      },
      { onSuccess },
    );
    expect(cleaned).toEqual(['/c/other', '/c/brew']);
    expect(outcome).toEqual({ succeeded: ['/c/other', '/c/brew', '/c/brew/downloads'], failed: [] });
    expect(onSuccess).toHaveBeenCalledWith('/c/brew/downloads');

    // When the outer one fails, the inner one is still tried on its own.
    const tried: string[] = [];
    const second = await cleanInTurn(['/c/brew', '/c/brew/downloads'], async (k) => {
      tried.push(k);
      if (k === '/c/brew') throw new Error('Refusing');
    });
    expect(tried).toEqual(['/c/brew', '/c/brew/downloads']);
    expect(second).toEqual({ succeeded: ['/c/brew/downloads'], failed: ['/c/brew'] });
  });
});

describe('the kept group heading', () => {
  const by = keptPath('/k');
  const row = (path: string, size: number): KeptRow => ({ path, size, by });
  it.each<[string, KeptRow[], string]>([
    ['one item', [row('/k', 1024)], 'Kept: 1 item, 1.00 KB'],
    ['several', [row('/a', 1024), row('/b', 512)], 'Kept: 2 items, 1.50 KB'],
    ['a path listed by two tools, once', [row('/a', 1024), row('/a/', 1024)], 'Kept: 1 item, 1.00 KB'],
    ['a folder and what lies inside it, its bytes once', [row('/a', 1024), row('/a/b', 512)], 'Kept: 2 items, 1.00 KB'],
  ])('%s', (_, rows, text) => {
    expect(keptHeading(rows)).toBe(text);
  });
});
