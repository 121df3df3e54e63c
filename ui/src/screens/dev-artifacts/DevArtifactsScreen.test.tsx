import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CleanResult, ScanResult } from '../../lib/records';
import { clearScans, storedScan, storeScan } from '../../lib/scanStore';
import { backend, deferred } from '../../test/fakeBackend';
import { configView, scanEntry as entry, LINUX, MACOS, scanResult } from '../../test/records';
import { openScreen, renderAt } from '../../test/render';
import { DevArtifactsScreen } from './DevArtifactsScreen';

vi.mock('../../lib/ipc', () => import('../../test/fakeBackend').then((m) => m.ipcModule));

const A = '/code/web/node_modules';
const B = '/code/api/target';
const C = '/work/tool/.venv';

const NOW = Math.floor(Date.now() / 1000);
const DAY = 86400;

const RESULTS: ScanResult[] = [
  scanResult('/code', [entry(A, 'NodeModules', 100, NOW - 3 * 30 * DAY), entry(B, 'RustTarget', 500, NOW - 2 * DAY)]),
  scanResult('/work', [entry(C, 'PythonVenv', 2048, null)]),
];

const config = (confirm: boolean, useTrash = true) => configView({ confirm, useTrash, projectDirs: ['/code'] });

async function openAndScan(confirm: boolean, useTrash = true) {
  backend.on('get_config', config(confirm, useTrash)).on('scan_dev', RESULTS);
  const { user, view } = await openScreen(<DevArtifactsScreen />, '/dev');
  await user.click(screen.getByRole('button', { name: 'Start Scan' }));
  await screen.findByRole('checkbox', { name: A });
  return { user, view };
}

beforeEach(() => backend.reset());

describe('Dev Artifacts', () => {
  it('before a scan invites one', () => {
    backend.on('get_config', config(true));
    renderAt(<DevArtifactsScreen />, '/dev');
    expect(screen.getByRole('heading', { name: 'Not scanned yet' })).toBeTruthy();
    expect(screen.getByText('Click "Rescan" to check your folders for cleanable items.')).toBeTruthy();
    expect(screen.getByRole('button', { name: /Clean Selected \(0 B\)/ })).toHaveProperty('disabled', true);
  });

  it('opens with the scan made elsewhere, says when, and keeps what a clean leaves of it', async () => {
    storeScan('scan_dev', RESULTS, Date.now() - 3 * 60_000);
    backend.on('get_config', config(false)).on('clean_artifacts', { items_removed: 1, bytes_freed: 100, errors: [], removed_paths: [A] });
    const { user } = await openScreen(<DevArtifactsScreen />, '/dev');

    expect(screen.getByText('Scanned 3 min ago')).toBeTruthy();
    expect(screen.getAllByRole('checkbox')).toHaveLength(3);
    expect(backend.callsOf('scan_dev')).toHaveLength(0);

    await user.click(screen.getByRole('checkbox', { name: A }));
    await user.click(screen.getByRole('button', { name: /Clean Selected/ }));
    await waitFor(() => expect(screen.queryByRole('checkbox', { name: A })).toBeNull());
    const kept = storedScan('scan_dev');
    expect(kept?.result.flatMap((r) => r.entries.map((e) => e.path))).not.toContain(A);
    // Still the scan of three minutes ago, less what was cleaned.
    expect(screen.getByText('Scanned 3 min ago')).toBeTruthy();
  });

  it('says "No Artifacts Found" once a scan found nothing', async () => {
    backend.on('get_config', config(true)).on('scan_dev', [scanResult('/home/me/code', [])]);
    const { user } = await openScreen(<DevArtifactsScreen />, '/dev');
    await user.click(screen.getByRole('button', { name: 'Start Scan' }));
    expect(await screen.findByRole('heading', { name: 'No Artifacts Found' })).toBeTruthy();
    expect(screen.getByText('Scanned just now')).toBeTruthy();
  });

  it('lists the largest first, each with its kind by name and its age', async () => {
    await openAndScan(true);
    const rows = within(screen.getByRole('list', { name: 'Artifacts' })).getAllByRole('checkbox');
    expect(rows.map((box) => box.getAttribute('aria-label'))).toEqual([C, B, A]);

    const row = (path: string) => screen.getByRole('checkbox', { name: path }).closest('label')!;
    expect(within(row(A)).getByText('Node.js modules')).toBeTruthy();
    expect(within(row(A)).getByText('3mo ago')).toBeTruthy();
    expect(within(row(B)).getByText('Rust build artifacts')).toBeTruthy();
    expect(within(row(B)).getByText('2d ago')).toBeTruthy();
    expect(within(row(C)).getByText('Python virtual environment')).toBeTruthy();
    expect(within(row(C)).getByText('Unknown')).toBeTruthy();
    // The kinds' identifiers never reach the screen.
    expect(screen.queryByText(/NodeModules|RustTarget|PythonVenv/)).toBeNull();
    const filter = screen.getByRole('combobox', { name: 'Filter by type' });
    expect(within(filter).getAllByRole('option').map((o) => o.textContent)).toEqual([
      'All Types',
      'Node.js modules',
      'Python virtual environment',
      'Rust build artifacts',
    ]);
  });

  it('filters by type, and Select All still ticks every type', async () => {
    const { user } = await openAndScan(true);
    expect(screen.getByText('3 items found')).toBeTruthy();

    await user.selectOptions(screen.getByRole('combobox', { name: 'Filter by type' }), 'Rust build artifacts');
    expect(screen.getByText('1 item found')).toBeTruthy();
    expect(screen.queryByRole('checkbox', { name: A })).toBeNull();

    await user.click(screen.getByRole('checkbox', { name: B }));
    expect(screen.getByText('1 item selected')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Select All' }));
    expect(screen.getByText('3 items selected')).toBeTruthy();
    expect(screen.getByRole('button', { name: /Clean Selected \(2\.59 KB\)/ })).toBeTruthy();

    await user.click(screen.getByRole('button', { name: 'Select None' }));
    expect(screen.getByText('0 items selected')).toBeTruthy();
  });

  // What the dialog asks and what the result says, with the Trash on and off, for one
  // item and for several.
  it.each([
    {
      useTrash: true,
      ticked: [A],
      message: 'Move 1 item to the Trash from your project directories.',
      warning: 'The items above (100 B) can be restored from the Trash until it is emptied; their space is freed only then.',
      result: '1 item moved to the Trash (100 B)',
    },
    {
      useTrash: true,
      ticked: [A, B],
      message: 'Move 2 items to the Trash from your project directories.',
      warning: 'The items above (600 B) can be restored from the Trash until it is emptied; their space is freed only then.',
      result: '2 items moved to the Trash (600 B)',
    },
    {
      useTrash: false,
      ticked: [A],
      message: 'Permanently delete 1 item from your project directories.',
      warning: 'This permanently removes the items above (100 B) and cannot be undone.',
      result: 'Cleaned 1 item • 100 B freed',
    },
    {
      useTrash: false,
      ticked: [A, B],
      message: 'Permanently delete 2 items from your project directories.',
      warning: 'This permanently removes the items above (600 B) and cannot be undone.',
      result: 'Cleaned 2 items • 600 B freed',
    },
  ])('with the Trash $useTrash and $ticked.length ticked, asks "$message" and reports "$result"', async ({ useTrash, ticked, message, warning, result }) => {
    const { user } = await openAndScan(true, useTrash);
    const bytes = ticked.length === 1 ? 100 : 600;
    backend.on('clean_artifacts', { items_removed: ticked.length, bytes_freed: bytes, errors: [], removed_paths: ticked });
    for (const path of ticked) await user.click(screen.getByRole('checkbox', { name: path }));

    await user.click(screen.getByRole('button', { name: /Clean Selected/ }));
    const dialog = screen.getByRole('dialog', { name: 'Clean selected artifacts?' });
    expect(within(dialog).getByText(message)).toBeTruthy();
    expect(within(dialog).getByText(warning)).toBeTruthy();
    await user.click(within(dialog).getByRole('button', { name: 'Clean' }));

    const notice = (await screen.findByText(result)).closest('[role="status"]') as HTMLElement;
    const link = within(notice).queryByRole('link', { name: 'Empty the Trash to free the space' });
    if (useTrash) expect(link?.getAttribute('href')).toBe('/system');
    else expect(link).toBeNull();
  });

  it('names the Trash as the system does', async () => {
    for (const [platform, text] of [
      [MACOS, 'Move 1 item to the macOS Trash from your project directories.'],
      [LINUX, 'Move 1 item to the Trash from your project directories.'],
    ] as const) {
      backend.reset();
      clearScans();
      backend.on('get_platform_info', platform);
      const { user, view } = await openAndScan(true);
      await waitFor(() => expect(backend.callsOf('get_platform_info')).toHaveLength(1));
      await user.click(screen.getByRole('checkbox', { name: A }));
      await user.click(screen.getByRole('button', { name: /Clean Selected/ }));
      expect(await within(screen.getByRole('dialog')).findByText(text)).toBeTruthy();
      view.unmount();
    }
  });

  it('asks first while the preference is on; Cancel deletes nothing, Clean deletes the ticked paths', async () => {
    const { user } = await openAndScan(true);
    backend.on('clean_artifacts', { items_removed: 2, bytes_freed: 600, errors: [], removed_paths: [A, B] });
    await user.click(screen.getByRole('checkbox', { name: A }));
    await user.click(screen.getByRole('checkbox', { name: B }));

    await user.click(screen.getByRole('button', { name: 'Clean Selected (600 B)' }));
    let dialog = screen.getByRole('dialog', { name: 'Clean selected artifacts?' });
    expect(within(dialog).getByText(A).getAttribute('title')).toBe(A);
    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(backend.callsOf('clean_artifacts')).toHaveLength(0);

    await user.click(screen.getByRole('button', { name: 'Clean Selected (600 B)' }));
    dialog = screen.getByRole('dialog');
    await user.click(within(dialog).getByRole('button', { name: 'Clean' }));
    expect(backend.callsOf('clean_artifacts')).toEqual([{ paths: [A, B], dryRun: false }]);
    // No events arrived: the answer alone removes the rows.
    await waitFor(() => expect(screen.queryByRole('checkbox', { name: A })).toBeNull());
    expect(screen.getByRole('checkbox', { name: C })).toBeTruthy();
  });

  it('with the preference off cleans at once and follows the run live until it is cancelled', async () => {
    const { user, view } = await openAndScan(false);
    const answer = deferred<CleanResult>();
    backend.on('clean_artifacts', () => answer.promise).on('cancel_cleanup', null);

    await user.click(screen.getByRole('checkbox', { name: A }));
    await user.click(screen.getByRole('checkbox', { name: C }));
    await user.click(screen.getByRole('button', { name: /Clean Selected/ }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(backend.callsOf('clean_artifacts')).toEqual([{ paths: [A, C], dryRun: false }]);

    backend.emit('clean-started', { total_items: 2, paths: [A, C] });
    backend.emit('clean-progress', { current_index: 0, total_items: 2, current_path: A, status: 'deleting', bytes_freed: 0, error: null });
    expect(screen.getByText('Cleaning in progress...')).toBeTruthy();
    expect(screen.getByText(`➜ Deleting: ${A}`)).toBeTruthy();
    expect(screen.getByRole('status', { name: `Deleting ${A}` })).toBeTruthy();

    backend.emit('clean-progress', { current_index: 0, total_items: 2, current_path: A, status: 'deleted', bytes_freed: 1536, error: null });
    expect(screen.getByText('1 / 2 items • 1.50 KB moved to the Trash')).toBeTruthy();
    expect(screen.queryByRole('checkbox', { name: A })).toBeNull();

    await user.click(screen.getByRole('button', { name: 'Stop (1/2)' }));
    expect(backend.callsOf('cancel_cleanup')).toHaveLength(1);

    backend.emit('clean-completed', { items_removed: 1, bytes_freed: 1536, errors: [], cancelled: true });
    answer.resolve({ items_removed: 1, bytes_freed: 1536, errors: [], removed_paths: [A] });
    expect(await screen.findByText('Cleanup was cancelled')).toBeTruthy();
    // What was removed before the stop is in the Trash, and the way there is offered.
    expect(screen.getByRole('link', { name: 'Empty the Trash to free the space' })).toBeTruthy();
    expect(screen.queryByText('Cleaning in progress...')).toBeNull();
    expect(screen.getByRole('button', { name: /Clean Selected/ })).toBeTruthy();
    expect(screen.getByText('2 items found')).toBeTruthy();

    view.unmount();
    expect(['clean-started', 'clean-progress', 'clean-completed'].map((e) => backend.listenerCount(e))).toEqual([0, 0, 0]);
  });

  it('shows a failed row with its error, and the error count when the run completes', async () => {
    const { user } = await openAndScan(false);
    backend.on('clean_artifacts', () => new Promise(() => {}));
    await user.click(screen.getByRole('checkbox', { name: B }));
    await user.click(screen.getByRole('button', { name: /Clean Selected/ }));

    backend.emit('clean-started', { total_items: 1, paths: [B] });
    backend.emit('clean-progress', { current_index: 0, total_items: 1, current_path: B, status: 'error', bytes_freed: 0, error: 'Refusing to delete protected path' });
    backend.emit('clean-completed', { items_removed: 0, bytes_freed: 0, errors: [`${B}: Refusing to delete protected path`], cancelled: false });

    expect(screen.getByText('Completed with 1 error(s)')).toBeTruthy();
    expect(screen.getByRole('img', { name: 'Failed' })).toBeTruthy();
    expect(screen.getByText('• Refusing to delete protected path', { exact: false })).toBeTruthy();
  });

  it('a scan error that names Settings links there', async () => {
    backend.on('get_config', config(true)).on('scan_dev', () => {
      throw 'No project directories configured. Add directories in Settings.';
    });
    const user = userEvent.setup();
    renderAt(<DevArtifactsScreen />, '/dev');
    await user.click(screen.getByRole('button', { name: 'Rescan' }));

    expect(await screen.findByText('No project directories configured. Add directories in Settings.')).toBeTruthy();
    await user.click(screen.getByRole('link', { name: 'Go to Settings' }));
    expect(screen.getByText('Now at another screen')).toBeTruthy();
  });
});
