import { describe, expect, it } from 'vitest';
import type { AppInfo, AppSizes } from '../../lib/records';
import { appInfo, cleanResult, GB, MB } from '../../test/records';
import {
  applySizes,
  filterApps,
  footerText,
  isRedrawPoint,
  kindLabel,
  leftoversOpening,
  leftoversReducer,
  openingState,
  reducer,
  sizeParts,
  sortBySize,
  trashNote,
  type AppListEvent,
  type AppListState,
  type LeftoverListEvent,
  type LeftoverListState,
} from './model';

const names = (apps: readonly AppInfo[]) => apps.map((app) => app.name);

describe('sizes and order', () => {
  it('sorts largest first and keeps the listed order among equal sizes', () => {
    const apps = [appInfo('Small', MB), appInfo('TieA', 5 * MB), appInfo('Big', GB), appInfo('TieB', 5 * MB)];
    expect(names(sortBySize(apps))).toEqual(['Big', 'TieA', 'TieB', 'Small']);
    expect(names(apps)).toEqual(['Small', 'TieA', 'Big', 'TieB']);
  });

  it('merges measured sizes by path, totals bundle + data + cache, re-sorts, and brings back no app', () => {
    const zed = appInfo('Zed', 300 * MB);
    const gimp = appInfo('GIMP', 200 * MB);
    const apps = [zed, gimp];
    const measured = new Map([
      [gimp.path, { app_name: 'GIMP', data_size_bytes: 150 * MB, cache_size_bytes: 50 * MB }],
      ['/Applications/Trashed.app', { app_name: 'Trashed', data_size_bytes: GB, cache_size_bytes: 0 }],
    ]);
    const next = applySizes(apps, measured);
    expect(names(next)).toEqual(['GIMP', 'Zed']);
    expect(next[0]).toMatchObject({ size_bytes: 200 * MB, data_size_bytes: 150 * MB, cache_size_bytes: 50 * MB, total_size_bytes: 400 * MB });
    expect(next[1]).toBe(zed);
  });

  it('re-measured sizes replace the earlier ones rather than add to them', () => {
    const app = appInfo('Code', 100 * MB, { data_size_bytes: 10 * MB, cache_size_bytes: 10 * MB, total_size_bytes: 120 * MB });
    const [again] = applySizes([app], new Map([[app.path, { app_name: 'Code', data_size_bytes: 5 * MB, cache_size_bytes: 0 }]]));
    expect(again.total_size_bytes).toBe(105 * MB);
  });

  it.each<[number, number[]]>([
    [12, [1, 6, 11, 12]],
    [5, [1, 5]],
    [6, [1, 6]],
    [1, [1]],
  ])('with %i apps redraws after answers %j', (count, expected) => {
    const points = Array.from({ length: count }, (_, i) => i + 1).filter((done) => isRedrawPoint(done, count));
    expect(points).toEqual(expected);
  });
});

describe('what a row and the footer say', () => {
  const apps = [appInfo('Visual Studio Code', 500 * MB), appInfo('Xcode', 10 * GB), appInfo('Slack', 300 * MB)];

  it.each<[string, string[]]>([
    ['', ['Visual Studio Code', 'Xcode', 'Slack']],
    ['code', ['Visual Studio Code', 'Xcode']],
    ['STUDIO', ['Visual Studio Code']],
    ['o c', ['Visual Studio Code']],
    ['zoom', []],
  ])('the search %j keeps %j', (query, expected) => {
    expect(names(filterApps(apps, query))).toEqual(expected);
  });

  it.each<[string, Partial<AppInfo>, string[]]>([
    ['not measured yet', {}, []],
    ['measured with no data or caches', { data_size_bytes: 0, cache_size_bytes: 0 }, []],
    ['with data and caches', { data_size_bytes: 2 * MB, cache_size_bytes: 512 }, ['app 1.00 GB', 'data 2.00 MB', 'cache 512 B']],
    ['with caches only', { cache_size_bytes: 3 * MB }, ['app 1.00 GB', 'cache 3.00 MB']],
    ['without a bundle size', { size_bytes: 0, data_size_bytes: MB }, ['data 1.00 MB']],
  ])('size parts of an app %s', (_case, overrides, expected) => {
    expect(sizeParts(appInfo('A', GB, overrides)).map((part) => part.text)).toEqual(expected);
  });

  it('counts and totals the shown apps', () => {
    const shown = [appInfo('A', GB, { total_size_bytes: GB + 512 * MB }), appInfo('B', 512 * MB)];
    expect(footerText(shown)).toBe('2 apps found • Using 2.00 GB');
    expect(footerText([])).toBe('0 apps found • Using 0 B');
  });

  it.each<[string | null, string | null]>([
    [null, null],
    ['flatpak', 'Flatpak'],
    ['snap', 'Snap'],
    ['appimage', 'AppImage'],
    ['nix', 'nix'],
  ])('the kind %j shows as %j', (kind, label) => {
    expect(kindLabel(kind)).toBe(label);
  });

  it.each<[string | null, string]>([
    [null, 'The app bundle goes to the Trash and can be restored from there. Its data and caches are left untouched.'],
    ['appimage', 'The AppImage goes to the Trash and can be restored from there. Its data and caches are left untouched.'],
  ])('the trash dialog for kind %j says what goes', (kind, note) => {
    expect(trashNote(appInfo('A', MB, { kind }))).toBe(note);
  });
});

describe('the list of apps as events arrive', () => {
  const xcode = appInfo('Xcode', 10 * GB);
  const slack = appInfo('Slack', 300 * MB);
  const zoom = appInfo('Zoom', 100 * MB);
  const measuredAt = (app: AppInfo, data: number): Map<string, AppSizes> =>
    new Map([[app.path, { app_name: app.name, data_size_bytes: data, cache_size_bytes: 0 }]]);
  const run = (events: AppListEvent[], from: AppListState = openingState(true, null)) => events.reduce(reducer, from);
  /** Listed under listing 1, and measuring. */
  const listed = run([
    { type: 'opened', listing: 1 },
    { type: 'listed', listing: 1, apps: [xcode, slack, zoom] },
  ]);
  /** Listing 1 shown, then a refresh started listing 2. */
  const refreshing = run([{ type: 'refresh-started', listing: 2 }], listed);

  it.each<[string, boolean, readonly AppInfo[] | null, Partial<AppListState>]>([
    ['outside the desktop app: an empty list, nothing to wait for', false, null, { apps: [], loading: false, sizing: false }],
    ['with a kept listing: shown largest first and measured again', true, [slack, xcode], { apps: [xcode, slack], loading: false, sizing: true }],
    ['with a kept listing of no app: nothing to measure', true, [], { apps: [], loading: false, sizing: false }],
    ['without one: waiting for the listing', true, null, { apps: null, loading: true, sizing: false }],
  ])('opens %s', (_case, shell, kept, expected) => {
    expect(openingState(shell, kept)).toMatchObject(expected);
  });

  it('shows a listing and measures it, but a listing of no app has nothing to measure', () => {
    expect(listed).toMatchObject({ apps: [xcode, slack, zoom], loading: false, sizing: true });
    expect(run([{ type: 'opened', listing: 1 }, { type: 'listed', listing: 1, apps: [] }])).toMatchObject({ apps: [], sizing: false });
  });

  it.each<[string, Extract<AppListEvent, { listing: number }>]>([
    ['listing', { type: 'listed', listing: 1, apps: [zoom] }],
    ['failure', { type: 'list-failed', listing: 1, error: 'Operation not permitted' }],
    ['sizes', { type: 'sizes-measured', listing: 1, sizes: measuredAt(slack, GB) }],
    ['end of measuring', { type: 'sizing-done', listing: 1 }],
  ])('drops the %s of a listing a refresh replaced', (_case, late) => {
    expect(refreshing).toMatchObject({ apps: null, loading: true, sizing: false, listing: 2 });
    expect(reducer(refreshing, late)).toBe(refreshing);
    // Also once the new listing is shown and measured; the same answer for it is taken.
    const relisted = run([{ type: 'listed', listing: 2, apps: [xcode, slack, zoom] }], refreshing);
    expect(reducer(relisted, late)).toBe(relisted);
    expect(reducer(relisted, { ...late, listing: 2 })).not.toEqual(relisted);
  });

  it('a refresh that fails after a listing that worked says why and shows no stale list', () => {
    const failed = run([{ type: 'list-failed', listing: 2, error: 'Operation not permitted' }], refreshing);
    expect(failed).toMatchObject({ apps: null, loading: false, error: 'Operation not permitted' });
    expect(run([{ type: 'refresh-started', listing: 3 }], failed).error).toBeNull();
  });

  it('re-sorts measured sizes in, and ends the pass only when the current one says so', () => {
    const measured = run([{ type: 'sizes-measured', listing: 1, sizes: measuredAt(zoom, 20 * GB) }], listed);
    expect(measured.apps?.map((app) => app.name)).toEqual(['Zoom', 'Xcode', 'Slack']);
    expect(measured.sizing).toBe(true);
    expect(run([{ type: 'sizing-done', listing: 1 }], measured).sizing).toBe(false);
  });

  it('takes a moved app out of the list and its total, and its late sizes do not bring it back', () => {
    const moved = run(
      [
        { type: 'trash-started', path: xcode.path },
        { type: 'trashed', path: xcode.path },
        { type: 'sizes-measured', listing: 1, sizes: measuredAt(xcode, GB) },
      ],
      listed,
    );
    expect(moved.apps).toEqual([slack, zoom]);
    expect(footerText(moved.apps ?? [])).toBe('2 apps found • Using 400.00 MB');
    expect(moved.trashing.size).toBe(0);
  });

  it('a move that fails after one that worked keeps its row, names it, and leaves the other move running', () => {
    const state = run(
      [
        { type: 'trash-started', path: xcode.path },
        { type: 'trash-started', path: slack.path },
        { type: 'trash-started', path: zoom.path },
        { type: 'trashed', path: xcode.path },
        { type: 'trash-failed', app: slack, error: 'Slack is running' },
      ],
      listed,
    );
    expect(state.apps).toEqual([slack, zoom]);
    expect(state.error).toBe('Failed to trash Slack: Slack is running');
    expect([...state.trashing]).toEqual([zoom.path]);
    // The next move starts without the last one's error.
    expect(run([{ type: 'trash-started', path: slack.path }], state).error).toBeNull();
    expect(run([{ type: 'error-dismissed' }], state).error).toBeNull();
  });
});

describe('leftovers as events arrive', () => {
  const run = (events: LeftoverListEvent[], from: LeftoverListState = leftoversOpening(false)) =>
    events.reduce(leftoversReducer, from);

  it.each<[string, Parameters<typeof cleanResult>[0], { moved: number; bytes: number }]>([
    ['the Trash figures when some went there', { items_removed: 3, bytes_freed: 9, items_trashed: 2, bytes_trashed: 7 }, { moved: 2, bytes: 7 }],
    ['what was removed when the back end gives no Trash figures', { items_removed: 3, bytes_freed: 5 }, { moved: 3, bytes: 5 }],
  ])('counts a move by %s', (_case, result, expected) => {
    const state = run([
      { type: 'move-started', names: ['gimp'] },
      { type: 'moved', names: ['gimp'], result: cleanResult({ ...result, errors: ['/x: permission denied'] }) },
    ]);
    expect(state.outcome).toEqual({ ...expected, errors: ['/x: permission denied'] });
    expect(state.moving.size).toBe(0);
  });

  it('ends each move on its own, and the next move starts without the last one\'s error or outcome', () => {
    const twoMoves = run([
      { type: 'move-started', names: ['gimp', 'zoom'] },
      { type: 'move-started', names: ['spotify'] },
    ]);
    expect([...twoMoves.moving]).toEqual(['gimp', 'zoom', 'spotify']);
    const failed = run([{ type: 'move-failed', names: ['gimp', 'zoom'], error: 'Not a leftover' }], twoMoves);
    expect(failed).toMatchObject({ error: 'Not a leftover', moving: new Set(['spotify']) });
    const done = run([{ type: 'moved', names: ['spotify'], result: cleanResult() }], failed);
    expect(done.moving.size).toBe(0);
    // The next move starts clean.
    expect(run([{ type: 'move-started', names: ['gimp'] }], done)).toMatchObject({ error: null, outcome: null });
  });

  it('a search that fails after a move that worked drops the move\'s outcome and says why', () => {
    const state = run([
      { type: 'move-started', names: ['gimp'] },
      { type: 'moved', names: ['gimp'], result: cleanResult() },
      { type: 'search-started' },
      { type: 'search-failed', error: 'Permission denied' },
    ]);
    expect(state).toMatchObject({ searching: false, outcome: null, error: 'Permission denied' });
    expect(run([{ type: 'search-started' }, { type: 'found' }], state)).toMatchObject({ searching: false, error: null });
  });
});
