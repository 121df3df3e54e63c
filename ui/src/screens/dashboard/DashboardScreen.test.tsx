import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ScanResult } from '../../lib/records';
import { recordClean, storedScan, storeScan } from '../../lib/scanStore';
import { backend, deferred, keptPath } from '../../test/fakeBackend';
import { announceConfig } from '../../lib/configChanges';
import {
  aiScan,
  appInfo,
  cleanResult,
  configView,
  devToolScan,
  MB,
  packageCachePath,
  packageManager,
  packageScan,
  scanEntry,
  scanResult,
  systemScan,
} from '../../test/records';
import { renderAt } from '../../test/render';
import { answerEveryScan } from '../../test/scans';
import { DashboardScreen } from './DashboardScreen';

vi.mock('../../lib/ipc', () => import('../../test/fakeBackend').then((m) => m.ipcModule));

const configWith = (projectDirs: string[]) => configView({ projectDirs });

function resultWith(root: string, count: number, size: number): ScanResult {
  const entries = Array.from({ length: count }, (_, i) => scanEntry(`${root}/project-${i}/node_modules`, 'NodeModules', size));
  return scanResult(root, entries, 5);
}

const card = (title: string) => screen.getByRole('link', { name: new RegExp(`^${title}`) });

beforeEach(() => {
  backend.reset();
  answerEveryScan();
});

describe('Dashboard', () => {
  it('without a project directory cannot scan and asks for setup', async () => {
    backend.on('get_config', configWith([]));
    renderAt(<DashboardScreen />);
    await waitFor(() => expect(backend.callsOf('get_config')).toHaveLength(1));

    expect(await screen.findByRole('heading', { name: 'Setup Required' })).toBeTruthy();
    expect(screen.getByText('Configure your project directories to start cleaning.')).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Go to Settings →' }).getAttribute('href')).toBe('/settings');
    expect(screen.getByRole('button', { name: 'Start Scan' })).toHaveProperty('disabled', true);
  });

  it('scans every project directory and previews the first ten finds of each', async () => {
    backend
      .on('get_config', configWith(['~/code', '/srv/work']))
      .on('scan_dev', [resultWith('/home/me/code', 12, 1024 * 1024), resultWith('/srv/work', 3, 512 * 1024)]);
    const user = userEvent.setup();
    renderAt(<DashboardScreen />);

    expect(await screen.findByRole('heading', { name: 'System Ready' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Start Scan' }));

    expect(await screen.findByText('15 reclaimable items found across 1 category')).toBeTruthy();
    const potential = screen.getByRole('region', { name: 'Potential Space to Free' });
    expect(within(potential).getByText('13.50')).toBeTruthy();
    expect(within(potential).getByText('MB')).toBeTruthy();

    const found = screen.getByRole('region', { name: 'Found Artifacts' });
    expect(within(found).getAllByRole('listitem')).toHaveLength(13);
    expect(within(found).getByText('/srv/work/project-2/node_modules')).toBeTruthy();
    expect(within(found).queryByText('/home/me/code/project-10/node_modules')).toBeNull();
    expect(within(found).getByRole('link', { name: 'View all 15 items' }).getAttribute('href')).toBe('/dev');

    const devCard = screen.getByRole('link', { name: /Dev Artifacts/ });
    expect(within(devCard).getByText('15')).toBeTruthy();
    expect(within(devCard).getByText('13.50 MB')).toBeTruthy();
  });

  it('scans every category at once, fills every card and counts a byte found twice once', async () => {
    const home = '/home/me';
    backend
      .on('get_config', configWith(['~/code']))
      .on('scan_dev', [resultWith(`${home}/code`, 2, 10 * MB)])
      .on('scan_packages', packageScan([packageManager('pip', true, [packageCachePath(`${home}/.cache/pip`, 6 * MB, true)])]))
      // The user cache lists the Hugging Face folder the model store lies in, and the JetBrains
      // cache a dev tool reports too.
      .on(
        'scan_system',
        systemScan([
          ['user_cache', [[`${home}/.cache/huggingface`, 9 * MB], [`${home}/.cache/JetBrains`, 4 * MB]]],
          ['trash', [[`${home}/.local/share/Trash`, 1 * MB]]],
        ]),
      )
      .on('scan_devtools', devToolScan([['jetbrains', [[`${home}/.cache/JetBrains`, 4 * MB]]]]))
      .on('scan_ai_models', aiScan([['hugging_face', [[`${home}/.cache/huggingface/hub/models--a`, 8 * MB]]]]))
      .on('list_apps', [appInfo('Krita', 300 * MB), appInfo('Inkscape', 200 * MB)])
      .on('find_remnants', [{ app_name: 'gone', paths: [`${home}/snap/gone`], path_sizes: [2 * MB], total_size: 2 * MB }]);
    const user = userEvent.setup();
    renderAt(<DashboardScreen />);
    await screen.findByRole('heading', { name: 'System Ready' });
    expect(screen.getAllByText('Not scanned yet').length).toBeGreaterThan(0);
    await user.click(screen.getByRole('button', { name: 'Start Scan' }));

    // 20 MB of artifacts + 6 MB pip + 9 MB Hugging Face + 4 MB JetBrains + 1 MB Trash + 2 MB of
    // leftovers; the model inside the Hugging Face folder and the JetBrains cache found twice add
    // nothing, and installed applications are not space to free.
    expect(await screen.findByText('7 reclaimable items found across 6 categories')).toBeTruthy();
    const potential = screen.getByRole('region', { name: 'Potential Space to Free' });
    expect(within(potential).getByText('42.00')).toBeTruthy();
    expect(within(potential).getByText('MB')).toBeTruthy();

    const figures = ['Dev Artifacts', 'Package Caches', 'System Caches', 'Dev Tools', 'AI Models', 'Applications'].map(
      (title) => within(card(title)).getByText(/ (B|KB|MB|GB)$/).textContent,
    );
    expect(figures).toEqual(['20.00 MB', '6.00 MB', '14.00 MB', '4.00 MB', '8.00 MB', '500.00 MB']);
    expect(within(card('Applications')).getByText('2 apps installed · 2.00 MB left over')).toBeTruthy();
    expect(screen.getByText('Scanned just now')).toBeTruthy();
    expect(backend.calls.map((c) => c.command).sort()).toEqual(
      ['get_config', 'get_kept_paths', 'find_remnants', 'list_apps', 'scan_ai_models', 'scan_dev', 'scan_devtools', 'scan_packages', 'scan_system'].sort(),
    );
    // Every screen opens with what was found here.
    for (const key of ['scan_dev', 'scan_packages', 'scan_system', 'scan_devtools', 'scan_ai_models', 'list_apps', 'find_remnants'] as const) {
      expect(storedScan(key)).not.toBeNull();
    }
  });

  it("leaves kept items, folders holding one and the user's own files to review out of the space to free", async () => {
    const home = '/home/me';
    backend.on('get_config', configWith(['~/code']));
    backend.kept = [
      keptPath(`${home}/code/project-0/node_modules`),
      keptPath(`${home}/.cache/pip`),
      keptPath(`${home}/.local/share/app/notes.db`),
    ];
    storeScan('scan_dev', [resultWith(`${home}/code`, 3, 1 * MB)]);
    storeScan('scan_packages', packageScan([packageManager('pip', true, [packageCachePath(`${home}/.cache/pip`, 6 * MB, true)])]));
    storeScan(
      'scan_system',
      systemScan([
        ['user_cache', [[`${home}/.cache/thumbnails`, 3 * MB], [`${home}/.local/share/app`, 5 * MB]]],
        ['downloads_old', [[`${home}/Downloads/big.iso`, 50 * MB]]],
        ['trash', [[`${home}/.local/share/Trash`, 1 * MB]]],
      ]),
    );
    renderAt(<DashboardScreen />);
    await screen.findByRole('heading', { name: 'System Ready' });

    // 2 MB of artifacts not kept + 3 MB thumbnails + 1 MB Trash. The kept pip cache, the
    // folder holding a kept file and the old downloads add nothing.
    expect(await screen.findByText('4 reclaimable items found across 2 categories')).toBeTruthy();
    const potential = screen.getByRole('region', { name: 'Potential Space to Free' });
    expect(within(potential).getByText('6.00')).toBeTruthy();
    expect(within(card('Package Caches')).getByText('0 B')).toBeTruthy();
    // The System card is what that screen lists to look at: old downloads included, kept ones not.
    expect(within(card('System Caches')).getByText('54.00 MB')).toBeTruthy();
  });

  it('shows one progress over all categories while they run', async () => {
    const slow = deferred<unknown>();
    backend.on('get_config', configWith(['~/code'])).on('scan_system', () => slow.promise);
    const user = userEvent.setup();
    renderAt(<DashboardScreen />);
    await screen.findByRole('heading', { name: 'System Ready' });
    await user.click(screen.getByRole('button', { name: 'Start Scan' }));

    expect(await screen.findByText('Scanned 6 of 7 categories')).toBeTruthy();
    expect(screen.getByRole('progressbar', { name: 'Scan progress' }).getAttribute('aria-valuenow')).toBe('6');
    expect(screen.getByRole('button', { name: 'Scanning...' })).toHaveProperty('disabled', true);
    expect(within(card('System Caches')).getByText('—')).toBeTruthy();
    await act(async () => slow.resolve(systemScan([['trash', [['/home/me/.local/share/Trash', 2 * MB]]]])));

    expect(await screen.findByRole('button', { name: 'Start Scan' })).toBeTruthy();
    expect(screen.queryByRole('progressbar', { name: 'Scan progress' })).toBeNull();
    expect(within(card('System Caches')).getByText('2.00 MB')).toBeTruthy();
  });

  it('opens with the scans kept from other screens, without scanning', async () => {
    backend.on('get_config', configWith(['~/code']));
    storeScan('scan_packages', packageScan([packageManager('npm', true, [packageCachePath('/home/me/.npm', 3 * MB, true)])]), Date.now() - 5 * 60_000);
    renderAt(<DashboardScreen />);
    await screen.findByRole('heading', { name: 'System Ready' });

    expect(within(card('Package Caches')).getByText('3.00 MB')).toBeTruthy();
    expect(within(card('Dev Artifacts')).getByText('—')).toBeTruthy();
    expect(screen.getByText('1 reclaimable item found across 1 category')).toBeTruthy();
    expect(screen.getByText('Scanned 5 min ago')).toBeTruthy();
    expect(backend.calls.map((c) => c.command).sort()).toEqual(['get_config', 'get_kept_paths']);
  });

  it('shows what a clean elsewhere removed, and keeps it out of a scan that was running meanwhile', async () => {
    backend.on('get_config', configWith(['~/code']));
    const devScan = deferred<ScanResult[]>();
    backend.on('scan_dev', () => devScan.promise);
    const user = userEvent.setup();
    renderAt(<DashboardScreen />);
    await screen.findByRole('heading', { name: 'System Ready' });
    await user.click(screen.getByRole('button', { name: 'Start Scan' }));

    // Cleaned on another screen while the scan was still walking the folders.
    const gone = '/home/me/code/project-0/node_modules';
    act(() => recordClean(cleanResult({ removed_paths: [gone], items_trashed: 1, bytes_trashed: 1 * MB })));
    await act(async () => devScan.resolve([resultWith('/home/me/code', 3, 1 * MB)]));
    const found = await screen.findByRole('region', { name: 'Found Artifacts' });
    expect(within(found).queryByText(gone)).toBeNull();
    expect(within(card('Dev Artifacts')).getByText('2.00 MB')).toBeTruthy();

    // And a clean after the scan shrinks the figures at once.
    act(() => recordClean(cleanResult({ removed_paths: ['/home/me/code/project-1/node_modules'] })));
    expect(within(card('Dev Artifacts')).getByText('1.00 MB')).toBeTruthy();
    expect(within(found).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['node_modules/home/me/code/project-2/node_modules1.00 MB']);
  });

  it('offers a card for each category screen', async () => {
    backend.on('get_config', configWith(['~/code']));
    const user = userEvent.setup();
    renderAt(<DashboardScreen />);
    await screen.findByRole('heading', { name: 'System Ready' });
    const categories = screen.getByRole('region', { name: 'Categories' });
    expect(within(categories).getAllByRole('link').map((a) => a.getAttribute('href'))).toEqual([
      '/dev',
      '/packages',
      '/system',
      '/devtools',
      '/ai-models',
      '/apps',
    ]);
    expect(card('Applications').textContent).toBe('Applications—');
    await user.click(card('Applications'));
    expect(screen.getByText('Now at another screen')).toBeTruthy();
  });

  it.each([
    [[], null],
    [['/gone'], '1 project folder not found — fix in Settings'],
    [['/gone', '/unplugged'], '2 project folders not found — fix in Settings'],
  ])('with missing folders %j flags them and links to Settings', async (missingDirs, text) => {
    backend.on('get_config', configView({ projectDirs: ['~/code'], missingDirs }));
    const user = userEvent.setup();
    renderAt(<DashboardScreen />);
    await screen.findByRole('heading', { name: 'System Ready' });
    if (text === null) {
      expect(screen.queryByText(/not found/)).toBeNull();
      return;
    }
    const flag = screen.getByText(/not found/).closest('.notice') as HTMLElement;
    expect(flag.textContent).toBe(text);
    await user.click(within(flag).getByRole('link', { name: 'fix in Settings' }));
    expect(screen.getByText('Now at another screen')).toBeTruthy();
  });

  it('can scan as soon as a project directory is added elsewhere', async () => {
    backend.on('get_config', configWith([])).on('scan_dev', [resultWith('/home/me/code', 1, 1024)]);
    const user = userEvent.setup();
    renderAt(<DashboardScreen />);
    await screen.findByRole('heading', { name: 'Setup Required' });
    act(() => announceConfig(configWith(['~/code'])));
    expect(await screen.findByRole('heading', { name: 'System Ready' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Start Scan' }));
    expect(await screen.findByText('1 reclaimable item found across 1 category')).toBeTruthy();
  });

  it('names a failed scan under the categories; the others still fill their cards', async () => {
    backend
      .on('get_config', configWith(['/gone']))
      .on('scan_dev', () => {
        throw 'Failed to parse config file: expected a table';
      })
      .on('scan_ai_models', aiScan([['ollama', [['/home/me/.ollama/models/x', 2 * MB]]]]));
    const user = userEvent.setup();
    renderAt(<DashboardScreen />);
    await screen.findByRole('heading', { name: 'System Ready' });
    await user.click(screen.getByRole('button', { name: 'Start Scan' }));

    expect((await screen.findByRole('alert')).textContent).toContain('Dev Artifacts: Failed to parse config file: expected a table');
    expect(screen.queryByRole('region', { name: 'Found Artifacts' })).toBeNull();
    expect(within(card('Dev Artifacts')).getByText('—')).toBeTruthy();
    expect(within(card('AI Models')).getByText('2.00 MB')).toBeTruthy();
  });
});
