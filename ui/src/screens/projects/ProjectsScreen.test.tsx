import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ArchivedProjectEntry, ProjectTreeEntry } from '../../lib/records';
import { storedScan, storeScan } from '../../lib/scanStore';
import { NOTICE_MS } from '../../lib/useTimedNotice';
import { backend, deferred, type Deferred } from '../../test/fakeBackend';
import {
  archiveConfig,
  archivedEntry,
  archiveStatus,
  configView,
  gitStatus,
  groupEntry,
  KB,
  LINUX,
  MACOS,
  MB,
  projectEntry,
  projectInfo,
  scanEntry,
  scanResult,
  systemScan,
} from '../../test/records';
import { renderAt } from '../../test/render';
import { ProjectsScreen } from './ProjectsScreen';

vi.mock('../../lib/ipc', () => import('../../test/fakeBackend').then((m) => m.ipcModule));

const CODE = '/home/me/code';
const api = projectEntry(`${CODE}/api`, { has_git: true, project_type: 'Rust', last_modified: 1_700_000_300 });
const web = projectEntry(`${CODE}/web`, { last_modified: 1_700_000_100 });
const tools = groupEntry(`${CODE}/tools`, [
  projectInfo(`${CODE}/tools/lint`, { last_modified: 1_700_000_200 }),
  projectInfo(`${CODE}/tools/fmt`, { project_type: 'Go', last_modified: 1_700_000_150 }),
]);

/** Frames are run by hand, so a test sees exactly what one drawn frame applies. */
let frames: FrameRequestCallback[] = [];
function runFrame() {
  const due = frames;
  frames = [];
  act(() => due.forEach((callback) => callback(0)));
}

interface Setup {
  tree?: ProjectTreeEntry[];
  batch?: number;
  configured?: boolean;
  exists?: boolean;
  archived?: ReturnType<typeof archivedEntry>[];
}

function backendWith({ tree = [api, web, tools], batch = 3, configured = true, exists = true, archived = [] }: Setup = {}) {
  backend
    .on('get_platform_info', LINUX)
    .on('list_projects_tree', tree)
    .on('list_archived_projects', archived)
    .on('get_archive_status', archiveStatus(configured ? { configured, exists, archive_path: '/mnt/archive' } : {}))
    .on('get_archive_config', archiveConfig({ scan_batch_size: batch }))
    .on('calculate_project_size', null)
    .on('calculate_group_size', null)
    .on('check_git_status', null);
}

async function open(setup?: Setup) {
  backendWith(setup);
  const user = userEvent.setup();
  renderAt(<ProjectsScreen />, '/projects');
  await screen.findByRole('group', { name: 'api' });
  return user;
}

const row = (name: string) => screen.getByRole('group', { name });
const rowNames = () =>
  within(screen.getByRole('list', { name: /projects$/ }))
    .getAllByRole('group')
    .filter((g) => g.classList.contains('project-row'))
    .map((g) => g.getAttribute('aria-label'));
async function confirmArchive(user: ReturnType<typeof userEvent.setup>) {
  const dialog = await screen.findByRole('dialog', { name: 'Archive projects?' });
  await user.click(within(dialog).getByRole('button', { name: 'Archive' }));
}

const notice = () => screen.queryAllByRole('status').find((s) => s.classList.contains('notice--success'))?.textContent ?? null;

beforeEach(() => {
  vi.unstubAllGlobals();
  backend.reset();
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
  vi.stubGlobal('cancelAnimationFrame', () => {
    frames = [];
  });
});
// The stubs stay until the next test: the screen's last unmount runs after this file's hooks.
afterEach(() => vi.useRealTimers());

describe('Projects', () => {
  it('lists projects and groups, then measures them and applies the answers once per frame', async () => {
    await open();
    expect(screen.getByRole('heading', { level: 1, name: 'Projects' })).toBeTruthy();
    expect(screen.getByRole('tab', { name: 'Active (4)' })).toBeTruthy();
    expect(screen.getByRole('tab', { name: 'Archived (0)' })).toBeTruthy();
    // Newest first: the api project, the tools group (its newest child), then web.
    expect(rowNames()).toEqual(['api', 'tools', 'web']);
    expect(within(row('tools')).getByText('2 projects')).toBeTruthy();
    expect(within(row('api')).getByText('Rust')).toBeTruthy();
    expect(within(row('api')).getByRole('img', { name: 'Git repository' })).toBeTruthy();
    expect(within(row('api')).getByRole('status', { name: 'Calculating size' })).toBeTruthy();

    await waitFor(() => expect(backend.callsOf('calculate_project_size')).toHaveLength(4));
    expect(backend.callsOf('calculate_group_size')).toEqual([{ path: tools.path }]);
    expect(backend.callsOf('check_git_status')).toEqual([{ path: api.path }]);

    backend.emit('project-size-calculated', { path: api.path, size_bytes: 3 * MB, artifact_size: 2 * MB, last_commit_time: null });
    backend.emit('group-size-calculated', { path: tools.path, size_bytes: 5 * KB, artifact_size: 0 });
    backend.emit('project-git-status', { path: api.path, status: gitStatus(2, [['origin', 1], ['backup', 0]], 'dev') });
    // Nothing drawn until the frame comes, and three answers need one frame.
    expect(within(row('api')).queryByText('3.00 MB')).toBeNull();
    expect(frames).toHaveLength(1);
    runFrame();
    expect(within(row('api')).getByText('3.00 MB')).toBeTruthy();
    expect(within(row('api')).getByText('2.00 MB artifacts')).toBeTruthy();
    expect(within(row('tools')).getByText('5.00 KB')).toBeTruthy();
    expect(within(row('api')).getByText('dev')).toBeTruthy();
    expect(within(row('api')).getByText('2 changes')).toBeTruthy();
    expect(within(row('api')).getByText('1 unpushed')).toBeTruthy();
    expect(within(row('api')).getByText('origin, backup')).toBeTruthy();
    expect(within(row('api')).getByRole('button', { name: 'Commit' }).title).toBe('Auto commit all changes');
    expect(within(row('api')).getByRole('button', { name: 'Push All' }).title).toBe('Push to origin, backup');
    expect(within(row('api')).getByRole('button', { name: 'Open in file manager' })).toBeTruthy();
  });

  it('with a batch size of 1 has one size request in flight at a time, and stops when the screen closes', async () => {
    const answers: Array<Deferred<null>> = [];
    backendWith({ batch: 1 });
    backend.on('calculate_project_size', () => {
      const d = deferred<null>();
      answers.push(d);
      return d.promise;
    });
    backend.on('calculate_group_size', () => {
      const d = deferred<null>();
      answers.push(d);
      return d.promise;
    });
    const view = renderAt(<ProjectsScreen />, '/projects');
    await screen.findByRole('group', { name: 'api' });
    const sizeCalls = () => backend.calls.filter((c) => c.command.startsWith('calculate_')).length;
    await waitFor(() => expect(sizeCalls()).toBe(1));
    // The group first, then each project, one after the other.
    expect(backend.calls.find((c) => c.command.startsWith('calculate_'))?.command).toBe('calculate_group_size');
    await act(async () => answers[0].resolve(null));
    await waitFor(() => expect(sizeCalls()).toBe(2));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(sizeCalls()).toBe(2);

    // An answer that arrives after the screen closed draws nothing and sends no next batch.
    backend.emit('project-size-calculated', { path: api.path, size_bytes: MB, artifact_size: 0, last_commit_time: null });
    view.unmount();
    expect(frames).toHaveLength(0);
    expect(backend.listenerCount('project-size-calculated')).toBe(0);
    await act(async () => answers[1].resolve(null));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(sizeCalls()).toBe(2);
  });

  it('sorts by date, size and name, flips the direction, and filters by type', async () => {
    const user = await open();
    for (const [path, size] of [
      [api.path, 1 * MB],
      [web.path, 9 * MB],
    ] as const) {
      backend.emit('project-size-calculated', { path, size_bytes: size, artifact_size: 0, last_commit_time: null });
    }
    backend.emit('group-size-calculated', { path: tools.path, size_bytes: 4 * MB, artifact_size: 0 });
    runFrame();
    const sortBy = screen.getByRole('group', { name: 'Sort by' });
    await user.click(within(sortBy).getByRole('button', { name: 'Size' }));
    expect(rowNames()).toEqual(['web', 'tools', 'api']);
    await user.click(within(sortBy).getByRole('button', { name: 'Size' }));
    expect(rowNames()).toEqual(['api', 'tools', 'web']);
    await user.click(within(sortBy).getByRole('button', { name: 'Name' }));
    expect(rowNames()).toEqual(['web', 'tools', 'api']);

    const filter = screen.getByRole('combobox', { name: 'Project type' });
    expect(within(filter).getAllByRole('option').map((o) => o.textContent)).toEqual(['All types', 'Node.js', 'Rust', 'Go']);
    await user.selectOptions(filter, 'Go');
    expect(rowNames()).toEqual(['tools']);
    await user.click(within(row('tools')).getByRole('button', { name: 'Expand tools' }));
    // Only the group's Go project is listed under it, without selection or delete.
    expect(rowNames()).toEqual(['tools', 'fmt']);
    expect(within(row('fmt')).queryByRole('checkbox')).toBeNull();
    expect(within(row('fmt')).queryByRole('button', { name: 'Delete project' })).toBeNull();
  });

  it('commits, then refreshes the git state; the notice goes after 3 seconds', async () => {
    const user = await open();
    backend.emit('project-git-status', { path: api.path, status: gitStatus(3) });
    runFrame();
    backend.on('auto_commit_project', 'a1b2c3d');
    await waitFor(() => expect(backend.callsOf('check_git_status')).toHaveLength(1));
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'], shouldAdvanceTime: true });
    await user.click(within(row('api')).getByRole('button', { name: 'Commit' }));
    await waitFor(() => expect(notice()).toBe('Committed: a1b2c3d'));
    expect(backend.callsOf('auto_commit_project')).toEqual([{ path: api.path }]);
    await waitFor(() => expect(backend.callsOf('check_git_status')).toHaveLength(2));
    backend.emit('project-git-status', { path: api.path, status: gitStatus(0) });
    runFrame();
    expect(within(row('api')).queryByText('3 changes')).toBeNull();
    expect(within(row('api')).queryByRole('button', { name: 'Commit' })).toBeNull();
    act(() => vi.advanceTimersByTime(NOTICE_MS));
    expect(notice()).toBeNull();
  });

  it.each([
    {
      results: [
        { remote: 'origin', success: true, error: null },
        { remote: 'backup', success: false, error: 'rejected' },
      ],
      error: 'Push failed for: backup (rejected)',
      notice: null,
    },
    {
      results: [
        { remote: 'origin', success: true, error: null },
        { remote: 'backup', success: true, error: null },
      ],
      error: null,
      notice: 'Pushed to origin, backup',
    },
  ])('pushes to every remote and reports each failure ($notice)', async ({ results, error, notice: text }) => {
    const user = await open();
    backend.emit('project-git-status', { path: api.path, status: gitStatus(0, [['origin', 2], ['backup', 2]]) });
    runFrame();
    backend.on('push_project_all', results);
    await user.click(within(row('api')).getByRole('button', { name: 'Push All' }));
    await waitFor(() => expect(backend.callsOf('push_project_all')).toEqual([{ path: api.path }]));
    if (error) expect((await screen.findByRole('alert')).textContent).toBe(error);
    else await waitFor(() => expect(notice()).toBe(text));
    await waitFor(() => expect(backend.callsOf('check_git_status')).toHaveLength(2));
  });

  it.each([
    {
      useTrash: true,
      message: 'Move api to the Trash.',
      alert: '3 uncommitted changes and 2 commits not pushed will be moved to the Trash with the folder',
      confirm: 'Move to Trash',
      done: 'api moved to the Trash',
      trash: [5 * MB + 1 * KB, 2],
    },
    {
      useTrash: false,
      message: 'Permanently delete api.',
      alert: '3 uncommitted changes and 2 commits not pushed will be lost',
      confirm: 'Delete',
      done: 'Deleted successfully',
      trash: [1 * KB, 1],
    },
  ])('asks before deleting a project, saying where it goes and what unsaved work goes with it (Trash $useTrash)', async (c) => {
    backend.on('get_config', configView({ useTrash: c.useTrash }));
    storeScan('scan_dev', [scanResult(CODE, [scanEntry(`${api.path}/target`, 'RustTarget', 3 * MB), scanEntry(`${web.path}/node_modules`, 'NodeModules', 1 * MB)])]);
    storeScan('scan_system', systemScan([['trash', [['/home/me/.local/share/Trash/files/x', 1 * KB]]]]));
    const user = await open();
    backend.on('delete_project', null);
    backend.emit('project-git-status', { path: api.path, status: gitStatus(3, [['origin', 2]]) });
    backend.emit('project-size-calculated', { path: api.path, size_bytes: 5 * MB, artifact_size: 3 * MB, last_commit_time: null });
    runFrame();
    await user.click(within(row('api')).getByRole('checkbox', { name: 'Select api' }));
    await user.click(within(row('api')).getByRole('button', { name: 'Delete project' }));
    let dialog = await screen.findByRole('dialog', { name: 'Delete project?' });
    await waitFor(() => expect(within(dialog).getByText(c.message)).toBeTruthy());
    expect(within(dialog).getByRole('alert').textContent).toBe(c.alert);
    expect(within(dialog).getByRole('list', { name: 'Folder to delete' }).textContent).toBe(api.path);
    // The git state it warns about is read afresh.
    await waitFor(() => expect(backend.callsOf('check_git_status')).toContainEqual({ path: api.path }));
    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(backend.callsOf('delete_project')).toEqual([]);

    await user.click(within(row('api')).getByRole('button', { name: 'Delete project' }));
    dialog = await screen.findByRole('dialog', { name: 'Delete project?' });
    await user.click(within(dialog).getByRole('button', { name: c.confirm }));
    await waitFor(() => expect(notice()).toBe(c.done));
    expect(backend.callsOf('delete_project')).toEqual([{ path: api.path }]);
    expect(rowNames()).toEqual(['tools', 'web']);
    expect(within(screen.getByRole('toolbar', { name: 'Selection' })).getByText('0')).toBeTruthy();
    // The other screens' kept scans lose what went with the folder; the Trash holds it, when on.
    expect(storedScan('scan_dev')!.result[0].entries.map((e) => e.path)).toEqual([`${web.path}/node_modules`]);
    const trash = storedScan('scan_system')!.result.categories.find((cat) => cat.category === 'trash')!;
    expect([trash.size_bytes, trash.item_count]).toEqual(c.trash);
  });

  it('warns about nothing for a project without git, and names a group folder with its projects', async () => {
    const user = await open();
    await user.click(within(row('web')).getByRole('button', { name: 'Delete project' }));
    const dialog = await screen.findByRole('dialog', { name: 'Delete project?' });
    expect(within(dialog).queryByRole('alert')).toBeNull();
    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await user.click(within(row('tools')).getByRole('button', { name: 'Delete group folder' }));
    const group = await screen.findByRole('dialog', { name: 'Delete group folder?' });
    expect(within(group).getByText(`Move the group folder tools (${tools.children.length} projects) to the Trash.`)).toBeTruthy();
  });

  it('keeps "Archive" disabled while no archive directory is configured', async () => {
    const user = await open({ configured: false });
    await user.click(within(row('web')).getByRole('checkbox', { name: 'Select web' }));
    const archive = screen.getByRole('button', { name: 'Archive' }) as HTMLButtonElement;
    expect(archive.disabled).toBe(true);
    expect(archive.title).toBe('Set archive directory in Settings first');
    await user.click(screen.getByRole('tab', { name: 'Archived (0)' }));
    expect(screen.getByText('No archived projects')).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Set archive location in Settings' })).toBeTruthy();
  });

  it('says the archive disk is not connected when the configured folder is missing', async () => {
    const user = await open({ exists: false });
    await user.click(screen.getByRole('tab', { name: 'Archived (0)' }));
    expect(screen.getByText('Archive disk is not connected')).toBeTruthy();
    expect(screen.queryByRole('link', { name: 'Set archive location in Settings' })).toBeNull();
  });

  it.each([
    {
      useTrash: true,
      zip: true,
      text: 'as ZIP files. Their build artifacts (node_modules, target, .venv …) are moved to the Trash first. The project folder is moved to the Trash once its archive is verified.',
    },
    // The folder goes to the Trash after a verified ZIP whatever the setting says: it is the way back.
    {
      useTrash: false,
      zip: true,
      text: 'as ZIP files. Their build artifacts (node_modules, target, .venv …) are deleted for good first. The project folder is moved to the Trash once its archive is verified.',
    },
    {
      useTrash: true,
      zip: false,
      text: 'as folders. Their build artifacts (node_modules, target, .venv …) are moved to the Trash first. Each project folder is moved into the archive.',
    },
  ])('asks before archiving (Trash $useTrash, ZIP $zip): the projects, where to, what becomes of them, and unsaved work', async (c) => {
    backend.on('get_config', configView({ useTrash: c.useTrash }));
    backendWith();
    backend.on('get_archive_config', archiveConfig({ compress_to_zip: c.zip }));
    const user = userEvent.setup();
    renderAt(<ProjectsScreen />, '/projects');
    await screen.findByRole('group', { name: 'api' });
    backend.emit('project-git-status', { path: api.path, status: gitStatus(2, [['origin', 1]]) });
    runFrame();
    await user.click(within(row('api')).getByRole('checkbox', { name: 'Select api' }));
    await user.click(within(row('web')).getByRole('checkbox', { name: 'Select web' }));
    await user.click(within(screen.getByRole('toolbar', { name: 'Selection' })).getByRole('button', { name: 'Archive' }));
    const dialog = await screen.findByRole('dialog', { name: 'Archive projects?' });
    await waitFor(() =>
      expect(within(dialog).getByText(`Archive 2 projects in /mnt/archive ${c.text}`)).toBeTruthy(),
    );
    expect(within(dialog).getByRole('list', { name: 'Projects to archive' }).textContent).toBe('apiweb');
    expect(within(dialog).getByRole('alert').textContent).toBe(
      'Work git has not saved elsewhere goes into the archive as it is — api: 2 uncommitted changes and 1 commit not pushed. Commit and push first to keep your remotes up to date.',
    );
    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(backend.callsOf('archive_projects')).toEqual([]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('archives the selection, showing each project state from the progress events, then reloads', async () => {
    const user = await open();
    backend.emit('project-size-calculated', { path: web.path, size_bytes: 2 * MB, artifact_size: 0, last_commit_time: null });
    runFrame();
    await user.click(within(row('web')).getByRole('checkbox', { name: 'Select web' }));
    await user.click(within(row('tools')).getByRole('checkbox', { name: 'Select tools' }));
    const bar = screen.getByRole('toolbar', { name: 'Selection' });
    expect(bar.textContent).toContain('2.00 MB');
    const done = deferred<string[]>();
    backend.on('archive_projects', () => done.promise);
    await user.click(within(bar).getByRole('button', { name: 'Archive' }));
    expect(backend.callsOf('archive_projects')).toEqual([]);  // it asks first
    await confirmArchive(user);
    expect(backend.callsOf('archive_projects')).toEqual([{ paths: [web.path, tools.path] }]);
    const panel = screen.getByRole('region', { name: 'Archiving projects...' });
    const states: Array<[string, string | null, string]> = [
      ['cleaning_artifacts', null, 'Cleaning artifacts...'],
      ['compressing', null, 'Compressing...'],
      ['copying', null, 'Copying...'],
      ['deleting_source', null, 'Cleaning up...'],
      ['completed', null, 'Done'],
    ];
    for (const [status, error, text] of states) {
      backend.emit('archive-progress', { project_name: 'web', status, bytes_copied: 0, total_bytes: 0, error });
      expect(within(panel).getByRole('listitem').textContent).toBe(`web${text}`);
    }
    expect(notice()).toBe('web archived successfully');
    backend.emit('archive-progress', { project_name: 'tools', status: 'error', bytes_copied: 0, total_bytes: 0, error: 'Disk full' });
    backend.emit('archive-progress', { project_name: 'x', status: 'error', bytes_copied: 0, total_bytes: 0, error: null });
    expect(within(panel).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['webDone', 'toolsDisk full', 'xError']);

    backend.on('list_projects_tree', [api]).on('list_archived_projects', [archivedEntry('web')]);
    await act(async () => done.resolve([web.path]));
    await waitFor(() => expect(screen.queryByRole('region', { name: 'Archiving projects...' })).toBeNull());
    expect(await screen.findByRole('tab', { name: 'Archived (1)' })).toBeTruthy();
    expect(backend.callsOf('list_projects_tree')).toHaveLength(2);
    expect(rowNames()).toEqual(['api']);
    // Archived as a ZIP file, the folder waits in the Trash; the outcome says so and leads there.
    const outcome = screen.getByRole('status', { name: 'Outcome' });
    expect(outcome.textContent).toBe('Archived 1 project; its folder is in the Trash — empty it to free 2.00 MB' + 'Empty the Trash');
    expect(within(outcome).getByRole('link', { name: 'Empty the Trash' }).getAttribute('href')).toBe('/system');
    // No System scan is kept to show the Trash by: the way there measures it.
    backend.on('scan_system', systemScan([['trash', [['/home/me/.local/share/Trash/files/web', 2 * MB]]]]));
    await user.click(within(outcome).getByRole('link', { name: 'Empty the Trash' }));
    expect(screen.getByText('Now at another screen')).toBeTruthy();
    await waitFor(() => expect(storedScan('scan_system')).not.toBeNull());
    expect(backend.callsOf('scan_system')).toHaveLength(1);
  });

  it('after archiving to ZIP files, every kept scan loses the folders and the Trash figure gains them', async () => {
    storeScan('scan_dev', [scanResult(CODE, [scanEntry(`${web.path}/node_modules`, 'NodeModules', 1 * MB), scanEntry(`${api.path}/target`, 'RustTarget', 3 * MB)])]);
    storeScan('scan_system', systemScan([['trash', [['/home/me/.local/share/Trash/files/x', 1 * KB]]]]));
    const user = await open();
    for (const [project, size] of [[web, 2 * MB], [api, 5 * MB]] as const) {
      backend.emit('project-size-calculated', { path: project.path, size_bytes: size, artifact_size: 0, last_commit_time: null });
    }
    runFrame();
    await user.click(within(row('web')).getByRole('checkbox', { name: 'Select web' }));
    await user.click(within(row('api')).getByRole('checkbox', { name: 'Select api' }));
    backend.on('archive_projects', [web.path, api.path]).on('list_projects_tree', [tools]);
    await user.click(within(screen.getByRole('toolbar', { name: 'Selection' })).getByRole('button', { name: 'Archive' }));
    await confirmArchive(user);
    const outcome = await screen.findByRole('status', { name: 'Outcome' });
    expect(outcome.textContent).toContain('Archived 2 projects; their folders are in the Trash — empty it to free 7.00 MB');

    expect(storedScan('scan_dev')!.result[0].entries).toEqual([]);
    const trash = storedScan('scan_system')!.result.categories.find((c) => c.category === 'trash')!;
    expect([trash.size_bytes, trash.item_count]).toEqual([7 * MB + 1 * KB, 3]);
    // The kept figure is current: the way to the Trash measures nothing again.
    await user.click(within(outcome).getByRole('link', { name: 'Empty the Trash' }));
    expect(backend.callsOf('scan_system')).toEqual([]);
  });

  it('keeps what a finished project left to do by hand and shows it once the run is over', async () => {
    const user = await open();
    await user.click(within(row('web')).getByRole('checkbox', { name: 'Select web' }));
    const done = deferred<string[]>();
    backend.on('archive_projects', () => done.promise);
    await user.click(within(screen.getByRole('toolbar', { name: 'Selection' })).getByRole('button', { name: 'Archive' }));
    await confirmArchive(user);
    const panel = screen.getByRole('region', { name: 'Archiving projects...' });
    const warning = 'Archived, but could not remove everything from the source: /code/web/lib: Permission denied (os error 13)';
    backend.emit('archive-progress', { project_name: 'web', status: 'completed', bytes_copied: 5, total_bytes: 5, error: warning });
    expect(within(panel).getByRole('listitem').textContent).toBe('webDone, with a warning');
    expect(notice()).not.toBe('web archived successfully');
    backend.on('list_archived_projects', [archivedEntry('web')]);
    await act(async () => done.resolve([web.path]));
    await waitFor(() => expect(screen.queryByRole('region', { name: 'Archiving projects...' })).toBeNull());
    expect((await screen.findByRole('alert')).textContent).toBe(warning);
  });

  it('restores archived entries by their archived path; the answer marks a project done its event did not reach', async () => {
    const entry = archivedEntry('old', { size_bytes: 3 * MB });
    const user = await open({ archived: [entry] });
    await user.click(screen.getByRole('tab', { name: 'Archived (1)' }));
    expect(within(row('old')).getByText('Original: /Users/me/code/old')).toBeTruthy();
    expect(within(row('old')).getByText(/^Archived /)).toBeTruthy();
    // Switching tabs clears the selection.
    await user.click(screen.getByRole('checkbox', { name: 'Select old' }));
    await user.click(screen.getByRole('tab', { name: /^Active/ }));
    expect(within(screen.getByRole('toolbar', { name: 'Selection' })).getByText('0')).toBeTruthy();
    await user.click(screen.getByRole('tab', { name: 'Archived (1)' }));
    expect((screen.getByRole('checkbox', { name: 'Select old' }) as HTMLInputElement).checked).toBe(false);

    await user.click(screen.getByRole('button', { name: 'Select all' }));
    expect(screen.getByRole('toolbar', { name: 'Selection' }).textContent).toContain('3.00 MB');
    const reload = deferred<ArchivedProjectEntry[]>();
    backend.on('restore_projects', [entry.archived_path]).on('list_archived_projects', () => reload.promise);
    await user.click(screen.getByRole('button', { name: 'Restore' }));
    expect(backend.callsOf('restore_projects')).toEqual([{ archivedPaths: [entry.archived_path] }]);
    const panel = await screen.findByRole('region', { name: 'Restoring projects...' });
    await waitFor(() => expect(within(panel).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['oldDone']));
    expect(notice()).toBe('old restored successfully');
    await act(async () => reload.resolve([]));
    await waitFor(() => expect(screen.queryByRole('region', { name: 'Restoring projects...' })).toBeNull());
    expect(screen.getByRole('tab', { name: 'Archived (0)' })).toBeTruthy();
    expect(screen.getByText('No archived projects')).toBeTruthy();
    // The run ends by naming where the folder is back.
    const outcome = screen.getByRole('status', { name: 'Outcome' });
    expect(outcome.textContent).toBe('Restored old to /Users/me/code/old');
    expect(within(outcome).queryByRole('link')).toBeNull();
  });

  it('says "Open in Finder" on macOS and shows a failed listing', async () => {
    backendWith();
    backend.on('get_platform_info', MACOS);
    backend.on('get_archive_status', () => {
      throw 'Failed to read config';
    });
    renderAt(<ProjectsScreen />, '/projects');
    expect(await within(await screen.findByRole('group', { name: 'api' })).findByRole('button', { name: 'Open in Finder' })).toBeTruthy();
    expect((await screen.findByRole('alert')).textContent).toBe('Failed to read config');
  });

  it('outside the desktop app asks for it and calls nothing', () => {
    backend.shell = false;
    renderAt(<ProjectsScreen />, '/projects');
    expect(screen.getByText('Projects can only be managed in the Brimlock desktop application.')).toBeTruthy();
    expect(backend.calls).toEqual([]);
  });
});
