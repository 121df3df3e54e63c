import { useCallback, useEffect, useId, useRef, useState } from 'react';
import { FolderAccessList } from '../components/FolderAccessList';
import { CloseIcon, Spinner } from '../components/icons';
import { Modal } from '../components/Modal';
import { errorText } from '../lib/errorText';
import { invoke, isShell } from '../lib/ipc';
import type { FolderAccess } from '../lib/records';
import './onboarding.css';

type Access = 'unknown' | 'granted' | 'denied';

/**
 * When storing the "done" flag fails, the dialog still closes (the user asked to
 * move on), but only after the error has been on screen long enough to read.
 */
export const FAILED_CLOSE_DELAY_MS = 2500;

export function useOnboarding() {
  const [open, setOpen] = useState(false);
  const [access, setAccess] = useState<Access>('unknown');
  const [checking, setChecking] = useState(false);
  const [folders, setFolders] = useState<FolderAccess[] | null>(null);
  const [requesting, setRequesting] = useState(false);
  const [finishing, setFinishing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const recheck = useCallback(async () => {
    setChecking(true);
    try {
      const granted = await invoke('check_full_disk_access');
      if (live.current) setAccess(granted ? 'granted' : 'denied');
    } catch (e) {
      if (live.current) setError(errorText(e));
    } finally {
      if (live.current) setChecking(false);
    }
  }, []);

  useEffect(() => {
    live.current = true;
    let active = true;
    if (isShell()) {
      invoke('get_config').then(
        (config) => {
          if (!active || config?.onboarding_completed === true) return;
          setOpen(true);
          void recheck();
        },
        // Without a readable configuration we cannot know the user finished the
        // introduction; show it, with the reason, rather than hide the problem.
        (e) => {
          if (!active) return;
          setError(errorText(e));
          setOpen(true);
          void recheck();
        },
      );
    }
    return () => {
      active = false;
      live.current = false;
      clearTimeout(closeTimer.current);
    };
  }, [recheck]);

  const openSettings = useCallback(async () => {
    try {
      await invoke('open_full_disk_access_settings');
    } catch (e) {
      if (live.current) setError(errorText(e));
    }
  }, []);

  const requestFolders = useCallback(async () => {
    setRequesting(true);
    try {
      const answer = await invoke('request_standard_folders');
      if (live.current) setFolders(Array.isArray(answer) ? answer : []);
    } catch (e) {
      if (live.current) setError(errorText(e));
    } finally {
      if (live.current) setRequesting(false);
    }
  }, []);

  const finish = useCallback(async () => {
    setFinishing(true);
    try {
      await invoke('set_onboarding_completed', { value: true });
      if (live.current) setOpen(false);
    } catch (e) {
      if (!live.current) return;
      setError(errorText(e));
      closeTimer.current = setTimeout(() => setOpen(false), FAILED_CLOSE_DELAY_MS);
    }
  }, []);

  return {
    open,
    access,
    checking,
    folders,
    requesting,
    finishing,
    error,
    dismissError: () => setError(null),
    recheck,
    openSettings,
    requestFolders,
    finish,
  };
}

const ACCESS_BADGE: Record<Access, string> = {
  unknown: 'Checking…',
  granted: '✅ Granted',
  denied: '❌ Not granted',
};

export function Onboarding() {
  const state = useOnboarding();
  const headingId = useId();
  if (!state.open) return null;
  return (
    <Modal labelledBy={headingId} backdrop="blur" className="onboarding">
      <header className="onboarding__head">
        <h2 id={headingId}>Welcome to Brimlock</h2>
        <p className="onboarding__lead">Let's set up disk access</p>
      </header>
      <p className="onboarding__text">
        Brimlock needs access to your disk to find space you can reclaim. Granting
        <strong> Full Disk Access</strong> once means macOS won't prompt you over and over while scanning.
      </p>

      {state.error && (
        <div className="notice notice--error onboarding__error" role="alert">
          <span className="notice__text">{state.error}</span>
          <button type="button" className="icon-btn" aria-label="Dismiss error" onClick={state.dismissError}>
            <CloseIcon size={16} />
          </button>
        </div>
      )}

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
        <button type="button" className="btn btn--ghost" onClick={() => void state.finish()} disabled={state.finishing}>
          Skip for now
        </button>
        <button
          type="button"
          className="btn btn--primary"
          onClick={() => void state.finish()}
          disabled={state.finishing}
          data-autofocus
        >
          Get started
        </button>
      </footer>
    </Modal>
  );
}
