import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CleanResult, PlatformInfo, SystemCategoryResult, SystemScanResult } from '../../lib/records';
import { MOVED_TO_TRASH_PLACE, recordClean, recordRemoval, storedScan, storeScan, trashFigureFresh } from '../../lib/scanStore';
import { backend, deferred } from '../../test/fakeBackend';
import { cleanResult, configView, KB, LINUX, MACOS } from '../../test/records';
import { openScreen, renderAt } from '../../test/render';
import { SystemCachesScreen } from './SystemCachesScreen';

vi.mock('../../lib/ipc', () => import('../../test/fakeBackend').then((m) => m.ipcModule));

function category(id: string, name: string, sizes: number[]): SystemCategoryResult {
  return {
    category: id,
    name,
    description: `${name} description`,
    size_bytes: sizes.reduce((a, b) => a + b, 0),
    item_count: sizes.length,
    paths: sizes.map((size_bytes, i) => ({ path: `/Users/me/${id}/item${i}`, size_bytes, description: `${id}-item${i}` })),
    review: id === 'downloads_old',
  };
}

const RESULT: SystemScanResult = {
  categories: [
    category('user_cache', 'User Cache', [5 * KB, 4 * KB, 3 * KB, 2 * KB, KB]),
    category('system_logs', 'System Logs', [2 * KB]),
    category('trash', 'Trash', [KB, KB]),
  ],
  total_size: 19 * KB,
  scan_duration_ms: 12,
};

const CLEANED = cleanResult({ bytes_freed: KB });

async function openAndScan(confirm: boolean, useTrash = true) {
  backend.on('get_config', configView({ confirm, useTrash })).on('scan_system', RESULT);
  const { user } = await openScreen(<SystemCachesScreen />, '/system');
  await user.click(screen.getByRole('button', { name: 'Scan System' }));
  await screen.findByRole('region', { name: 'User Cache' });
  return user;
}

beforeEach(() => backend.reset());
afterEach(() => vi.restoreAllMocks());

describe('System Caches', () => {
  it('invites a scan, then shows each category with up to three of its items', async () => {
    backend.on('get_config', configView()).on('scan_system', RESULT);
    renderAt(<SystemCachesScreen />, '/system');
    expect(screen.getByRole('heading', { name: 'Scan System Caches' })).toBeTruthy();
    expect(
      screen.getByText('Click "Scan System" to discover system logs, browser caches, iOS backups, old downloads, and more.'),
    ).toBeTruthy();
    expect(backend.callsOf('scan_system')).toHaveLength(0);

    await userEvent.setup().click(screen.getByRole('button', { name: 'Scan System' }));
    expect(await screen.findByText('Found 19.00 KB across 3 categories (12ms)')).toBeTruthy();

    const userCache = screen.getByRole('region', { name: 'User Cache' });
    expect(within(userCache).getByText('15.00 KB')).toBeTruthy();
    expect(within(userCache).getByText('User Cache description')).toBeTruthy();
    expect(within(userCache).getByText('5 items')).toBeTruthy();
    expect(within(userCache).getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      'user_cache-item05.00 KBKeep',
      'user_cache-item14.00 KBKeep',
      'user_cache-item23.00 KBKeep',
      '+2 more',
    ]);
    expect(within(screen.getByRole('region', { name: 'Trash' })).queryByText(/more$/)).toBeNull();
  });

  it('offers Clean Selected once a category is ticked, with the ticked total', async () => {
    const user = await openAndScan(true);
    expect(screen.queryByRole('button', { name: /Clean Selected/ })).toBeNull();
    await user.click(screen.getByRole('checkbox', { name: 'User Cache' }));
    await user.click(screen.getByRole('checkbox', { name: 'Trash' }));
    expect(screen.getByRole('button', { name: 'Clean Selected (17.00 KB)' })).toBeTruthy();
    await user.click(screen.getByRole('checkbox', { name: 'User Cache' }));
    expect(screen.getByRole('button', { name: 'Clean Selected (2.00 KB)' })).toBeTruthy();
  });

  it('confirms, cleans the categories in turn past a failure, logs it, and rescans', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    backend.on('get_platform_info', MACOS);
    const user = await openAndScan(true);
    const logs = deferred<CleanResult>();
    backend.on('clean_system_category', ({ category: id }: Record<string, unknown>) => {
      if (id === 'user_cache') throw 'Unknown system category: user_cache';
      if (id === 'system_logs') return logs.promise;
      return CLEANED;
    });
    for (const name of ['Trash', 'User Cache', 'System Logs']) await user.click(screen.getByRole('checkbox', { name }));

    await user.click(screen.getByRole('button', { name: /Clean Selected/ }));
    const dialog = screen.getByRole('dialog', { name: 'Clean selected caches?' });
    expect(within(dialog).getByText('Move 3 categories of system caches and logs to the macOS Trash.')).toBeTruthy();
    expect(within(dialog).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['User Cache', 'System Logs', 'Trash']);
    await user.click(within(dialog).getByRole('button', { name: 'Clean' }));

    const logsCard = screen.getByRole('region', { name: 'System Logs' });
    expect(await within(logsCard).findByText('Cleaning...')).toBeTruthy();
    expect(log).toHaveBeenCalledWith('Clean failed for', 'user_cache', 'Unknown system category: user_cache');

    logs.resolve(CLEANED);
    await waitFor(() => expect(backend.callsOf('scan_system')).toHaveLength(2));
    expect(backend.callsOf('clean_system_category')).toEqual([
      { category: 'user_cache', dryRun: false },
      { category: 'system_logs', dryRun: false },
      { category: 'trash', dryRun: false },
    ]);
    await waitFor(() => expect(screen.queryByRole('button', { name: /Clean Selected/ })).toBeNull());
    expect(screen.queryByText('Cleaning...')).toBeNull();
    // A failure is only logged, never shown; what was cleaned is counted.
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('2 categories moved to the macOS Trash (2.00 KB)')).toBeTruthy();
    // This is the screen that empties the Trash: the hint is said, not linked to itself.
    expect(screen.getByText('Empty the macOS Trash to free the space').tagName).not.toBe('A');
    expect(screen.queryByRole('link', { name: /Empty the/ })).toBeNull();
  });

  // On Linux the Trash category is emptied for good even with the Trash on: moving its
  // contents into the Trash again would free nothing.
  it.each([
    {
      ticked: ['Trash'],
      message: 'Permanently delete 1 category of system caches and logs.',
      warning: 'This permanently removes the items above (2.00 KB) and cannot be undone.',
      result: 'Cleaned 1 category • 1.00 KB freed',
      hint: false,
    },
    {
      ticked: ['Trash', 'System Logs'],
      message: 'Move 2 categories of system caches and logs to the Trash.',
      warning:
        'The items above (4.00 KB) can be restored from the Trash until it is emptied; their space is freed only then. Emptying the Trash itself cannot be undone.',
      result: '1 category moved to the Trash (1.00 KB) • Cleaned 1 category • 1.00 KB freed',
      hint: true,
    },
  ])('on Linux, cleaning $ticked asks "$message"', async ({ ticked, message, warning, result, hint }) => {
    backend.on('get_platform_info', LINUX).on('clean_system_category', CLEANED);
    const user = await openAndScan(true);
    for (const name of ticked) await user.click(screen.getByRole('checkbox', { name }));
    await user.click(screen.getByRole('button', { name: /Clean Selected/ }));
    const dialog = screen.getByRole('dialog', { name: 'Clean selected caches?' });
    expect(within(dialog).getByText(message)).toBeTruthy();
    expect(within(dialog).getByText(warning)).toBeTruthy();
    await user.click(within(dialog).getByRole('button', { name: 'Clean' }));
    expect(await screen.findByText(result)).toBeTruthy();
    expect(screen.queryAllByText('Empty the Trash to free the space')).toHaveLength(hint ? 1 : 0);
  });

  it('with confirmation off cleans at once and rescans even when every category failed', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const user = await openAndScan(false);
    backend.on('clean_system_category', () => {
      throw 'Permission denied';
    });
    await user.click(screen.getByRole('checkbox', { name: 'Trash' }));
    await user.click(screen.getByRole('button', { name: /Clean Selected/ }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(backend.callsOf('scan_system')).toHaveLength(2));
    expect(console.error).toHaveBeenCalledWith('Clean failed for', 'trash', 'Permission denied');
  });
});

describe('System Caches: the keep list and files to review', () => {
  it('labels old downloads "review" and never ticks them for the user', async () => {
    const downloads = category('downloads_old', 'Old Downloads', [3 * KB]);
    backend.on('get_config', configView()).on('scan_system', { ...RESULT, categories: [...RESULT.categories, downloads] });
    const { user } = await openScreen(<SystemCachesScreen />, '/system');
    await user.click(screen.getByRole('button', { name: 'Scan System' }));
    const card = await screen.findByRole('region', { name: 'Old Downloads' });
    expect(within(card).getByText('review')).toBeTruthy();
    expect(within(screen.getByRole('region', { name: 'User Cache' })).queryByText('review')).toBeNull();
    expect(screen.getAllByRole('checkbox').filter((box) => (box as HTMLInputElement).checked)).toEqual([]);
  });

  it('Keep takes an item out of its category, its size and the total to clean; Stop keeping gives it back', async () => {
    const user = await openAndScan(true);
    const userCache = () => screen.getByRole('region', { name: 'User Cache' });
    await user.click(screen.getByRole('checkbox', { name: 'User Cache' }));
    expect(screen.getByRole('button', { name: 'Clean Selected (15.00 KB)' })).toBeTruthy();

    await user.click(within(userCache()).getByRole('button', { name: 'Keep /Users/me/user_cache/item0' }));
    const kept = await screen.findByRole('region', { name: 'Kept: 1 item, 5.00 KB' });
    expect(within(kept).getByText('/Users/me/user_cache/item0')).toBeTruthy();
    expect(within(userCache()).getByText('10.00 KB')).toBeTruthy();
    expect(within(userCache()).queryByText('user_cache-item0')).toBeNull();
    expect(screen.getByRole('button', { name: 'Clean Selected (10.00 KB)' })).toBeTruthy();

    await user.click(within(kept).getByRole('button', { name: 'Stop keeping /Users/me/user_cache/item0' }));
    await waitFor(() => expect(screen.queryByRole('region', { name: /^Kept:/ })).toBeNull());
    expect(within(userCache()).getByText('15.00 KB')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Clean Selected (15.00 KB)' })).toBeTruthy();
  });
});

describe('System Caches and the scans other screens keep', () => {
  const TRASH_ITEMS = RESULT.categories.find((c) => c.category === 'trash')!.paths.map((p) => p.path);
  const USER_CACHE_ITEMS = RESULT.categories.find((c) => c.category === 'user_cache')!.paths.map((p) => p.path);
  const figureOf = (id: string) => {
    const found = storedScan('scan_system')!.result.categories.find((c) => c.category === id)!;
    return [found.size_bytes, found.item_count];
  };

  // The rescan after the clean never answers here: what the store holds is what the clean told it.
  it.each<{ case: string; platform: PlatformInfo; name: string; answer: CleanResult; trash: number[]; userCache: number[] }>([
    {
      case: 'the Trash emptied for good',
      platform: LINUX,
      name: 'Trash',
      answer: cleanResult({ items_removed: 2, bytes_freed: 2 * KB, removed_paths: TRASH_ITEMS }),
      trash: [0, 0],
      userCache: [15 * KB, 5],
    },
    {
      case: 'the Trash moved into the Trash again',
      platform: MACOS,
      name: 'Trash',
      answer: cleanResult({ items_removed: 2, bytes_freed: 2 * KB, removed_paths: TRASH_ITEMS, items_trashed: 2, bytes_trashed: 2 * KB }),
      trash: [2 * KB, 2],
      userCache: [15 * KB, 5],
    },
    {
      case: 'a cache moved to the Trash',
      platform: LINUX,
      name: 'User Cache',
      answer: cleanResult({ items_removed: 5, bytes_freed: 15 * KB, removed_paths: USER_CACHE_ITEMS, items_trashed: 5, bytes_trashed: 15 * KB }),
      trash: [17 * KB, 7],
      userCache: [0, 0],
    },
  ])('after $case, the kept Trash figure says what is in the Trash', async ({ platform, name, answer, trash, userCache }) => {
    storeScan('scan_system', RESULT);
    backend
      .on('get_config', configView({ confirm: false }))
      .on('get_platform_info', platform)
      .on('clean_system_category', answer)
      .on('scan_system', () => new Promise(() => {}));
    const { user } = await openScreen(<SystemCachesScreen />, '/system');
    await user.click(screen.getByRole('checkbox', { name }));
    await user.click(screen.getByRole('button', { name: /Clean Selected/ }));
    await waitFor(() => expect(backend.callsOf('scan_system')).toHaveLength(1));
    expect(figureOf('trash')).toEqual(trash);
    expect(figureOf('user_cache')).toEqual(userCache);
  });

  it('measures a kept Trash figure again as it opens when a change left it unknown', async () => {
    storeScan('scan_system', RESULT);
    backend.on('get_config', configView()).on('scan_system', { ...RESULT, categories: [category('trash', 'Trash', [KB, KB, 7 * KB])] });
    // Opened with a figure that nothing has changed since: nothing to measure.
    renderAt(<SystemCachesScreen />, '/system').unmount();
    expect(backend.callsOf('scan_system')).toHaveLength(0);

    // A removal that cannot say what went to the Trash, made while the screen was closed.
    recordRemoval({ paths: ['/Users/me/.npm'], trashed: null });
    renderAt(<SystemCachesScreen />, '/system');
    expect(await within(await screen.findByRole('region', { name: 'Trash' })).findByText('9.00 KB')).toBeTruthy();
    expect(backend.callsOf('scan_system')).toHaveLength(1);
    expect(trashFigureFresh()).toBe(true);
  });

  it('lists what moved to the Trash since the scan, with no Keep for it', async () => {
    storeScan('scan_system', RESULT);
    recordClean(cleanResult({ removed_paths: ['/Users/me/code/web/node_modules'], items_trashed: 1, bytes_trashed: 10 * KB }));
    expect(storedScan('scan_system')!.result.categories.find((c) => c.category === 'trash')!.paths[0].path).toBe(MOVED_TO_TRASH_PLACE);
    backend.on('get_config', configView());
    renderAt(<SystemCachesScreen />, '/system');
    const trash = screen.getByRole('region', { name: 'Trash' });
    expect(within(trash).getByText('12.00 KB')).toBeTruthy();
    expect(within(trash).getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      'Moved here since the scan10.00 KB',
      'trash-item01.00 KBKeep',
      'trash-item11.00 KBKeep',
    ]);
  });
});
