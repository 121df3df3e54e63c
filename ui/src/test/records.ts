// Complete back-end records for tests: each builder takes what a test is about and fills
// in the rest, so that what a fake answers is also what lib/ipc would let through.
import type {
  AiScanResult,
  AppInfo,
  ArchivedProjectEntry,
  ArchiveConfig,
  ArchiveStatus,
  CleanResult,
  ConfigView,
  DevToolCachePath,
  DevToolScanResult,
  DiskInfo,
  GitStatus,
  PackageCachePath,
  PackageManagerInfo,
  PackageScanResult,
  PlatformInfo,
  ProjectGroup,
  ProjectInfo,
  ProjectTreeEntry,
  Recipe,
  RecipeResult,
  ScanEntry,
  ScanResult,
  ScheduleStatus,
  ScheduleTasks,
  SystemScanResult,
  UsageNode,
} from '../lib/records';

export const KB = 1024;
export const MB = 1024 * KB;
export const GB = 1024 * MB;

export interface ConfigOptions {
  /** Whether deletions are confirmed first. */
  confirm?: boolean;
  /** Whether removals go to the Trash (the default) or away for good. */
  useTrash?: boolean;
  projectDirs?: string[];
  /** Project directories that are configured but not on disk, listed after the others. */
  missingDirs?: string[];
  onboardingCompleted?: boolean;
}

/** What get_config answers: the settings the screens read, everything else at its default. */
export function configView({
  confirm = true,
  useTrash = true,
  projectDirs = [],
  missingDirs = [],
  onboardingCompleted = true,
}: ConfigOptions = {}): ConfigView {
  return {
    config_path: '/Users/me/.brimlock/config.toml',
    project_dirs: [
      ...projectDirs.map((path) => ({ path, expanded: path, exists: true })),
      ...missingDirs.map((path) => ({ path, expanded: path, exists: false })),
    ],
    excluded_dirs: [],
    scan: { max_depth: 5, include_hidden: false, artifact_types: [], more_kinds: true, custom_kinds: [] },
    cleanup: { confirm_before_delete: confirm, use_trash: useTrash, log_deletions: true, older_than_days: null },
    schedule_enabled: false,
    archive_dir: null,
    onboarding_completed: onboardingCompleted,
  };
}

export function scanEntry(path: string, file_type: string, size_bytes: number, last_modified: number | null = null): ScanEntry {
  return { path, file_type, size_bytes, file_count: 1, last_modified };
}

/** The display names the back end groups scan entries under, for the kinds tests use. */
export const KIND_LABELS: Record<string, string> = {
  NodeModules: 'Node.js modules',
  PythonVenv: 'Python virtual environment',
  RustTarget: 'Rust build artifacts',
  GoVendor: 'Go vendor directory',
};

/**
 * One project directory's scan; the totals are those of its entries, and the entries
 * are grouped by their kind's display name, as the back end does (a kind without a
 * name in KIND_LABELS is left out of the groups).
 */
export function scanResult(root_path: string, entries: ScanEntry[], scan_duration_ms = 1): ScanResult {
  const by_type: Record<string, ScanEntry[]> = {};
  for (const entry of entries) {
    const label = KIND_LABELS[entry.file_type];
    if (label) (by_type[label] ??= []).push(entry);
  }
  return {
    root_path,
    entries,
    total_size: entries.reduce((sum, e) => sum + e.size_bytes, 0),
    total_files: entries.length,
    scan_duration_ms,
    by_type,
  };
}

/** A clean that removed one item and failed on none. */
export function cleanResult(overrides: Partial<CleanResult> = {}): CleanResult {
  return { items_removed: 1, bytes_freed: 0, errors: [], removed_paths: [], ...overrides };
}

/** A volume; on its own, the system disk, three quarters full. */
export function diskInfo(overrides: Partial<DiskInfo> = {}): DiskInfo {
  const name = overrides.name ?? 'Macintosh HD';
  return {
    name,
    mount_point: overrides.name === undefined || name === '/' ? '/' : `/Volumes/${name}`,
    total_bytes: 500 * GB,
    available_bytes: 120 * GB,
    used_bytes: 380 * GB,
    usage_percent: 76,
    disk_type: 'system',
    fs_type: 'apfs',
    ...overrides,
  };
}

/** A developer tool location or an AI model: safe to clean unless told otherwise. */
export function devToolCachePath(path: string, overrides: Partial<DevToolCachePath> = {}): DevToolCachePath {
  return { path, size_bytes: 1, description: path, category: 'x', safe_to_clean: true, ...overrides };
}

export function packageCachePath(path: string, size_bytes: number, safe_to_clean: boolean, description = ''): PackageCachePath {
  return { path, size_bytes, description, safe_to_clean };
}

/** A package manager whose total is the sum of its caches, with `globals` global packages. */
export function packageManager(name: string, is_installed: boolean, paths: PackageCachePath[], globals = 0): PackageManagerInfo {
  return {
    manager: name,
    cache_paths: paths,
    total_cache_size: paths.reduce((sum, p) => sum + p.size_bytes, 0),
    global_packages: Array.from({ length: globals }, (_, i) => ({ name: `pkg${i}`, version: null, size_bytes: null })),
    is_installed,
  };
}

/** What scan_packages answers for these managers. */
export function packageScan(managers: PackageManagerInfo[]): PackageScanResult {
  return { managers, total_cache_size: managers.reduce((sum, m) => sum + m.total_cache_size, 0), scan_duration_ms: 1 };
}

/** What scan_system answers: categories by id, each with its places and their sizes. */
export function systemScan(categories: Array<[string, Array<[string, number]>]>): SystemScanResult {
  const results = categories.map(([category, paths]) => ({
    category,
    name: category,
    description: category,
    size_bytes: paths.reduce((sum, [, size]) => sum + size, 0),
    item_count: paths.length,
    paths: paths.map(([path, size_bytes]) => ({ path, size_bytes, description: path })),
    // As the back end marks it: old downloads are the user's own files.
    review: category === 'downloads_old',
  }));
  return { categories: results, total_size: results.reduce((sum, c) => sum + c.size_bytes, 0), scan_duration_ms: 1 };
}

/** What scan_devtools answers: tools by id with their places and sizes. */
export function devToolScan(tools: Array<[string, Array<[string, number]>]>): DevToolScanResult {
  const results = tools.map(([tool, paths]) => ({
    tool,
    is_installed: true,
    cache_paths: paths.map(([path, size_bytes]) => devToolCachePath(path, { size_bytes })),
    total_size: paths.reduce((sum, [, size]) => sum + size, 0),
  }));
  return { tools: results, total_size: results.reduce((sum, t) => sum + t.total_size, 0), scan_duration_ms: 1 };
}

/** What scan_ai_models answers: stores by id with their models and sizes. */
export function aiScan(tools: Array<[string, Array<[string, number]>]>): AiScanResult {
  const results = tools.map(([tool, paths]) => ({
    tool,
    is_installed: true,
    models: paths.map(([path, size_bytes]) => devToolCachePath(path, { size_bytes })),
    total_size: paths.reduce((sum, [, size]) => sum + size, 0),
  }));
  return { tools: results, total_size: results.reduce((sum, t) => sum + t.total_size, 0), scan_duration_ms: 1 };
}

// ---- Usage trees ----------------------------------------------------------------

function lastComponent(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1) || path;
}

/** A regular file of a usage tree. */
export function usageFile(path: string, size_bytes: number, overrides: Partial<UsageNode> = {}): UsageNode {
  return {
    name: lastComponent(path),
    path,
    size_bytes,
    file_count: 1,
    is_dir: false,
    is_symlink: false,
    children: [],
    has_more: false,
    aggregated_count: null,
    ...overrides,
  };
}

/** A folder whose size and file count are those of its children, listed as given. */
export function usageDir(path: string, children: UsageNode[], overrides: Partial<UsageNode> = {}): UsageNode {
  return usageFile(path, children.reduce((sum, c) => sum + c.size_bytes, 0), {
    file_count: children.reduce((sum, c) => sum + c.file_count, 0),
    is_dir: true,
    children,
    ...overrides,
  });
}

/** The entry a pruned folder at `parentPath` gets for `count` children too small to list. */
export function usageFolded(parentPath: string, count: number, size_bytes: number): UsageNode {
  return usageFile(parentPath, size_bytes, {
    name: `<${count} smaller items>`,
    file_count: 0,
    is_dir: true,
    has_more: true,
    aggregated_count: count,
  });
}

export const LINUX: PlatformInfo = {
  platform: 'linux',
  trash_name: 'the Trash',
  file_manager: 'file manager',
  schedule_agent: 'a systemd user timer',
  schedule_agent_label: 'systemd timer',
  schedule_file_label: 'Timer unit',
  trash_dir: '/home/me/.local/share/Trash',
  settings_dir: '/home/me/.brimlock',
};
export const MACOS: PlatformInfo = {
  platform: 'macos',
  trash_name: 'the macOS Trash',
  file_manager: 'Finder',
  schedule_agent: 'macOS LaunchAgent',
  schedule_agent_label: 'LaunchAgent',
  schedule_file_label: 'Plist path',
  trash_dir: '/Users/me/.Trash',
  settings_dir: '/Users/me/.brimlock',
};

// ---- Recipes, schedule and archive settings ---------------------------------------

/** A recipe with one step per description given. */
export function recipe(id: string, category: string, steps: string[], overrides: Partial<Recipe> = {}): Recipe {
  return {
    id,
    name: `${id} recipe`,
    description: `What ${id} does`,
    category,
    steps: steps.map((description) => ({ action: 'clean_trash', description })),
    estimated_savings: '1-5 GB',
    ...overrides,
  };
}

/**
 * A recipe's answer: `completed` of `total` steps ran; the total result is the sum of
 * the step results, the way the back end adds them up.
 */
export function recipeResult(recipe_id: string, total: number, completed: number, steps: CleanResult[] = []): RecipeResult {
  const total_result = cleanResult({ items_removed: 0 });
  for (const step of steps) {
    total_result.items_removed += step.items_removed;
    total_result.bytes_freed += step.bytes_freed;
    if (step.bytes_trashed) {
      total_result.items_trashed = (total_result.items_trashed ?? 0) + (step.items_trashed ?? 0);
      total_result.bytes_trashed = (total_result.bytes_trashed ?? 0) + step.bytes_trashed;
    }
    total_result.errors.push(...step.errors);
    total_result.removed_paths.push(...step.removed_paths);
  }
  return {
    recipe_id,
    steps_completed: completed,
    total_steps: total,
    total_result,
    // The Trash is on by default: that is where a step's removals go unless a test says otherwise.
    step_results: steps.map((result, i) => ({ description: `step ${i + 1}`, result, success: result.errors.length === 0, destination: 'trash' })),
  };
}

export const NO_TASKS: ScheduleTasks = {
  clean_dev: false,
  clean_packages: false,
  clean_docker: false,
  clean_system: false,
  clean_browsers: false,
  empty_trash: false,
};

/** What get_schedule_status_cmd answers on a machine without a stored schedule, changed as given. */
export function scheduleStatus(overrides: Partial<ScheduleStatus> = {}): ScheduleStatus {
  return {
    enabled: false,
    cron: 'daily',
    plist_path: '/Users/me/Library/LaunchAgents/com.brimlock.scheduled-cleanup.plist',
    plist_exists: false,
    is_loaded: false,
    tasks: { ...NO_TASKS },
    last_run: null,
    next_run: null,
    ...overrides,
  };
}

export function archiveConfig(overrides: Partial<ArchiveConfig> = {}): ArchiveConfig {
  return { scan_batch_size: 3, clean_artifacts_before_archive: true, compress_to_zip: true, ...overrides };
}

/** No archive directory set. */
export function archiveStatus(overrides: Partial<ArchiveStatus> = {}): ArchiveStatus {
  return { configured: false, archive_path: null, exists: false, total_size: 0, project_count: 0, ...overrides };
}

// ---- Projects -----------------------------------------------------------------------------

/** A project as list_projects_tree lists it: no size yet. */
export function projectInfo(path: string, overrides: Partial<ProjectInfo> = {}): ProjectInfo {
  return {
    name: path.slice(path.lastIndexOf('/') + 1),
    path,
    size_bytes: null,
    last_modified: 1_700_000_000,
    project_type: 'Node',
    has_git: false,
    last_commit_time: null,
    artifact_size: null,
    ...overrides,
  };
}

export function projectEntry(path: string, overrides: Partial<ProjectInfo> = {}): ProjectTreeEntry {
  return { kind: 'Project', ...projectInfo(path, overrides) };
}

export function groupEntry(path: string, children: ProjectInfo[]): ProjectGroup {
  const times = children.map((c) => c.last_modified).filter((t): t is number => t !== null);
  return {
    kind: 'Group',
    name: path.slice(path.lastIndexOf('/') + 1),
    path,
    last_modified: times.length > 0 ? Math.max(...times) : null,
    size_bytes: null,
    artifact_size: null,
    children,
  };
}

export function gitStatus(changes: number, remotes: Array<[string, number]> = [], branch: string | null = 'main'): GitStatus {
  return {
    has_uncommitted: changes > 0,
    uncommitted_count: changes,
    current_branch: branch,
    remotes: remotes.map(([name, ahead]) => ({ name, url: `git@example.com:me/${name}.git`, ahead, behind: 0 })),
  };
}

export function archivedEntry(name: string, overrides: Partial<ArchivedProjectEntry> = {}): ArchivedProjectEntry {
  return {
    name,
    original_path: `/Users/me/code/${name}`,
    archived_path: `/Volumes/Archive/${name}.zip`,
    archived_at: 1_700_000_000,
    size_bytes: 10 * MB,
    project_type: 'Rust',
    archive_format: 'zip',
    ...overrides,
  };
}

// ---- Applications -------------------------------------------------------------------------

/** A listed app as list_apps answers it: only the bundle measured, data and caches still zero. */
export function appInfo(name: string, size: number, overrides: Partial<AppInfo> = {}): AppInfo {
  return {
    name,
    path: `/Applications/${name}.app`,
    bundle_id: `com.example.${name.toLowerCase().replace(/[^a-z0-9]/g, '')}`,
    size_bytes: size,
    data_size_bytes: 0,
    cache_size_bytes: 0,
    total_size_bytes: size,
    version: null,
    kind: null,
    uninstall_command: null,
    ...overrides,
  };
}
