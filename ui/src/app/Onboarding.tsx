import { useCallback, useEffect, useId, useRef, useState } from 'react';
import { FolderAccessList } from '../components/FolderAccessList';
import { ErrorNotice } from '../components/ErrorNotice';
import { Spinner } from '../components/icons';
import { Modal } from '../components/Modal';
import { announceConfig } from '../lib/configChanges';
import { errorText } from '../lib/errorText';
import { countOf } from '../lib/format';
import { invoke, isShell } from '../lib/ipc';
import type { ConfigView, FolderAccess, ProjectDirSuggestion } from '../lib/records';
import { effectRun, useStillMounted } from '../lib/useStillMounted';
import './onboarding.css';

type Access = 'unknown' | 'granted' | 'denied';

/**
 * The pages of the introduction. Disk access is a macOS permission, so only macOS
 * shows its page; every system then asks where the user keeps code, which is all a
 * first scan needs.
 */
export type Step = 'access' | 'folders';

/**
 * When storing the "done" flag fails, the dialog still closes (the user asked to
 * move on), but only after the error has been on screen long enough to read.
 */
export const FAILED_CLOSE_DELAY_MS = 2500;

/** A path under the home folder written the short way: "/home/me/code" gives "~/code". */
export function homeRelative(path: string, home: string | null): string {
  if (!home) return path;
  const base = home.replace(/\/+$/, '');
  if (base === '' || (path !== base && !path.startsWith(`${base}/`))) return path;
  return `~${path.slice(base.length)}`;
}

const samePath = (a: string, b: string) => a.replace(/\/+$/, '') === b.replace(/\/+$/, '');

export function useOnboarding() {
  const [open, setOpen] = useState(false);
  const [step, setStep] = useState<Step>('folders');
  const [access, setAccess] = useState<Access>('unknown');
  const [checking, setChecking] = useState(false);
  const [folders, setFolders] = useState<FolderAccess[] | null>(null);
  const [requesting, setRequesting] = useState(false);
  const [finishing, setFinishing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  /** The project directories configured when the dialog opened (expanded paths). */
  const [configured, setConfigured] = useState<string[]>([]);
  const { whileMounted } = useStillMounted();
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const recheck = useCallback(async () => {
    setChecking(true);
    try {
      const granted = await whileMounted(invoke('check_full_disk_access'));
      setAccess(granted ? 'granted' : 'denied');
    } catch (e) {
      setError(errorText(e));
    } finally {
      setChecking(false);
    }
  }, [whileMounted]);

  useEffect(() => {
    // Only the latest run opens the dialog: StrictMode's trial run would otherwise open it,
    // and check access, twice.
    const run = effectRun();
    if (isShell()) {
      void run.whileCurrent(Promise.allSettled([invoke('get_config'), invoke('get_platform_info')])).then(([config, platform]) => {
        if (config.status === 'fulfilled') {
          if (config.value?.onboarding_completed === true) return;
          setConfigured((config.value?.project_dirs ?? []).map((dir) => dir.expanded));
        } else {
          // Without a readable configuration we cannot know the user finished the
          // introduction; show it, with the reason, rather than hide the problem.
          setError(errorText(config.reason));
        }
        // Without an answer about the system, no permission is talked about: the
        // folder step is right everywhere, a macOS page on Linux is not.
        const macos = platform.status === 'fulfilled' && platform.value.platform === 'macos';
        setStep(macos ? 'access' : 'folders');
        setOpen(true);
        if (macos) void recheck();
      });
    }
    return () => {
      run.end();
      clearTimeout(closeTimer.current);
    };
  }, [recheck]);

  const openSettings = useCallback(async () => {
    try {
      await whileMounted(invoke('open_full_disk_access_settings'));
    } catch (e) {
      setError(errorText(e));
    }
  }, [whileMounted]);

  const requestFolders = useCallback(async () => {
    setRequesting(true);
    try {
      const answer = await whileMounted(invoke('request_standard_folders'));
      setFolders(Array.isArray(answer) ? answer : []);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setRequesting(false);
    }
  }, [whileMounted]);

  const finish = useCallback(async () => {
    setFinishing(true);
    try {
      await whileMounted(invoke('set_onboarding_completed', { value: true }));
      setOpen(false);
    } catch (e) {
      // A timer started after the dialog went would never be cleared.
      setError(errorText(e));
      closeTimer.current = setTimeout(() => setOpen(false), FAILED_CLOSE_DELAY_MS);
    }
  }, [whileMounted]);

  return {
    open,
    step,
    access,
    checking,
    folders,
    requesting,
    finishing,
    error,
    configured,
    dismissError: () => setError(null),
    next: () => setStep('folders'),
    recheck,
    openSettings,
    requestFolders,
    finish,
  };
}

/** A suggestion as the folder step shows it. */
export interface FolderChoice extends ProjectDirSuggestion {
  /** What is shown and what is added: "~/code". */
  shown: string;
  /** Already a project directory: shown ticked, never added twice. */
  configured: boolean;
}

/**
 * The folder step: the home folder's folders that hold git repositories, all ticked,
 * plus a field for any other one. "Continue" adds each chosen folder; a folder that
 * cannot be added keeps the step open with its reason beside it.
 */
export function useFolderStep(configured: readonly string[], finish: () => Promise<void>) {
  const [choices, setChoices] = useState<FolderChoice[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [unticked, setUnticked] = useState<ReadonlySet<string>>(new Set());
  const [other, setOther] = useState('');
  /** Why a folder (by its shown path) could not be added. */
  const [failures, setFailures] = useState<ReadonlyMap<string, string>>(new Map());
  /** Folders added by an earlier press of Continue, so a retry does not add them twice. */
  const [added, setAdded] = useState<ReadonlySet<string>>(new Set());
  const [saving, setSaving] = useState(false);
  const { stillMounted, whileMounted } = useStillMounted();
  const asked = useRef(false);

  useEffect(() => {
    // Asked once per step, StrictMode's trial remount included: the answer to that one
    // request is what the step shows, so it is taken for as long as the step is mounted.
    if (asked.current) return;
    asked.current = true;
    void whileMounted(Promise.allSettled([invoke('suggest_project_dirs'), invoke('get_home_dir')])).then(([suggested, home]) => {
      const homeDir = home.status === 'fulfilled' ? home.value : null;
      if (suggested.status === 'rejected') {
        setLoadError(errorText(suggested.reason));
        setChoices([]);
        return;
      }
      setChoices(
        suggested.value.map((s) => ({
          ...s,
          shown: homeRelative(s.path, homeDir),
          configured: configured.some((dir) => samePath(dir, s.path)),
        })),
      );
    });
  }, [configured, whileMounted]);

  const toggle = useCallback((path: string) => {
    setUnticked((set) => {
      const next = new Set(set);
      if (!next.delete(path)) next.add(path);
      return next;
    });
  }, []);

  /** Already a project directory, from before or from an earlier Continue: no longer a choice. */
  const settled = (choice: FolderChoice) => choice.configured || added.has(choice.shown);
  const ticked = (choice: FolderChoice) => settled(choice) || !unticked.has(choice.path);

  const submit = async () => {
    if (saving) return;
    const typed = other.trim();
    const wanted = (choices ?? [])
      .filter((c) => !c.configured && !added.has(c.shown) && !unticked.has(c.path))
      .map((c) => c.shown);
    if (typed !== '' && !wanted.includes(typed)) wanted.push(typed);

    setSaving(true);
    const failed = new Map<string, string>();
    const done = new Set(added);
    let view: ConfigView | null = null;
    // One at a time: each answer is the configuration with the folders added so far. Every
    // chosen folder is added even if the dialog closes meanwhile.
    for (const path of wanted) {
      try {
        view = await invoke('add_project_dir', { path });
        done.add(path);
      } catch (e) {
        failed.set(path, errorText(e));
      }
    }
    if (!stillMounted()) return;
    if (view) announceConfig(view);
    setAdded(done);
    setFailures(failed);
    if (typed !== '' && done.has(typed)) setOther('');
    setSaving(false);
    if (failed.size === 0) await finish();
  };

  return { choices, loadError, settled, ticked, toggle, other, setOther, failures, saving, submit };
}

const ACCESS_BADGE: Record<Access, string> = {
  unknown: 'Checking…',
  granted: '✅ Granted',
  denied: '❌ Not granted',
};

type OnboardingState = ReturnType<typeof useOnboarding>;

function AccessStep({ state, headingId }: { state: OnboardingState; headingId: string }) {
  return (
    <>
      <p className="onboarding__text">
        Brimlock needs access to your disk to find space you can reclaim. Granting
        <strong> Full Disk Access</strong> once means macOS won't prompt you over and over while scanning.
      </p>

      <section className="onboarding__section" aria-labelledby={`${headingId}-fda`}>
        <div className="onboarding__section-head">
          <h3 id={`${headingId}-fda`}>Full Disk Access</h3>
          <span className={`badge badge--${state.access}`}>{ACCESS_BADGE[state.access]}</span>
        </div>
        <p className="muted">
          Opens System Settings → Privacy &amp; Security → Full Disk Access. Toggle Brimlock on, then return here and
          recheck.
        </p>
        <div className="button-row">
          <button type="button" className="btn btn--primary" onClick={() => void state.openSettings()}>
            Grant Full Disk Access
          </button>
          <button
            type="button"
            className="btn btn--ghost"
            onClick={() => void state.recheck()}
            disabled={state.checking}
            aria-busy={state.checking}
          >
            {state.checking && <Spinner size={14} />}
            Recheck
          </button>
        </div>
      </section>

      <section className="onboarding__section" aria-labelledby={`${headingId}-folders`}>
        <h3 id={`${headingId}-folders`}>Folder access</h3>
        <p className="muted">
          If you'd rather not grant full access, you can allow Downloads, Desktop, and Documents individually. macOS will
          prompt for each.
        </p>
        <div className="button-row">
          <button
            type="button"
            className="btn btn--ghost"
            onClick={() => void state.requestFolders()}
            disabled={state.requesting}
            aria-busy={state.requesting}
          >
            {state.requesting && <Spinner size={14} />}
            Grant folder access
          </button>
        </div>
        {state.folders && <FolderAccessList folders={state.folders} />}
      </section>

      <footer className="onboarding__actions">
        <button type="button" className="btn btn--primary" onClick={state.next} data-autofocus>
          Next
        </button>
      </footer>
    </>
  );
}

function FolderStep({ state }: { state: OnboardingState }) {
  const step = useFolderStep(state.configured, state.finish);
  const otherId = useId();
  const busy = step.saving || state.finishing;
  const { choices } = step;
  const otherFailure = step.other.trim() !== '' ? step.failures.get(step.other.trim()) : undefined;
  return (
    <form
      className="onboarding__form"
      onSubmit={(event) => {
        event.preventDefault();
        void step.submit();
      }}
    >
      <p className="onboarding__text">
        Brimlock looks for build artifacts to clean (node_modules, target/, .venv, …) in the folders you choose.
      </p>

      {step.loadError && (
        <div className="notice notice--error" role="alert">
          <span className="notice__text">{step.loadError}</span>
        </div>
      )}

      <section className="onboarding__section" aria-label="Suggested folders">
        {choices === null ? (
          <p className="loading-line muted" role="status">
            <Spinner size={14} />
            Looking for git repositories in your home folder…
          </p>
        ) : choices.length === 0 ? (
          <p className="muted">No git repositories were found in your home folder. Add the folder where you keep your code:</p>
        ) : (
          <>
            <p className="muted">These folders of your home folder hold git repositories:</p>
            <ul className="folder-choices" aria-label="Folders with repositories">
              {choices.map((choice) => {
                const failure = step.failures.get(choice.shown);
                return (
                  <li key={choice.path} className="folder-choices__row">
                    <label className="folder-choices__label" title={choice.path}>
                      <input
                        type="checkbox"
                        className="checkbox"
                        aria-label={choice.shown}
                        checked={step.ticked(choice)}
                        disabled={step.settled(choice) || busy}
                        onChange={() => step.toggle(choice.path)}
                      />
                      <span className="folder-choices__path">{choice.shown}</span>
                      <span className="folder-choices__count">
                        {step.settled(choice) ? 'Added' : countOf(choice.repositories, 'repository', 'repositories')}
                      </span>
                    </label>
                    {failure && (
                      <p className="folder-choices__error" role="alert">
                        {failure}
                      </p>
                    )}
                  </li>
                );
              })}
            </ul>
          </>
        )}
        <label className="folder-other" htmlFor={otherId}>
          {choices !== null && choices.length === 0 ? 'Your code folder' : 'Another folder'}
        </label>
        <input
          id={otherId}
          type="text"
          className="path-input"
          placeholder="~/projects"
          value={step.other}
          onChange={(event) => step.setOther(event.target.value)}
          disabled={busy}
          spellCheck={false}
          autoComplete="off"
        />
        {otherFailure && (
          <p className="folder-choices__error" role="alert">
            {otherFailure}
          </p>
        )}
      </section>

      <footer className="onboarding__actions">
        <button type="button" className="btn btn--ghost" onClick={() => void state.finish()} disabled={busy}>
          Skip for now
        </button>
        <button type="submit" className="btn btn--primary" disabled={busy || choices === null} data-autofocus>
          {step.saving && <Spinner size={14} />}
          Continue
        </button>
      </footer>
    </form>
  );
}

export function Onboarding() {
  const state = useOnboarding();
  const headingId = useId();
  if (!state.open) return null;
  return (
    <Modal labelledBy={headingId} backdrop="blur" className="onboarding">
      <header className="onboarding__head">
        <h2 id={headingId}>Welcome to Brimlock</h2>
        <p className="onboarding__lead">{state.step === 'access' ? "Let's set up disk access" : 'Where do you keep your code?'}</p>
      </header>

      {state.error && (
        <ErrorNotice
          text={state.error}
          onDismiss={state.dismissError}
          className="onboarding__error"
          linkToSettings={false}
        />
      )}

      {state.step === 'access' ? <AccessStep state={state} headingId={headingId} /> : <FolderStep state={state} />}
    </Modal>
  );
}
