import { countOf } from '../../lib/format';
import { cleanOutcomeText } from '../../lib/removalWords';
import type { PlatformInfo, ScheduleRunResult, ScheduleStatus, ScheduleTasks } from '../../lib/records';

export type Frequency = 'daily' | 'weekly' | 'monthly';

export const FREQUENCIES: ReadonlyArray<{ value: Frequency; label: string; description: string }> = [
  { value: 'daily', label: 'Daily', description: 'Every day at 3:00 AM' },
  { value: 'weekly', label: 'Weekly', description: 'Every Sunday at 3:00 AM' },
  { value: 'monthly', label: 'Monthly', description: '1st of each month at 3:00 AM' },
];

export type TaskKey = keyof ScheduleTasks;

interface TaskText {
  key: TaskKey;
  label: string;
  description: string;
  /** Where Linux does something else under the same switch, and says so. */
  linux?: string;
}

// In the order the back end keeps the switches (and runs the tasks).
const TASKS: readonly TaskText[] = [
  { key: 'clean_dev', label: 'Dev Caches', description: 'node_modules, target/, .venv' },
  { key: 'clean_packages', label: 'Package Caches', description: 'npm, cargo, pip, brew caches' },
  { key: 'clean_docker', label: 'Docker', description: 'Dangling images and containers' },
  // The switch runs the log cleaner; on Linux there are no system cache folders to speak of.
  { key: 'clean_system', label: 'System Caches', description: 'User and system cache dirs', linux: 'System and application logs' },
  { key: 'clean_browsers', label: 'Browser Caches', description: 'Chrome, Safari, Firefox caches', linux: 'Chrome, Chromium, Firefox caches' },
  { key: 'empty_trash', label: 'Empty Trash', description: 'Clear ~/.Trash contents', linux: 'Empty the Trash' },
];

/** The tasks with the descriptions for this system; null descriptions until the system is known. */
export function taskTexts(platform: PlatformInfo | null): Array<{ key: TaskKey; label: string; description: string | null }> {
  return TASKS.map(({ key, label, description, linux }) => ({
    key,
    label,
    description: platform === null ? null : platform.platform === 'linux' ? (linux ?? description) : description,
  }));
}

export interface ScheduleForm {
  frequency: Frequency;
  tasks: ScheduleTasks;
}

/** What the form holds before the stored schedule has been read. */
export const DEFAULT_FORM: ScheduleForm = {
  frequency: 'weekly',
  tasks: {
    clean_dev: true,
    clean_packages: true,
    clean_docker: false,
    clean_system: false,
    clean_browsers: false,
    empty_trash: false,
  },
};

function isFrequency(value: unknown): value is Frequency {
  return FREQUENCIES.some((f) => f.value === value);
}

/**
 * The form after the stored schedule has been read: its tasks, and its expression when it
 * is one the form can show. Without one (or with a custom expression, which only a hand
 * edit of the configuration can make) the form keeps its frequency.
 */
export function formFromStatus(form: ScheduleForm, status: ScheduleStatus): ScheduleForm {
  return {
    frequency: isFrequency(status.cron) ? status.cron : form.frequency,
    tasks: { ...status.tasks },
  };
}

/** The switches in the back end's order, whatever order they were set in. */
export function orderedTasks(tasks: ScheduleTasks): ScheduleTasks {
  return Object.fromEntries(TASKS.map(({ key }) => [key, tasks[key]])) as unknown as ScheduleTasks;
}

export function runSummary(run: ScheduleRunResult): { freed: string; detail: string; errors: string | null } {
  const { result } = run;
  return {
    freed: cleanOutcomeText(result, false),
    detail: `${countOf(result.items_removed, 'item')} · ${run.tasks_run.join(', ')}`,
    errors: result.errors.length > 0 ? countOf(result.errors.length, 'error') : null,
  };
}

/** Whether any task is switched on: a schedule without one would run nothing. */
export function hasTask(tasks: ScheduleTasks): boolean {
  return TASKS.some(({ key }) => tasks[key]);
}

/** The labels of the switched-on tasks, in the order they run. */
export function chosenTaskLabels(tasks: ScheduleTasks, platform: PlatformInfo | null): string[] {
  return taskTexts(platform)
    .filter(({ key }) => tasks[key])
    .map(({ label }) => label);
}

/**
 * A size the terminal wrote ("4.9 kiB", binary like the screens' but named the terminal's
 * way) in the unit names every screen uses: "4.9 KB".
 */
function screenUnits(size: string): string {
  return size.trim().replace(/^(\d+(?:\.\d+)?) ([kMGTPE])iB$/, (_, n: string, p: string) => `${n} ${p.toUpperCase()}B`);
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/**
 * The run log's last line in words: "15 Dec 2026 at 03:00 · freed 1.2 MiB, moved 4.9 kiB
 * to the Trash · Dev artifacts, Trash". A line of another shape is shown as it is.
 */
export function lastRunText(line: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):\d{2} \| Freed ([^|]+?)(?: \| Moved to the Trash ([^|]+?))? \| Tasks: ?(.*)$/.exec(line);
  if (!m) return line;
  const [, year, month, day, hour, minute, freed, moved, tasks] = m;
  const monthName = MONTHS[Number(month) - 1];
  if (!monthName) return line;
  const amount = moved ? `freed ${screenUnits(freed)}, moved ${screenUnits(moved)} to the Trash` : `freed ${screenUnits(freed)}`;
  return `${Number(day)} ${monthName} ${year} at ${hour}:${minute} · ${amount} · ${tasks.trim() === '' ? 'no tasks' : tasks.trim()}`;
}
