import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ArchiveConfig, ConfigView, PlatformInfo } from '../../lib/records';
import { NOTICE_MS } from '../../lib/useTimedNotice';
import { backend, deferred, keptPath } from '../../test/fakeBackend';
import { archiveConfig, archiveStatus, configView, GB, LINUX, MACOS } from '../../test/records';
import { renderAt } from '../../test/render';
import { SettingsScreen } from './SettingsScreen';

vi.mock('../../lib/ipc', () => import('../../test/fakeBackend').then((m) => m.ipcModule));

const HOME = '/Users/me';
const AUTOSTART = `${HOME}/.config/autostart/dev.brimlock.Brimlock.desktop`;

/** The configuration view with directories as given: "!path" is one that is missing on disk. */
function view(projects: string[] = [], excluded: string[] = [], overrides: Partial<ConfigView> = {}): ConfigView {
  const entry = (text: string) => {
    const path = text.replace(/^!/, '');
    return { path, expanded: path.replace(/^~\//, `${HOME}/`), exists: !text.startsWith('!') };
  };
  return { ...configView(), project_dirs: projects.map(entry), excluded_dirs: excluded.map(entry), ...overrides };
}

interface Setup {
  platform?: PlatformInfo;
  config?: ConfigView;
  archive?: ArchiveConfig;
  access?: boolean;
}

function backendWith({ platform = LINUX, config = view(), archive = archiveConfig(), access = false }: Setup = {}) {
  backend
    .on('get_platform_info', platform)
    .on('get_config', config)
    .on('get_archive_status', archiveStatus())
    .on('get_archive_config', archive)
    .on('check_full_disk_access', access)
    .on('save_archive_config', null)
    .on('get_login_item', { enabled: false, path: AUTOSTART });
}

function open() {
  const user = userEvent.setup();
  renderAt(<SettingsScreen />, '/settings');
  return user;
}

async function openLoaded(setup?: Setup) {
  backendWith(setup);
  const user = open();
  await screen.findByText(/^Loaded from: /);
  return user;
}

const section = (name: string) => screen.getByRole('region', { name });
const notice = () => screen.queryAllByRole('status').find((s) => s.classList.contains('notice--success'))?.textContent ?? null;
const listed = (name: string) =>
  within(section(name))
    .queryAllByRole('listitem')
    .map((li) => li.textContent);
const value = (name: string) => screen.getByRole('status', { name }).textContent;

beforeEach(() => backend.reset());
afterEach(() => vi.useRealTimers());

describe('Settings', () => {
  it('loads the configuration and archive settings together and shows every section', async () => {
    const config = deferred<ConfigView>();
    backendWith();
    backend.on('get_config', () => config.promise);
    open();
    expect(screen.getByRole('heading', { level: 1, name: 'Settings' })).toBeTruthy();
    expect(screen.getByText('Configure cleaning behavior and locations')).toBeTruthy();
    await waitFor(() => expect(backend.callsOf('get_archive_config')).toHaveLength(1));
    expect(backend.callsOf('get_config')).toHaveLength(1);
    expect(backend.callsOf('get_archive_status')).toHaveLength(1);
    expect(screen.getByText('Loading settings...')).toBeTruthy();

    config.resolve(view(['~/code', '!/Volumes/Old/projects'], ['~/Private']));
    await screen.findByText(`Loaded from: ${HOME}/.brimlock/config.toml`);
    expect(screen.queryByText('Loading settings...')).toBeNull();
    expect(screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent)).toEqual([
      'Project Directories',
      'Excluded Folders',
      'Kept items',
      'Archive Location',
      'Archive Settings',
      'Scan Configuration',
      'Safety & Cleanup',
      'Startup',
    ]);
    expect(listed('Project Directories')).toEqual(['~/code', '/Volumes/Old/projectsDirectory not found on disk']);
    expect(listed('Excluded Folders')).toEqual(['~/Private']);
    expect(within(section('Archive Location')).getByText('No archive location configured')).toBeTruthy();
    expect(value('Max Depth')).toBe('5 levels');
  });

  it.each<[string, Partial<ConfigView>, Record<string, string>]>([
    [
      'the defaults',
      {},
      {
        'Max Depth': '5 levels',
        'Include Hidden': 'Disabled',
        'More Project Kinds': 'Enabled',
        'Use Trash': 'Trash',
        'Confirm Deletion': 'Required',
      },
    ],
    [
      'everything changed',
      {
        scan: { max_depth: 0, include_hidden: true, artifact_types: [], more_kinds: false, custom_kinds: [] },
        cleanup: { confirm_before_delete: false, use_trash: false, log_deletions: true, older_than_days: null },
      },
      {
        'Max Depth': '10 levels',
        'Include Hidden': 'Enabled',
        'More Project Kinds': 'Disabled',
        'Use Trash': 'Perm Delete',
        'Confirm Deletion': 'Skipped',
      },
    ],
  ])('shows the scan and safety settings read-only: %s', async (_, overrides, shown) => {
    await openLoaded({ config: view([], [], overrides) });
    for (const [name, text] of Object.entries(shown)) expect(value(name), name).toBe(text);
    expect(within(section('Scan Configuration')).queryByRole('button')).toBeNull();
    expect(within(section('Safety & Cleanup')).queryByRole('button')).toBeNull();
  });

  it('lists the kinds of your own read-only, with the file to edit and what is wrong with one', async () => {
    const base = view();
    await openLoaded({
      config: view([], [], {
        scan: {
          ...base.scan,
          custom_kinds: [
            { name: 'Jekyll site', dirs: ['_site', '.jekyll-cache'], markers: ['_config.yml'], error: null },
            { name: 'Half done', dirs: ['a/b'], markers: [], error: 'dirs must be folder names' },
          ],
        },
      }),
    });
    const scan = section('Scan Configuration');
    expect(value('More Project Kinds')).toBe('Enabled');
    const kinds = within(scan).getByRole('list', { name: 'Custom Kinds' });
    expect(within(kinds).getAllByRole('listitem').map((item) => item.textContent)).toEqual([
      'Jekyll siteFolders _site, .jekyll-cache beside _config.yml',
      'Half doneFolders a/b beside (no marker)Scans stop until this is mended: dirs must be folder names',
    ]);
    expect(within(scan).getByRole('alert').textContent).toBe('Scans stop until this is mended: dirs must be folder names');
    expect(within(scan).getByText(base.config_path)).toBeTruthy();
    expect(within(scan).queryByRole('button')).toBeNull();
  });

  it('says there are no kinds of your own when none are written', async () => {
    await openLoaded();
    expect(within(section('Scan Configuration')).getByText('None')).toBeTruthy();
  });

  it.each<[string, PlatformInfo, string]>([
    ['macOS', MACOS, '/Volumes/External/archive'],
    ['Linux', LINUX, '/mnt/external/archive'],
  ])('on %s suggests where an external disk lives', async (_, platform, placeholder) => {
    await openLoaded({ platform });
    await waitFor(() =>
      expect(screen.getByRole('textbox', { name: 'Archive directory' }).getAttribute('placeholder')).toBe(placeholder),
    );
  });

  it('on Linux has no Full Disk Access to ask about', async () => {
    await openLoaded({ platform: LINUX });
    expect(screen.queryByRole('region', { name: 'Permissions' })).toBeNull();
    expect(screen.queryByText(/Full Disk Access/)).toBeNull();
    expect(backend.callsOf('check_full_disk_access')).toEqual([]);
  });

  it('on macOS checks Full Disk Access after loading, rechecks, and lists the standard folders', async () => {
    const firstCheck = deferred<boolean>();
    let checks = 0;
    backendWith({ platform: MACOS });
    backend
      .on('check_full_disk_access', () => (++checks === 1 ? firstCheck.promise : true))
      .on('open_full_disk_access_settings', null)
      .on('request_standard_folders', [
        { name: 'Downloads', path: `${HOME}/Downloads`, accessible: true },
        { name: 'Desktop', path: `${HOME}/Desktop`, accessible: false },
      ]);
    const user = open();
    const permissions = await screen.findByRole('region', { name: 'Permissions' });
    expect(
      within(permissions).getByText(
        'Brimlock needs disk access to scan for reclaimable space. Granting Full Disk Access once avoids repeated macOS prompts.',
      ),
    ).toBeTruthy();
    await waitFor(() => expect(backend.callsOf('check_full_disk_access')).toHaveLength(1));
    const loads = ['get_config', 'get_archive_status', 'get_archive_config'];
    const order = backend.calls.map((c) => c.command);
    for (const load of loads) expect(order.indexOf(load)).toBeLessThan(order.indexOf('check_full_disk_access'));
    expect(value('Full Disk Access')).toBe('Checking…');
    expect(within(permissions).getByRole('button', { name: 'Recheck' })).toHaveProperty('disabled', true);

    firstCheck.resolve(false);
    await waitFor(() => expect(value('Full Disk Access')).toBe('Not granted — scans may miss protected folders'));
    await user.click(within(permissions).getByRole('button', { name: 'Grant Full Disk Access' }));
    expect(backend.callsOf('open_full_disk_access_settings')).toHaveLength(1);
    await user.click(within(permissions).getByRole('button', { name: 'Recheck' }));
    await waitFor(() => expect(value('Full Disk Access')).toBe('Granted'));

    await user.click(within(permissions).getByRole('button', { name: 'Grant access to standard folders' }));
    const folders = await within(permissions).findByRole('list', { name: 'Folder access' });
    expect(within(folders).getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      `Downloads${HOME}/Downloads✅ Accessible`,
      `Desktop${HOME}/Desktop🚫 Blocked`,
    ]);
  });

  it('says which listed folders a newly added parent folder took the place of', async () => {
    const user = await openLoaded({ config: view(['~/code/api', '~/code/web']) });
    backend.on('add_project_dir', { ...view(['~/code']), replaced_dirs: ['~/code/api', '~/code/web'] });
    await user.type(screen.getByRole('textbox', { name: 'Project directory' }), '~/code{Enter}');
    await waitFor(() => expect(listed('Project Directories')).toEqual(['~/code']));
    expect(notice()).toBe('Directory added; it includes ~/code/api, ~/code/web, which were taken off the list');
  });

  it('adds a trimmed project directory with Enter, and removes one; each shows the answered view', async () => {
    const user = await openLoaded({ config: view(['~/code']) });
    expect(within(section('Project Directories')).queryByText('No directories configured yet')).toBeNull();
    backend
      .on('add_project_dir', ({ path }: Record<string, unknown>) => view(['~/code', `!${String(path)}`]))
      .on('remove_project_dir', view([]));

    const field = screen.getByRole('textbox', { name: 'Project directory' });
    expect(field.getAttribute('placeholder')).toBe('~/projects');
    await user.type(field, '  ~/work  {Enter}');
    await waitFor(() => expect(listed('Project Directories')).toEqual(['~/code', '~/workDirectory not found on disk']));
    expect(backend.callsOf('add_project_dir')).toEqual([{ path: '~/work' }]);
    expect(notice()).toBe('Directory added successfully');
    expect(field).toHaveProperty('value', '');

    await user.click(within(section('Project Directories')).getByRole('button', { name: 'Remove ~/code' }));
    await waitFor(() => expect(within(section('Project Directories')).getByText('No directories configured yet')).toBeTruthy());
    expect(backend.callsOf('remove_project_dir')).toEqual([{ path: '~/code' }]);
    expect(notice()).toBe('Directory removed');
  });

  it('a blank path sends nothing; a refused one shows the reason, keeps the text, and closes on request', async () => {
    const user = await openLoaded();
    backend.on('add_project_dir', () => {
      throw 'Directory does not exist: /nowhere';
    });
    const field = screen.getByRole('textbox', { name: 'Project directory' });
    const add = within(section('Project Directories')).getByRole('button', { name: 'Add Path' });
    await user.type(field, '   {Enter}');
    expect(add).toHaveProperty('disabled', true);
    expect(backend.callsOf('add_project_dir')).toEqual([]);

    await user.clear(field);
    await user.type(field, '/nowhere');
    await user.click(add);
    const alert = await screen.findByRole('alert');
    expect(within(alert).getByText('Directory does not exist: /nowhere')).toBeTruthy();
    expect(field).toHaveProperty('value', '/nowhere');
    expect(notice()).toBeNull();
    expect(listed('Project Directories')).toEqual([]);

    await user.click(within(alert).getByRole('button', { name: 'Dismiss error' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('adds and removes excluded folders', async () => {
    const user = await openLoaded();
    expect(within(section('Excluded Folders')).getByText('No excluded folders')).toBeTruthy();
    expect(within(section('Excluded Folders')).getByText('Folders here are never scanned by any feature.')).toBeTruthy();
    backend.on('add_excluded_dir', view([], ['~/Sensitive'])).on('remove_excluded_dir', view([], []));

    const field = screen.getByRole('textbox', { name: 'Excluded folder' });
    expect(field.getAttribute('placeholder')).toBe('~/Sensitive');
    await user.type(field, '~/Sensitive');
    await user.click(within(section('Excluded Folders')).getByRole('button', { name: 'Add Path' }));
    await waitFor(() => expect(listed('Excluded Folders')).toEqual(['~/Sensitive']));
    expect(backend.callsOf('add_excluded_dir')).toEqual([{ path: '~/Sensitive' }]);
    expect(notice()).toBe('Excluded folder added');
    // An excluded folder need not exist, so it is never flagged.
    expect(within(section('Excluded Folders')).queryByText('Directory not found on disk')).toBeNull();

    await user.click(within(section('Excluded Folders')).getByRole('button', { name: 'Remove ~/Sensitive' }));
    await waitFor(() => expect(within(section('Excluded Folders')).getByText('No excluded folders')).toBeTruthy());
    expect(backend.callsOf('remove_excluded_dir')).toEqual([{ path: '~/Sensitive' }]);
    expect(notice()).toBe('Excluded folder removed');
  });

  it('sets the archive location, then shows what it holds; clearing it offers the field again', async () => {
    const user = await openLoaded();
    const archive = section('Archive Location');
    backend
      .on('set_archive_dir', view([], [], { archive_dir: '/mnt/backup/archive' }))
      .on('get_archive_status', archiveStatus({ configured: true, archive_path: '/mnt/backup/archive', exists: true, total_size: 1.5 * GB, project_count: 2 }))
      .on('clear_archive_dir', view());

    await user.type(within(archive).getByRole('textbox', { name: 'Archive directory' }), ' /mnt/backup/archive ');
    await user.click(within(archive).getByRole('button', { name: 'Set Path' }));
    await waitFor(() => expect(within(archive).getByText('2 projects, 1.50 GB')).toBeTruthy());
    expect(within(archive).getByText('/mnt/backup/archive')).toBeTruthy();
    expect(backend.callsOf('set_archive_dir')).toEqual([{ path: '/mnt/backup/archive' }]);
    // Once at opening, once after the change.
    expect(backend.callsOf('get_archive_status')).toHaveLength(2);
    expect(notice()).toBe('Archive directory set');
    expect(within(archive).queryByText('No archive location configured')).toBeNull();

    await user.click(within(archive).getByRole('button', { name: 'Remove archive location' }));
    await waitFor(() => expect(within(archive).getByText('No archive location configured')).toBeTruthy());
    expect(backend.callsOf('clear_archive_dir')).toEqual([{}]);
    expect(notice()).toBe('Archive directory cleared');
    expect(within(archive).getByRole('textbox', { name: 'Archive directory' })).toBeTruthy();
  });

  it('says so when the archive disk is not connected', async () => {
    backendWith({ config: view([], [], { archive_dir: '/Volumes/External/archive' }) });
    backend.on('get_archive_status', archiveStatus({ configured: true, archive_path: '/Volumes/External/archive' }));
    open();
    const archive = await screen.findByRole('region', { name: 'Archive Location' });
    expect(await within(archive).findByText('Directory not accessible (disk not connected?)')).toBeTruthy();
    expect(within(archive).queryByRole('textbox')).toBeNull();
  });

  it('steps the concurrent scans within 1 to 20, each time saving the whole archive record', async () => {
    const user = await openLoaded({ archive: archiveConfig({ scan_batch_size: 19, compress_to_zip: false }) });
    const stepper = screen.getByRole('group', { name: 'Concurrent Scans' });
    const plus = within(stepper).getByRole('button', { name: '+' });
    const shown = () => within(stepper).getByRole('status').textContent;

    await user.click(plus);
    await waitFor(() => expect(shown()).toBe('20'));
    const [saved] = backend.callsOf('save_archive_config');
    expect(saved).toEqual({ archiveConfig: { scan_batch_size: 20, clean_artifacts_before_archive: true, compress_to_zip: false } });
    expect(Object.keys(saved.archiveConfig as object)).toEqual(['scan_batch_size', 'clean_artifacts_before_archive', 'compress_to_zip']);
    expect(notice()).toBe('Setting updated');

    // At the top "+" does nothing.
    await user.click(plus);
    expect(backend.callsOf('save_archive_config')).toHaveLength(1);
    expect(shown()).toBe('20');
  });

  it.each<[string, number, '-' | '+', number | null]>([
    ['"-" at 1 does nothing', 1, '-', null],
    ['"-" at 2 gives 1', 2, '-', 1],
    ['"+" at 1 gives 2', 1, '+', 2],
    ['"+" above 20 does nothing', 25, '+', null],
    ['"-" above 20 comes back to 20', 25, '-', 20],
    ['"+" at 0 gives 1', 0, '+', 1],
  ])('stepper: %s', async (_, start, press, sent) => {
    const user = await openLoaded({ archive: archiveConfig({ scan_batch_size: start }) });
    await user.click(within(screen.getByRole('group', { name: 'Concurrent Scans' })).getByRole('button', { name: press }));
    await act(() => Promise.resolve());
    expect(backend.callsOf('save_archive_config').map((c) => (c.archiveConfig as ArchiveConfig).scan_batch_size)).toEqual(
      sent === null ? [] : [sent],
    );
  });

  it('the archive switches save the whole record and read Enabled or Disabled; a failed save keeps the old value', async () => {
    const user = await openLoaded({ archive: archiveConfig({ scan_batch_size: 7 }) });
    const clean = screen.getByRole('switch', { name: 'Clean Artifacts Before Archive' });
    const zip = screen.getByRole('switch', { name: 'Compress to ZIP' });
    expect([clean.textContent, zip.textContent]).toEqual(['Enabled', 'Enabled']);

    await user.click(zip);
    await waitFor(() => expect(zip.textContent).toBe('Disabled'));
    expect(zip.getAttribute('aria-checked')).toBe('false');
    expect(notice()).toBe('Setting updated');
    await user.click(clean);
    await waitFor(() => expect(clean.textContent).toBe('Disabled'));
    expect(backend.callsOf('save_archive_config')).toEqual([
      { archiveConfig: { scan_batch_size: 7, clean_artifacts_before_archive: true, compress_to_zip: false } },
      { archiveConfig: { scan_batch_size: 7, clean_artifacts_before_archive: false, compress_to_zip: false } },
    ]);

    backend.on('save_archive_config', () => {
      throw 'Failed to write config file: Read-only file system';
    });
    await user.click(zip);
    expect(within(await screen.findByRole('alert')).getByText('Failed to write config file: Read-only file system')).toBeTruthy();
    expect(zip.textContent).toBe('Disabled');
  });

  it('the archive controls wait for the archive settings; a failed load says why', async () => {
    backendWith();
    backend.on('get_archive_config', () => {
      throw 'Failed to parse config file: bad [archive]';
    });
    open();
    expect(within(await screen.findByRole('alert')).getByText('Failed to parse config file: bad [archive]')).toBeTruthy();
    const stepper = screen.getByRole('group', { name: 'Concurrent Scans' });
    expect(within(stepper).getByRole('status').textContent).toBe('3');
    for (const name of ['-', '+']) expect(within(stepper).getByRole('button', { name })).toHaveProperty('disabled', true);
    expect(screen.getByRole('switch', { name: 'Compress to ZIP' })).toHaveProperty('disabled', true);
  });

  it('a notice goes after three seconds, and a newer one gets its full time', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    backendWith();
    backend.on('add_excluded_dir', view([], ['/a'])).on('remove_excluded_dir', view());
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    renderAt(<SettingsScreen />, '/settings');
    await screen.findByText(/^Loaded from: /);

    await user.type(screen.getByRole('textbox', { name: 'Excluded folder' }), '/a{Enter}');
    await waitFor(() => expect(notice()).toBe('Excluded folder added'));
    await act(() => vi.advanceTimersByTimeAsync(NOTICE_MS - 1000));
    await user.click(screen.getByRole('button', { name: 'Remove /a' }));
    await waitFor(() => expect(notice()).toBe('Excluded folder removed'));
    await act(() => vi.advanceTimersByTimeAsync(NOTICE_MS - 500));
    expect(notice()).toBe('Excluded folder removed');
    await act(() => vi.advanceTimersByTimeAsync(600));
    expect(notice()).toBeNull();
  });

  it('outside the desktop app only says the desktop application is needed', () => {
    backend.shell = false;
    open();
    expect(backend.calls).toEqual([]);
    expect(screen.getByText('Settings can only be changed in the Brimlock desktop application.')).toBeTruthy();
    expect(screen.queryByRole('region')).toBeNull();
  });

  it('switches starting at login on and off by the entry itself, and says why when it cannot', async () => {
    const user = await openLoaded();
    const startup = () => section('Startup');
    const toggle = () => within(startup()).getByRole('switch', { name: 'Start Brimlock at login' });
    expect(toggle().getAttribute('aria-checked')).toBe('false');
    expect(within(startup()).queryByText(/^Entry: /)).toBeNull();

    backend.on('set_login_item', ({ enabled }: Record<string, unknown>) => ({ enabled, path: AUTOSTART }));
    await user.click(toggle());
    await waitFor(() => expect(toggle().getAttribute('aria-checked')).toBe('true'));
    expect(backend.callsOf('set_login_item')).toEqual([{ enabled: true }]);
    expect(within(startup()).getByText(`Entry: ${AUTOSTART}`)).toBeTruthy();

    // Read back, not assumed: the answer is what the entry says now.
    backend.on('set_login_item', () => {
      throw "Cannot find Brimlock's own executable: /usr/bin/brimlock (deleted) no longer exists";
    });
    await user.click(toggle());
    expect((await within(startup()).findByRole('alert')).textContent).toContain("Cannot find Brimlock's own executable");
    expect(toggle().getAttribute('aria-checked')).toBe('true');
  });
});

describe('Settings: kept items', () => {
  it('lists the kept paths as stored, says which are missing, and stops keeping one', async () => {
    backend.kept = [keptPath('~/code/app/.env'), keptPath('/Volumes/Old/models', false)];
    const user = await openLoaded();
    const kept = section('Kept items');
    await waitFor(() => expect(listed('Kept items')).toEqual(['~/code/app/.envStop keeping', '/Volumes/Old/modelsmissingStop keeping']));

    await user.click(within(kept).getByRole('button', { name: 'Stop keeping /Volumes/Old/models' }));
    await waitFor(() => expect(listed('Kept items')).toEqual(['~/code/app/.envStop keeping']));
    expect(backend.callsOf('stop_keeping_path')).toEqual([{ path: '/Volumes/Old/models' }]);
    expect(notice()).toBe('No longer kept');

    await user.click(within(kept).getByRole('button', { name: 'Stop keeping ~/code/app/.env' }));
    expect(await within(kept).findByText('Nothing kept')).toBeTruthy();
  });

  it('keeps a typed path, and says why a relative one is refused', async () => {
    const user = await openLoaded();
    const field = screen.getByRole('textbox', { name: 'Path to keep' });
    await user.type(field, 'notes/todo.txt{Enter}');
    expect(await within(section('Kept items')).findByText('Cannot keep a relative path: notes/todo.txt')).toBeTruthy();
    expect(field).toHaveProperty('value', 'notes/todo.txt');

    await user.clear(field);
    await user.type(field, ' ~/notes {Enter}');
    await waitFor(() => expect(listed('Kept items')).toEqual(['~/notesStop keeping']));
    expect(backend.callsOf('keep_path')).toEqual([{ path: 'notes/todo.txt' }, { path: '~/notes' }]);
    expect(field).toHaveProperty('value', '');
  });
});
