import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppInfo, AppSizes } from '../../lib/records';
import { storedScan, storeScan } from '../../lib/scanStore';
import { backend, deferred, type Deferred } from '../../test/fakeBackend';
import { appInfo, GB, LINUX, MB, systemScan } from '../../test/records';
import { renderAt } from '../../test/render';
import { ApplicationsScreen } from './ApplicationsScreen';

vi.mock('../../lib/ipc', () => import('../../test/fakeBackend').then((m) => m.ipcModule));

interface SizeRequest {
  args: Record<string, unknown>;
  answer: Deferred<AppSizes>;
}

/** get_app_sizes answered by hand, counting how many requests are open at once. */
function sizesByHand() {
  const requests: SizeRequest[] = [];
  let open = 0;
  let mostOpen = 0;
  backend.on('get_app_sizes', (args: Record<string, unknown>) => {
    const answer = deferred<AppSizes>();
    requests.push({ args, answer });
    open += 1;
    mostOpen = Math.max(mostOpen, open);
    return answer.promise.finally(() => {
      open -= 1;
    });
  });
  return { requests, mostOpen: () => mostOpen };
}

const sizes = (app_name: string, data: number, cache = 0): AppSizes => ({ app_name, data_size_bytes: data, cache_size_bytes: cache });

/** Every app measured at nothing beyond its bundle. */
const bundleOnly = ({ appName }: Record<string, unknown>) => sizes(String(appName), 0);

async function answer(request: SizeRequest, value: AppSizes) {
  await act(async () => request.answer.resolve(value));
}

function open() {
  const user = userEvent.setup();
  const view = renderAt(<ApplicationsScreen />, '/apps');
  return { user, view };
}

const list = () => screen.getByRole('list', { name: 'Installed applications' });
const rowNames = () =>
  within(list())
    .getAllByRole('listitem')
    .map((li) => li.getAttribute('aria-label') ?? '');
const row = (name: string) => within(list()).getByRole('listitem', { name });
const rowSize = (name: string) => row(name).querySelector('.app-row__size')?.textContent;
const footer = () => screen.getByText(/ found • Using /).textContent;

beforeEach(() => {
  backend.reset();
  // No leftovers unless a test says otherwise.
  backend.on('find_remnants', []);
});

describe('Applications', () => {
  it('opens with a listing kept from the Dashboard, in its own order, and measures it again', async () => {
    storeScan('list_apps', [appInfo('Small', 1 * MB), appInfo('Large', 2 * GB)], Date.now() - 10 * 60_000);
    backend.on('get_app_sizes', ({ appName }: Record<string, unknown>) => sizes(String(appName), appName === 'Small' ? 3 * GB : 0));
    open();

    expect(screen.getByText('Scanned 10 min ago')).toBeTruthy();
    expect(rowNames()).toEqual(['Large', 'Small']);
    expect(screen.queryByText('Scanning applications...')).toBeNull();
    await waitFor(() => expect(rowSize('Small')).toBe('3.00 GB'));
    expect(backend.callsOf('list_apps')).toHaveLength(0);
    // The sizes measured here are what the Dashboard shows next, with the time of the listing.
    expect(storedScan('list_apps')?.result.find((a) => a.name === 'Small')?.total_size_bytes).toBe(3 * GB + 1 * MB);
    expect(screen.getByText('Scanned 10 min ago')).toBeTruthy();
  });

  it('lists the apps largest first, then measures them one at a time and shows how each total splits', async () => {
    const listed = deferred<AppInfo[]>();
    backend.on('list_apps', () => listed.promise);
    const { requests } = sizesByHand();
    open();

    expect(screen.getByRole('heading', { level: 1, name: 'Applications' })).toBeTruthy();
    expect(screen.getByText('View and manage installed applications')).toBeTruthy();
    expect(screen.getByText('Scanning applications...')).toBeTruthy();
    expect(screen.queryByText('No applications found')).toBeNull();

    await act(async () =>
      listed.resolve([
        appInfo('Slack', 300 * MB, { version: '4.41.105' }),
        appInfo('Xcode', 10 * GB),
        appInfo('Krita', 200 * MB, { path: '/home/me/Applications/krita.AppImage', bundle_id: null, kind: 'appimage' }),
      ]),
    );
    expect(screen.queryByText('Scanning applications...')).toBeNull();
    expect(rowNames()).toEqual(['Xcode', 'Slack', 'Krita']);
    expect(within(row('Slack')).getByText('4.41.105')).toBeTruthy();
    expect(within(row('Slack')).getByText('/Applications/Slack.app')).toBeTruthy();
    expect(rowSize('Slack')).toBe('300.00 MB');
    expect(within(row('Krita')).getByText('AppImage')).toBeTruthy();
    expect(within(row('Xcode')).queryByText(/^app /)).toBeNull();
    expect(footer()).toBe('3 apps found • Using 10.49 GB');
    expect(screen.getByText('Loading sizes...')).toBeTruthy();

    await waitFor(() => expect(requests).toHaveLength(1));
    expect(requests[0].args).toEqual({ appName: 'Xcode', bundleId: 'com.example.xcode' });
    await answer(requests[0], sizes('Xcode', 2 * GB, 512 * MB));
    expect(rowSize('Xcode')).toBe('12.50 GB');
    expect([...row('Xcode').querySelectorAll('.app-row__parts > span')].map((s) => s.textContent)).toEqual([
      'app 10.00 GB',
      'data 2.00 GB',
      'cache 512.00 MB',
    ]);

    await waitFor(() => expect(requests).toHaveLength(2));
    await answer(requests[1], sizes('Slack', 0, 0));
    await waitFor(() => expect(requests).toHaveLength(3));
    // An app without a bundle identifier (an AppImage) is measured by its name alone.
    expect(requests[2].args).toEqual({ appName: 'Krita', bundleId: null });
    await answer(requests[2], sizes('Krita', 0, 40 * MB));
    await waitFor(() => expect(screen.queryByText('Loading sizes...')).toBeNull());
    expect(within(row('Slack')).queryByText(/^app /)).toBeNull();
    expect([...row('Krita').querySelectorAll('.app-row__parts > span')].map((s) => s.textContent)).toEqual([
      'app 200.00 MB',
      'cache 40.00 MB',
    ]);
    expect(footer()).toBe('3 apps found • Using 13.03 GB');
    expect(requests).toHaveLength(3);
  });

  it('asks one size at a time in list order, and re-sorts after the 1st, 6th and 11th answers and the last', async () => {
    // A01 is the largest; each answer makes the app it measures larger than every earlier one.
    const names = Array.from({ length: 12 }, (_, i) => `A${String(i + 1).padStart(2, '0')}`);
    backend.on('list_apps', [...names].reverse().map((name, i) => appInfo(name, (i + 1) * MB)));
    const { requests, mostOpen } = sizesByHand();
    open();
    await screen.findByRole('list', { name: 'Installed applications' });
    expect(rowNames()).toEqual(names);

    const shownAfter = new Map<number, { order: string[]; a02: string | null | undefined }>();
    for (let done = 1; done <= 12; done++) {
      await waitFor(() => expect(requests).toHaveLength(done));
      const name = names[done - 1];
      expect(requests[done - 1].args.appName).toBe(name);
      expect(screen.getByText('Loading sizes...')).toBeTruthy();
      await answer(requests[done - 1], sizes(name, done * 100 * MB));
      shownAfter.set(done, { order: rowNames(), a02: rowSize('A02') });
    }
    expect(mostOpen()).toBe(1);

    const reversed = (upTo: number) => names.slice(0, upTo).reverse();
    // After the first answer A01 is redrawn with its new size (still first); the next four wait.
    expect(shownAfter.get(1)?.order).toEqual(names);
    expect(screen.queryByText('Loading sizes...')).toBeNull();
    for (const done of [2, 3, 4, 5]) expect(shownAfter.get(done)).toEqual({ order: names, a02: '11.00 MB' });
    expect(shownAfter.get(6)?.order).toEqual([...reversed(6), ...names.slice(6)]);
    expect(shownAfter.get(6)?.a02).toBe('211.00 MB');
    for (const done of [7, 8, 9, 10]) expect(shownAfter.get(done)?.order).toEqual(shownAfter.get(6)?.order);
    expect(shownAfter.get(11)?.order).toEqual([...reversed(11), 'A12']);
    expect(shownAfter.get(12)?.order).toEqual(reversed(12));
    expect(rowSize('A12')).toBe('1.17 GB');
  });

  it('leaves an app whose sizes could not be read as it was, and measures the next', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    backend.on('list_apps', [appInfo('Locked', 2 * GB), appInfo('Open', GB)]);
    const { requests } = sizesByHand();
    open();
    await waitFor(() => expect(requests).toHaveLength(1));
    await act(async () => requests[0].answer.reject('Permission denied'));
    await waitFor(() => expect(requests).toHaveLength(2));
    await answer(requests[1], sizes('Open', 3 * GB));
    await waitFor(() => expect(screen.queryByText('Loading sizes...')).toBeNull());

    expect(rowNames()).toEqual(['Open', 'Locked']);
    expect(rowSize('Locked')).toBe('2.00 GB');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(error).toHaveBeenCalledWith('Failed to measure Locked:', 'Permission denied');
    error.mockRestore();
  });

  it('Refresh lists anew and stops the running pass; its late answers are ignored', async () => {
    let listing = [appInfo('Old1', 2 * GB), appInfo('Old2', GB)];
    backend.on('list_apps', () => listing);
    const { requests } = sizesByHand();
    const { user } = open();
    await waitFor(() => expect(requests).toHaveLength(1));
    expect(requests[0].args.appName).toBe('Old1');

    const relisted = deferred<AppInfo[]>();
    backend.on('list_apps', () => relisted.promise);
    await user.click(screen.getByRole('button', { name: 'Refresh' }));
    expect(screen.getByText('Scanning applications...')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Refresh' })).toHaveProperty('disabled', true);

    // The old pass's answer arrives while the new listing is pending: nothing is drawn, nothing more asked.
    await answer(requests[0], sizes('Old1', 50 * GB));
    listing = [appInfo('Old1', 2 * GB), appInfo('New', 3 * GB)];
    await act(async () => relisted.resolve(listing));
    expect(rowNames()).toEqual(['New', 'Old1']);
    await waitFor(() => expect(requests).toHaveLength(2));
    expect(requests.map((r) => r.args.appName)).toEqual(['Old1', 'New']);
    expect(rowSize('Old1')).toBe('2.00 GB');
    expect(screen.getByText('Loading sizes...')).toBeTruthy();

    await answer(requests[1], sizes('New', 0));
    await waitFor(() => expect(requests).toHaveLength(3));
    expect(requests[2].args.appName).toBe('Old1');
  });

  it('stops measuring when the screen closes', async () => {
    backend.on('list_apps', [appInfo('A', 2 * GB), appInfo('B', GB)]);
    const { requests } = sizesByHand();
    const { view } = open();
    await waitFor(() => expect(requests).toHaveLength(1));
    view.unmount();
    await answer(requests[0], sizes('A', GB));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(requests).toHaveLength(1);
  });

  it('filters by any part of the name in any case, and says why the list is empty', async () => {
    backend.on('list_apps', [appInfo('Visual Studio Code', 500 * MB), appInfo('Xcode', 10 * GB), appInfo('Slack', 300 * MB)]);
    backend.on('get_app_sizes', bundleOnly);
    const { user } = open();
    await screen.findByRole('list', { name: 'Installed applications' });
    const search = screen.getByPlaceholderText('Search installed applications...');

    await user.type(search, 'CODE');
    expect(rowNames()).toEqual(['Xcode', 'Visual Studio Code']);
    expect(footer()).toBe('2 apps found • Using 10.49 GB');

    await user.clear(search);
    await user.type(search, 'zoom');
    expect(screen.queryByRole('list', { name: 'Installed applications' })).toBeNull();
    expect(screen.getByText('No matches found')).toBeTruthy();
    expect(footer()).toBe('0 apps found • Using 0 B');

    await user.clear(search);
    expect(rowNames()).toHaveLength(3);
  });

  it('says when no application is installed', async () => {
    backend.on('list_apps', []);
    open();
    expect(await screen.findByText('No applications found')).toBeTruthy();
    expect(screen.queryByText('Loading sizes...')).toBeNull();
    expect(backend.callsOf('get_app_sizes')).toEqual([]);
  });

  it('shows a listing that failed', async () => {
    backend.on('list_apps', () => {
      throw 'Failed to read /Applications: Operation not permitted';
    });
    open();
    expect((await screen.findByRole('alert')).textContent).toBe('Failed to read /Applications: Operation not permitted');
    expect(screen.queryByText('Scanning applications...')).toBeNull();
  });

  it.each<[string, AppInfo, string]>([
    [
      'an app bundle',
      appInfo('Slack', 300 * MB),
      'The app bundle goes to the Trash and can be restored from there. Its data and caches are left untouched.',
    ],
    [
      'an AppImage',
      appInfo('Krita', 300 * MB, { path: '/home/me/Applications/krita.AppImage', kind: 'appimage', bundle_id: null }),
      'The AppImage goes to the Trash and can be restored from there. Its data and caches are left untouched.',
    ],
  ])('moves %s to the Trash once confirmed, and drops its row', async (_case, app, note) => {
    backend.on('list_apps', [appInfo('Xcode', 10 * GB), app]).on('get_app_sizes', bundleOnly);
    backend.on('trash_app', null);
    const { user } = open();
    await screen.findByRole('list', { name: 'Installed applications' });

    const button = within(row(app.name)).getByRole('button', { name: `Move ${app.name} to Trash` });
    expect(button.getAttribute('title')).toBe(`Move ${app.name} to Trash`);
    await user.click(button);
    const dialog = screen.getByRole('dialog', { name: 'Move to Trash?' });
    expect(within(dialog).getByText(`Move ${app.name} to the Trash?`)).toBeTruthy();
    expect(within(dialog).getByText(app.path)).toBeTruthy();
    expect(within(dialog).getByText(note)).toBeTruthy();

    // Cancelling moves nothing.
    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(backend.callsOf('trash_app')).toEqual([]);

    await user.click(within(row(app.name)).getByRole('button', { name: `Move ${app.name} to Trash` }));
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Move to Trash' }));
    await waitFor(() => expect(rowNames()).toEqual(['Xcode']));
    expect(backend.callsOf('trash_app')).toEqual([{ path: app.path }]);
    expect(footer()).toBe('1 app found • Using 10.00 GB');
  });

  it('an app moved to the Trash leaves every kept scan and is added to the kept Trash figure', async () => {
    const krita = appInfo('Krita', 300 * MB, { path: '/home/me/Applications/krita.AppImage', kind: 'appimage', bundle_id: null });
    storeScan('scan_system', systemScan([['trash', [['/home/me/.local/share/Trash/files/old.iso', 1 * MB]]]]));
    backend.on('list_apps', [appInfo('Xcode', 10 * GB), krita]).on('get_app_sizes', bundleOnly).on('trash_app', null).on('get_platform_info', LINUX);
    const { user } = open();
    await screen.findByRole('list', { name: 'Installed applications' });
    await user.click(within(row('Krita')).getByRole('button', { name: 'Move Krita to Trash' }));
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Move to Trash' }));
    await waitFor(() => expect(rowNames()).toEqual(['Xcode']));

    expect(storedScan('list_apps')!.result.map((a) => a.name)).toEqual(['Xcode']);
    const trash = storedScan('scan_system')!.result.categories[0];
    expect([trash.size_bytes, trash.item_count]).toEqual([301 * MB, 2]);
  });

  it('keeps the row and says why when the move to the Trash fails', async () => {
    backend.on('list_apps', [appInfo('Safari', 20 * MB)]).on('get_app_sizes', sizes('Safari', 0));
    backend.on('trash_app', () => {
      throw 'Safari is a system application';
    });
    const { user } = open();
    await screen.findByRole('list', { name: 'Installed applications' });
    await user.click(screen.getByRole('button', { name: 'Move Safari to Trash' }));
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Move to Trash' }));

    expect((await screen.findByRole('alert')).textContent).toBe('Failed to trash Safari: Safari is a system application');
    expect(rowNames()).toEqual(['Safari']);
    await user.click(screen.getByRole('button', { name: 'Dismiss error' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('offers the package manager command, not the Trash, for Flatpak and Snap apps', async () => {
    backend
      .on('list_apps', [
        appInfo('GIMP', 400 * MB, {
          path: '/home/me/.local/share/flatpak/app/org.gimp.GIMP',
          bundle_id: 'org.gimp.GIMP',
          version: '2.10.38',
          kind: 'flatpak',
          uninstall_command: 'flatpak uninstall --user org.gimp.GIMP',
        }),
        appInfo('Spotify', 300 * MB, { path: '/snap/spotify', kind: 'snap', uninstall_command: 'snap remove spotify' }),
        appInfo('Krita', 200 * MB, { path: '/home/me/Applications/krita.AppImage', kind: 'appimage' }),
      ])
      .on('get_app_sizes', bundleOnly);
    open();
    await screen.findByRole('list', { name: 'Installed applications' });

    for (const [name, badge, command] of [
      ['GIMP', 'Flatpak', 'flatpak uninstall --user org.gimp.GIMP'],
      ['Spotify', 'Snap', 'snap remove spotify'],
    ]) {
      const r = row(name);
      expect(within(r).getByText(badge)).toBeTruthy();
      expect(within(r).queryByRole('button')).toBeNull();
      const code = within(r).getByText(command);
      expect(code.tagName).toBe('CODE');
      expect(code.parentElement?.textContent).toBe(`Remove with ${command}`);
    }
    expect(within(row('GIMP')).getByText('2.10.38')).toBeTruthy();
    expect(within(row('Krita')).getByText('AppImage')).toBeTruthy();
    expect(within(row('Krita')).getByRole('button', { name: 'Move Krita to Trash' })).toBeTruthy();
    expect(within(row('Krita')).queryByText(/Remove with/)).toBeNull();
  });

  it('outside the desktop app calls nothing and shows an empty list', () => {
    backend.shell = false;
    open();
    expect(backend.calls).toEqual([]);
    expect(screen.getByText('No applications found')).toBeTruthy();
    expect(screen.queryByText('Scanning applications...')).toBeNull();
    expect(screen.getByRole('button', { name: 'Refresh' })).toHaveProperty('disabled', true);
  });
});
