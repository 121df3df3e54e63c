import { useEffect, useId, useState } from 'react';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { ErrorNotice } from '../../components/ErrorNotice';
import { useCleanupPreferences } from '../../lib/confirmPreference';
import { CheckIcon, ClockIcon, Spinner, WarningIcon } from '../../components/icons';
import { PageHeader } from '../../components/PageHeader';
import { errorText } from '../../lib/errorText';
import { invoke, isShell } from '../../lib/ipc';
import type { PlatformInfo, ScheduleRunResult, ScheduleStatus } from '../../lib/records';
import { recordClean, recordTrashEmptied } from '../../lib/scanStore';
import { usePlatform } from '../../lib/usePlatform';
import { useStillMounted } from '../../lib/useStillMounted';
import {
  chosenTaskLabels,
  DEFAULT_FORM,
  formFromStatus,
  hasTask,
  lastRunText,
  FREQUENCIES,
  orderedTasks,
  runSummary,
  taskTexts,
  type Frequency,
  type ScheduleForm,
  type TaskKey,
} from './model';
import './schedule.css';

/** How a run names the task that empties the Trash; it runs last, after every other task. */
const EMPTY_TRASH_TASK_RUN = 'Trash';

/**
 * What a Run Now did, told to every kept scan. A run that emptied the Trash for good emptied it
 * of what its earlier tasks moved there as well; otherwise what it removed leaves the scans and
 * what it moved now lies in the Trash.
 */
function recordRun(run: ScheduleRunResult, trashDir: string | null): void {
  if (run.tasks_run.includes(EMPTY_TRASH_TASK_RUN) && !run.result.items_trashed) recordTrashEmptied(run.result);
  else recordClean(run.result, trashDir);
}

function StatusRows({ status, platform }: { status: ScheduleStatus; platform: PlatformInfo | null }) {
  const rows: Array<[string, string]> = [];
  // The row names differ between systems; without the system they wait rather than guess.
  if (platform) rows.push([platform.schedule_agent_label, status.is_loaded ? 'Loaded' : 'Not loaded']);
  // An empty text is no more a time than null is.
  if (status.last_run) rows.push(['Last run', lastRunText(status.last_run)]);
  if (status.next_run) rows.push(['Next run', status.next_run]);
  if (platform) rows.push([platform.schedule_file_label, status.plist_path]);
  return (
    <dl className="schedule-status" aria-label="Schedule status">
      {rows.map(([label, value]) => (
        <div key={label} className="schedule-status__row">
          <dt>{label}</dt>
          <dd title={value}>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

function RunOutcome({ run }: { run: ScheduleRunResult }) {
  const { freed, detail, errors } = runSummary(run);
  return (
    <div className={`panel schedule-run${errors ? ' schedule-run--warn' : ''}`} role="status" aria-label="Run result">
      <span className="schedule-run__icon" aria-hidden="true">
        {errors ? <WarningIcon size={20} /> : <CheckIcon size={20} />}
      </span>
      <div className="schedule-run__text">
        <span className="schedule-run__freed">{freed}</span>
        <span className="muted">{detail}</span>
      </div>
      {errors && <span className="schedule-run__errors">{errors}</span>}
    </div>
  );
}

export function ScheduleScreen() {
  const shell = isShell();
  const { platform, error: platformError } = usePlatform();
  const [status, setStatus] = useState<ScheduleStatus | null>(null);
  const [loading, setLoading] = useState(shell);
  const [form, setForm] = useState<ScheduleForm>(DEFAULT_FORM);
  const [busy, setBusy] = useState<'toggle' | 'save' | null>(null);
  const [running, setRunning] = useState(false);
  const [askingRun, setAskingRun] = useState(false);
  const { words } = useCleanupPreferences();
  const [run, setRun] = useState<ScheduleRunResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const { whileMounted } = useStillMounted();
  const ids = useId();

  useEffect(() => {
    if (!isShell()) return;
    whileMounted(invoke('get_schedule_status_cmd'))
      .then(
        (answer) => {
          setStatus(answer);
          // Only this first answer fills the form: later ones follow the user's own changes.
          setForm((current) => formFromStatus(current, answer));
        },
        (e) => setError(errorText(e)),
      )
      .finally(() => setLoading(false));
  }, [whileMounted]);

  const reload = async () => {
    try {
      setStatus(await whileMounted(invoke('get_schedule_status_cmd')));
    } catch (e) {
      setError(errorText(e));
    }
  };

  const enable = () => invoke('enable_schedule_cmd', { cron: form.frequency, tasks: orderedTasks(form.tasks) });

  /** Runs a change of the schedule, then shows what the system now has, failed or not. */
  const change = async (kind: 'toggle' | 'save', action: () => Promise<null>) => {
    setBusy(kind);
    setError(null);
    try {
      await whileMounted(action());
    } catch (e) {
      setError(errorText(e));
    }
    await reload();
    setBusy(null);
  };

  const toggle = () => {
    if (!status) return;
    void change('toggle', status.enabled ? () => invoke('disable_schedule_cmd') : enable);
  };

  const runNow = async () => {
    setAskingRun(false);
    setRunning(true);
    setError(null);
    try {
      const trashDir = platform?.trash_dir ?? null;
      // Told to the kept scans even when the screen has closed meanwhile: what went is gone all the same.
      const answer = invoke('run_schedule_now').then((done) => {
        recordRun(done, trashDir);
        return done;
      });
      setRun(await whileMounted(answer));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setRunning(false);
    }
  };

  const setFrequency = (frequency: Frequency) => setForm((current) => ({ ...current, frequency }));
  const flipTask = (key: TaskKey) =>
    setForm((current) => ({ ...current, tasks: { ...current.tasks, [key]: !current.tasks[key] } }));

  const enabled = status?.enabled ?? false;
  const locked = busy !== null || !shell;
  const formHasTask = hasTask(form.tasks);
  // Run Now runs the stored tasks, as the timer would.
  const storedTasks = status ? chosenTaskLabels(status.tasks, platform) : [];

  return (
    <div className="screen schedule">
      <PageHeader
        title="Scheduled Cleanup"
        subtitle={platform ? `Automate cleanup with ${platform.schedule_agent}` : ''}
        actions={
          <button
            type="button"
            className="btn btn--ghost"
            onClick={() => setAskingRun(true)}
            disabled={running || !shell || storedTasks.length === 0}
            title={status && storedTasks.length === 0 ? 'No tasks are saved yet: choose them and Save & Enable' : undefined}
          >
            {running ? <Spinner size={14} /> : <ClockIcon size={16} />}
            {running ? 'Running...' : 'Run Now'}
          </button>
        }
      />

      {error && <ErrorNotice text={error} />}
      {platformError && <ErrorNotice text={platformError} />}
      {askingRun && (
        <ConfirmDialog
          title="Run the scheduled cleanup now?"
          message="These saved tasks run now, as the schedule runs them:"
          paths={storedTasks}
          pathsLabel="Tasks to run"
          warning={
            words.useTrash
              ? `What they remove goes to ${words.trashName}, except what the Trash task empties for good.`
              : 'What they remove is deleted for good and cannot be undone.'
          }
          confirmLabel="Run Now"
          onCancel={() => setAskingRun(false)}
          onConfirm={() => void runNow()}
        />
      )}
      {run && <RunOutcome run={run} />}

      <section className="panel schedule-card" aria-labelledby={`${ids}-auto`}>
        <div className="schedule-card__head">
          <div>
            <h2 id={`${ids}-auto`} className="schedule-card__title">
              Auto Cleanup
            </h2>
            <span className={`schedule-card__state${enabled ? ' schedule-card__state--on' : ''}`}>
              {enabled ? 'Enabled' : 'Disabled'}
            </span>
          </div>
          <button
            type="button"
            role="switch"
            aria-checked={enabled}
            aria-labelledby={`${ids}-auto`}
            className={`switch${enabled ? ' switch--on' : ''}`}
            onClick={toggle}
            disabled={status === null || locked || (!enabled && !formHasTask)}
          >
            <span className="switch__knob" />
          </button>
        </div>
        {loading && (
          <p className="schedule__loading" role="status">
            <Spinner size={14} />
            Loading schedule status...
          </p>
        )}
        {status && <StatusRows status={status} platform={platform} />}
      </section>

      <fieldset className="panel schedule-options" disabled={locked}>
        <legend className="schedule-options__legend">Frequency</legend>
        <div className="choice-grid">
          {FREQUENCIES.map(({ value, label, description }) => (
            <label key={value} className={`choice${form.frequency === value ? ' choice--on' : ''}`}>
              <input
                type="radio"
                name={`${ids}-frequency`}
                value={value}
                checked={form.frequency === value}
                onChange={() => setFrequency(value)}
                aria-labelledby={`${ids}-${value}-label`}
                aria-describedby={`${ids}-${value}`}
              />
              <span className="choice__text">
                <span id={`${ids}-${value}-label`} className="choice__label">
                  {label}
                </span>
                <span id={`${ids}-${value}`} className="choice__description">
                  {description}
                </span>
              </span>
            </label>
          ))}
        </div>
      </fieldset>

      <fieldset className="panel schedule-options" disabled={locked}>
        <legend className="schedule-options__legend">Tasks</legend>
        <div className="choice-grid">
          {taskTexts(platform).map(({ key, label, description }) => (
            <label key={key} className={`choice${form.tasks[key] ? ' choice--on' : ''}`}>
              <input
                type="checkbox"
                className="checkbox"
                checked={form.tasks[key]}
                onChange={() => flipTask(key)}
                aria-labelledby={`${ids}-${key}-label`}
                aria-describedby={description === null ? undefined : `${ids}-${key}`}
              />
              <span className="choice__text">
                <span id={`${ids}-${key}-label`} className="choice__label">
                  {label}
                </span>
                {description !== null && (
                  <span id={`${ids}-${key}`} className="choice__description">
                    {description}
                  </span>
                )}
              </span>
            </label>
          ))}
        </div>
      </fieldset>

      <div className="button-row">
        <button
          type="button"
          className="btn btn--primary"
          onClick={() => void change('save', enable)}
          disabled={locked || !formHasTask}
          aria-describedby={formHasTask ? undefined : `${ids}-no-task`}
        >
          {busy === 'save' && <Spinner size={14} />}
          Save &amp; Enable Schedule
        </button>
        {!formHasTask && (
          <span id={`${ids}-no-task`} className="muted">
            Choose at least one task to enable the schedule.
          </span>
        )}
      </div>
    </div>
  );
}
