import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router-dom';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backend, deferred } from '../test/fakeBackend';
import { archiveConfig, archiveStatus, configView, diskInfo, GB, LINUX, MACOS, scheduleStatus } from '../test/records';
import { answerEveryScan } from '../test/scans';
import { App, Frame } from './App';
import { FAILED_CLOSE_DELAY_MS } from './Onboarding';

vi.mock('../lib/ipc', () => import('../test/fakeBackend').then((m) => m.ipcModule));

const disk = (name: string, disk_type: string) => diskInfo({ name, disk_type, available_bytes: 50 * GB });
const config = (onboardingCompleted: boolean) => configView({ onboardingCompleted });

function renderFrame() {
  const user = userEvent.setup();
  render(
    <MemoryRouter initialEntries={['/']}>
      <Frame />
    </MemoryRouter>,
  );
  return user;
}

const gaugeNames = () =>
  within(screen.getByRole('region', { name: 'Volumes' }))
    .getAllByRole('group')
    .map((g) => g.getAttribute('aria-label'));

beforeEach(() => backend.reset());

describe('frame', () => {
  it('draws the sidebar and keeps the volume gauges current', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let disks = [disk('Zip', 'external'), disk('/', 'system'), disk('Archive', 'network')];
    backend.on('get_config', config(true)).on('get_user_disks', () => disks);
    renderFrame();

    expect(screen.getByText('Brimlock')).toBeTruthy();
    expect(screen.getByText('System Cleaner')).toBeTruthy();
    expect(screen.getByText('v0.1.0')).toBeTruthy();
    expect(screen.getByText('Brimlock Desktop')).toBeTruthy();
    const nav = screen.getByRole('navigation', { name: 'Main' });
    expect(within(nav).getAllByRole('link').map((a) => a.textContent)).toEqual([
      'Dashboard',
      'Disk Usage',
      'Projects',
      'Dev Artifacts',
      'Packages',
      'System',
      'Applications',
      'Dev Tools',
      'AI Models',
      'Recipes',
      'Schedule',
      'Settings',
    ]);
    expect(within(nav).getByRole('link', { name: 'Dashboard' }).getAttribute('aria-current')).toBe('page');
    // A narrow window shows the icons alone: each link keeps its label as a tooltip.
    for (const link of within(nav).getAllByRole('link')) expect(link.getAttribute('title')).toBe(link.textContent);

    await waitFor(() => expect(gaugeNames()).toEqual(['Volume /', 'Volume Archive', 'Volume Zip']));

    disks = [disk('/', 'system'), disk('New', 'external')];
    backend.emit('disks-changed', { reason: 'mounted' });
    await waitFor(() => expect(gaugeNames()).toEqual(['Volume /', 'Volume New']));

    backend.on('get_user_disks', () => {
      throw 'Failed to execute df command';
    });
    backend.emit('disks-changed', { reason: 'space_update' });
    await waitFor(() => expect(console.error).toHaveBeenCalledWith('Failed to get disks:', 'Failed to execute df command'));
    expect(gaugeNames()).toEqual(['Volume /', 'Volume New']);
  });

  it('opens the screens from the sidebar, and Package Caches from its Dashboard card', async () => {
    backend
      .on('get_config', config(true))
      .on('get_user_disks', [])
      .on('scan_packages', { managers: [], total_cache_size: 0, scan_duration_ms: 1 })
      .on('get_home_dir', '/Users/me')
      .on('get_platform_info', MACOS)
      .on('list_recipes', [])
      .on('get_schedule_status_cmd', scheduleStatus())
      .on('get_archive_status', archiveStatus())
      .on('get_archive_config', archiveConfig())
      .on('list_projects_tree', [])
      .on('list_archived_projects', [])
      .on('list_apps', [])
      .on('check_full_disk_access', true);
    const user = renderFrame();
    const nav = screen.getByRole('navigation', { name: 'Main' });

    await user.click(screen.getByRole('link', { name: /Package Caches/ }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Package Caches' })).toBeTruthy();
    expect(within(nav).getByRole('link', { name: 'Packages' }).getAttribute('aria-current')).toBe('page');
    await waitFor(() => expect(backend.callsOf('scan_packages')).toHaveLength(1));

    for (const [link, title] of [
      ['Disk Usage', 'Disk Usage'],
      ['Projects', 'Projects'],
      ['System', 'System Caches'],
      ['Applications', 'Applications'],
      ['Dev Tools', 'Dev Tools'],
      ['AI Models', 'AI Models'],
      ['Recipes', 'Cleanup Recipes'],
      ['Schedule', 'Scheduled Cleanup'],
      ['Settings', 'Settings'],
    ]) {
      await user.click(within(nav).getByRole('link', { name: link }));
      expect(screen.getByRole('heading', { level: 1, name: title })).toBeTruthy();
    }
    expect(screen.queryByText('Not available yet')).toBeNull();
  });

  it("the tray's Quick Scan opens the Dashboard from any screen and scans, once per request", async () => {
    const found = {
      root_path: '/home/me/code',
      entries: [{ path: '/home/me/code/a/node_modules', file_type: 'NodeModules', size_bytes: 2048, file_count: 1, last_modified: null }],
      total_size: 2048,
      total_files: 1,
      scan_duration_ms: 1,
      by_type: {},
    };
    backend
      .on('get_config', configView({ projectDirs: ['~/code'] }))
      .on('get_user_disks', [])
      .on('get_platform_info', LINUX)
      .on('get_schedule_status_cmd', scheduleStatus());
    answerEveryScan();
    backend.on('scan_dev', [found]);
    const user = renderFrame();
    const nav = screen.getByRole('navigation', { name: 'Main' });
    await user.click(within(nav).getByRole('link', { name: 'Schedule' }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Scheduled Cleanup' })).toBeTruthy();

    act(() => backend.emit('trigger-scan', null));
    expect(await screen.findByText('1 reclaimable item found across 1 category')).toBeTruthy();
    expect(within(nav).getByRole('link', { name: 'Dashboard' }).getAttribute('aria-current')).toBe('page');
    expect(backend.callsOf('scan_dev')).toHaveLength(1);

    // Asked again while the Dashboard is open: another scan. Leaving and coming back: none.
    act(() => backend.emit('trigger-scan', null));
    await waitFor(() => expect(backend.callsOf('scan_dev')).toHaveLength(2));
    await user.click(within(nav).getByRole('link', { name: 'Settings' }));
    await user.click(within(nav).getByRole('link', { name: 'Dashboard' }));
    await screen.findByRole('heading', { level: 1, name: 'Dashboard' });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(backend.callsOf('scan_dev')).toHaveLength(2);
  });

  it('the Dashboard sends a user without project directories to Settings', async () => {
    backend
      .on('get_config', config(true))
      .on('get_user_disks', [])
      .on('get_platform_info', MACOS)
      .on('get_archive_status', archiveStatus())
      .on('get_archive_config', archiveConfig())
      .on('check_full_disk_access', true);
    const user = renderFrame();
    await user.click(await screen.findByRole('link', { name: 'Go to Settings →' }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Settings' })).toBeTruthy();
    expect(await screen.findByText('No directories configured yet')).toBeTruthy();
    const nav = screen.getByRole('navigation', { name: 'Main' });
    expect(within(nav).getByRole('link', { name: 'Settings' }).getAttribute('aria-current')).toBe('page');
  });

  it('offers "Skip to content" as the first Tab stop, which moves focus to the screen and leaves the route alone', async () => {
    backend.on('get_config', config(true)).on('get_user_disks', [disk('/', 'system')]).on('get_platform_info', LINUX);
    const user = renderFrame();
    await screen.findByRole('heading', { name: 'Setup Required' });

    await user.tab();
    const skip = screen.getByRole('link', { name: 'Skip to content' });
    expect(document.activeElement).toBe(skip);

    await user.keyboard('{Enter}');
    const main = screen.getByRole('main');
    expect(document.activeElement).toBe(main);
    // Still the Dashboard: the link's "#content" must not reach the hash router as a route.
    expect(screen.getByRole('heading', { level: 1, name: 'Dashboard' })).toBeTruthy();
    expect(screen.queryByText('Not available yet')).toBeNull();
    const nav = screen.getByRole('navigation', { name: 'Main' });
    expect(within(nav).getByRole('link', { name: 'Dashboard' }).getAttribute('aria-current')).toBe('page');

    // From the screen, Tab goes on inside the screen rather than back to the sidebar.
    await user.tab();
    expect(main.contains(document.activeElement)).toBe(true);
  });

  it('never shows the welcome dialog once onboarding is completed', async () => {
    backend.on('get_config', config(true)).on('get_user_disks', []);
    renderFrame();
    await waitFor(() => expect(backend.callsOf('get_config').length).toBeGreaterThan(0));
    await screen.findByRole('heading', { name: 'Setup Required' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(backend.callsOf('check_full_disk_access')).toHaveLength(0);
  });

  it('outside the desktop app calls nothing and shows no dialog', () => {
    backend.shell = false;
    renderFrame();
    expect(backend.calls).toEqual([]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('welcome dialog', () => {
  const HOME = '/home/me';

  it('on macOS checks access, rechecks, lists folder access, then asks for the code folders', async () => {
    const firstCheck = deferred<boolean>();
    let checks = 0;
    backend
      .on('get_config', config(false))
      .on('get_platform_info', MACOS)
      .on('get_user_disks', [])
      .on('check_full_disk_access', () => (++checks === 1 ? firstCheck.promise : true))
      .on('open_full_disk_access_settings', null)
      .on('request_standard_folders', [
        { name: 'Downloads', path: '/Users/me/Downloads', accessible: true },
        { name: 'Desktop', path: '/Users/me/Desktop', accessible: false },
        { name: 'Documents', path: '/Users/me/Documents', accessible: true },
      ])
      .on('suggest_project_dirs', [])
      .on('get_home_dir', '/Users/me')
      .on('set_onboarding_completed', null);
    const user = renderFrame();

    const dialog = await screen.findByRole('dialog', { name: 'Welcome to Brimlock' });
    expect(within(dialog).getByText("Let's set up disk access")).toBeTruthy();
    expect(within(dialog).getByText('Checking…')).toBeTruthy();
    expect(within(dialog).getByRole('button', { name: 'Recheck' })).toHaveProperty('disabled', true);

    firstCheck.resolve(false);
    expect(await within(dialog).findByText('❌ Not granted')).toBeTruthy();

    await user.click(within(dialog).getByRole('button', { name: 'Grant Full Disk Access' }));
    expect(backend.callsOf('open_full_disk_access_settings')).toHaveLength(1);
    await user.click(within(dialog).getByRole('button', { name: 'Recheck' }));
    expect(await within(dialog).findByText('✅ Granted')).toBeTruthy();

    await user.click(within(dialog).getByRole('button', { name: 'Grant folder access' }));
    const rows = within(await within(dialog).findByRole('list', { name: 'Folder access' })).getAllByRole('listitem');
    expect(rows.map((row) => row.textContent)).toEqual([
      'Downloads/Users/me/Downloads✅ Accessible',
      'Desktop/Users/me/Desktop🚫 Blocked',
      'Documents/Users/me/Documents✅ Accessible',
    ]);
    expect(backend.callsOf('suggest_project_dirs')).toHaveLength(0);

    await user.click(within(dialog).getByRole('button', { name: 'Next' }));
    expect(await within(dialog).findByText('Where do you keep your code?')).toBeTruthy();
    expect(await within(dialog).findByText(/No git repositories were found/)).toBeTruthy();
    await user.click(within(dialog).getByRole('button', { name: 'Skip for now' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(backend.callsOf('set_onboarding_completed')).toEqual([{ value: true }]);
    expect(backend.callsOf('add_project_dir')).toEqual([]);
  });

  /** A Linux first run whose home holds repositories in ~/code and ~/work. */
  function linuxFirstRun() {
    backend
      .on('get_config', config(false))
      .on('get_platform_info', LINUX)
      .on('get_user_disks', [])
      .on('suggest_project_dirs', [
        { path: `${HOME}/code`, repositories: 3 },
        { path: `${HOME}/work`, repositories: 1 },
      ])
      .on('get_home_dir', HOME)
      .on('set_onboarding_completed', null);
    return renderFrame();
  }

  it('on Linux says nothing about permissions and adds the chosen folders', async () => {
    backend.on('add_project_dir', ({ path }: Record<string, unknown>) => configView({ projectDirs: [String(path)] }));
    const user = linuxFirstRun();
    const dialog = await screen.findByRole('dialog', { name: 'Welcome to Brimlock' });
    expect(within(dialog).getByText('Where do you keep your code?')).toBeTruthy();
    expect(dialog.textContent).not.toMatch(/Full Disk Access|macOS|permission|disk access/i);
    expect(backend.callsOf('check_full_disk_access')).toEqual([]);

    const list = await within(dialog).findByRole('list', { name: 'Folders with repositories' });
    expect(within(list).getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      '~/code3 repositories',
      '~/work1 repository',
    ]);
    const boxes = within(list).getAllByRole('checkbox') as HTMLInputElement[];
    expect(boxes.map((b) => [b.getAttribute('aria-label'), b.checked])).toEqual([
      ['~/code', true],
      ['~/work', true],
    ]);

    await user.click(within(list).getByRole('checkbox', { name: '~/work' }));
    const other = within(dialog).getByPlaceholderText('~/projects');
    await user.type(other, '  /srv/src  ');
    await user.click(within(dialog).getByRole('button', { name: 'Continue' }));

    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(backend.callsOf('add_project_dir')).toEqual([{ path: '~/code' }, { path: '/srv/src' }]);
    expect(backend.callsOf('set_onboarding_completed')).toEqual([{ value: true }]);
    // The Dashboard under the dialog hears of the folders and can scan.
    expect(await screen.findByRole('heading', { name: 'System Ready' })).toBeTruthy();
  });

  it('keeps the folder step open with the reason when a folder cannot be added, and retries only that one', async () => {
    let refuse = true;
    backend.on('add_project_dir', ({ path }: Record<string, unknown>) => {
      if (path === '~/nowhere' && refuse) throw `Directory does not exist: ${HOME}/nowhere`;
      return configView({ projectDirs: [String(path)] });
    });
    const user = linuxFirstRun();
    const dialog = await screen.findByRole('dialog', { name: 'Welcome to Brimlock' });
    await within(dialog).findByRole('list', { name: 'Folders with repositories' });
    await user.type(within(dialog).getByPlaceholderText('~/projects'), '~/nowhere');
    await user.click(within(dialog).getByRole('button', { name: 'Continue' }));

    expect((await within(dialog).findByRole('alert')).textContent).toBe(`Directory does not exist: ${HOME}/nowhere`);
    expect(backend.callsOf('set_onboarding_completed')).toEqual([]);
    // Those that were added are no longer choices.
    expect(within(dialog).getByRole('checkbox', { name: '~/code' })).toHaveProperty('disabled', true);
    expect(within(dialog).getAllByText('Added')).toHaveLength(2);

    refuse = false;
    await user.click(within(dialog).getByRole('button', { name: 'Continue' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(backend.callsOf('add_project_dir')).toEqual([
      { path: '~/code' },
      { path: '~/work' },
      { path: '~/nowhere' },
      { path: '~/nowhere' },
    ]);
  });

  it('without repositories offers the path field alone, and marks a folder already configured', async () => {
    backend
      .on('get_config', config(false))
      .on('get_platform_info', LINUX)
      .on('get_user_disks', [])
      .on('suggest_project_dirs', [])
      .on('get_home_dir', HOME);
    renderFrame();
    const dialog = await screen.findByRole('dialog', { name: 'Welcome to Brimlock' });
    expect(await within(dialog).findByText('No git repositories were found in your home folder. Add the folder where you keep your code:')).toBeTruthy();
    expect(within(dialog).queryAllByRole('checkbox')).toEqual([]);
    expect(within(dialog).getByPlaceholderText('~/projects')).toBeTruthy();
  });

  it('does not add a suggested folder that is already a project directory', async () => {
    backend
      .on('get_config', { ...configView({ projectDirs: [`${HOME}/code`] }), onboarding_completed: false })
      .on('get_platform_info', LINUX)
      .on('get_user_disks', [])
      .on('suggest_project_dirs', [{ path: `${HOME}/code`, repositories: 2 }])
      .on('get_home_dir', HOME)
      .on('set_onboarding_completed', null);
    const user = renderFrame();
    const dialog = await screen.findByRole('dialog', { name: 'Welcome to Brimlock' });
    const box = await within(dialog).findByRole('checkbox', { name: '~/code' });
    expect(box).toHaveProperty('checked', true);
    expect(box).toHaveProperty('disabled', true);
    await user.click(within(dialog).getByRole('button', { name: 'Continue' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(backend.callsOf('add_project_dir')).toEqual([]);
  });

  it('shows a failed call in the dialog and lets the user dismiss it', async () => {
    backend
      .on('get_config', config(false))
      .on('get_platform_info', MACOS)
      .on('get_user_disks', [])
      .on('check_full_disk_access', false)
      .on('request_standard_folders', () => {
        throw 'No home directory';
      });
    const user = renderFrame();
    const dialog = await screen.findByRole('dialog');

    await user.click(within(dialog).getByRole('button', { name: 'Grant folder access' }));
    expect((await within(dialog).findByRole('alert')).textContent).toContain('No home directory');
    await user.click(within(dialog).getByRole('button', { name: 'Dismiss error' }));
    expect(within(dialog).queryByRole('alert')).toBeNull();
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('when storing the flag fails, shows why and still closes', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      backend
        .on('get_config', config(false))
        .on('get_platform_info', LINUX)
        .on('get_user_disks', [])
        .on('suggest_project_dirs', [])
        .on('get_home_dir', HOME)
        .on('set_onboarding_completed', () => {
          throw 'Failed to write config file: Read-only file system';
        });
      const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
      render(
        <MemoryRouter>
          <Frame />
        </MemoryRouter>,
      );
      const dialog = await screen.findByRole('dialog');
      await user.click(within(dialog).getByRole('button', { name: 'Skip for now' }));

      expect((await within(dialog).findByRole('alert')).textContent).toContain('Read-only file system');
      expect(backend.callsOf('set_onboarding_completed')).toEqual([{ value: true }]);
      await act(() => vi.advanceTimersByTimeAsync(FAILED_CLOSE_DELAY_MS));
      expect(screen.queryByRole('dialog')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('failure states', () => {
  it('a page without its session key says where to find the address, and nothing else', () => {
    backend.shell = false;
    render(<App />);
    expect(screen.getByRole('main').textContent).toBe(
      "BrimlockOpen the address printed by brimlock serve — it carries this session's key",
    );
    expect(screen.getByText('brimlock serve').tagName).toBe('CODE');
    expect(screen.queryByRole('navigation')).toBeNull();
    expect(backend.calls).toEqual([]);
  });

  it('says Brimlock is no longer running when the server goes away, and stops saying it when it answers again', async () => {
    backend.on('get_config', config(true)).on('get_user_disks', []);
    renderFrame();
    await screen.findByRole('heading', { name: 'Setup Required' });
    expect(screen.queryByText(/no longer running/)).toBeNull();

    backend.setConnectionLost(true);
    expect(screen.getByRole('alert').textContent).toBe('Brimlock is no longer running — start it again and reload');
    backend.setConnectionLost(false);
    expect(screen.queryByText(/no longer running/)).toBeNull();
  });
});
