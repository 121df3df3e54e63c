import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CleanResult, SystemCategoryResult, SystemScanResult } from '../../lib/records';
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
      'user_cache-item05.00 KB',
      'user_cache-item14.00 KB',
      'user_cache-item23.00 KB',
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
