import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useCleanupPreferences } from '../../lib/confirmPreference';
import { errorText } from '../../lib/errorText';
import { baseName } from '../../lib/format';
import { invoke, isShell, listen } from '../../lib/ipc';
import type {
  ArchiveConfig,
  ArchivedProjectEntry,
  ArchiveProgress,
  ArchiveStatus,
  GitStatus,
  GroupSizeEvent,
  ProjectSizeEvent,
  ProjectTreeEntry,
} from '../../lib/records';
import { usePlatform } from '../../lib/usePlatform';
import { useTimedNotice } from '../../lib/useTimedNotice';
import {
  allProjects,
  applySizes,
  DEFAULT_BATCH,
  inBatches,
  isGroup,
  nextSort,
  pushOutcome,
  shownEntries,
  withoutEntry,
  type ProjectAction,
  type SizeUpdates,
  type SortDirection,
  type SortKey,
  type Tab,
} from './model';

export interface ArchiveRun {
  operation: 'archive' | 'restore';
  /** The last event of each project, in the order they first reported. */
  projects: ArchiveProgress[];
}

interface Pending extends SizeUpdates {
  git: Map<string, GitStatus>;
}

function completedNotice(name: string, operation: ArchiveRun['operation']): string {
  return `${name} ${operation === 'archive' ? 'archived' : 'restored'} successfully`;
}

/** The run with the named projects shown as done (added when no event named them yet). */
function withCompleted(run: ArchiveRun, names: readonly string[]): ArchiveRun {
  // A completed project keeps the warning its event carried.
  const projects = run.projects.map((p) =>
    names.includes(p.project_name) ? { ...p, status: 'completed', error: p.status === 'completed' ? p.error : null } : p,
  );
  for (const name of names) {
    if (!projects.some((p) => p.project_name === name)) {
      projects.push({ project_name: name, status: 'completed', bytes_copied: 0, total_bytes: 0, error: null });
    }
  }
  return { ...run, projects };
}

const emptyPending = (): Pending => ({ projects: new Map(), groups: new Map(), git: new Map() });

export function useProjects() {
  const { platform } = usePlatform();
  const { words } = useCleanupPreferences();
  const [loading, setLoading] = useState(isShell);
  const [entries, setEntries] = useState<ProjectTreeEntry[] | null>(null);
  const [archived, setArchived] = useState<ArchivedProjectEntry[]>([]);
  const [archiveStatus, setArchiveStatus] = useState<ArchiveStatus | null>(null);
  const [archiveConfig, setArchiveConfig] = useState<ArchiveConfig | null>(null);
  const [selection, setSelection] = useState<ReadonlySet<string>>(new Set());
  const [sort, setSort] = useState<{ key: SortKey; direction: SortDirection }>({ key: 'date', direction: 'desc' });
  const [typeFilter, setTypeFilter] = useState<string | null>(null);
  const [tab, setTabState] = useState<Tab>('active');
  const [git, setGit] = useState<ReadonlyMap<string, GitStatus>>(new Map());
  const [running, setRunning] = useState<ReadonlyMap<string, ProjectAction>>(new Map());
  const [confirmingDelete, setConfirmingDelete] = useState<string | null>(null);
  const [confirmingArchive, setConfirmingArchive] = useState(false);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [archiveRun, setArchiveRun] = useState<ArchiveRun | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, showNotice] = useTimedNotice();

  const live = useRef(true);
  /** Bumped by every load: passes of an earlier load stop at their next batch. */
  const generation = useRef(0);
  const pending = useRef<Pending>(emptyPending());
  const frame = useRef<number | null>(null);
  const runningArchive = useRef<ArchiveRun['operation'] | null>(null);
  /** Projects of the running archive or restore whose completion has been announced. */
  const reported = useRef<Set<string>>(new Set());
  /**
   * What finished projects left for the user to do by hand (a source that could not be removed
   * whole, entries a restore skipped), shown once the lists show the outcome.
   */
  const warnings = useRef<string[]>([]);

  const fail = useCallback((e: unknown) => {
    if (live.current) setError(errorText(e));
  }, []);

  // Size and git answers arrive one per project; hundreds of them would redraw the list
  // hundreds of times. They are gathered and merged once per drawn frame instead.
  const flush = useCallback(() => {
    frame.current = null;
    if (!live.current) return;
    const { projects, groups, git: statuses } = pending.current;
    pending.current = emptyPending();
    if (projects.size > 0 || groups.size > 0) {
      setEntries((current) => current && applySizes(current, { projects, groups }));
    }
    if (statuses.size > 0) {
      setGit((current) => {
        const next = new Map(current);
        for (const [path, status] of statuses) next.set(path, status);
        return next;
      });
    }
  }, []);

  const schedule = useCallback(() => {
    if (frame.current === null) frame.current = requestAnimationFrame(flush);
  }, [flush]);

  useEffect(() => {
    live.current = true;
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
      listen('archive-progress', (payload) => {
        const operation = runningArchive.current;
        if (operation === null || !live.current) return;
        setArchiveRun((run) => {
          if (!run) return run;
          const index = run.projects.findIndex((p) => p.project_name === payload.project_name);
          const projects = index < 0 ? [...run.projects, payload] : run.projects.map((p, i) => (i === index ? payload : p));
          return { ...run, projects };
        });
        if (payload.status === 'completed' && !reported.current.has(payload.project_name)) {
          reported.current.add(payload.project_name);
          if (payload.error) warnings.current.push(payload.error);
          else showNotice(completedNotice(payload.project_name, operation));
        }
      }),
    ];
    return () => {
      live.current = false;
      generation.current += 1;
      for (const stop of stops) stop();
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
    };
  }, [schedule, showNotice]);

  /** Sizes of every group and project, then git states, `batch` requests at a time. */
  const startPasses = useCallback((tree: ProjectTreeEntry[], batch: number, load: number) => {
    const stopped = () => !live.current || generation.current !== load;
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

  /** Lists everything anew and starts the passes; the states it sets all follow an answer. */
  const fetchAll = useCallback(
    async (current: number) => {
      const [tree, list, status, config] = await Promise.allSettled([
        invoke('list_projects_tree'),
        invoke('list_archived_projects'),
        invoke('get_archive_status'),
        invoke('get_archive_config'),
      ]);
      if (!live.current || generation.current !== current) return;
      if (tree.status === 'fulfilled') setEntries(tree.value);
      if (list.status === 'fulfilled') setArchived(list.value);
      if (status.status === 'fulfilled') setArchiveStatus(status.value);
      if (config.status === 'fulfilled') setArchiveConfig(config.value);
      const failure = [tree, list, status, config].find((r) => r.status === 'rejected');
      setError(failure ? errorText(failure.reason) : null);
      setLoading(false);
      if (tree.status === 'fulfilled') {
        startPasses(tree.value, config.status === 'fulfilled' ? config.value.scan_batch_size : DEFAULT_BATCH, current);
      }
    },
    [startPasses],
  );

  /** A rescan: sizes and git states start again from nothing. */
  const load = useCallback(async () => {
    const current = ++generation.current;
    pending.current = emptyPending();
    setLoading(true);
    setEntries(null);
    setGit(new Map());
    await fetchAll(current);
  }, [fetchAll]);

  useEffect(() => {
    if (isShell()) void fetchAll(++generation.current);
  }, [fetchAll]);

  const shown = useMemo(
    () => (entries ? shownEntries(entries, sort.key, sort.direction, typeFilter) : []),
    [entries, sort, typeFilter],
  );

  const setTab = useCallback((next: Tab) => {
    setTabState(next);
    setSelection(new Set());
  }, []);

  const toggleSelected = useCallback((path: string) => {
    setSelection((current) => {
      const next = new Set(current);
      if (!next.delete(path)) next.add(path);
      return next;
    });
  }, []);

  const toggleExpanded = useCallback((path: string) => {
    setExpanded((current) => {
      const next = new Set(current);
      if (!next.delete(path)) next.add(path);
      return next;
    });
  }, []);

  const mark = useCallback((path: string, action: ProjectAction | null) => {
    if (!live.current) return;
    setRunning((current) => {
      const next = new Map(current);
      if (action === null) next.delete(path);
      else next.set(path, action);
      return next;
    });
  }, []);

  const refreshGit = useCallback((path: string) => {
    invoke('check_git_status', { path }).catch(() => {
      // The mark stays as it was; the action's own outcome is already shown.
    });
  }, []);

  const commit = useCallback(
    async (path: string) => {
      mark(path, 'commit');
      try {
        const hash = await invoke('auto_commit_project', { path });
        if (live.current) showNotice(`Committed: ${hash}`);
        refreshGit(path);
      } catch (e) {
        fail(e);
      } finally {
        mark(path, null);
      }
    },
    [fail, mark, refreshGit, showNotice],
  );

  const pushAll = useCallback(
    async (path: string) => {
      mark(path, 'push');
      try {
        const outcome = pushOutcome(await invoke('push_project_all', { path }));
        if (live.current) {
          if ('error' in outcome) setError(outcome.error);
          else showNotice(outcome.notice);
        }
        refreshGit(path);
      } catch (e) {
        fail(e);
      } finally {
        mark(path, null);
      }
    },
    [fail, mark, refreshGit, showNotice],
  );

  const open = useCallback(
    (path: string) => {
      invoke('open_project_in_finder', { path }).catch(fail);
    },
    [fail],
  );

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
      setConfirmingDelete(path);
      refreshGitOf([path]);
    },
    [refreshGitOf],
  );

  const askArchive = useCallback(() => {
    setConfirmingArchive(true);
    refreshGitOf(selection);
  }, [refreshGitOf, selection]);

  const remove = useCallback(
    async (path: string) => {
      setConfirmingDelete(null);
      mark(path, 'delete');
      try {
        await invoke('delete_project', { path });
        if (!live.current) return;
        setEntries((current) => current && withoutEntry(current, path));
        setSelection((current) => {
          if (!current.has(path)) return current;
          const next = new Set(current);
          next.delete(path);
          return next;
        });
        showNotice(words.useTrash ? `${baseName(path)} moved to ${words.trashName}` : 'Deleted successfully');
      } catch (e) {
        fail(e);
      } finally {
        mark(path, null);
      }
    },
    [fail, mark, showNotice, words],
  );

  const runArchive = useCallback(
    async (operation: ArchiveRun['operation']) => {
      const paths = [...selection];
      if (paths.length === 0 || runningArchive.current !== null) return;
      runningArchive.current = operation;
      reported.current = new Set();
      warnings.current = [];
      setArchiveRun({ operation, projects: [] });
      setError(null);
      let completed: string[] = [];
      try {
        completed =
          operation === 'archive'
            ? await invoke('archive_projects', { paths })
            : await invoke('restore_projects', { archivedPaths: paths });
      } catch (e) {
        fail(e);
      }
      if (!live.current) {
        runningArchive.current = null;
        return;
      }
      // Events and the answer travel separately: a project the answer lists is done even
      // when its last event has not arrived yet.
      const names = completed.map((path) =>
        operation === 'archive' ? baseName(path) : (archived.find((e) => e.archived_path === path)?.name ?? baseName(path)),
      );
      setArchiveRun((run) => run && withCompleted(run, names));
      const unreported = names.filter((name) => !reported.current.has(name));
      if (unreported.length > 0) showNotice(completedNotice(unreported[unreported.length - 1], operation));
      setSelection(new Set());
      // The panel stays, with its final states, until the lists show the outcome.
      await load();
      runningArchive.current = null;
      if (live.current) {
        setArchiveRun(null);
        if (warnings.current.length > 0) setError(warnings.current.join('\n'));
      }
    },
    [archived, fail, load, selection, showNotice],
  );

  return {
    platform,
    loading,
    entries,
    shown,
    archived,
    archiveStatus,
    archiveConfig,
    selection,
    setSelection,
    toggleSelected,
    sort,
    pressSort: (key: SortKey) => setSort((current) => nextSort(current, key)),
    typeFilter,
    setTypeFilter,
    tab,
    setTab,
    git,
    running,
    confirmingDelete,
    askDelete,
    confirmingArchive,
    askArchive,
    cancelArchive: () => setConfirmingArchive(false),
    cancelDelete: () => setConfirmingDelete(null),
    words,
    expanded,
    toggleExpanded,
    archiveRun,
    error,
    dismissError: () => setError(null),
    notice,
    rescan: load,
    commit,
    pushAll,
    open,
    remove,
    archive: () => {
      setConfirmingArchive(false);
      return runArchive('archive');
    },
    restore: () => runArchive('restore'),
  };
}

export type ProjectsState = ReturnType<typeof useProjects>;
