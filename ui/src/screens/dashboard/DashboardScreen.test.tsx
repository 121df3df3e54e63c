import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ScanResult } from '../../lib/records';
import { backend } from '../../test/fakeBackend';
import { announceConfig } from '../../lib/configChanges';
import { configView, scanEntry, scanResult } from '../../test/records';
import { renderAt } from '../../test/render';
import { DashboardScreen } from './DashboardScreen';

vi.mock('../../lib/ipc', () => import('../../test/fakeBackend').then((m) => m.ipcModule));

const configWith = (projectDirs: string[]) => configView({ projectDirs });

function resultWith(root: string, count: number, size: number): ScanResult {
  const entries = Array.from({ length: count }, (_, i) => scanEntry(`${root}/project-${i}/node_modules`, 'NodeModules', size));
  return scanResult(root, entries, 5);
}

beforeEach(() => backend.reset());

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

    expect(await screen.findByText('15 reclaimable items found across 2 locations')).toBeTruthy();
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

  it('offers a card for each category screen; those without a scan of their own show no figure', async () => {
    backend.on('get_config', configWith(['~/code']));
    const user = userEvent.setup();
    renderAt(<DashboardScreen />);
    await screen.findByRole('heading', { name: 'System Ready' });
    const categories = screen.getByRole('region', { name: 'Categories' });
    expect(within(categories).getAllByRole('link').map((a) => a.getAttribute('href'))).toEqual(['/dev', '/apps', '/devtools', '/packages']);
    const apps = within(categories).getByRole('link', { name: /Applications/ });
    expect(apps.textContent).toBe('Applications—');
    await user.click(apps);
    expect(screen.getByText('Now at another screen')).toBeTruthy();
    // Listing applications is the Applications screen's job: the Dashboard asks nothing for its card.
    expect(backend.calls.map((c) => c.command)).toEqual(['get_config']);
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
    expect(await screen.findByText('1 reclaimable item found across 1 location')).toBeTruthy();
  });

  it('shows a failed scan under the categories', async () => {
    backend.on('get_config', configWith(['/gone'])).on('scan_dev', () => {
      throw 'Failed to parse config file: expected a table';
    });
    const user = userEvent.setup();
    renderAt(<DashboardScreen />);
    await screen.findByRole('heading', { name: 'System Ready' });
    await user.click(screen.getByRole('button', { name: 'Start Scan' }));

    expect((await screen.findByRole('alert')).textContent).toContain('Failed to parse config file: expected a table');
    expect(screen.queryByRole('region', { name: 'Found Artifacts' })).toBeNull();
  });
});
