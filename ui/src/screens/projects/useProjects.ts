import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef } from 'react';
import { useCleanupPreferences } from '../../lib/confirmPreference';
import { errorText } from '../../lib/errorText';
import { invoke, isShell, listen } from '../../lib/ipc';
import type { GitStatus, GroupSizeEvent, ProjectSizeEvent, ProjectTreeEntry } from '../../lib/records';
import { recordRemoval } from '../../lib/scanStore';
import { usePlatform } from '../../lib/usePlatform';
import { useStillMounted } from '../../lib/useStillMounted';
import { NOTICE_MS } from '../../lib/useTimedNotice';
import {
  allProjects,
  archivedCleanly,
  archivedIntoTrash,
  DEFAULT_BATCH,
  inBatches,
  isGroup,
  openingState,
  reducer,
  shownEntries,
  type ArchiveRun,
  type SizeUpdates,
  type SortKey,
  type Tab,
} from './model';

interface Pending extends SizeUpdates {
  git: Map<string, GitStatus>;
}

const emptyPending = (): Pending => ({ projects: new Map(), groups: new Map(), git: new Map() });

/** The value of an answer that came, or nothing for one that failed. */
const answered = <T,>(result: PromiseSettledResult<T>): T | undefined =>
  result.status === 'fulfilled' ? result.value : undefined;

export function useProjects() {
  const { platform } = usePlatform();
  const { words } = useCleanupPreferences();
  const [state, dispatch] = useReducer(reducer, isShell(), openingState);
  // The state as last drawn, for what a long call does once it answers.
  const latest = useRef(state);
  useLayoutEffect(() => {
    latest.current = state;
  });
  const { whileMounted } = useStillMounted();

  /** Bumped by every load and by closing the screen: passes of an earlier load stop at their next batch. */
  const generation = useRef(0);
  const pending = useRef<Pending>(emptyPending());
  const frame = useRef<number | null>(null);
  /** An archive or restore is running: another one waits for it to end. */
  const archiving = useRef(false);

  // Size and git answers arrive one per project; hundreds of them would redraw the list
  // hundreds of times. They are gathered and merged once per drawn frame instead.
  const flush = useCallback(() => {
    frame.current = null;
    const { projects, groups, git } = pending.current;
    pending.current = emptyPending();
    dispatch({ type: 'measured', sizes: { projects, groups }, git });
  }, []);

  const schedule = useCallback(() => {
    if (frame.current === null) frame.current = requestAnimationFrame(flush);
  }, [flush]);

  useEffect(() => {
    if (!isShell()) return;
    const stops = [
      listen('project-size-calculated', (payload: ProjectSizeEvent) => {
        pending.current.projects.set(payload.path, payload);
        schedule();
      }),
      listen('group-size-calculated', (payload: GroupSizeEvent) => {
        pending.current.groups.set(payload.path, payload);
        schedule();
      }),
      listen('project-git-status', (payload) => {
        pending.current.git.set(payload.path, payload.status);
        schedule();
      }),
      listen('archive-progress', (progress) => dispatch({ type: 'archive-progress', progress })),
    ];
    return () => {
      generation.current += 1;
      for (const stop of stops) stop();
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
    };
  }, [schedule]);

  const { notice } = state;
  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => dispatch({ type: 'notice-expired', notice }), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  /** Sizes of every group and project, then git states, `batch` requests at a time. */
  const startPasses = useCallback((tree: ProjectTreeEntry[], batch: number, load: number) => {
    const stopped = () => generation.current !== load;
    const projects = allProjects(tree);
    const sizes: Array<readonly ['calculate_group_size' | 'calculate_project_size', string]> = [
      ...tree.filter(isGroup).map((group) => ['calculate_group_size', group.path] as const),
      ...projects.map((project) => ['calculate_project_size', project.path] as const),
    ];
    // Failures in these background passes leave the row without a size or git mark.
    void inBatches(sizes, batch, ([command, path]) => invoke(command, { path }), stopped);
    const repos = projects.filter((project) => project.has_git).map((project) => project.path);
    void inBatches(repos, batch, (path) => invoke('check_git_status', { path }), stopped);
  }, []);

  /** Lists everything anew and starts the passes; sizes and git states start again from nothing. */
  const load = useCallback(async () => {
    const current = ++generation.current;
    pending.current = emptyPending();
    dispatch({ type: 'load-started', load: current });
    const [tree, archived, status, config] = await Promise.allSettled([
      invoke('list_projects_tree'),
      invoke('list_archived_projects'),
      invoke('get_archive_status'),
      invoke('get_archive_config'),
    ]);
    const failure = [tree, archived, status, config].find((r) => r.status === 'rejected');
    dispatch({
      type: 'loaded',
      load: current,
      tree: answered(tree),
      archived: answered(archived),
      archiveStatus: answered(status),
      archiveConfig: answered(config),
      error: failure ? errorText(failure.reason) : null,
    });
    if (tree.status === 'fulfilled' && generation.current === current) {
      startPasses(tree.value, config.status === 'fulfilled' ? config.value.scan_batch_size : DEFAULT_BATCH, current);
    }
  }, [startPasses]);

  useEffect(() => {
    if (isShell()) void load();
  }, [load]);

  const { entries, sort, typeFilter, selection } = state;
  const shown = useMemo(
    () => (entries ? shownEntries(entries, sort.key, sort.direction, typeFilter) : []),
    [entries, sort, typeFilter],
  );

  const setTab = useCallback((tab: Tab) => dispatch({ type: 'tab-chosen', tab }), []);
  const setSelection = useCallback((paths: ReadonlySet<string>) => dispatch({ type: 'selection-set', paths }), []);
  const toggleSelected = useCallback((path: string) => dispatch({ type: 'selection-toggled', path }), []);
  const toggleExpanded = useCallback((path: string) => dispatch({ type: 'expand-toggled', path }), []);

  const refreshGit = useCallback((path: string) => {
    invoke('check_git_status', { path }).catch(() => {
      // The mark stays as it was; the action's own outcome is already shown.
    });
  }, []);

  const commit = useCallback(
    async (path: string) => {
      dispatch({ type: 'action-started', path, action: 'commit' });
      try {
        const hash = await invoke('auto_commit_project', { path });
        dispatch({ type: 'committed', path, hash });
        refreshGit(path);
      } catch (e) {
        dispatch({ type: 'action-failed', path, error: errorText(e) });
      }
    },
    [refreshGit],
  );

  const pushAll = useCallback(
    async (path: string) => {
      dispatch({ type: 'action-started', path, action: 'push' });
      try {
        const results = await invoke('push_project_all', { path });
        dispatch({ type: 'pushed', path, results });
        refreshGit(path);
      } catch (e) {
        dispatch({ type: 'action-failed', path, error: errorText(e) });
      }
    },
    [refreshGit],
  );

  const open = useCallback((path: string) => {
    invoke('open_project_in_finder', { path }).catch((e) => dispatch({ type: 'failed', error: errorText(e) }));
  }, []);

  /** Reads afresh the git state of the projects at `paths` (a group's: its children's). */
  const refreshGitOf = useCallback(
    (paths: Iterable<string>) => {
      for (const path of paths) {
        const entry = entries?.find((e) => e.path === path);
        const projects = entry ? (isGroup(entry) ? entry.children : [entry]) : [];
        for (const project of projects) if (project.has_git) refreshGit(project.path);
      }
    },
    [entries, refreshGit],
  );

  /** Opens the confirmation; the git state it warns about is read afresh meanwhile. */
  const askDelete = useCallback(
    (path: string) => {
      dispatch({ type: 'delete-asked', path });
      refreshGitOf([path]);
    },
    [refreshGitOf],
  );

  const askArchive = useCallback(() => {
    dispatch({ type: 'archive-asked' });
    refreshGitOf(selection);
  }, [refreshGitOf, selection]);

  const trashDir = platform?.trash_dir ?? null;

  const remove = useCallback(
    async (path: string) => {
      dispatch({ type: 'delete-confirmed', path });
      const size = entries?.find((e) => e.path === path)?.size_bytes ?? null;
      try {
        await invoke('delete_project', { path });
        // Its artifacts, caches and files leave every other screen's scan with it.
        const trashed = !words.useTrash ? { items: 0, bytes: 0 } : size === null ? null : { items: 1, bytes: size };
        recordRemoval({ paths: [path], trashed, trashDir });
        dispatch({ type: 'deleted', path, words });
      } catch (e) {
        dispatch({ type: 'action-failed', path, error: errorText(e) });
      }
    },
    [entries, words, trashDir],
  );

  /**
   * The archived folders left the project directories: every other screen's scan loses them,
   * and the Trash gains what went there. A folder not removed whole leaves it unknown.
   */
  const recordArchived = useCallback(
    (completed: readonly string[]) => {
      const now = latest.current;
      if (!now.archiveRun) return;
      const clean = archivedCleanly(now, now.archiveRun, completed);
      const trashed = clean.length === completed.length ? archivedIntoTrash(clean, now.archiveConfig, words) : null;
      recordRemoval({ paths: clean.map((entry) => entry.path), trashed, trashDir });
    },
    [words, trashDir],
  );

  const runArchive = useCallback(
    async (operation: ArchiveRun['operation']) => {
      const paths = [...selection];
      if (paths.length === 0 || archiving.current) return;
      archiving.current = true;
      dispatch({ type: 'archive-started', operation });
      const answer =
        operation === 'archive' ? invoke('archive_projects', { paths }) : invoke('restore_projects', { archivedPaths: paths });
      // Told to the kept scans even when the screen has closed meanwhile: the folders went all the same.
      if (operation === 'archive') {
        answer.then(
          (done) => {
            if (done.length > 0) recordArchived(done);
          },
          () => {},
        );
      }
      let completed: string[] = [];
      try {
        // Once the screen has closed, nothing is listed again for it.
        completed = await whileMounted(answer);
      } catch (e) {
        dispatch({ type: 'failed', error: errorText(e) });
      }
      dispatch({ type: 'archive-answered', completed, words });
      // The panel stays, with its final states, until the lists show the outcome.
      await load();
      archiving.current = false;
      dispatch({ type: 'archive-ended' });
    },
    [load, selection, whileMounted, recordArchived, words],
  );

  return {
    platform,
    loading: state.loading,
    entries,
    shown,
    archived: state.archived,
    archiveStatus: state.archiveStatus,
    archiveConfig: state.archiveConfig,
    selection,
    setSelection,
    toggleSelected,
    sort,
    pressSort: (key: SortKey) => dispatch({ type: 'sort-pressed', key }),
    typeFilter,
    setTypeFilter: (projectType: string | null) => dispatch({ type: 'type-chosen', projectType }),
    tab: state.tab,
    setTab,
    git: state.git,
    running: state.running,
    confirmingDelete: state.confirmingDelete,
    askDelete,
    confirmingArchive: state.confirmingArchive,
    askArchive,
    cancelArchive: () => dispatch({ type: 'archive-closed' }),
    cancelDelete: () => dispatch({ type: 'delete-closed' }),
    words,
    expanded: state.expanded,
    toggleExpanded,
    archiveRun: state.archiveRun,
    summary: state.summary,
    error: state.error,
    dismissError: () => dispatch({ type: 'error-dismissed' }),
    notice: notice?.text ?? null,
    rescan: load,
    commit,
    pushAll,
    open,
    remove,
    archive: () => {
      dispatch({ type: 'archive-closed' });
      return runArchive('archive');
    },
    restore: () => runArchive('restore'),
  };
}

export type ProjectsState = ReturnType<typeof useProjects>;
