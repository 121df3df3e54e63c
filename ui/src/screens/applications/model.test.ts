import { describe, expect, it } from 'vitest';
import type { AppInfo } from '../../lib/records';
import { appInfo, GB, MB } from '../../test/records';
import { applySizes, filterApps, footerText, isRedrawPoint, kindLabel, sizeParts, sortBySize, trashNote } from './model';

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
