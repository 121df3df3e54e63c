import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { PlatformInfo, UsageNode } from '../../lib/records';
import { backend, deferred, keptPath } from '../../test/fakeBackend';
import {
  cleanResult,
  configView,
  diskInfo,
  KB,
  LINUX,
  MACOS,
  MB,
  systemScan,
  usageDir as dir,
  usageFile as file,
  usageFolded as folded,
} from '../../test/records';
import { recordClean, storedScan, storeScan, trashFigureFresh } from '../../lib/scanStore';
import { renderAt } from '../../test/render';
import { DiskUsageScreen, HOVER_HINT, REVERSIBLE_NOTE } from './DiskUsageScreen';

vi.mock('../../lib/ipc', () => import('../../test/fakeBackend').then((m) => m.ipcModule));

const HOME = '/Users/me';
const DISKS = [
  diskInfo({ name: 'Macintosh HD', mount_point: '/' }),
  diskInfo({ name: 'Backup', mount_point: '/Volumes/Backup', disk_type: 'external' }),
];

// /Users/me as scan_usage answers it: "code" has small children folded away, so it is fetched
// again when opened; the other folders are complete.
const target = dir(`${HOME}/code/app/target`, [file(`${HOME}/code/app/target/bin`, 3 * MB)]);
const app = dir(`${HOME}/code/app`, [target, file(`${HOME}/code/app/src`, 1 * MB)]);
const code = dir(`${HOME}/code`, [app, folded(`${HOME}/code`, 12, 512 * KB)], { has_more: true });
const movies = dir(`${HOME}/Movies`, [file(`${HOME}/Movies/trip.mov`, 5 * MB)]);
const empty = dir(`${HOME}/Empty`, []);
const ROOT = dir(HOME, [movies, code, file(`${HOME}/notes.txt`, 2 * MB), empty]);
/** "code" as get_usage_subtree answers it, with its small children listed. */
const CODE_FULL = dir(`${HOME}/code`, [structuredClone(app), file(`${HOME}/code/README.md`, 300 * KB), file(`${HOME}/code/.env`, 2 * KB)]);

function backendWith({ platform = LINUX as PlatformInfo | (() => PlatformInfo), root = ROOT } = {}) {
  backend
    .on('get_home_dir', HOME)
    .on('get_user_disks', DISKS)
    .on('get_config', configView())
    .on('get_platform_info', platform)
    .on('scan_usage', root)
    .on('get_usage_subtree', ({ path }: Record<string, unknown>) => {
      if (path === CODE_FULL.path) return structuredClone(CODE_FULL);
      throw `path not found in cached tree: ${String(path)}`;
    })
    .on('reveal_in_finder', null)
    .on('cancel_usage_scan', null);
}

function open() {
  const user = userEvent.setup();
  const view = renderAt(<DiskUsageScreen />, '/disk');
  return { user, view };
}

const targetButton = () => screen.getByRole('button', { name: /^Scan target:/ });
const scanButton = () => screen.getByRole('button', { name: /^(Scan|Scanning\.\.\.)$/ });

async function openAndScan(options?: Parameters<typeof backendWith>[0]) {
  backendWith(options);
  const opened = open();
  await waitFor(() => expect(targetButton().textContent).toBe(`Home (${HOME})`));
  await opened.user.click(scanButton());
  await screen.findByRole('navigation', { name: 'Breadcrumb' });
  return opened;
}

const crumbs = () =>
  within(screen.getByRole('navigation', { name: 'Breadcrumb' }))
    .getAllByRole('listitem')
    .map((li) => li.textContent);

const rows = () =>
  within(screen.getByRole('list', { name: 'Largest items' }))
    .getAllByRole('listitem')
    .map((li) => li.getAttribute('aria-label'));

/** The notice of a finished action; the scan stamp is a status line of its own. */
const notices = () => screen.queryAllByRole('status').filter((el) => !el.classList.contains('scan-stamp'));

const row = (name: string) => within(screen.getByRole('list', { name: 'Largest items' })).getByRole('listitem', { name });

function wedge(container: HTMLElement, path: string): Element | null {
  return container.querySelector(`path[data-path="${path}"]:not([data-aggregate])`);
}

beforeEach(() => backend.reset());

describe('Disk Usage targets', () => {
  it('offers the home folder first, then every volume; the menu closes outside and on Escape', async () => {
    backendWith();
    const { user } = open();
    await waitFor(() => expect(targetButton().textContent).toBe(`Home (${HOME})`));

    await user.click(targetButton());
    const options = within(screen.getByRole('listbox', { name: 'Scan targets' })).getAllByRole('option');
    expect(options.map((o) => [o.textContent, o.getAttribute('aria-selected')])).toEqual([
      [`Home (${HOME})`, 'true'],
      ['Macintosh HD (/)', 'false'],
      ['Backup (/Volumes/Backup)', 'false'],
    ]);
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('listbox')).toBeNull();

    await user.click(targetButton());
    await user.click(screen.getByRole('heading', { name: 'Disk Usage', level: 1 }));
    expect(screen.queryByRole('listbox')).toBeNull();

    await user.click(targetButton());
    await user.click(screen.getByRole('option', { name: /Backup/ }));
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(targetButton().textContent).toBe('Backup (/Volumes/Backup)');

    backend.on('scan_usage', () => deferred<UsageNode>().promise);
    await user.click(scanButton());
    expect(backend.callsOf('scan_usage')).toEqual([{ path: '/Volumes/Backup', onDisk: true }]);
    expect(screen.getByRole('heading', { name: 'Scanning Backup...' })).toBeTruthy();
    // No other target while a scan runs.
    expect(targetButton()).toHaveProperty('disabled', true);
  });

  it('offers the configured project folders between the home and the volumes, each path once, with its icon', async () => {
    backendWith();
    backend
      .on('get_config', configView({ projectDirs: [`${HOME}/code`, HOME], missingDirs: [`${HOME}/gone`] }))
      .on('get_user_disks', [
        ...DISKS,
        diskInfo({ name: 'NAS', mount_point: '/Volumes/NAS', disk_type: 'network' }),
        diskInfo({ name: 'Code', mount_point: `${HOME}/code/`, disk_type: 'internal' }),
      ]);
    const { user } = open();
    await waitFor(() => expect(targetButton().textContent).toBe(`Home (${HOME})`));
    await user.click(targetButton());
    const options = within(screen.getByRole('listbox', { name: 'Scan targets' })).getAllByRole('option');
    expect(options.map((o) => [o.textContent, o.querySelector('svg')?.getAttribute('data-icon')])).toEqual([
      [`Home (${HOME})`, 'home'],
      [`code (${HOME}/code)`, 'project'],
      ['Macintosh HD (/)', 'disk-system'],
      ['Backup (/Volumes/Backup)', 'disk-external'],
      ['NAS (/Volumes/NAS)', 'disk-network'],
    ]);
    await user.click(options[1]);
    await user.click(scanButton());
    expect(backend.callsOf('scan_usage')).toEqual([{ path: `${HOME}/code`, onDisk: true }]);
    await screen.findByRole('navigation', { name: 'Breadcrumb' });
    // The first crumb carries the project folder's icon.
    expect(screen.getByRole('navigation', { name: 'Breadcrumb' }).querySelector('svg')?.getAttribute('data-icon')).toBe('project');
  });

  it('offers what did answer when the settings cannot be read, and says why', async () => {
    backendWith();
    backend.on('get_config', () => {
      throw 'Failed to parse config file: bad';
    });
    const { user } = open();
    expect((await screen.findByRole('alert')).textContent).toContain('Failed to parse config file: bad');
    await user.click(targetButton());
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual([
      `Home (${HOME})`,
      'Macintosh HD (/)',
      'Backup (/Volumes/Backup)',
    ]);
  });

  it('follows volumes that are mounted or ejected while it is open', async () => {
    backendWith();
    let disks = DISKS;
    backend.on('get_user_disks', () => disks);
    const { user } = open();
    await waitFor(() => expect(targetButton().textContent).toBe(`Home (${HOME})`));
    disks = [DISKS[0], diskInfo({ name: 'Stick', mount_point: '/Volumes/Stick', disk_type: 'external' })];
    backend.emit('disks-changed', { reason: 'space_update' });
    backend.emit('disks-changed', { reason: 'mounted' });
    await user.click(targetButton());
    await waitFor(() =>
      expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual([
        `Home (${HOME})`,
        'Macintosh HD (/)',
        'Stick (/Volumes/Stick)',
      ]),
    );
    expect(backend.callsOf('get_user_disks')).toHaveLength(2);
  });

  it('without a home folder or volumes says so and cannot scan', async () => {
    backend
      .on('get_home_dir', () => {
        throw 'Could not determine home directory';
      })
      .on('get_user_disks', [])
      .on('get_config', configView())
      .on('get_platform_info', LINUX);
    const { user } = open();
    expect((await screen.findByRole('alert')).textContent).toContain('Could not determine home directory');
    expect(targetButton().textContent).toBe('Choose a target');
    expect(scanButton()).toHaveProperty('disabled', true);
    await user.click(targetButton());
    expect(screen.getByText('No targets available')).toBeTruthy();
    expect(screen.queryByRole('option')).toBeNull();
  });

  it('outside the desktop app calls nothing and invites a scan it cannot run', () => {
    backend.shell = false;
    open();
    expect(backend.calls).toEqual([]);
    expect(screen.getByRole('heading', { name: 'Visualize disk usage' })).toBeTruthy();
    expect(scanButton()).toHaveProperty('disabled', true);
  });
});

describe('Disk Usage scan', () => {
  it('shows live progress until the answer, can be cancelled, then shows the tree', async () => {
    backendWith();
    const answer = deferred<UsageNode>();
    backend.on('scan_usage', () => answer.promise);
    const { user } = open();
    expect(screen.getByRole('heading', { name: 'Visualize disk usage' })).toBeTruthy();
    await waitFor(() => expect(scanButton()).toHaveProperty('disabled', false));

    await user.click(scanButton());
    expect(backend.callsOf('scan_usage')).toEqual([{ path: HOME, onDisk: true }]);
    const panel = screen.getByRole('region', { name: 'Scan progress' });
    const figures = () =>
      [...panel.querySelectorAll('dt')].map((dt) => `${dt.textContent}: ${dt.nextElementSibling?.textContent}`);
    expect(within(panel).getByRole('heading').textContent).toBe('Scanning Home...');
    expect(screen.getByTestId('scan-current-path').textContent).toBe('Starting...');
    expect(figures()).toEqual(['Items scanned: 0', 'Size so far: 0 B', 'Unreadable: 0']);
    expect(scanButton().textContent).toBe('Scanning...');
    expect(scanButton()).toHaveProperty('disabled', true);
    expect(screen.queryByRole('heading', { name: 'Visualize disk usage' })).toBeNull();

    backend.emit('usage-scan-progress', { scanned_items: 123456, current_path: '', bytes_so_far: 1536, unreadable_count: 3, done: false });
    expect(figures()).toEqual(['Items scanned: 123,456', 'Size so far: 1.50 KB', 'Unreadable: 3']);
    expect(screen.getByTestId('scan-current-path').textContent).toBe('');

    await user.click(within(panel).getByRole('button', { name: 'Cancel' }));
    expect(backend.callsOf('cancel_usage_scan')).toHaveLength(1);
    expect(within(panel).getByRole('button', { name: 'Cancel' })).toHaveProperty('disabled', true);

    backend.emit('usage-scan-progress', { scanned_items: 130000, current_path: HOME, bytes_so_far: 4096, unreadable_count: 3, done: true });
    expect(screen.getByTestId('scan-current-path').textContent).toBe(HOME);

    answer.resolve(ROOT);
    await screen.findByRole('navigation', { name: 'Breadcrumb' });
    expect(screen.queryByRole('region', { name: 'Scan progress' })).toBeNull();
    expect(backend.listenerCount('usage-scan-progress')).toBe(0);
    expect(crumbs()).toEqual(['me']);
    expect(screen.getByText('11.50 MB · 4 files')).toBeTruthy();
    expect(scanButton()).toHaveProperty('disabled', false);
  });

  it('shows a failed scan’s error and goes back to idle', async () => {
    backendWith();
    backend.on('scan_usage', () => {
      throw `Path does not exist: ${HOME}`;
    });
    const { user } = open();
    await waitFor(() => expect(scanButton()).toHaveProperty('disabled', false));
    await user.click(scanButton());
    expect((await screen.findByRole('alert')).textContent).toContain(`Path does not exist: ${HOME}`);
    expect(screen.queryByRole('region', { name: 'Scan progress' })).toBeNull();
    expect(screen.queryByRole('navigation', { name: 'Breadcrumb' })).toBeNull();
    expect(screen.queryByRole('heading', { name: 'Visualize disk usage' })).toBeNull();
    expect(scanButton()).toHaveProperty('disabled', false);
    expect(backend.listenerCount('usage-scan-progress')).toBe(0);
  });
});

describe('Disk Usage explorer', () => {
  it('lists the shown folder’s children with swatch, share and actions where they apply', async () => {
    const { user, view } = await openAndScan();
    expect(rows()).toEqual(['Movies', 'code', 'notes.txt', 'Empty']);
    const bar = (name: string) => (row(name).querySelector('.largest__fill') as HTMLElement).style.width;
    expect(['Movies', 'code', 'notes.txt', 'Empty'].map(bar)).toEqual(['100%', '90%', '40%', '2%']);
    // Each swatch has the colour of the item's wedge.
    const swatch = (row('code').querySelector('.largest__swatch') as HTMLElement).style.background;
    expect(swatch).not.toBe('');
    const probe = document.createElement('span');
    probe.style.background = wedge(view.container, `${HOME}/code`)?.getAttribute('fill') ?? '';
    expect(probe.style.background).toBe(swatch);

    await user.click(within(row('notes.txt')).getByRole('button', { name: 'Reveal notes.txt' }));
    expect(backend.callsOf('reveal_in_finder')).toEqual([{ path: `${HOME}/notes.txt` }]);
    // A file does not open.
    expect(within(row('notes.txt')).queryByRole('button', { name: /^Open/ })).toBeNull();

    await user.click(within(row('code')).getByTitle(`Open ${HOME}/code`));
    await waitFor(() => expect(crumbs()).toEqual(['me', 'code']));
    expect(rows()).toEqual(['app', 'README.md', '.env']);
    await user.click(screen.getByRole('button', { name: 'me' }));

    await user.click(within(row('Empty')).getByTitle(`Open ${HOME}/Empty`));
    expect(screen.getByText('No items in this folder.')).toBeTruthy();
  });

  it('shows a folded entry with its count, without Reveal or Trash, and opens it by fetching its folder again', async () => {
    const small = [file(`${HOME}/a.txt`, 400 * KB), file(`${HOME}/b.txt`, 300 * KB)];
    const root = dir(HOME, [movies, folded(HOME, 2, 700 * KB)], { has_more: true });
    const { user } = await openAndScan({ root });
    backend.on('get_usage_subtree', dir(HOME, [structuredClone(movies), ...small]));

    const fold = row('<2 smaller items>');
    expect(rows()).toEqual(['Movies', '<2 smaller items>']);
    expect(within(fold).queryByRole('button', { name: /Reveal|Trash/ })).toBeNull();
    expect(within(row('Movies')).getByRole('button', { name: 'Trash Movies' })).toBeTruthy();

    await user.click(within(fold).getByTitle(`Open ${HOME}`));
    await waitFor(() => expect(crumbs()).toEqual(['me', 'me']));
    expect(backend.callsOf('get_usage_subtree')).toEqual([{ path: HOME }]);
    expect(rows()).toEqual(['Movies', 'a.txt', 'b.txt']);
  });

  it('opens a complete folder as it is and fetches one with children left out', async () => {
    const { user, view } = await openAndScan();

    await user.click(wedge(view.container, `${HOME}/Movies`)!);
    expect(crumbs()).toEqual(['me', 'Movies']);
    expect(backend.callsOf('get_usage_subtree')).toEqual([]);
    expect(rows()).toEqual(['trip.mov']);

    // The centre goes up, but never past the scanned folder.
    const centre = () => view.container.querySelector('.sunburst__centre')!;
    await user.click(centre());
    expect(crumbs()).toEqual(['me']);
    await user.click(centre());
    expect(crumbs()).toEqual(['me']);

    await user.click(wedge(view.container, `${HOME}/code`)!);
    await waitFor(() => expect(crumbs()).toEqual(['me', 'code']));
    expect(backend.callsOf('get_usage_subtree')).toEqual([{ path: `${HOME}/code` }]);
    expect(rows()).toEqual(['app', 'README.md', '.env']);
    expect(screen.getByText('4.29 MB · 4 files')).toBeTruthy();

    await user.click(wedge(view.container, `${HOME}/code/app`)!);
    expect(crumbs()).toEqual(['me', 'code', 'app']);
    expect(backend.callsOf('get_usage_subtree')).toHaveLength(1);

    // A file's wedge opens nothing.
    await user.click(wedge(view.container, `${HOME}/code/app/src`)!);
    expect(crumbs()).toEqual(['me', 'code', 'app']);

    await user.click(screen.getByRole('button', { name: 'me' }));
    expect(crumbs()).toEqual(['me']);
    expect(rows()).toEqual(['Movies', 'code', 'notes.txt', 'Empty']);
  });

  it('tells about the hovered wedge, and gives the hint otherwise', async () => {
    const { user, view } = await openAndScan();
    expect(screen.getByText(HOVER_HINT)).toBeTruthy();
    await user.hover(wedge(view.container, `${HOME}/code/app/target`)!);
    const details = () => [...view.container.querySelectorAll('.usage-details dt, .usage-details dd')].map((el) => el.textContent);
    expect(details()).toEqual(['target', '3.00 MB', '1 file']);
    expect(screen.queryByText(HOVER_HINT)).toBeNull();
    await user.unhover(wedge(view.container, `${HOME}/code/app/target`)!);
    expect(screen.getByText(HOVER_HINT)).toBeTruthy();
  });

  it('shows why a folder could not be opened and stays where it was', async () => {
    const { user } = await openAndScan();
    backend.on('get_usage_subtree', () => {
      throw 'no usage scan cached; run scan_usage first';
    });
    await user.click(within(row('code')).getByTitle(`Open ${HOME}/code`));
    expect((await screen.findByRole('alert')).textContent).toContain('no usage scan cached; run scan_usage first');
    expect(crumbs()).toEqual(['me']);
  });
});

describe('Disk Usage trash', () => {
  /** Scans, opens code (fetched) and app, and asks to trash "target". */
  async function askToTrash(options?: Parameters<typeof backendWith>[0]) {
    const opened = await openAndScan(options);
    const { user, view } = opened;
    await user.click(within(row('code')).getByTitle(`Open ${HOME}/code`));
    await waitFor(() => expect(crumbs()).toEqual(['me', 'code']));
    await user.click(within(row('app')).getByTitle(`Open ${HOME}/code/app`));
    expect(crumbs()).toEqual(['me', 'code', 'app']);
    expect(wedge(view.container, target.path)).not.toBeNull();
    await user.click(within(row('target')).getByRole('button', { name: 'Trash target' }));
    return opened;
  }

  it.each([
    ['Linux', LINUX, 'Move target (3.00 MB) to the Trash.'],
    ['macOS', MACOS, 'Move target (3.00 MB) to the macOS Trash.'],
  ])('asks in the words of %s, and Cancel moves nothing', async (_case, platform, question) => {
    const { user } = await askToTrash({ platform });
    const dialog = screen.getByRole('dialog', { name: 'Move to Trash?' });
    expect(within(dialog).getByText(question)).toBeTruthy();
    expect(within(dialog).getByRole('list', { name: 'Item to move' }).textContent).toBe(target.path);
    expect(within(dialog).getByText(REVERSIBLE_NOTE)).toBeTruthy();
    expect(within(dialog).queryByText(/permanently/)).toBeNull();
    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(backend.callsOf('trash_usage_item')).toEqual([]);
    expect(rows()).toEqual(['target', 'src']);
  });

  it('moves the item and takes it out of every level of the breadcrumb', async () => {
    backend.on('trash_usage_item', 3 * MB + 4 * KB);
    const { user, view } = await askToTrash();
    await user.click(screen.getByRole('button', { name: 'Move to Trash' }));
    expect(backend.callsOf('trash_usage_item')).toEqual([{ path: target.path }]);
    await waitFor(() => expect(notices()).toHaveLength(1));
    const notice = notices()[0];
    expect(within(notice).getByText('Moved target (3.00 MB) to Trash')).toBeTruthy();
    // The space comes back only once the Trash is emptied: the notice says where that is done.
    expect(within(notice).getByRole('link', { name: 'Empty the Trash to free the space' }).getAttribute('href')).toBe('/system');

    expect(rows()).toEqual(['src']);
    // Totals are those of the scan: app still says what it held.
    expect(screen.getByText('4.00 MB · 2 files')).toBeTruthy();
    expect(wedge(view.container, target.path)).toBeNull();
    for (const level of ['code', 'me']) {
      await user.click(screen.getByRole('button', { name: level }));
      expect(wedge(view.container, target.path), level).toBeNull();
      expect(wedge(view.container, `${HOME}/code/app/target/bin`), level).toBeNull();
      expect(wedge(view.container, `${HOME}/code/app`), level).not.toBeNull();
    }
  });

  it('shows a failure and keeps the item', async () => {
    backend.on('trash_usage_item', () => {
      throw 'Path does not exist: /Users/me/code/app/target';
    });
    const { user } = await askToTrash();
    await user.click(screen.getByRole('button', { name: 'Move to Trash' }));
    expect((await screen.findByRole('alert')).textContent).toContain('Path does not exist');
    expect(rows()).toEqual(['target', 'src']);
    expect(notices()).toEqual([]);
  });

  it('asks the back end for the platform again when the first answer failed, and never guesses', async () => {
    let calls = 0;
    const { user } = await openAndScan({
      platform: () => {
        calls += 1;
        if (calls <= 2) throw 'platform unknown';
        return MACOS;
      },
    });
    // The answer at opening failed; so does the one asked for by this click: no dialog.
    await user.click(within(row('notes.txt')).getByRole('button', { name: 'Trash notes.txt' }));
    expect((await screen.findByRole('alert')).textContent).toContain('platform unknown');
    expect(screen.queryByRole('dialog')).toBeNull();

    await user.click(within(row('notes.txt')).getByRole('button', { name: 'Trash notes.txt' }));
    const dialog = await screen.findByRole('dialog', { name: 'Move to Trash?' });
    expect(within(dialog).getByText('Move notes.txt (2.00 MB) to the macOS Trash.')).toBeTruthy();
    expect(backend.callsOf('get_platform_info')).toHaveLength(3);
  });
});

describe('Disk Usage remembered scan', () => {
  it('shows the last scan at once with its time and its folder chosen, without scanning again', async () => {
    backendWith();
    storeScan('usage', { path: `${HOME}/code`, root: structuredClone(CODE_FULL) }, Date.now() - 3 * 60_000);
    backend.on('get_config', configView({ projectDirs: [`${HOME}/code`] }));
    open();
    expect(crumbs()).toEqual(['code']);
    expect(rows()).toEqual(['app', 'README.md', '.env']);
    expect(screen.getByText('Scanned 3 min ago')).toBeTruthy();
    await waitFor(() => expect(targetButton().textContent).toBe(`code (${HOME}/code)`));
    expect(backend.callsOf('scan_usage')).toEqual([]);
  });

  it('says it has not scanned yet', () => {
    backendWith();
    open();
    expect(screen.getByText('Not scanned yet')).toBeTruthy();
  });

  it('stores a new scan with its time, and keeps the stored tree in step with the Trash', async () => {
    backendWith();
    backend.on('trash_usage_item', 5 * MB);
    storeScan('usage', { path: HOME, root: dir(HOME, [file(`${HOME}/old.bin`, 2 * MB)]) }, Date.now() - 2 * 3_600_000);
    const { user } = open();
    expect(screen.getByText('Scanned 2 h ago')).toBeTruthy();
    expect(rows()).toEqual(['old.bin']);
    await waitFor(() => expect(scanButton()).toHaveProperty('disabled', false));
    await user.click(scanButton());
    await waitFor(() => expect(rows()).toEqual(['Movies', 'code', 'notes.txt', 'Empty']));
    const stored = storedScan('usage');
    expect(stored?.result.path).toBe(HOME);
    expect(stored?.result.root).toEqual(ROOT);
    expect(screen.getByText('Scanned just now')).toBeTruthy();

    await user.click(within(row('Movies')).getByRole('button', { name: 'Trash Movies' }));
    await user.click(screen.getByRole('button', { name: 'Move to Trash' }));
    await waitFor(() => expect(rows()).toEqual(['code', 'notes.txt', 'Empty']));
    const after = storedScan('usage');
    expect(after?.result.root.children.map((c) => c.name)).toEqual(['code', 'notes.txt', 'Empty']);
    // Still the time of the scan: the tree changed, it was not scanned again.
    expect(after?.at).toBe(stored?.at);
  });

  it('leaves out of a scan what another screen removed while it walked', async () => {
    backendWith();
    const walk = deferred<UsageNode>();
    backend.on('scan_usage', () => walk.promise);
    const { user } = open();
    await waitFor(() => expect(scanButton()).toHaveProperty('disabled', false));
    await user.click(scanButton());
    act(() => recordClean(cleanResult({ removed_paths: [movies.path] })));
    await act(async () => walk.resolve(structuredClone(ROOT)));
    await waitFor(() => expect(rows()).toEqual(['code', 'notes.txt', 'Empty']));
    expect(storedScan('usage')!.result.root.children.map((c) => c.name)).toEqual(['code', 'notes.txt', 'Empty']);
  });
});

describe('Disk Usage reveal', () => {
  const NO_FILE_MANAGER = 'Failed to reveal in Finder: no file manager can show it: this machine has no desktop session';

  function withoutFileManager() {
    backend.on('reveal_in_finder', () => {
      throw NO_FILE_MANAGER;
    });
  }

  it('asks the file manager, and says nothing more when it could', async () => {
    const { user } = await openAndScan();
    await user.click(within(row('notes.txt')).getByRole('button', { name: 'Reveal notes.txt' }));
    expect(backend.callsOf('reveal_in_finder')).toEqual([{ path: `${HOME}/notes.txt` }]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('says where the item is when no file manager can show it, and copies its path', async () => {
    const { user } = await openAndScan();
    withoutFileManager();
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    try {
      await user.click(within(row('notes.txt')).getByRole('button', { name: 'Reveal notes.txt' }));
      const dialog = await screen.findByRole('dialog', { name: 'Where it is' });
      expect(within(dialog).getByText('No file manager could show notes.txt on this machine. It is here:')).toBeTruthy();
      expect(within(dialog).getByRole('list', { name: 'Location' }).textContent).toBe(`${HOME}/notes.txt`);
      expect(within(dialog).getByText(NO_FILE_MANAGER)).toBeTruthy();
      await user.click(within(dialog).getByRole('button', { name: 'Copy path' }));
      expect(writeText).toHaveBeenCalledWith(`${HOME}/notes.txt`);
      expect(within(dialog).getByRole('status').textContent).toBe('Path copied.');
      await user.click(within(dialog).getByRole('button', { name: 'Close' }));
      expect(screen.queryByRole('dialog')).toBeNull();
      expect(screen.queryByRole('alert')).toBeNull();
    } finally {
      Reflect.deleteProperty(navigator, 'clipboard');
    }
  });

  it.each([
    ['there is no clipboard', undefined],
    ['the clipboard refuses', { writeText: () => Promise.reject(new Error('denied')) }],
  ])('selects the path to copy by hand when %s', async (_case, clipboard) => {
    const { user } = await openAndScan({ platform: MACOS });
    withoutFileManager();
    Object.defineProperty(navigator, 'clipboard', { value: clipboard, configurable: true });
    try {
      await user.click(within(row('notes.txt')).getByRole('button', { name: 'Reveal notes.txt' }));
      const dialog = await screen.findByRole('dialog', { name: 'Where it is' });
      expect(within(dialog).getByText('Finder could not show notes.txt. It is here:')).toBeTruthy();
      await user.click(within(dialog).getByRole('button', { name: 'Copy path' }));
      await waitFor(() => expect(within(dialog).getByRole('status').textContent).toBe('Path selected: press ⌘C to copy it.'));
      expect(window.getSelection()?.toString()).toBe(`${HOME}/notes.txt`);
    } finally {
      Reflect.deleteProperty(navigator, 'clipboard');
    }
  });

  it('reports an item that is gone as an error, not as a place', async () => {
    const { user } = await openAndScan();
    backend.on('reveal_in_finder', () => {
      throw `Path does not exist: ${HOME}/notes.txt`;
    });
    await user.click(within(row('notes.txt')).getByRole('button', { name: 'Reveal notes.txt' }));
    expect((await screen.findByRole('alert')).textContent).toContain(`Path does not exist: ${HOME}/notes.txt`);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('Disk Usage scan files', () => {
  const SERVER = dir('/srv/data', [dir('/srv/data/db', [file('/srv/data/db/pg.bin', 7 * MB)]), file('/srv/data/log.txt', 1 * MB)]);
  const origin = (local: boolean) => ({
    file: '/tmp/server.json.gz',
    path: '/srv/data',
    host: local ? null : 'ci-runner',
    timestamp: local ? null : Date.UTC(2026, 11, 1, 9, 30) / 1000,
    program: 'ncdu 1.18',
    on_disk: true,
    local,
  });

  it('in a browser opens a typed path, says where the scan is from, and keeps Trash and Reveal off for another machine', async () => {
    backendWith();
    backend.on('import_usage_file', { root: SERVER, origin: origin(false) });
    const { user } = open();
    await waitFor(() => expect(targetButton().textContent).toBe(`Home (${HOME})`));

    await user.click(screen.getByRole('button', { name: 'Open scan file…' }));
    const dialog = screen.getByRole('dialog', { name: 'Open scan file' });
    await user.type(within(dialog).getByRole('textbox', { name: 'Scan file path' }), '/tmp/server.json.gz');
    await user.click(within(dialog).getByRole('button', { name: 'Open' }));

    const banner = await screen.findByText(/^Scan of ci-runner:\/srv\/data from 2026-12-01 \d\d:30, read from \/tmp\/server\.json\.gz$/);
    expect(banner).toBeTruthy();
    expect(backend.callsOf('import_usage_file')).toEqual([{ path: '/tmp/server.json.gz' }]);
    expect(screen.getByText('Trash and Reveal are off: the scanned folder is not on this machine.')).toBeTruthy();
    const list = screen.getByRole('list', { name: /largest/i });
    expect(within(list).getByText('db')).toBeTruthy();
    expect(within(list).queryByRole('button', { name: /^Trash / })).toBeNull();
    expect(within(list).queryByRole('button', { name: /^Reveal / })).toBeNull();
    // Kept for the next visit with where it came from.
    expect(storedScan('usage')?.result.origin?.host).toBe('ci-runner');
  });

  it('a scan of this very folder read from a file offers Trash and Reveal', async () => {
    backendWith();
    backend.on('import_usage_file', { root: SERVER, origin: origin(true) });
    const { user } = open();
    await waitFor(() => expect(targetButton().textContent).toBe(`Home (${HOME})`));
    await user.click(screen.getByRole('button', { name: 'Open scan file…' }));
    await user.type(screen.getByRole('textbox', { name: 'Scan file path' }), '/tmp/server.json.gz{Enter}');
    expect(await screen.findByText('Scan of /srv/data, read from /tmp/server.json.gz')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Trash db' })).toBeTruthy();
  });

  it('in the window uses its own chooser to save the shown scan, and says a refusal', async () => {
    await openAndScan();
    backend.window = true;
    backend.on('choose_file', '/tmp/home.ncdu.json').on('export_usage_file', ({ path }: Record<string, unknown>) => {
      if (backend.callsOf('export_usage_file').length > 1) throw `File exists: ${String(path)}`;
      return { path, entries: 9 };
    });
    const { user } = { user: userEvent.setup() };
    await user.click(screen.getByRole('button', { name: 'Save scan…' }));
    expect(await screen.findByText('Saved the scan to /tmp/home.ncdu.json')).toBeTruthy();
    expect(backend.callsOf('choose_file')).toEqual([{ save: true, title: 'Save scan', name: 'me.ncdu.json' }]);
    expect(backend.callsOf('export_usage_file')).toEqual([{ path: '/tmp/home.ncdu.json', replace: true }]);
    expect(screen.queryByRole('dialog')).toBeNull();

    await user.click(screen.getByRole('button', { name: 'Save scan…' }));
    expect((await screen.findByRole('alert')).textContent).toContain('File exists: /tmp/home.ncdu.json');

    // Cancelling the chooser does nothing.
    backend.on('choose_file', null);
    await user.click(screen.getByRole('button', { name: 'Save scan…' }));
    await waitFor(() => expect(backend.callsOf('choose_file')).toHaveLength(3));
    expect(backend.callsOf('export_usage_file')).toHaveLength(2);
  });

  it('a malformed file says where it went wrong and keeps what was shown', async () => {
    await openAndScan();
    backend.on('import_usage_file', () => {
      throw "not an ncdu export: expected '[' at 1:1";
    });
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Open scan file…' }));
    await user.type(screen.getByRole('textbox', { name: 'Scan file path' }), '/tmp/notes.txt{Enter}');
    expect((await screen.findByRole('alert')).textContent).toContain("not an ncdu export: expected '[' at 1:1");
    expect(within(screen.getByRole('list', { name: 'Largest items' })).getByText('Movies')).toBeTruthy();
    expect(screen.queryByText(/^Scan of /)).toBeNull();
  });
});

describe('Disk Usage on a Linux home: what is never offered, and the Trash', () => {
  // A Linux home: the Trash three levels down, Brimlock's settings, a kept folder.
  const LHOME = '/home/me';
  const trashDir = dir(`${LHOME}/.local/share/Trash`, [
    dir(`${LHOME}/.local/share/Trash/files`, [file(`${LHOME}/.local/share/Trash/files/old.iso`, 6 * MB)]),
    dir(`${LHOME}/.local/share/Trash/info`, [file(`${LHOME}/.local/share/Trash/info/old.iso.trashinfo`, 1 * KB)]),
  ]);
  const share = dir(`${LHOME}/.local/share`, [trashDir, file(`${LHOME}/.local/share/recently-used.xbel`, 2 * KB)]);
  const local = dir(`${LHOME}/.local`, [share]);
  const music = dir(`${LHOME}/Music`, [file(`${LHOME}/Music/a.flac`, 9 * MB)]);
  const projects = dir(`${LHOME}/projects`, [file(`${LHOME}/projects/notes.md`, 3 * MB)]);
  const settings = dir(`${LHOME}/.brimlock`, [file(`${LHOME}/.brimlock/config.toml`, 1 * KB)]);
  const LINUX_HOME = dir(LHOME, [music, local, projects, settings]);

  async function openHome() {
    backend.kept = [keptPath(`${LHOME}/Music`)];
    backendWith({ platform: LINUX, root: LINUX_HOME });
    backend.on('get_home_dir', LHOME);
    const user = userEvent.setup();
    renderAt(<DiskUsageScreen />, '/disk');
    await waitFor(() => expect(targetButton().textContent).toBe(`Home (${LHOME})`));
    await user.click(scanButton());
    await screen.findByRole('navigation', { name: 'Breadcrumb' });
    await waitFor(() => expect(within(row('Music')).getByText('kept')).toBeTruthy());
    return user;
  }

  const trashButton = (name: string) => within(row(name)).queryByRole('button', { name: `Trash ${name}` });

  it('offers no Trash on a folder holding the Trash, on the settings, nor on a kept folder, and says why', async () => {
    const user = await openHome();
    expect(trashButton('.local')).toBeNull();
    expect(within(row('.local')).getByText('holds the Trash')).toBeTruthy();
    expect(trashButton('.brimlock')).toBeNull();
    expect(within(row('.brimlock')).getByText("Brimlock's settings")).toBeTruthy();
    expect(trashButton('Music')).toBeNull();
    expect(trashButton('projects')).toBeTruthy();

    await user.click(within(row('.local')).getByTitle(`Open ${LHOME}/.local`));
    expect(trashButton('share')).toBeNull();
    expect(within(row('share')).getByText('holds the Trash')).toBeTruthy();
    await user.click(within(row('share')).getByTitle(`Open ${LHOME}/.local/share`));
    expect(trashButton('Trash')).toBeNull();
    expect(within(row('Trash')).getByRole('button', { name: 'Empty Trash…' })).toBeTruthy();
    expect(trashButton('recently-used.xbel')).toBeTruthy();
  });

  it('Keep marks a folder kept and takes its Trash button away; Stop keeping gives it back', async () => {
    const user = await openHome();
    await user.click(within(row('projects')).getByRole('button', { name: `Keep ${LHOME}/projects` }));
    await waitFor(() => expect(trashButton('projects')).toBeNull());
    expect(within(row('projects')).getByText('kept')).toBeTruthy();
    expect(backend.callsOf('keep_path')).toEqual([{ path: `${LHOME}/projects` }]);

    await user.click(within(row('Music')).getByRole('button', { name: `Stop keeping ${LHOME}/Music` }));
    await waitFor(() => expect(trashButton('Music')).toBeTruthy());
    expect(within(row('Music')).queryByText('kept')).toBeNull();
  });

  it('tells the kept System scan what moved to the Trash, and that the Trash was emptied', async () => {
    const oldIso = `${LHOME}/.local/share/Trash/files/old.iso`;
    storeScan('scan_system', systemScan([['trash', [[oldIso, 6 * MB]]], ['user_cache', [[`${LHOME}/.cache/thumbnails`, 1 * MB]]]]));
    const trashFigure = () => {
      const trash = storedScan('scan_system')!.result.categories.find((c) => c.category === 'trash')!;
      return [trash.size_bytes, trash.item_count];
    };
    const user = await openHome();
    backend
      .on('trash_usage_item', 3 * MB)
      .on('clean_system_category', { items_removed: 2, bytes_freed: 9 * MB, errors: [], removed_paths: [oldIso, `${LHOME}/.local/share/Trash/files/projects`] });

    await user.click(within(row('projects')).getByRole('button', { name: 'Trash projects' }));
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Move to Trash' }));
    await waitFor(() => expect(trashFigure()).toEqual([9 * MB, 2]));
    expect(storedScan('scan_system')!.result.total_size).toBe(10 * MB);
    expect(trashFigureFresh()).toBe(true);

    await user.click(within(row('.local')).getByTitle(`Open ${LHOME}/.local`));
    await user.click(within(row('share')).getByTitle(`Open ${LHOME}/.local/share`));
    await user.click(within(row('Trash')).getByRole('button', { name: 'Empty Trash…' }));
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Empty Trash' }));
    await waitFor(() => expect(trashFigure()).toEqual([0, 0]));
    expect(storedScan('scan_system')!.result.total_size).toBe(1 * MB);
    expect(trashFigureFresh()).toBe(true);
  });

  it('empties the Trash from its own row after saying it deletes for good, and shows what is left of it', async () => {
    const user = await openHome();
    backend.on('clean_system_category', { items_removed: 1, bytes_freed: 6 * MB, errors: [], removed_paths: [] });
    await user.click(within(row('.local')).getByTitle(`Open ${LHOME}/.local`));
    await user.click(within(row('share')).getByTitle(`Open ${LHOME}/.local/share`));
    expect(within(row('Trash')).getByText('6.00 MB')).toBeTruthy();

    await user.click(within(row('Trash')).getByRole('button', { name: 'Empty Trash…' }));
    const dialog = screen.getByRole('dialog', { name: 'Empty the Trash?' });
    expect(within(dialog).getByText('Permanently delete everything in the Trash.')).toBeTruthy();
    expect(within(dialog).getByText('This permanently removes the items above (6.00 MB) and cannot be undone.')).toBeTruthy();
    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(backend.callsOf('clean_system_category')).toEqual([]);

    await user.click(within(row('Trash')).getByRole('button', { name: 'Empty Trash…' }));
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Empty Trash' }));
    expect(await screen.findByText('Emptied the Trash • 6.00 MB freed')).toBeTruthy();
    expect(backend.callsOf('clean_system_category')).toEqual([{ category: 'trash', dryRun: false }]);
    expect(within(row('Trash')).getByText('1.00 KB')).toBeTruthy();
    // Its space is back: no way to the Trash is offered with it.
    expect(screen.queryByRole('link', { name: /Empty the Trash/ })).toBeNull();
  });
});
