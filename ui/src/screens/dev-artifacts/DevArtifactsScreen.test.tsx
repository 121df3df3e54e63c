import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CleanResult, ScanResult } from '../../lib/records';
import { clearScans, recordClean, storedScan, storeScan, trashFigureFresh } from '../../lib/scanStore';
import { backend, deferred, keptPath } from '../../test/fakeBackend';
import {
  cleanResult,
  configView,
  scanEntry as entry,
  LINUX,
  MACOS,
  scanResult,
  systemScan,
  usageDir,
  usageFile,
} from '../../test/records';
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
      await waitFor(() => expect(backend.callsOf('get_platform_info')).not.toHaveLength(0));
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

    expect(screen.getByText('Completed with 1 error')).toBeTruthy();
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

describe('Dev Artifacts: git and the keep list', () => {
  const TRACKED: ScanResult[] = [
    scanResult('/code', [entry(A, 'NodeModules', 100), { ...entry(B, 'RustTarget', 500), tracked_files: 1 }]),
    scanResult('/work', [{ ...entry(C, 'PythonVenv', 2048), tracked_files: 12 }]),
  ];
  const keptRegion = () => screen.queryByRole('region', { name: /^Kept:/ });

  async function openWith(results: ScanResult[]) {
    backend.on('get_config', config(true)).on('scan_dev', results);
    const { user } = await openScreen(<DevArtifactsScreen />, '/dev');
    await user.click(screen.getByRole('button', { name: 'Start Scan' }));
    await screen.findByRole('checkbox', { name: A });
    return user;
  }

  it('marks folders git tracks files in, and Select All leaves them for the user to tick', async () => {
    const user = await openWith(TRACKED);
    const row = (path: string) => screen.getByRole('checkbox', { name: path }).closest('label')!;
    expect(within(row(B)).getByText('tracked by git · 1 file')).toBeTruthy();
    expect(within(row(C)).getByText('tracked by git · 12 files')).toBeTruthy();
    expect(within(row(A)).queryByText(/tracked by git/)).toBeNull();

    await user.click(screen.getByRole('button', { name: 'Select All' }));
    expect(screen.getByText('1 item selected')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Clean Selected (100 B)' })).toBeTruthy();
    await user.click(screen.getByRole('checkbox', { name: C }));
    expect(screen.getByRole('button', { name: 'Clean Selected (2.10 KB)' })).toBeTruthy();
  });

  it('Keep moves an item into the kept group, out of the list and the figures; Stop keeping brings it back', async () => {
    const user = await openWith(RESULTS);
    expect(screen.getByText('in 3 artifacts across 2 project directories')).toBeTruthy();
    await user.click(screen.getByRole('checkbox', { name: A }));

    await user.click(screen.getByRole('button', { name: `Keep ${A}` }));
    const kept = await screen.findByRole('region', { name: 'Kept: 1 item, 100 B' });
    expect(within(kept).getByText(A)).toBeTruthy();
    expect(screen.queryByRole('checkbox', { name: A })).toBeNull();
    expect(backend.callsOf('keep_path')).toEqual([{ path: A }]);
    // Unticked, and counted nowhere: neither in the selection nor in what there is to free.
    expect(screen.getByText('0 items selected')).toBeTruthy();
    expect(screen.getByText('in 2 artifacts across 2 project directories')).toBeTruthy();
    expect(screen.getByText('2.49 KB')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Select All' }));
    expect(screen.getByRole('button', { name: 'Clean Selected (2.49 KB)' })).toBeTruthy();

    await user.click(within(kept).getByRole('button', { name: `Stop keeping ${A}` }));
    expect(await screen.findByRole('checkbox', { name: A })).toBeTruthy();
    expect(keptRegion()).toBeNull();
    expect(backend.callsOf('stop_keeping_path')).toEqual([{ path: A }]);
  });

  it('never cleans a kept item, even one kept while the dialog was open', async () => {
    backend.kept = [keptPath(C)];
    const user = await openWith(RESULTS);
    expect(screen.getByRole('region', { name: 'Kept: 1 item, 2.00 KB' })).toBeTruthy();
    backend.on('clean_artifacts', { items_removed: 1, bytes_freed: 500, errors: [], removed_paths: [B] });
    await user.click(screen.getByRole('button', { name: 'Select All' }));
    await user.click(screen.getByRole('button', { name: 'Clean Selected (600 B)' }));
    const dialog = screen.getByRole('dialog', { name: 'Clean selected artifacts?' });
    // A keep that lands while the question is open: the run leaves that item out.
    await user.click(screen.getByRole('button', { name: `Keep ${A}` }));
    await user.click(within(dialog).getByRole('button', { name: 'Clean' }));
    expect(backend.callsOf('clean_artifacts')).toEqual([{ paths: [B], dryRun: false }]);
  });

  it('a folder holding a kept path is listed but cannot be ticked', async () => {
    backend.kept = [keptPath(`${B}/release/app`)];
    const user = await openWith(RESULTS);
    const box = screen.getByRole('checkbox', { name: B });
    expect(box).toHaveProperty('disabled', true);
    expect(within(box.closest('label')!).getByText('holds a kept item')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Select All' }));
    expect(screen.getByText('2 items selected')).toBeTruthy();
  });
});

describe('Dev Artifacts and the scans other screens keep', () => {
  const TRASH = LINUX.trash_dir!;
  const OLD = `${TRASH}/files/old.iso`;

  it('a clean to the Trash takes what went out of every kept scan and adds it to the kept Trash figure', async () => {
    storeScan('scan_system', systemScan([['trash', [[OLD, 2048]]], ['user_cache', [['/home/me/.cache/tool', 1024]]]]));
    storeScan('usage', {
      path: '/',
      root: usageDir('/', [usageDir('/code', [usageDir(A, [usageFile(`${A}/index.js`, 100)])]), usageDir(TRASH, [usageFile(OLD, 2048)])]),
    });
    backend
      .on('get_platform_info', LINUX)
      .on('clean_artifacts', cleanResult({ items_removed: 1, bytes_freed: 100, removed_paths: [A], items_trashed: 1, bytes_trashed: 100 }));
    const { user } = await openAndScan(false);
    await waitFor(() => expect(backend.callsOf('get_platform_info')).not.toHaveLength(0));
    await user.click(screen.getByRole('checkbox', { name: A }));
    await user.click(screen.getByRole('button', { name: /Clean Selected/ }));
    await waitFor(() => expect(screen.queryByRole('checkbox', { name: A })).toBeNull());

    const trash = storedScan('scan_system')!.result.categories.find((c) => c.category === 'trash')!;
    expect([trash.size_bytes, trash.item_count]).toEqual([2148, 2]);
    expect(storedScan('scan_system')!.result.total_size).toBe(3172);
    expect(trashFigureFresh()).toBe(true);
    // Moved, not freed: the folder it left shrinks, the Trash folder grows, the disk holds as much.
    const root = storedScan('usage')!.result.root;
    expect([root.size_bytes, root.children.map((c) => [c.path, c.size_bytes])]).toEqual([
      2148,
      [
        ['/code', 0],
        [TRASH, 2148],
      ],
    ]);
  });

  it('a scan that was walking while another screen cleaned leaves out what that clean removed', async () => {
    const walk = deferred<ScanResult[]>();
    backend.on('get_config', config(true)).on('scan_dev', () => walk.promise);
    const { user } = await openScreen(<DevArtifactsScreen />, '/dev');
    await user.click(screen.getByRole('button', { name: 'Start Scan' }));
    act(() => recordClean(cleanResult({ removed_paths: [B] })));
    await act(async () => walk.resolve(RESULTS));

    expect(await screen.findByRole('checkbox', { name: A })).toBeTruthy();
    expect(screen.queryByRole('checkbox', { name: B })).toBeNull();
    expect(storedScan('scan_dev')!.result.flatMap((r) => r.entries.map((e) => e.path))).toEqual([A, C]);
  });
});
