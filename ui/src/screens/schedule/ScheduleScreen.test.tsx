import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { PlatformInfo, ScheduleRunResult, ScheduleStatus } from '../../lib/records';
import { backend, deferred } from '../../test/fakeBackend';
import { recordClean, storedScan, storeScan } from '../../lib/scanStore';
import { cleanResult, LINUX, MACOS, MB, NO_TASKS, scanEntry, scanResult, scheduleStatus, systemScan } from '../../test/records';
import { renderAt } from '../../test/render';
import { lastRunText } from './model';
import { ScheduleScreen } from './ScheduleScreen';

vi.mock('../../lib/ipc', () => import('../../test/fakeBackend').then((m) => m.ipcModule));

const TIMER = '/home/me/.config/systemd/user/com.brimlock.scheduled-cleanup.timer';

function open() {
  const user = userEvent.setup();
  renderAt(<ScheduleScreen />, '/schedule');
  return user;
}

/** The back end with a stored status that follows enable and disable like the real one. */
function backendWith(first: ScheduleStatus, platform: PlatformInfo = LINUX) {
  let status = first;
  backend
    .on('get_platform_info', platform)
    .on('get_schedule_status_cmd', () => structuredClone(status))
    .on('enable_schedule_cmd', ({ cron, tasks }: Record<string, unknown>) => {
      status = { ...status, enabled: true, is_loaded: true, plist_exists: true, cron: cron as string, tasks: tasks as typeof NO_TASKS };
      return null;
    })
    .on('disable_schedule_cmd', () => {
      status = { ...status, enabled: false, is_loaded: false, plist_exists: false };
      return null;
    });
}

const autoCleanup = () => screen.getByRole('region', { name: 'Auto Cleanup' });
const switchControl = () => screen.getByRole('switch', { name: 'Auto Cleanup' });
const statusRows = () =>
  [...autoCleanup().querySelectorAll('.schedule-status__row')].map((row) => [
    row.querySelector('dt')!.textContent,
    row.querySelector('dd')!.textContent,
  ]);
const frequency = () =>
  within(screen.getByRole('group', { name: 'Frequency' }))
    .getAllByRole('radio')
    .filter((r) => (r as HTMLInputElement).checked)
    .map((r) => r.getAttribute('value'));
const tickedTasks = () =>
  within(screen.getByRole('group', { name: 'Tasks' }))
    .getAllByRole('checkbox')
    .filter((c) => (c as HTMLInputElement).checked)
    .map((c) => c.closest('label')!.querySelector('.choice__label')!.textContent);

beforeEach(() => backend.reset());

describe('Scheduled Cleanup', () => {
  it('starts weekly with dev and package caches, then takes the stored schedule', async () => {
    const answer = deferred<ScheduleStatus>();
    backend.on('get_platform_info', LINUX).on('get_schedule_status_cmd', () => answer.promise);
    open();
    expect(screen.getByRole('heading', { level: 1, name: 'Scheduled Cleanup' })).toBeTruthy();
    expect(within(autoCleanup()).getByText('Loading schedule status...')).toBeTruthy();
    expect(frequency()).toEqual(['weekly']);
    expect(tickedTasks()).toEqual(['Dev Caches', 'Package Caches']);
    expect(switchControl()).toHaveProperty('disabled', true);

    answer.resolve(
      scheduleStatus({
        cron: 'monthly',
        plist_path: TIMER,
        tasks: { ...NO_TASKS, clean_docker: true, empty_trash: true },
        last_run: '2025-01-05 03:00:00 | Freed 1.20 GiB | Tasks: Docker, Trash',
      }),
    );
    await waitFor(() => expect(frequency()).toEqual(['monthly']));
    expect(tickedTasks()).toEqual(['Docker', 'Empty Trash']);
    expect(screen.queryByText('Loading schedule status...')).toBeNull();
    expect(within(autoCleanup()).getByText('Disabled')).toBeTruthy();
    expect(switchControl().getAttribute('aria-checked')).toBe('false');
    expect(statusRows()).toEqual([
      ['systemd timer', 'Not loaded'],
      ['Last run', '5 Jan 2025 at 03:00 · freed 1.20 GB · Docker, Trash'],
      ['Timer unit', TIMER],
    ]);
  });

  it.each<[string, ScheduleStatus['cron'], string]>([
    ['no expression', undefined, 'weekly'],
    ['a null expression', null, 'weekly'],
    ['a custom expression', '30 22 * * 1', 'weekly'],
    ['daily', 'daily', 'daily'],
  ])('a stored schedule with %s shows the frequency it can', async (_, cron, shown) => {
    backendWith(scheduleStatus({ cron }));
    open();
    await waitFor(() => expect(backend.callsOf('get_schedule_status_cmd')).toHaveLength(1));
    await waitFor(() => expect(tickedTasks()).toEqual([]));
    expect(frequency()).toEqual([shown]);
  });

  it.each<[string, PlatformInfo, Record<string, string>]>([
    [
      'macOS',
      MACOS,
      {
        subtitle: 'Automate cleanup with macOS LaunchAgent',
        agent: 'LaunchAgent',
        file: 'Plist path',
        'System Caches': 'User and system cache dirs',
        'Browser Caches': 'Chrome, Safari, Firefox caches',
        'Empty Trash': 'Clear ~/.Trash contents',
      },
    ],
    [
      'Linux',
      LINUX,
      {
        subtitle: 'Automate cleanup with a systemd user timer',
        agent: 'systemd timer',
        file: 'Timer unit',
        'System Caches': 'System and application logs',
        'Browser Caches': 'Chrome, Chromium, Firefox caches',
        'Empty Trash': 'Empty the Trash',
      },
    ],
  ])('speaks of the scheduler %s has', async (_, platform, words) => {
    backendWith(scheduleStatus({ enabled: true, is_loaded: true, next_run: 'Sun 2025-01-12 03:00:00 UTC' }), platform);
    open();
    expect(await screen.findByText(words.subtitle)).toBeTruthy();
    await waitFor(() => expect(statusRows()[0]).toEqual([words.agent, 'Loaded']));
    expect(statusRows().map(([label]) => label)).toEqual([words.agent, 'Next run', words.file]);
    expect(within(autoCleanup()).getByText('Enabled')).toBeTruthy();

    const tasks = screen.getByRole('group', { name: 'Tasks' });
    const descriptions: Record<string, string> = {
      'Dev Caches': 'node_modules, target/, .venv',
      'Package Caches': 'npm, cargo, pip, brew caches',
      Docker: 'Dangling images and containers',
      'System Caches': words['System Caches'],
      'Browser Caches': words['Browser Caches'],
      'Empty Trash': words['Empty Trash'],
    };
    for (const [label, description] of Object.entries(descriptions)) {
      expect(within(tasks).getByRole('checkbox', { name: label, description })).toBeTruthy();
    }
  });

  it('shows no system words before the system is known', async () => {
    const platform = deferred<PlatformInfo>();
    backend.on('get_platform_info', () => platform.promise).on('get_schedule_status_cmd', scheduleStatus({ plist_path: TIMER }));
    open();
    await waitFor(() => expect(screen.queryByText('Loading schedule status...')).toBeNull());
    const page = document.body.textContent ?? '';
    for (const word of ['LaunchAgent', 'Plist path', 'Safari', '~/.Trash', 'User and system cache dirs']) {
      expect(page).not.toContain(word);
    }
    expect(screen.queryByText(TIMER)).toBeNull();
    expect(screen.getByRole('checkbox', { name: 'Empty Trash' })).toBeTruthy();

    platform.resolve(LINUX);
    expect(await screen.findByText('Automate cleanup with a systemd user timer')).toBeTruthy();
    expect(screen.getByText(TIMER)).toBeTruthy();
  });

  it('the switch enables with the form as it stands, then disables; each time the status is read again', async () => {
    backendWith(scheduleStatus({ cron: 'weekly', tasks: { ...NO_TASKS, clean_dev: true } }));
    const user = open();
    await waitFor(() => expect(switchControl()).toHaveProperty('disabled', false));

    await user.click(within(screen.getByRole('group', { name: 'Frequency' })).getByRole('radio', { name: 'Daily' }));
    await user.click(screen.getByRole('checkbox', { name: 'Empty Trash' }));
    await user.click(screen.getByRole('checkbox', { name: 'Dev Caches' }));
    await user.click(switchControl());

    await waitFor(() => expect(switchControl().getAttribute('aria-checked')).toBe('true'));
    const [call] = backend.callsOf('enable_schedule_cmd');
    expect(call).toEqual({ cron: 'daily', tasks: { ...NO_TASKS, empty_trash: true } });
    // The switches go in the back end's order whatever order they were ticked in.
    expect(Object.keys(call.tasks as object)).toEqual(Object.keys(NO_TASKS));
    expect(within(autoCleanup()).getByText('Enabled')).toBeTruthy();
    expect(statusRows()[0]).toEqual(['systemd timer', 'Loaded']);
    expect(backend.callsOf('get_schedule_status_cmd')).toHaveLength(2);

    await user.click(switchControl());
    await waitFor(() => expect(switchControl().getAttribute('aria-checked')).toBe('false'));
    expect(backend.callsOf('disable_schedule_cmd')).toEqual([{}]);
    expect(backend.callsOf('enable_schedule_cmd')).toHaveLength(1);
    expect(within(autoCleanup()).getByText('Disabled')).toBeTruthy();
    expect(backend.callsOf('get_schedule_status_cmd')).toHaveLength(3);
    // The form keeps the user's choice.
    expect(frequency()).toEqual(['daily']);
  });

  it('Save & Enable sends the frequency and all six switches, and shows the failure when it fails', async () => {
    backendWith(scheduleStatus({ cron: 'weekly', tasks: { ...NO_TASKS, clean_packages: true } }));
    const user = open();
    await waitFor(() => expect(tickedTasks()).toEqual(['Package Caches']));
    await user.click(screen.getByRole('radio', { name: 'Monthly' }));
    await user.click(screen.getByRole('checkbox', { name: 'Browser Caches' }));
    await user.click(screen.getByRole('button', { name: 'Save & Enable Schedule' }));
    await waitFor(() => expect(switchControl().getAttribute('aria-checked')).toBe('true'));
    expect(backend.callsOf('enable_schedule_cmd')).toEqual([
      { cron: 'monthly', tasks: { ...NO_TASKS, clean_packages: true, clean_browsers: true } },
    ]);

    backend.on('enable_schedule_cmd', () => {
      throw 'launchctl load failed: Input/output error';
    });
    await user.click(screen.getByRole('button', { name: 'Save & Enable Schedule' }));
    expect((await screen.findByRole('alert')).textContent).toBe('launchctl load failed: Input/output error');
    // What the system has after the failure is shown, not what was asked for.
    await waitFor(() => expect(backend.callsOf('get_schedule_status_cmd')).toHaveLength(3));
    expect(screen.getByRole('button', { name: 'Save & Enable Schedule' })).toHaveProperty('disabled', false);
  });

  it.each<[string, ScheduleRunResult, string[]]>([
    [
      'a clean run',
      { result: cleanResult({ items_removed: 4, bytes_freed: 3 * MB }), timestamp: '2025-01-05 10:00:00', tasks_run: ['Dev artifacts', 'Trash'] },
      ['3.00 MB freed', '4 items · Dev artifacts, Trash'],
    ],
    [
      'a run with errors',
      {
        result: cleanResult({ items_removed: 0, bytes_freed: 0, errors: ['a: denied', 'b: denied'] }),
        timestamp: '2025-01-05 10:00:00',
        tasks_run: ['System logs'],
      },
      ['0 B freed', '0 items · System logs', '2 errors'],
    ],
  ])('Run Now runs the stored tasks and sums up %s', async (_, answer, lines) => {
    const run = deferred<ScheduleRunResult>();
    backendWith(scheduleStatus({ tasks: { ...NO_TASKS, clean_dev: true, empty_trash: true } }));
    backend.on('run_schedule_now', () => run.promise);
    const user = open();
    await waitFor(() => expect(screen.getByRole('button', { name: 'Run Now' })).toHaveProperty('disabled', false));
    await user.click(screen.getByRole('button', { name: 'Run Now' }));
    // It asks first, listing the saved tasks.
    const dialog = await screen.findByRole('dialog', { name: 'Run the scheduled cleanup now?' });
    expect(within(dialog).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['Dev Caches', 'Empty Trash']);
    expect(backend.callsOf('run_schedule_now')).toEqual([]);
    await user.click(within(dialog).getByRole('button', { name: 'Run Now' }));
    expect(screen.getByRole('button', { name: 'Running...' })).toHaveProperty('disabled', true);
    run.resolve(answer);
    const shown = await screen.findByRole('status', { name: 'Run result' });
    expect([...shown.querySelectorAll('.schedule-run__text > span, .schedule-run__errors')].map((s) => s.textContent)).toEqual(lines);
    expect(backend.callsOf('run_schedule_now')).toEqual([{}]);
    expect(screen.getByRole('button', { name: 'Run Now' })).toHaveProperty('disabled', false);
  });

  const OLD = '/home/me/.local/share/Trash/files/old.iso';
  const MODULES = '/home/me/code/web/node_modules';
  it.each<[string, ScheduleRunResult, number[]]>([
    [
      'moved artifacts to the Trash',
      {
        result: cleanResult({ items_removed: 1, bytes_freed: 3 * MB, removed_paths: [MODULES], items_trashed: 1, bytes_trashed: 3 * MB }),
        timestamp: '2025-01-05 10:00:00',
        tasks_run: ['Dev artifacts'],
      },
      [6 * MB, 3],
    ],
    [
      'emptied the Trash after them',
      {
        result: cleanResult({ items_removed: 2, bytes_freed: 4 * MB, removed_paths: [MODULES, OLD] }),
        timestamp: '2025-01-05 10:00:00',
        tasks_run: ['Dev artifacts', 'Trash'],
      },
      [0, 0],
    ],
  ])('a run that %s changes the kept scans before another screen opens', async (_, answer, trash) => {
    storeScan('scan_system', systemScan([['trash', [[OLD, 1 * MB]]]]));
    storeScan('scan_dev', [scanResult('/home/me/code', [scanEntry(MODULES, 'NodeModules', 3 * MB)])]);
    // Moved to the Trash earlier in this window: the kept scan knows its size, not its name there.
    recordClean(cleanResult({ removed_paths: ['/home/me/Downloads/x.iso'], items_trashed: 1, bytes_trashed: 2 * MB }));
    backendWith(scheduleStatus({ tasks: { ...NO_TASKS, clean_dev: true, empty_trash: true } }));
    backend.on('run_schedule_now', answer);
    const user = open();
    await waitFor(() => expect(screen.getByRole('button', { name: 'Run Now' })).toHaveProperty('disabled', false));
    await user.click(screen.getByRole('button', { name: 'Run Now' }));
    await user.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Run Now' }));
    await screen.findByRole('status', { name: 'Run result' });

    const category = storedScan('scan_system')!.result.categories[0];
    expect([category.size_bytes, category.item_count]).toEqual(trash);
    expect(storedScan('scan_dev')!.result[0].entries).toEqual([]);
  });

  it('Save & Enable needs a task and says so; Run Now waits for saved tasks', async () => {
    backendWith(scheduleStatus());
    const user = open();
    await waitFor(() => expect(backend.callsOf('get_schedule_status_cmd')).toHaveLength(1));
    const save = screen.getByRole('button', { name: 'Save & Enable Schedule' });
    await waitFor(() => expect(save).toHaveProperty('disabled', true));
    expect(save.getAttribute('aria-describedby')).toBeTruthy();
    expect(document.getElementById(save.getAttribute('aria-describedby')!)?.textContent).toBe(
      'Choose at least one task to enable the schedule.',
    );
    expect(switchControl()).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: 'Run Now' })).toHaveProperty('disabled', true);
    await user.click(screen.getByRole('checkbox', { name: 'Docker' }));
    expect(save).toHaveProperty('disabled', false);
    expect(screen.queryByText('Choose at least one task to enable the schedule.')).toBeNull();
  });

  it.each([
    ['2026-12-15 03:00:00 | Freed 0 B | Moved to the Trash 4.9 kiB | Tasks: Dev artifacts', '15 Dec 2026 at 03:00 · freed 0 B, moved 4.9 KB to the Trash · Dev artifacts'],
    ['2026-01-02 23:59:59 | Freed 0 B | Tasks: ', '2 Jan 2026 at 23:59 · freed 0 B · no tasks'],
    ['a line of another shape', 'a line of another shape'],
  ])('writes the last run %j in words', (line, text) => {
    expect(lastRunText(line)).toBe(text);
  });

  it('a status that cannot be read leaves the switch off and says why', async () => {
    backend.on('get_platform_info', MACOS).on('get_schedule_status_cmd', () => {
      throw 'Failed to parse config file: expected a boolean';
    });
    open();
    expect((await screen.findByRole('alert')).textContent).toBe('Failed to parse config file: expected a boolean');
    expect(screen.queryByText('Loading schedule status...')).toBeNull();
    expect(switchControl()).toHaveProperty('disabled', true);
    expect(frequency()).toEqual(['weekly']);
  });

  it('outside the desktop app calls nothing', () => {
    backend.shell = false;
    open();
    expect(backend.calls).toEqual([]);
    expect(screen.queryByText('Loading schedule status...')).toBeNull();
    expect(screen.getByRole('button', { name: 'Save & Enable Schedule' })).toHaveProperty('disabled', true);
  });
});
