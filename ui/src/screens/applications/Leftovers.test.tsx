import { screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { RemnantGroup } from '../../lib/records';
import { storedScan, storeScan } from '../../lib/scanStore';
import { backend } from '../../test/fakeBackend';
import { cleanResult, configView, KB, LINUX, MB, systemScan } from '../../test/records';
import { openScreen } from '../../test/render';
import { ApplicationsScreen } from './ApplicationsScreen';

vi.mock('../../lib/ipc', () => import('../../test/fakeBackend').then((m) => m.ipcModule));

const HOME = '/home/me';
const group = (app_name: string, paths: Array<[string, number]>): RemnantGroup => ({
  app_name,
  paths: paths.map(([p]) => p),
  path_sizes: paths.map(([, size]) => size),
  total_size: paths.reduce((sum, [, size]) => sum + size, 0),
});
const GIMP = group('org.gimp.GIMP', [[`${HOME}/.var/app/org.gimp.GIMP`, 3 * MB]]);
const SPOTIFY = group('spotify', [[`${HOME}/snap/spotify`, 500 * KB]]);

async function open(confirm: boolean, groups: RemnantGroup[] = [GIMP, SPOTIFY]) {
  backend
    .on('get_config', configView({ confirm }))
    .on('get_platform_info', LINUX)
    .on('list_apps', [])
    .on('find_remnants', groups);
  const opened = await openScreen(<ApplicationsScreen />, '/apps');
  await screen.findByRole('list', { name: 'Leftovers' });
  return opened;
}

const section = () => screen.getByRole('region', { name: 'Leftovers' });
const rows = () => within(screen.getByRole('list', { name: 'Leftovers' })).queryAllByRole('listitem');

beforeEach(() => backend.reset());

describe('Applications › Leftovers', () => {
  it('lists the data of removed applications with sizes, largest first as found', async () => {
    await open(true);
    expect(rows().map((row) => row.getAttribute('aria-label'))).toEqual(['org.gimp.GIMP', 'spotify']);
    const gimp = rows()[0];
    expect(within(gimp).getByText(`${HOME}/.var/app/org.gimp.GIMP`)).toBeTruthy();
    expect(within(gimp).getByText('3.00 MB')).toBeTruthy();
    expect(within(section()).getByText('3.49 MB in 2 leftovers')).toBeTruthy();
    expect(within(section()).getByRole('button', { name: 'Move All to Trash (3.49 MB)' })).toBeTruthy();
  });

  it('moves one to the Trash after asking, says it was moved (not freed) and drops it', async () => {
    storeScan('scan_system', systemScan([['trash', [[`${HOME}/.local/share/Trash/files/old.iso`, 1 * MB]]]]));
    const { user } = await open(true);
    backend.on('trash_remnants', cleanResult({ items_removed: 1, bytes_freed: 3 * MB, items_trashed: 1, bytes_trashed: 3 * MB, removed_paths: GIMP.paths }));
    await user.click(within(rows()[0]).getByRole('button', { name: 'Move org.gimp.GIMP to the Trash' }));

    const dialog = screen.getByRole('dialog', { name: 'Move leftovers to the Trash?' });
    expect(within(dialog).getByText(`${HOME}/.var/app/org.gimp.GIMP`)).toBeTruthy();
    expect(within(dialog).queryByText(`${HOME}/snap/spotify`)).toBeNull();
    expect(within(dialog).queryByText(/permanently/i)).toBeNull();
    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(backend.callsOf('trash_remnants')).toHaveLength(0);

    await user.click(within(rows()[0]).getByRole('button', { name: 'Move org.gimp.GIMP to the Trash' }));
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Move to Trash' }));
    await waitFor(() => expect(rows().map((row) => row.getAttribute('aria-label'))).toEqual(['spotify']));
    expect(backend.callsOf('trash_remnants')[0]).toEqual({ paths: GIMP.paths });
    expect(within(section()).getByText('1 item moved to the Trash (3.00 MB)')).toBeTruthy();
    expect(within(section()).getByRole('link', { name: 'Empty the Trash to free the space' })).toBeTruthy();
    expect(storedScan('find_remnants')?.result.map((g) => g.app_name)).toEqual(['spotify']);
    // What moved is in the kept Trash figure when the System screen opens.
    expect(storedScan('scan_system')?.result.categories[0].size_bytes).toBe(4 * MB);
  });

  it('moves all at once without asking when confirmation is off, and lists what could not move', async () => {
    const { user } = await open(false);
    backend.on(
      'trash_remnants',
      cleanResult({
        items_removed: 1,
        bytes_freed: 500 * KB,
        items_trashed: 1,
        bytes_trashed: 500 * KB,
        removed_paths: SPOTIFY.paths,
        errors: [`Could not move ~/.var/app/org.gimp.GIMP to the Trash: permission denied`],
      }),
    );
    await user.click(within(section()).getByRole('button', { name: 'Move All to Trash (3.49 MB)' }));
    await waitFor(() => expect(rows().map((row) => row.getAttribute('aria-label'))).toEqual(['org.gimp.GIMP']));
    expect(backend.callsOf('trash_remnants')[0]).toEqual({ paths: [...GIMP.paths, ...SPOTIFY.paths] });
    expect(within(section()).getByRole('alert').textContent).toContain('permission denied');
  });

  it('opens with leftovers found earlier in this window, and a refused move changes nothing', async () => {
    storeScan('find_remnants', [SPOTIFY]);
    backend
      .on('get_config', configView({ confirm: false }))
      .on('get_platform_info', LINUX)
      .on('list_apps', [])
      .on('trash_remnants', () => {
        throw `Not a leftover of a removed application: ${HOME}/snap/spotify`;
      });
    const { user } = await openScreen(<ApplicationsScreen />, '/apps');
    expect(rows()).toHaveLength(1);
    expect(backend.callsOf('find_remnants')).toHaveLength(0);
    await user.click(within(rows()[0]).getByRole('button', { name: 'Move spotify to the Trash' }));
    expect((await within(section()).findByRole('alert')).textContent).toContain('Not a leftover of a removed application');
    expect(rows()).toHaveLength(1);
  });

  it('says when nothing was left behind', async () => {
    backend.on('get_config', configView({})).on('list_apps', []).on('find_remnants', []);
    await openScreen(<ApplicationsScreen />, '/apps');
    expect(await within(section()).findByText('No leftovers found')).toBeTruthy();
    expect(within(section()).queryByRole('button', { name: /Move All/ })).toBeNull();
  });
});
