import { screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DevToolScanResult } from '../../lib/records';
import { backend, keptPath } from '../../test/fakeBackend';
import { storedScan, storeScan } from '../../lib/scanStore';
import { cleanResult, configView, devToolCachePath, MACOS, MB, systemScan, usageDir, usageFile } from '../../test/records';
import { openScreen } from '../../test/render';
import { DevToolsScreen } from './DevToolsScreen';

vi.mock('../../lib/ipc', () => import('../../test/fakeBackend').then((m) => m.ipcModule));
const DERIVED = '/Users/me/Library/Developer/Xcode/DerivedData';
const ARCHIVES = '/Users/me/Library/Developer/Xcode/Archives';
const SDK = '/Users/me/Library/Android/sdk';
const IMAGES = 'docker://images';

const entry = (path: string, size_bytes: number, description: string, safe_to_clean: boolean) =>
  devToolCachePath(path, { size_bytes, description, safe_to_clean });

const RESULT: DevToolScanResult = {
  tools: [
    { tool: 'xcode', is_installed: true, cache_paths: [entry(DERIVED, 3 * MB, 'Xcode DerivedData (build artifacts)', true), entry(ARCHIVES, MB, 'Xcode Archives', true)], total_size: 4 * MB },
    { tool: 'android_studio', is_installed: false, cache_paths: [entry(SDK, 8 * MB, 'Android SDK', false)], total_size: 8 * MB },
    { tool: 'docker', is_installed: true, cache_paths: [entry(IMAGES, 2 * MB, 'Docker Images (reclaimable: 1.00 MB)', false)], total_size: 2 * MB },
    { tool: 'virtual_machines', is_installed: false, cache_paths: [], total_size: 0 },
  ],
  total_size: 14 * MB,
  scan_duration_ms: 230,
};

const CLEANED = cleanResult({ bytes_freed: MB });

async function openAndScan(confirm: boolean) {
  backend.on('get_config', configView({ confirm })).on('scan_devtools', RESULT);
  const { user } = await openScreen(<DevToolsScreen />, '/devtools');
  expect(screen.getByRole('heading', { name: 'Scan Development Tools' })).toBeTruthy();
  expect(screen.getByText('Click "Scan All" to discover caches from Xcode, Android Studio, Docker, and virtual machines.')).toBeTruthy();
  await user.click(screen.getByRole('button', { name: 'Scan All' }));
  await screen.findByRole('region', { name: 'Xcode' });
  return user;
}

beforeEach(() => backend.reset());
afterEach(() => vi.restoreAllMocks());

describe('Dev Tools', () => {
  it('shows every tool; Docker objects are listed but cannot be ticked', async () => {
    const user = await openAndScan(true);
    expect(screen.getByText('Found 14.00 MB across 4 tools (230ms)')).toBeTruthy();

    const android = screen.getByRole('region', { name: 'Android Studio' });
    expect(within(android).getByText('Not found')).toBeTruthy();
    expect(within(android).queryByText('safe')).toBeNull();
    const xcode = screen.getByRole('region', { name: 'Xcode' });
    expect(within(xcode).getByText('Installed')).toBeTruthy();
    expect(within(xcode).getAllByText('safe')).toHaveLength(2);
    expect(within(screen.getByRole('region', { name: 'Virtual Machines' })).getByText('No caches found')).toBeTruthy();

    expect(screen.getByRole('checkbox', { name: IMAGES })).toHaveProperty('disabled', true);
    await user.click(screen.getByText('Docker Images (reclaimable: 1.00 MB)'));
    expect(screen.getByRole('checkbox', { name: IMAGES })).toHaveProperty('checked', false);

    // A location that is not marked safe can still be ticked by hand.
    await user.click(screen.getByRole('checkbox', { name: SDK }));
    await user.click(screen.getByRole('checkbox', { name: DERIVED }));
    expect(screen.getByRole('button', { name: 'Clean Selected (11.00 MB)' })).toBeTruthy();
  });

  it('confirms, cleans each ticked path in turn past a failure, and rescans', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const user = await openAndScan(true);
    backend.on('clean_devtool_cache', ({ path }: Record<string, unknown>) =>
      path === DERIVED ? cleanResult({ items_removed: 0, errors: [`Failed to remove ${DERIVED}: busy`] }) : CLEANED,
    );
    await user.click(screen.getByRole('checkbox', { name: ARCHIVES }));
    await user.click(screen.getByRole('checkbox', { name: DERIVED }));

    await user.click(screen.getByRole('button', { name: /Clean Selected/ }));
    const dialog = screen.getByRole('dialog', { name: 'Clean selected caches?' });
    expect(within(dialog).getByText('Move 2 dev tool caches to the Trash.')).toBeTruthy();
    await user.click(within(dialog).getByRole('button', { name: 'Clean' }));

    await waitFor(() => expect(backend.callsOf('scan_devtools')).toHaveLength(2));
    expect(backend.callsOf('clean_devtool_cache')).toEqual([
      { path: DERIVED, dryRun: false },
      { path: ARCHIVES, dryRun: false },
    ]);
    expect(log).toHaveBeenCalledWith('Clean failed for', DERIVED, [`Failed to remove ${DERIVED}: busy`]);
    await waitFor(() => expect(screen.queryByRole('button', { name: /Clean Selected/ })).toBeNull());
  });

  it('says when a container tool is installed but its daemon is not running', async () => {
    const tool = (id: string, is_installed: boolean, service_running: boolean | null | undefined) => ({
      tool: id,
      is_installed,
      cache_paths: [],
      total_size: 0,
      ...(service_running === undefined ? {} : { service_running }),
    });
    backend.on('get_config', configView()).on('scan_devtools', {
      tools: [
        tool('docker', true, false),
        tool('podman', true, true),
        tool('xcode', true, null),
        // An older back end leaves the field out.
        tool('virtual_machines', false, undefined),
      ],
      total_size: 0,
      scan_duration_ms: 1,
    });
    const { user } = await openScreen(<DevToolsScreen />, '/devtools');
    await user.click(screen.getByRole('button', { name: 'Scan All' }));
    const docker = await screen.findByRole('region', { name: 'Docker' });
    expect(within(docker).getByRole('note').textContent).toBe('Docker is installed but not running');
    for (const name of ['Podman', 'Xcode', 'Virtual Machines']) {
      expect(within(screen.getByRole('region', { name })).queryByRole('note'), name).toBeNull();
    }

    backend.on('scan_devtools', { tools: [tool('podman', true, false), tool('docker', false, false)], total_size: 0, scan_duration_ms: 1 });
    await user.click(screen.getByRole('button', { name: 'Scan All' }));
    await waitFor(() =>
      expect(within(screen.getByRole('region', { name: 'Podman' })).getByRole('note').textContent).toBe(
        'Podman is installed but not running',
      ),
    );
    expect(within(screen.getByRole('region', { name: 'Docker' })).queryByRole('note')).toBeNull();
    expect(screen.getByText('Found 0 B across 2 tools (1ms)')).toBeTruthy();
  });

  it('with confirmation off cleans at once', async () => {
    const user = await openAndScan(false);
    backend.on('clean_devtool_cache', CLEANED);
    await user.click(screen.getByRole('checkbox', { name: ARCHIVES }));
    await user.click(screen.getByRole('button', { name: 'Clean Selected (1.00 MB)' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(backend.callsOf('scan_devtools')).toHaveLength(2));
    expect(backend.callsOf('clean_devtool_cache')).toEqual([{ path: ARCHIVES, dryRun: false }]);
  });
});

describe('Dev Tools: the keep list', () => {
  it('offers Keep on folders, not on an engine\'s objects; a tool whose every place is kept says so', async () => {
    backend.kept = [keptPath(SDK)];
    await openAndScan(true);
    expect(screen.getByRole('button', { name: `Keep ${DERIVED}` })).toBeTruthy();
    expect(screen.queryByRole('button', { name: `Keep ${IMAGES}` })).toBeNull();
    const android = screen.getByRole('region', { name: 'Android Studio' });
    expect(within(android).getByText('Everything found here is kept')).toBeTruthy();
    expect(within(screen.getByRole('region', { name: 'Kept: 1 item, 8.00 MB' })).getByText('Android SDK')).toBeTruthy();
  });
});

describe('Dev Tools and the scans other screens keep', () => {
  it('a clean that failed in part still tells every kept scan what did go to the Trash', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const trashDir = MACOS.trash_dir!;
    storeScan('scan_system', systemScan([['trash', [[`${trashDir}/old.iso`, MB]]]]));
    storeScan('usage', {
      path: '/Users/me',
      root: usageDir('/Users/me', [usageDir(DERIVED, [usageFile(`${DERIVED}/App-1`, 3 * MB)]), usageDir(trashDir, [usageFile(`${trashDir}/old.iso`, MB)])]),
    });
    backend
      .on('get_platform_info', MACOS)
      .on(
        'clean_devtool_cache',
        cleanResult({ items_removed: 1, bytes_freed: 3 * MB, removed_paths: [DERIVED], items_trashed: 1, bytes_trashed: 3 * MB, errors: ['Failed to remove x: busy'] }),
      );
    const user = await openAndScan(false);
    await waitFor(() => expect(backend.callsOf('get_platform_info')).not.toHaveLength(0));
    await user.click(screen.getByRole('checkbox', { name: DERIVED }));
    await user.click(screen.getByRole('button', { name: /Clean Selected/ }));
    await waitFor(() => expect(backend.callsOf('scan_devtools')).toHaveLength(2));

    const trash = storedScan('scan_system')!.result.categories[0];
    expect([trash.size_bytes, trash.item_count]).toEqual([4 * MB, 2]);
    const root = storedScan('usage')!.result.root;
    expect([root.size_bytes, root.children.map((c) => [c.path, c.size_bytes])]).toEqual([4 * MB, [[trashDir, 4 * MB]]]);
  });
});
