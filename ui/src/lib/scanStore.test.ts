import { renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backend, deferred } from '../test/fakeBackend';
import {
  cleanResult,
  KB,
  MB,
  packageCachePath,
  packageManager,
  packageScan,
  scanEntry,
  scanResult,
  systemScan,
  usageDir,
  usageFile,
  usageFolded,
} from '../test/records';
import type { SystemScanResult, UsageNode } from './records';
import {
  MOVED_TO_TRASH_PLACE,
  recordClean,
  recordRemoval,
  recordTrashEmptied,
  scanMark,
  storedScan,
  storeScan,
  trashFigureFresh,
} from './scanStore';
import { refreshTrashFigure, useFreshTrashFigure } from './trashFigure';

vi.mock('./ipc', () => import('../test/fakeBackend').then((m) => m.ipcModule));

const HOME = '/home/me';
const TRASH = `${HOME}/.local/share/Trash`;
const WEB = `${HOME}/code/web/node_modules`;
const RS = `${HOME}/code/rs/target`;
const OLD_ISO = `${TRASH}/files/old.iso`;

/** Home with two projects' artifacts and a Trash holding one file. */
function homeTree(): UsageNode {
  return usageDir(HOME, [
    usageDir(`${HOME}/code`, [
      usageDir(`${HOME}/code/web`, [usageDir(WEB, [usageFile(`${WEB}/a.js`, 4 * KB)]), usageFile(`${HOME}/code/web/index.js`, 1 * KB)]),
      usageDir(`${HOME}/code/rs`, [usageDir(RS, [usageFile(`${RS}/bin`, 8 * KB)])]),
    ]),
    usageDir(`${HOME}/.local`, [usageDir(`${HOME}/.local/share`, [usageDir(TRASH, [usageDir(`${TRASH}/files`, [usageFile(OLD_ISO, 2 * KB)])])])]),
  ]);
}

/** The sizes of the tree's folders by path, for comparing before and after. */
function sizes(node: UsageNode, out: Record<string, number> = {}): Record<string, number> {
  out[node.path] = node.size_bytes;
  for (const child of node.children) sizes(child, out);
  return out;
}

const systemFigures = (scan: SystemScanResult | undefined) =>
  Object.fromEntries((scan?.categories ?? []).map((c) => [c.category, [c.size_bytes, c.item_count]]));

function keepScans() {
  storeScan('scan_dev', [scanResult(`${HOME}/code`, [scanEntry(WEB, 'NodeModules', 4 * KB), scanEntry(RS, 'RustTarget', 8 * KB)])], 1000);
  storeScan('scan_system', systemScan([['trash', [[OLD_ISO, 2 * KB]]], ['user_cache', [[`${HOME}/.cache/tool`, 1 * MB]]]]), 2000);
  storeScan('usage', { path: HOME, root: homeTree() }, 3000);
}

beforeEach(() => backend.reset());

describe('a clean told to the kept scans', () => {
  it('takes artifacts moved to the Trash out of every scan and puts them in the Trash figure', () => {
    keepScans();
    recordClean(cleanResult({ items_removed: 1, bytes_freed: 4 * KB, removed_paths: [WEB], items_trashed: 1, bytes_trashed: 4 * KB }), TRASH);

    const dev = storedScan('scan_dev')!;
    expect(dev.result[0].entries.map((e) => e.path)).toEqual([RS]);
    expect(dev.result[0].total_size).toBe(8 * KB);
    expect(Object.values(dev.result[0].by_type).flat().map((e) => e.path)).toEqual([RS]);
    // The change keeps the time of the scan it changed.
    expect(dev.at).toBe(1000);

    const system = storedScan('scan_system')!;
    expect(systemFigures(system.result)).toEqual({ trash: [6 * KB, 2], user_cache: [1 * MB, 1] });
    expect(system.result.categories[0].paths.map((p) => [p.path, p.size_bytes])).toEqual([
      [MOVED_TO_TRASH_PLACE, 4 * KB],
      [OLD_ISO, 2 * KB],
    ]);
    expect(system.result.total_size).toBe(1 * MB + 6 * KB);
    expect(system.at).toBe(2000);
    expect(trashFigureFresh()).toBe(true);

    // The folder it left shrinks, the Trash grows, and home as a whole holds the same.
    const before = sizes(homeTree());
    const after = sizes(storedScan('usage')!.result.root);
    expect(after[WEB]).toBeUndefined();
    expect(after[`${HOME}/code/web`]).toBe(before[`${HOME}/code/web`] - 4 * KB);
    expect(after[`${HOME}/code`]).toBe(before[`${HOME}/code`] - 4 * KB);
    expect(after[TRASH]).toBe(before[TRASH] + 4 * KB);
    expect(after[HOME]).toBe(before[HOME]);
    expect(storedScan('usage')!.result.root.file_count).toBe(homeTree().file_count);
  });

  it('deleted for good, the bytes leave every folder above, and the Trash stays as it was', () => {
    keepScans();
    recordClean(cleanResult({ items_removed: 1, bytes_freed: 8 * KB, removed_paths: [RS] }), TRASH);
    const after = sizes(storedScan('usage')!.result.root);
    expect(after[HOME]).toBe(sizes(homeTree())[HOME] - 8 * KB);
    expect(after[TRASH]).toBe(2 * KB);
    expect(systemFigures(storedScan('scan_system')?.result).trash).toEqual([2 * KB, 1]);
    // Told twice (the screen that cleaned also trims its own copy), nothing is taken twice.
    recordClean(cleanResult({ removed_paths: [RS] }), TRASH);
    expect(sizes(storedScan('usage')!.result.root)[HOME]).toBe(after[HOME]);
  });

  it('shrinks a listed place that held what was removed, and drops what lay inside a removed folder', () => {
    const pip = `${HOME}/.cache/pip`;
    storeScan('scan_packages', packageScan([packageManager('pip', true, [packageCachePath(pip, 10 * KB, true)])]));
    storeScan('scan_system', systemScan([['user_cache', [[`${HOME}/.cache/a`, 1 * KB], [`${HOME}/.cache/a/b`, 1 * KB]]]]));
    // Disk Usage knows the size of what it moved.
    recordRemoval({ paths: [`${pip}/http`, `${HOME}/.cache/a`], trashed: { items: 2, bytes: 4 * KB }, sizes: new Map([[`${pip}/http`, 3 * KB]]) });

    const packages = storedScan('scan_packages')!.result;
    expect(packages.managers[0].cache_paths.map((p) => [p.path, p.size_bytes])).toEqual([[pip, 7 * KB]]);
    expect([packages.managers[0].total_cache_size, packages.total_cache_size]).toEqual([7 * KB, 7 * KB]);
    expect(systemFigures(storedScan('scan_system')?.result).user_cache).toEqual([0, 0]);
  });

  it('takes a removal hidden in a folded entry off the folder above, and one already gone off nothing', () => {
    const code = `${HOME}/code`;
    const folded = usageDir(code, [usageFile(`${code}/big`, 10 * KB), usageFolded(code, 5, 5 * KB)], { has_more: true });
    storeScan('usage', { path: code, root: folded });
    recordRemoval({ paths: [`${code}/small`], trashed: { items: 0, bytes: 0 }, sizes: new Map([[`${code}/small`, 2 * KB]]) });
    const root = storedScan('usage')!.result.root;
    expect([root.size_bytes, root.children.map((c) => c.size_bytes)]).toEqual([13 * KB, [10 * KB, 3 * KB]]);

    // A folder whose children are all listed: what is not among them was removed already.
    storeScan('usage', { path: code, root: usageDir(code, [usageFile(`${code}/big`, 10 * KB)]) });
    recordRemoval({ paths: [`${code}/small`], trashed: { items: 0, bytes: 0 }, sizes: new Map([[`${code}/small`, 2 * KB]]) });
    expect(storedScan('usage')!.result.root.size_bytes).toBe(10 * KB);
  });

  it.each([
    ['of this machine', true, 4 * KB],
    ['of another machine', false, 0],
  ])('takes a removal out of a usage scan read from a file %s only', (_case, local, lost) => {
    const origin = { file: '/tmp/home.json', path: HOME, host: 'box', timestamp: null, program: null, on_disk: true, local };
    storeScan('usage', { path: HOME, root: homeTree(), origin });
    recordClean(cleanResult({ removed_paths: [WEB] }));
    expect(storedScan('usage')!.result.root.size_bytes).toBe(homeTree().size_bytes - lost);
  });

  it('drops applications and leftovers that were removed', () => {
    storeScan('find_remnants', [
      { app_name: 'spotify', paths: ['/h/.config/spotify', '/h/.cache/spotify'], total_size: 3 * KB, path_sizes: [1 * KB, 2 * KB] },
      { app_name: 'zoom', paths: ['/h/.zoom'], total_size: 1 * KB, path_sizes: [1 * KB] },
    ]);
    recordRemoval({ paths: ['/h/.cache/spotify', '/h/.zoom'], trashed: { items: 2, bytes: 3 * KB } });
    expect(storedScan('find_remnants')!.result).toEqual([
      { app_name: 'spotify', paths: ['/h/.config/spotify'], total_size: 1 * KB, path_sizes: [1 * KB] },
    ]);
  });
});

describe('the Trash figure', () => {
  it('drops to nothing when the Trash is emptied, what moved there since included', () => {
    keepScans();
    recordClean(cleanResult({ removed_paths: [WEB], items_trashed: 1, bytes_trashed: 4 * KB }), TRASH);
    recordTrashEmptied(cleanResult({ items_removed: 1, bytes_freed: 2 * KB, removed_paths: [OLD_ISO] }));
    const system = storedScan('scan_system')!.result;
    expect(systemFigures(system).trash).toEqual([0, 0]);
    expect(system.total_size).toBe(1 * MB);
    expect(sizes(storedScan('usage')!.result.root)[OLD_ISO]).toBeUndefined();
    expect(trashFigureFresh()).toBe(true);
  });

  it.each([
    ['a removal whose Trash part is unknown', () => recordRemoval({ paths: [WEB], trashed: null })],
    ['an emptying that failed in part', () => recordTrashEmptied(cleanResult({ errors: ['Failed to remove x: busy'] }))],
  ])('is no longer fresh after %s', (_case, change) => {
    keepScans();
    change();
    expect(trashFigureFresh()).toBe(false);
  });

  it('is not fresh when the kept scan has no Trash category to grow (an empty Trash is left out)', () => {
    storeScan('scan_system', systemScan([['user_cache', [['/h/.cache/a', 1 * KB]]]]));
    recordClean(cleanResult({ removed_paths: [WEB], items_trashed: 1, bytes_trashed: 4 * KB }));
    expect(trashFigureFresh()).toBe(false);
    expect(storedScan('scan_system')!.result.categories.map((c) => c.category)).toEqual(['user_cache']);
  });

  it('is unknown in a System scan that was measuring while something moved to the Trash', () => {
    const quiet = scanMark();
    storeScan('scan_system', systemScan([['trash', [[OLD_ISO, 2 * KB]]]]), Date.now(), quiet);
    expect(trashFigureFresh()).toBe(true);

    const mark = scanMark();
    recordClean(cleanResult({ removed_paths: [WEB], items_trashed: 1, bytes_trashed: 4 * KB }));
    // The answer may or may not have seen the move: the figure it brings cannot be trusted.
    storeScan('scan_system', systemScan([['trash', [[OLD_ISO, 2 * KB]]]]), Date.now(), mark);
    expect(trashFigureFresh()).toBe(false);
    // Another list measured meanwhile loses what was removed, and only that.
    storeScan('scan_dev', [scanResult(`${HOME}/code`, [scanEntry(WEB, 'NodeModules', 4 * KB), scanEntry(RS, 'RustTarget', 8 * KB)])], Date.now(), mark);
    expect(storedScan('scan_dev')!.result[0].entries.map((e) => [e.path, e.size_bytes])).toEqual([[RS, 8 * KB]]);
  });

  it('is measured again once, however often it is asked for, and not at all while fresh', async () => {
    const scan = deferred<SystemScanResult>();
    backend.on('scan_system', () => scan.promise);
    const first = refreshTrashFigure();
    const second = refreshTrashFigure();
    scan.resolve(systemScan([['trash', [[OLD_ISO, 2 * KB]]]]));
    await Promise.all([first, second]);
    expect(backend.callsOf('scan_system')).toHaveLength(1);
    expect(systemFigures(storedScan('scan_system')?.result).trash).toEqual([2 * KB, 1]);
    await refreshTrashFigure();
    expect(backend.callsOf('scan_system')).toHaveLength(1);
  });

  it('is measured as the System screen opens only when a kept figure went stale', async () => {
    backend.on('scan_system', systemScan([['trash', [[OLD_ISO, 9 * KB]]]]));
    // Never scanned: the screen offers its own scan, nothing is measured for it.
    renderHook(() => useFreshTrashFigure());
    keepScans();
    renderHook(() => useFreshTrashFigure());
    expect(backend.callsOf('scan_system')).toEqual([]);

    recordRemoval({ paths: [WEB], trashed: null });
    renderHook(() => useFreshTrashFigure());
    await vi.waitFor(() => expect(systemFigures(storedScan('scan_system')?.result).trash).toEqual([9 * KB, 1]));
    expect(backend.callsOf('scan_system')).toHaveLength(1);
    expect(trashFigureFresh()).toBe(true);
  });
});
