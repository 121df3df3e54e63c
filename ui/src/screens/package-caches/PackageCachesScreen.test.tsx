import { act, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { PackageCleanOutcome, PackageScanResult } from '../../lib/records';
import { recordClean, storedScan, storeScan, trashFigureFresh } from '../../lib/scanStore';
import { backend, deferred, keptPath } from '../../test/fakeBackend';
import { cleanResult, configView, packageCachePath, packageManager, systemScan } from '../../test/records';
import { openScreen, renderAt } from '../../test/render';
import { PackageCachesScreen } from './PackageCachesScreen';

vi.mock('../../lib/ipc', () => import('../../test/fakeBackend').then((m) => m.ipcModule));

const NPM = '/Users/me/.npm';
const GLOBAL_MODULES = '/Users/me/node_modules';
const CARGO_REGISTRY = '/Users/me/.cargo/registry';
const CARGO_GIT = '/Users/me/.cargo/git';
const PIP = '/Users/me/Library/Caches/pip';

const manager = (name: string, is_installed: boolean, paths: Array<[string, number, boolean, string?]>, globals = 0) =>
  packageManager(name, is_installed, paths.map((p) => packageCachePath(...p)), globals);

const RESULT: PackageScanResult = {
  managers: [
    manager('npm', true, [[NPM, 2048, true, 'npm cache'], [GLOBAL_MODULES, 4096, false, 'Global node_modules (unusual location)']], 3),
    manager('yarn', false, []),
    manager('pip', false, [[PIP, 1024, true]]),
    manager('cargo', true, [[CARGO_REGISTRY, 10240, true, 'Cargo registry (crates index + cache)'], [CARGO_GIT, 0, true, 'Cargo git dependencies']]),
    manager('go', true, []),
  ],
  total_cache_size: 17408,
  scan_duration_ms: 15,
};

function ok(path: string): PackageCleanOutcome {
  return { path, bytes_freed: 1, success: true, message: 'Cache cleaned successfully' };
}

async function open(confirm: boolean, scan: unknown = RESULT, useTrash = true) {
  backend.on('get_config', configView({ confirm, useTrash })).on('scan_packages', scan);
  const { user } = await openScreen(<PackageCachesScreen />, '/packages');
  return user;
}

const managerOrder = () => screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent);

beforeEach(() => backend.reset());

describe('Package Caches', () => {
  it('opens with a scan kept from the Dashboard instead of scanning; Rescan replaces it', async () => {
    storeScan('scan_packages', RESULT, Date.now() - 2 * 3600_000);
    const user = await open(true, { ...RESULT, managers: RESULT.managers.slice(0, 1), total_cache_size: 6144 });
    expect(screen.getByText('Scanned 2 h ago')).toBeTruthy();
    expect(within(screen.getByRole('region', { name: 'Summary' })).getByText('17.00 KB')).toBeTruthy();
    expect(backend.callsOf('scan_packages')).toHaveLength(0);

    await user.click(screen.getByRole('button', { name: 'Rescan' }));
    expect(await within(screen.getByRole('region', { name: 'Summary' })).findByText('6.00 KB')).toBeTruthy();
    expect(screen.getByText('Scanned just now')).toBeTruthy();
    expect(storedScan('scan_packages')?.result.total_cache_size).toBe(6144);
  });

  it('scans on opening and lists the managers, largest first', async () => {
    const scan = deferred<PackageScanResult>();
    await open(true, () => scan.promise);
    expect(screen.getByText('Scanning package caches...')).toBeTruthy();

    scan.resolve(RESULT);
    const summary = await screen.findByRole('region', { name: 'Summary' });
    expect(within(summary).getByText('Total Cache Size')).toBeTruthy();
    expect(within(summary).getByText('17.00 KB')).toBeTruthy();
    expect(within(summary).getByText('3 managers installed')).toBeTruthy();
    expect(within(summary).getByText('15ms scan time')).toBeTruthy();
    expect(screen.queryByText('Scanning package caches...')).toBeNull();
    expect(backend.callsOf('scan_packages')).toHaveLength(1);

    // yarn is neither installed nor holds caches; go, installed with nothing cached, is one line.
    expect(managerOrder()).toEqual(['cargo', 'npm', 'pip']);
    expect(screen.getByText('go: nothing cached')).toBeTruthy();
    const npm = screen.getByRole('region', { name: 'npm' });
    expect(within(npm).getByText('Installed')).toBeTruthy();
    expect(within(npm).getByText('2 cache paths')).toBeTruthy();
    expect(within(npm).getByText('3 global packages')).toBeTruthy();
    expect(within(npm).getByText('Safe to clean')).toBeTruthy();
    expect(within(npm).getByText('Use caution')).toBeTruthy();
    const pip = screen.getByRole('region', { name: 'pip' });
    expect(within(pip).getByText('Not Installed')).toBeTruthy();
    expect(within(pip).getByText('Cache storage')).toBeTruthy();
    expect(within(pip).queryByText(/global packages/)).toBeNull();
  });

  it('lets only safe, non-empty caches be ticked, and never cleans an empty one', async () => {
    const user = await open(true);
    const box = async (path: string) => (await screen.findByRole('checkbox', { name: path })) as HTMLInputElement;

    expect((await box(NPM)).disabled).toBe(false);
    expect((await box(GLOBAL_MODULES)).disabled).toBe(true);
    expect((await box(CARGO_GIT)).disabled).toBe(true);
    expect(screen.getByRole('button', { name: `Clean ${CARGO_GIT}` })).toHaveProperty('disabled', true);
    // A cache to use with caution is not ticked in bulk but can be cleaned on its own.
    expect(screen.getByRole('button', { name: `Clean ${GLOBAL_MODULES}` })).toHaveProperty('disabled', false);

    // Clicking the row of an untickable cache changes nothing.
    await user.click(screen.getByText('Cargo git dependencies'));
    expect(screen.queryByRole('button', { name: /Clean Selected/ })).toBeNull();

    await user.click(screen.getByRole('button', { name: 'Select All Safe Items' }));
    expect((await box(NPM)).checked).toBe(true);
    expect((await box(PIP)).checked).toBe(true);
    expect((await box(CARGO_REGISTRY)).checked).toBe(true);
    expect((await box(GLOBAL_MODULES)).checked).toBe(false);
    expect((await box(CARGO_GIT)).checked).toBe(false);
    expect(screen.getByRole('button', { name: 'Clean Selected (13.00 KB)' })).toBeTruthy();
  });

  it('asks before cleaning one path, and Cancel cleans nothing', async () => {
    const user = await open(true, RESULT, false);
    await user.click(await screen.findByRole('button', { name: `Clean ${NPM}` }));

    const dialog = screen.getByRole('dialog', { name: 'Clean selected caches?' });
    expect(
      within(dialog).getByText('Permanently delete 1 package cache. Package managers will re-download these on next use.'),
    ).toBeTruthy();
    expect(within(dialog).getByText(NPM)).toBeTruthy();
    expect(within(dialog).getByText('This permanently removes the items above (2.00 KB) and cannot be undone.')).toBeTruthy();
    // The button sits inside the row's label; its click does not tick the row.
    expect(screen.getByRole('checkbox', { name: NPM })).toHaveProperty('checked', false);

    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(backend.callsOf('clean_package_cache')).toHaveLength(0);
  });

  it('cleans the ticked caches one at a time after confirmation, then rescans', async () => {
    const user = await open(true);
    const first = deferred<PackageCleanOutcome>();
    backend.on('clean_package_cache', ({ path }: Record<string, unknown>) => (path === CARGO_REGISTRY ? first.promise : ok(path as string)));
    await user.click(await screen.findByRole('checkbox', { name: NPM }));
    await user.click(screen.getByRole('checkbox', { name: CARGO_REGISTRY }));

    await user.click(screen.getByRole('button', { name: 'Clean Selected (12.00 KB)' }));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText(/^Move 2 package caches to the Trash\./)).toBeTruthy();
    await user.click(within(dialog).getByRole('button', { name: 'Clean' }));

    // In screen order (cargo's card comes first), and the second waits for the first.
    expect(backend.callsOf('clean_package_cache')).toEqual([{ path: CARGO_REGISTRY, dryRun: false }]);
    expect(screen.getByRole('status', { name: `Cleaning ${CARGO_REGISTRY}` })).toBeTruthy();
    expect(screen.getByRole('button', { name: `Clean ${CARGO_REGISTRY}` })).toHaveProperty('disabled', true);

    first.resolve(ok(CARGO_REGISTRY));
    await waitFor(() => expect(backend.callsOf('scan_packages')).toHaveLength(2));
    expect(backend.callsOf('clean_package_cache')).toEqual([
      { path: CARGO_REGISTRY, dryRun: false },
      { path: NPM, dryRun: false },
    ]);
    await waitFor(() => expect(screen.queryByRole('button', { name: /Clean Selected/ })).toBeNull());
    const result = screen.getByText('2 package caches moved to the Trash (2 B)').closest('[role="status"]') as HTMLElement;
    expect(within(result).getByRole('link', { name: 'Empty the Trash to free the space' }).getAttribute('href')).toBe('/system');
  });

  it('with confirmation off cleans at once; failures are shown and the rest still run', async () => {
    const user = await open(false);
    backend.on('clean_package_cache', ({ path }: Record<string, unknown>) => {
      if (path === CARGO_REGISTRY) throw '';
      if (path === NPM) return { path, bytes_freed: 0, success: false, message: 'Refusing to delete protected path: /Users/me/.npm' };
      return ok(path as string);
    });
    await user.click(await screen.findByRole('button', { name: 'Select All Safe Items' }));
    await user.click(screen.getByRole('button', { name: /Clean Selected/ }));
    expect(screen.queryByRole('dialog')).toBeNull();

    await waitFor(() => expect(backend.callsOf('scan_packages')).toHaveLength(2));
    expect(backend.callsOf('clean_package_cache').map((c) => c.path)).toEqual([CARGO_REGISTRY, NPM, PIP]);
    const alerts = (await screen.findAllByRole('alert')).map((a) => a.textContent);
    expect(alerts).toEqual(['Failed to clean cache', 'Refusing to delete protected path: /Users/me/.npm']);
    // Only what was cleaned is counted.
    expect(screen.getByText('1 package cache moved to the Trash (1 B)')).toBeTruthy();
  });

  it('does not rescan when nothing could be cleaned', async () => {
    const user = await open(false);
    backend.on('clean_package_cache', () => {
      throw 'Permission denied';
    });
    await user.click(await screen.findByRole('button', { name: `Clean ${NPM}` }));
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', 'Permission denied');
    expect(backend.callsOf('clean_package_cache')).toHaveLength(1);
    expect(backend.callsOf('scan_packages')).toHaveLength(1);
    expect(screen.queryByText(/moved to the Trash|freed/)).toBeNull();
  });

  it.each([
    ['its error', 'No home directory', 'No home directory'],
    ['a fallback when it has none', '', 'Failed to scan packages'],
  ])('a failed scan shows %s and can be retried', async (_case, thrown, shown) => {
    const user = await open(true, () => {
      throw thrown;
    });
    expect((await screen.findByRole('alert')).textContent).toBe(shown);

    backend.on('scan_packages', RESULT);
    await user.click(screen.getByRole('button', { name: 'Retry Scan' }));
    expect(await screen.findByRole('region', { name: 'npm' })).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('outside the desktop app calls nothing', () => {
    backend.shell = false;
    renderAt(<PackageCachesScreen />, '/packages');
    expect(backend.calls).toEqual([]);
    expect(screen.getByRole('heading', { name: 'Nothing Scanned Yet' })).toBeTruthy();
  });
});

describe('Package Caches: the keep list', () => {
  it('lists a kept cache apart; neither "Select All Safe Items" nor a clean takes it', async () => {
    backend.kept = [keptPath('~/.npm')];
    backend.on('clean_package_cache', ({ path }: Record<string, unknown>) => ok(String(path)));
    const user = await open(false);
    const kept = await screen.findByRole('region', { name: 'Kept: 1 item, 2.00 KB' });
    expect(within(kept).getByText('npm cache')).toBeTruthy();
    expect(screen.queryByRole('checkbox', { name: NPM })).toBeNull();
    expect(screen.queryByRole('button', { name: `Clean ${NPM}` })).toBeNull();

    await user.click(screen.getByRole('button', { name: 'Select All Safe Items' }));
    await user.click(screen.getByRole('button', { name: 'Clean Selected (11.00 KB)' }));
    await waitFor(() => expect(backend.callsOf('clean_package_cache')).toHaveLength(2));
    expect(backend.callsOf('clean_package_cache').map((args) => args.path)).toEqual([CARGO_REGISTRY, PIP]);
  });

  it('a cache holding a kept path cannot be ticked or cleaned; keeping a ticked one unticks it', async () => {
    backend.kept = [keptPath(`${CARGO_REGISTRY}/cache/serde-1.0.crate`)];
    const user = await open(true);
    const registry = (await screen.findByRole('checkbox', { name: CARGO_REGISTRY })) as HTMLInputElement;
    expect(registry.disabled).toBe(true);
    expect(within(registry.closest('label')!).getByText('holds a kept item')).toBeTruthy();
    expect(screen.getByRole('button', { name: `Clean ${CARGO_REGISTRY}` })).toHaveProperty('disabled', true);

    await user.click(screen.getByRole('checkbox', { name: PIP }));
    expect(screen.getByRole('button', { name: 'Clean Selected (1.00 KB)' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: `Keep ${PIP}` }));
    await screen.findByRole('region', { name: 'Kept: 1 item, 1.00 KB' });
    expect(screen.queryByRole('button', { name: /Clean Selected/ })).toBeNull();
  });
});

describe('Package Caches and the scans other screens keep', () => {
  const OLD = '/Users/me/.Trash/old.iso';
  const trashSize = () => storedScan('scan_system')!.result.categories.find((c) => c.category === 'trash')!.size_bytes;

  it('a clean leaves the kept Trash figure unknown, and the way to the Trash measures it again', async () => {
    storeScan('scan_system', systemScan([['trash', [[OLD, 1024]]]]));
    const user = await open(false);
    backend
      .on('clean_package_cache', ({ path }: Record<string, unknown>) => ok(path as string))
      .on('scan_system', systemScan([['trash', [[OLD, 1024], ['/Users/me/.Trash/npm', 2048]]]]));
    await user.click(await screen.findByRole('button', { name: `Clean ${NPM}` }));
    const link = await screen.findByRole('link', { name: 'Empty the Trash to free the space' });
    // The answer does not say what went to the Trash: the kept figure cannot be trusted.
    expect(trashFigureFresh()).toBe(false);
    expect(backend.callsOf('scan_system')).toHaveLength(0);

    await user.click(link);
    await waitFor(() => expect(trashSize()).toBe(3072));
    expect(backend.callsOf('scan_system')).toHaveLength(1);
    expect(trashFigureFresh()).toBe(true);
  });

  it('a scan that was running while another screen cleaned leaves out what that clean removed', async () => {
    const scan = deferred<PackageScanResult>();
    await open(true, () => scan.promise);
    act(() => recordClean(cleanResult({ removed_paths: [CARGO_REGISTRY] })));
    await act(async () => scan.resolve(RESULT));
    expect(await screen.findByRole('checkbox', { name: NPM })).toBeTruthy();
    expect(screen.queryByRole('checkbox', { name: CARGO_REGISTRY })).toBeNull();
    expect(storedScan('scan_packages')!.result.total_cache_size).toBe(17408 - 10240);
  });
});
