// Records exchanged with the back end, as they arrive in JSON (snake_case fields).
// Each record has a shape beside it: lib/ipc checks every answer and event against
// these, so a field the back end renames or retypes fails there, naming the field.
import { arrayOf, boolean, nullable, number, object, oneOf, optional, recordOf, ShapeError, string, type Shape } from './shape';

export interface DirEntryView {
  path: string;
  expanded: string;
  exists: boolean;
}

export const dirEntryViewShape = object<DirEntryView>({ path: string, expanded: string, exists: boolean });

/** A kind of artifact folder the user described in the configuration file, as written there. */
export interface CustomKindView {
  name: string;
  dirs: string[];
  markers: string[];
  /** What is wrong with it (the scans refuse to run until it is mended), or null. */
  error: string | null;
}

export const customKindViewShape = object<CustomKindView>({
  name: string,
  dirs: arrayOf(string),
  markers: arrayOf(string),
  error: nullable(string),
});

export interface ConfigView {
  config_path: string;
  project_dirs: DirEntryView[];
  excluded_dirs: DirEntryView[];
  scan: {
    max_depth: number;
    include_hidden: boolean;
    artifact_types: string[];
    more_kinds: boolean;
    custom_kinds: CustomKindView[];
  };
  cleanup: {
    confirm_before_delete: boolean;
    use_trash: boolean;
    log_deletions: boolean;
    older_than_days: number | null;
  };
  schedule_enabled: boolean;
  archive_dir: string | null;
  onboarding_completed: boolean;
  /** After add_project_dir: the listed folders the added parent took the place of. */
  replaced_dirs?: string[];
}

export const configViewShape = object<ConfigView>({
  config_path: string,
  project_dirs: arrayOf(dirEntryViewShape),
  excluded_dirs: arrayOf(dirEntryViewShape),
  scan: object<ConfigView['scan']>({
    max_depth: number,
    include_hidden: boolean,
    artifact_types: arrayOf(string),
    more_kinds: boolean,
    custom_kinds: arrayOf(customKindViewShape),
  }),
  cleanup: object<ConfigView['cleanup']>({
    confirm_before_delete: boolean,
    use_trash: boolean,
    log_deletions: boolean,
    older_than_days: nullable(number),
  }),
  schedule_enabled: boolean,
  archive_dir: nullable(string),
  onboarding_completed: boolean,
  replaced_dirs: optional(arrayOf(string)),
});

export interface ScanEntry {
  path: string;
  file_type: string;
  size_bytes: number;
  file_count: number;
  last_modified: number | null;
  /** Files inside that git tracks: present only when there are some. */
  tracked_files?: number;
}

export const scanEntryShape = object<ScanEntry>({
  path: string,
  file_type: string,
  size_bytes: number,
  file_count: number,
  last_modified: nullable(number),
  tracked_files: optional(number),
});

export interface ScanResult {
  root_path: string;
  entries: ScanEntry[];
  total_size: number;
  total_files: number;
  scan_duration_ms: number;
  by_type: Record<string, ScanEntry[]>;
}

export const scanResultShape = object<ScanResult>({
  root_path: string,
  entries: arrayOf(scanEntryShape),
  total_size: number,
  total_files: number,
  scan_duration_ms: number,
  by_type: recordOf(arrayOf(scanEntryShape)),
});

export interface CleanResult {
  items_removed: number;
  bytes_freed: number;
  errors: string[];
  removed_paths: string[];
  /** Of those, what went to the Trash; present only when something did. */
  items_trashed?: number;
  bytes_trashed?: number;
}

export const cleanResultShape = object<CleanResult>({
  items_removed: number,
  bytes_freed: number,
  errors: arrayOf(string),
  removed_paths: arrayOf(string),
  items_trashed: optional(number),
  bytes_trashed: optional(number),
});

export interface CleanStartedEvent {
  total_items: number;
  paths: string[];
}

export const cleanStartedEventShape = object<CleanStartedEvent>({ total_items: number, paths: arrayOf(string) });

export type CleanStatus = 'deleting' | 'deleted' | 'skipped' | 'error';

export const cleanStatusShape = oneOf<CleanStatus>('deleting', 'deleted', 'skipped', 'error');

export interface CleanProgressEvent {
  current_index: number;
  total_items: number;
  current_path: string;
  status: CleanStatus;
  bytes_freed: number;
  error: string | null;
}

export const cleanProgressEventShape = object<CleanProgressEvent>({
  current_index: number,
  total_items: number,
  current_path: string,
  status: cleanStatusShape,
  bytes_freed: number,
  error: nullable(string),
});

export interface CleanCompletedEvent {
  items_removed: number;
  bytes_freed: number;
  errors: string[];
  cancelled: boolean;
}

export const cleanCompletedEventShape = object<CleanCompletedEvent>({
  items_removed: number,
  bytes_freed: number,
  errors: arrayOf(string),
  cancelled: boolean,
});

export type DiskType = 'system' | 'internal' | 'external' | 'network';

export interface DiskInfo {
  name: string;
  mount_point: string;
  total_bytes: number;
  available_bytes: number;
  used_bytes: number;
  usage_percent?: number | null;
  disk_type: DiskType | string;
  fs_type: string;
}

export const diskInfoShape = object<DiskInfo>({
  name: string,
  mount_point: string,
  total_bytes: number,
  available_bytes: number,
  used_bytes: number,
  usage_percent: optional(nullable(number)),
  disk_type: string,
  fs_type: string,
});

export interface FolderAccess {
  name: string;
  path: string;
  accessible: boolean;
}

export const folderAccessShape = object<FolderAccess>({ name: string, path: string, accessible: boolean });

/** A folder of the home folder that holds git repositories, offered as a project directory. */
export interface ProjectDirSuggestion {
  /** Absolute. */
  path: string;
  /** Repositories found in it, up to three levels down. */
  repositories: number;
}

export const projectDirSuggestionShape = object<ProjectDirSuggestion>({ path: string, repositories: number });

// ---- System caches (scan_system, clean_system_category) -----------------------

/** One item of a system cache category. */
export interface CachePath {
  path: string;
  size_bytes: number;
  /** The last component of the path. */
  description: string;
}

export const cachePathShape = object<CachePath>({ path: string, size_bytes: number, description: string });

/**
 * Category identifiers as the back end reports them. Only the first seven are
 * ever scanned; the type stays open so an unknown identifier still renders.
 */
export type SystemCategoryId =
  | 'user_cache'
  | 'system_cache'
  | 'browser_caches'
  | 'system_logs'
  | 'ios_backups'
  | 'trash'
  | 'downloads_old'
  | 'mail_caches'
  | 'all';

export interface SystemCategoryResult {
  category: SystemCategoryId | string;
  name: string;
  description: string;
  size_bytes: number;
  item_count: number;
  /** Largest first. */
  paths: CachePath[];
  /** The user's own files (old downloads): to be looked over, never ticked for the user. */
  review: boolean;
}

export const systemCategoryResultShape = object<SystemCategoryResult>({
  category: string,
  name: string,
  description: string,
  size_bytes: number,
  item_count: number,
  paths: arrayOf(cachePathShape),
  review: boolean,
});

export interface SystemScanResult {
  categories: SystemCategoryResult[];
  total_size: number;
  scan_duration_ms: number;
}

export const systemScanResultShape = object<SystemScanResult>({
  categories: arrayOf(systemCategoryResultShape),
  total_size: number,
  scan_duration_ms: number,
});

// ---- Package manager caches (scan_packages, clean_package_cache) ---------------

export type PackageManagerId =
  | 'npm'
  | 'yarn'
  | 'pnpm'
  | 'pip'
  | 'cargo'
  | 'rustup'
  | 'go'
  | 'gem'
  | 'brew'
  | 'composer'
  | 'maven'
  | 'gradle'
  | 'poetry'
  | 'uv'
  | 'conda'
  | 'bun'
  | 'nuget'
  | 'ccache';

export interface PackageCachePath {
  path: string;
  size_bytes: number;
  description: string;
  safe_to_clean: boolean;
}

export const packageCachePathShape = object<PackageCachePath>({
  path: string,
  size_bytes: number,
  description: string,
  safe_to_clean: boolean,
});

export interface GlobalPackage {
  name: string;
  version: string | null;
  size_bytes: number | null;
}

export const globalPackageShape = object<GlobalPackage>({
  name: string,
  version: nullable(string),
  size_bytes: nullable(number),
});

export interface PackageManagerInfo {
  manager: PackageManagerId | string;
  cache_paths: PackageCachePath[];
  total_cache_size: number;
  global_packages: GlobalPackage[];
  is_installed: boolean;
}

export const packageManagerInfoShape = object<PackageManagerInfo>({
  manager: string,
  cache_paths: arrayOf(packageCachePathShape),
  total_cache_size: number,
  global_packages: arrayOf(globalPackageShape),
  is_installed: boolean,
});

export interface PackageScanResult {
  managers: PackageManagerInfo[];
  total_cache_size: number;
  scan_duration_ms: number;
}

export const packageScanResultShape = object<PackageScanResult>({
  managers: arrayOf(packageManagerInfoShape),
  total_cache_size: number,
  scan_duration_ms: number,
});

export interface PackageCleanOutcome {
  path: string;
  bytes_freed: number;
  success: boolean;
  message: string;
}

export const packageCleanOutcomeShape = object<PackageCleanOutcome>({
  path: string,
  bytes_freed: number,
  success: boolean,
  message: string,
});

// ---- Developer tool caches (scan_devtools, clean_devtool_cache) ----------------

export type DevToolId = 'xcode' | 'android_studio' | 'docker' | 'virtual_machines';

/** A developer tool location; AI model entries use the same record. */
export interface DevToolCachePath {
  path: string;
  size_bytes: number;
  description: string;
  category: string;
  safe_to_clean: boolean;
}

export const devToolCachePathShape = object<DevToolCachePath>({
  path: string,
  size_bytes: number,
  description: string,
  category: string,
  safe_to_clean: boolean,
});

export interface DevToolInfo {
  tool: DevToolId | string;
  is_installed: boolean;
  cache_paths: DevToolCachePath[];
  total_size: number;
  /**
   * Docker and Podman when installed: whether their daemon answered. Null for tools
   * without a daemon; missing from back ends that do not report it.
   */
  service_running?: boolean | null;
}

export const devToolInfoShape = object<DevToolInfo>({
  tool: string,
  is_installed: boolean,
  cache_paths: arrayOf(devToolCachePathShape),
  total_size: number,
  service_running: optional(nullable(boolean)),
});

export interface DevToolScanResult {
  tools: DevToolInfo[];
  total_size: number;
  scan_duration_ms: number;
}

export const devToolScanResultShape = object<DevToolScanResult>({
  tools: arrayOf(devToolInfoShape),
  total_size: number,
  scan_duration_ms: number,
});

// ---- AI model stores (scan_ai_models, clean_ai_model_path) ---------------------

export type AiToolId = 'ollama' | 'lm_studio' | 'hugging_face' | 'comfy_ui';

export interface AiToolInfo {
  tool: AiToolId | string;
  is_installed: boolean;
  models: DevToolCachePath[];
  total_size: number;
}

export const aiToolInfoShape = object<AiToolInfo>({
  tool: string,
  is_installed: boolean,
  models: arrayOf(devToolCachePathShape),
  total_size: number,
});

export interface AiScanResult {
  tools: AiToolInfo[];
  total_size: number;
  scan_duration_ms: number;
}

export const aiScanResultShape = object<AiScanResult>({
  tools: arrayOf(aiToolInfoShape),
  total_size: number,
  scan_duration_ms: number,
});

// ---- Disk usage explorer (scan_usage, get_usage_subtree, trash_usage_item) -----

/**
 * One entry of a usage tree: a file, a folder or a symbolic link. The trees the
 * back end sends are pruned for display: a folder lists at most 30 children, and
 * the rest are folded into one "<N smaller items>" entry whose `aggregated_count`
 * is N and whose `path` is its parent's. `has_more` marks a folder whose shown
 * children are not all of them (folded, or cut off at the depth limit).
 */
export interface UsageNode {
  name: string;
  path: string;
  size_bytes: number;
  file_count: number;
  is_dir: boolean;
  is_symlink: boolean;
  /** Largest first. */
  children: UsageNode[];
  has_more: boolean;
  /** Only on a folded entry: how many children it stands for. */
  aggregated_count: number | null;
}

export const usageNodeShape: Shape<UsageNode> = object<UsageNode>({
  name: string,
  path: string,
  size_bytes: number,
  file_count: number,
  is_dir: boolean,
  is_symlink: boolean,
  // Through a function: the shape refers to itself, and is not defined yet here.
  children: (value, path) => arrayOf(usageNodeShape)(value, path),
  has_more: boolean,
  aggregated_count: nullable(number),
});

/** The payload of "usage-scan-progress". `current_path` is only filled in the last event. */
export interface UsageScanProgress {
  scanned_items: number;
  current_path: string;
  bytes_so_far: number;
  unreadable_count: number;
  done: boolean;
}

export const usageScanProgressShape = object<UsageScanProgress>({
  scanned_items: number,
  current_path: string,
  bytes_so_far: number,
  unreadable_count: number,
  done: boolean,
});

/** What the screens may say about the system they run on. */
export interface PlatformInfo {
  platform: 'linux' | 'macos';
  /** How the user's trash is called in sentences: "the Trash", "the macOS Trash". */
  trash_name: string;
  /** The program that shows files: "file manager", "Finder". */
  file_manager: string;
  /** What runs the scheduled cleanup, in a sentence: "macOS LaunchAgent", "a systemd user timer". */
  schedule_agent: string;
  /** The same as a row label: "LaunchAgent", "systemd timer". */
  schedule_agent_label: string;
  /** Label of the file that registers the schedule: "Plist path", "Timer unit". */
  schedule_file_label: string;
  /** The user's own Trash folder, absolute; null when the system has none for the user. */
  trash_dir: string | null;
  /** Brimlock's settings folder (~/.brimlock), absolute; null when the home is unknown. */
  settings_dir: string | null;
}

export const platformInfoShape = object<PlatformInfo>({
  platform: oneOf('linux', 'macos'),
  trash_name: string,
  file_manager: string,
  schedule_agent: string,
  schedule_agent_label: string,
  schedule_file_label: string,
  trash_dir: nullable(string),
  settings_dir: nullable(string),
});

// ---- Keep list (get_kept_paths, keep_path, stop_keeping_path) ----------------------

/** A path the user keeps: no removal takes it, nor a folder that holds it. */
export interface KeptPath {
  /** As stored; may begin with "~/". */
  path: string;
  /** Absolute. */
  resolved: string;
  exists: boolean;
}

export const keptPathShape = object<KeptPath>({ path: string, resolved: string, exists: boolean });

// ---- Cleanup recipes (list_recipes, estimate_recipe, run_recipe_cmd) -------------

/**
 * What a recipe step does: a bare name ("clean_rust_targets") or, for an action with
 * parameters, an object with the name as its only key ({"clean_node_modules": {"min_age_days": 30}}).
 * The screens only show the step's description, so the parameters stay untyped.
 */
export type RecipeAction = string | Record<string, Record<string, unknown>>;

export const recipeActionShape: Shape<RecipeAction> = (value, path) => {
  if (typeof value === 'string') return value;
  if (value !== null && typeof value === 'object' && !Array.isArray(value)) {
    const entries = Object.entries(value);
    if (entries.length === 1 && entries[0][1] !== null && typeof entries[0][1] === 'object' && !Array.isArray(entries[0][1])) {
      return value as RecipeAction;
    }
  }
  throw new ShapeError(path, 'an action name or an object holding one action', value);
};

export interface RecipeStep {
  action: RecipeAction;
  description: string;
}

export const recipeStepShape = object<RecipeStep>({ action: recipeActionShape, description: string });

export type RecipeCategory = 'dev' | 'system' | 'devtools';

export interface Recipe {
  id: string;
  name: string;
  description: string;
  /** Open: a category this build does not know still shows, with a neutral emoji. */
  category: RecipeCategory | string;
  steps: RecipeStep[];
  /** A range as text ("5-30 GB"), shown as it is. */
  estimated_savings: string;
}

export const recipeShape = object<Recipe>({
  id: string,
  name: string,
  description: string,
  category: string,
  steps: arrayOf(recipeStepShape),
  estimated_savings: string,
});

/** Where a step's removals go: moved to the Trash, or deleted for good. */
export type RemovalDestination = 'trash' | 'deleted';

export const removalDestinationShape = oneOf<RemovalDestination>('trash', 'deleted');

/** One thing a dry run of a step would remove. */
export interface RecipePreviewItem {
  path: string;
  size_bytes: number;
  /** Where this item goes, when it differs within its step (a package manager's own clean). */
  destination?: RemovalDestination;
}

export const recipePreviewItemShape = object<RecipePreviewItem>({
  path: string,
  size_bytes: number,
  destination: optional(removalDestinationShape),
});

export interface RecipeStepResult {
  description: string;
  result: CleanResult;
  success: boolean;
  destination: RemovalDestination;
  /** Only in a dry run: what the step would remove. */
  items?: RecipePreviewItem[];
}

export const recipeStepResultShape = object<RecipeStepResult>({
  description: string,
  result: cleanResultShape,
  success: boolean,
  destination: removalDestinationShape,
  items: optional(arrayOf(recipePreviewItemShape)),
});

export interface RecipeResult {
  recipe_id: string;
  /** Steps that ran to their end, with or without item errors. */
  steps_completed: number;
  total_steps: number;
  /** The sum of the completed steps. */
  total_result: CleanResult;
  step_results: RecipeStepResult[];
}

export const recipeResultShape = object<RecipeResult>({
  recipe_id: string,
  steps_completed: number,
  total_steps: number,
  total_result: cleanResultShape,
  step_results: arrayOf(recipeStepResultShape),
});

// ---- Scheduled cleanup (get_schedule_status_cmd, enable/disable, run_schedule_now) --

/** The switches of a scheduled run, in the order the back end keeps them. */
export interface ScheduleTasks {
  clean_dev: boolean;
  clean_packages: boolean;
  clean_docker: boolean;
  clean_system: boolean;
  clean_browsers: boolean;
  empty_trash: boolean;
}

export const scheduleTasksShape = object<ScheduleTasks>({
  clean_dev: boolean,
  clean_packages: boolean,
  clean_docker: boolean,
  clean_system: boolean,
  clean_browsers: boolean,
  empty_trash: boolean,
});

export interface ScheduleStatus {
  /** The stored schedule is on and the system's scheduler has it loaded. */
  enabled: boolean;
  /** The stored expression ("daily", "weekly", "monthly" or a custom one). */
  cron?: string | null;
  /** Where the registration file lives (a property list, a timer unit). */
  plist_path: string;
  plist_exists: boolean;
  is_loaded: boolean;
  tasks: ScheduleTasks;
  /** The last line of the run log. */
  last_run: string | null;
  next_run: string | null;
}

export const scheduleStatusShape = object<ScheduleStatus>({
  enabled: boolean,
  cron: optional(nullable(string)),
  plist_path: string,
  plist_exists: boolean,
  is_loaded: boolean,
  tasks: scheduleTasksShape,
  last_run: nullable(string),
  next_run: nullable(string),
});

export interface ScheduleRunResult {
  result: CleanResult;
  /** Local time of the run, "2025-01-05 03:00:00". */
  timestamp: string;
  /** The labels of the tasks that ran, in run order. */
  tasks_run: string[];
}

export const scheduleRunResultShape = object<ScheduleRunResult>({
  result: cleanResultShape,
  timestamp: string,
  tasks_run: arrayOf(string),
});

// ---- Archive settings (get_archive_config, save_archive_config, get_archive_status) --

export interface ArchiveConfig {
  /** How many projects are measured or archived at a time. */
  scan_batch_size: number;
  clean_artifacts_before_archive: boolean;
  compress_to_zip: boolean;
}

export const archiveConfigShape = object<ArchiveConfig>({
  scan_batch_size: number,
  clean_artifacts_before_archive: boolean,
  compress_to_zip: boolean,
});

export interface ArchiveStatus {
  configured: boolean;
  /** The expanded archive directory; null when none is set. */
  archive_path: string | null;
  /** The directory is there (an external disk may be unplugged). */
  exists: boolean;
  total_size: number;
  /** Archived projects still present. */
  project_count: number;
}

export const archiveStatusShape = object<ArchiveStatus>({
  configured: boolean,
  archive_path: nullable(string),
  exists: boolean,
  total_size: number,
  project_count: number,
});

// ---- Projects (list_projects_tree, the size and git events, archive and restore) -------

export interface ProjectInfo {
  name: string;
  path: string;
  /** Null in a listing; the screen fills it from "project-size-calculated". */
  size_bytes: number | null;
  last_modified: number | null;
  /** "Node", "Rust", … or "Unknown". Open: a type this build does not know still shows. */
  project_type: string;
  has_git: boolean;
  last_commit_time: number | null;
  artifact_size: number | null;
}

const projectInfoFields = {
  name: string,
  path: string,
  size_bytes: nullable(number),
  last_modified: nullable(number),
  project_type: string,
  has_git: boolean,
  last_commit_time: nullable(number),
  artifact_size: nullable(number),
};

export const projectInfoShape = object<ProjectInfo>(projectInfoFields);

export interface ProjectGroup {
  kind: 'Group';
  name: string;
  path: string;
  last_modified: number | null;
  size_bytes: number | null;
  artifact_size: number | null;
  children: ProjectInfo[];
}

export type ProjectTreeEntry = ({ kind: 'Project' } & ProjectInfo) | ProjectGroup;

const treeProjectShape = object<{ kind: 'Project' } & ProjectInfo>({ kind: oneOf('Project'), ...projectInfoFields });
const projectGroupShape = object<ProjectGroup>({
  kind: oneOf('Group'),
  name: string,
  path: string,
  last_modified: nullable(number),
  size_bytes: nullable(number),
  artifact_size: nullable(number),
  children: arrayOf(projectInfoShape),
});

/** One entry of the grouped listing: its `kind` says which record follows. */
export const projectTreeEntryShape: Shape<ProjectTreeEntry> = (value, path) => {
  const kind = value !== null && typeof value === 'object' ? (value as { kind?: unknown }).kind : undefined;
  if (kind === 'Group') return projectGroupShape(value, path);
  if (kind === 'Project') return treeProjectShape(value, path);
  if (value === null || typeof value !== 'object' || Array.isArray(value)) throw new ShapeError(path, 'an object', value);
  throw new ShapeError(`${path}.kind`, 'one of "Project", "Group"', kind);
};

export interface ProjectSizeEvent {
  path: string;
  size_bytes: number;
  artifact_size: number;
  last_commit_time: number | null;
}

export const projectSizeEventShape = object<ProjectSizeEvent>({
  path: string,
  size_bytes: number,
  artifact_size: number,
  last_commit_time: nullable(number),
});

export interface GroupSizeEvent {
  path: string;
  size_bytes: number;
  artifact_size: number;
}

export const groupSizeEventShape = object<GroupSizeEvent>({ path: string, size_bytes: number, artifact_size: number });

export interface GitRemote {
  name: string;
  url: string;
  /** Local commits the remote branch does not have. */
  ahead: number;
  behind: number;
}

export interface GitStatus {
  has_uncommitted: boolean;
  uncommitted_count: number;
  /** Null on a detached HEAD. */
  current_branch: string | null;
  remotes: GitRemote[];
}

export const gitStatusShape = object<GitStatus>({
  has_uncommitted: boolean,
  uncommitted_count: number,
  current_branch: nullable(string),
  remotes: arrayOf(object<GitRemote>({ name: string, url: string, ahead: number, behind: number })),
});

export interface ProjectGitStatusEvent {
  path: string;
  status: GitStatus;
}

export const projectGitStatusEventShape = object<ProjectGitStatusEvent>({ path: string, status: gitStatusShape });

export interface PushResult {
  remote: string;
  success: boolean;
  /** Null exactly when the push succeeded. */
  error: string | null;
}

export const pushResultShape = object<PushResult>({ remote: string, success: boolean, error: nullable(string) });

export type ArchiveState =
  | 'cleaning_artifacts'
  | 'compressing'
  | 'copying'
  | 'extracting'
  | 'deleting_source'
  | 'completed'
  | 'error';

export interface ArchiveProgress {
  project_name: string;
  /** Open: a state this build does not know shows as an error would. */
  status: ArchiveState | string;
  bytes_copied: number;
  total_bytes: number;
  error: string | null;
}

export const archiveProgressShape = object<ArchiveProgress>({
  project_name: string,
  status: string,
  bytes_copied: number,
  total_bytes: number,
  error: nullable(string),
});

export interface ArchivedProjectEntry {
  name: string;
  original_path: string;
  /** The ZIP file or copied folder: what identifies the entry. */
  archived_path: string;
  archived_at: number;
  size_bytes: number;
  project_type: string;
  /** Missing in an older manifest, which counts as null. */
  archive_format?: 'zip' | 'directory' | null;
}

export const archivedProjectEntryShape = object<ArchivedProjectEntry>({
  name: string,
  original_path: string,
  archived_path: string,
  archived_at: number,
  size_bytes: number,
  project_type: string,
  archive_format: optional(nullable(oneOf('zip', 'directory'))),
});

export interface AppInfo {
  name: string;
  /** The .app bundle, the Flatpak or Snap install, or the AppImage file: what identifies the app. */
  path: string;
  bundle_id: string | null;
  /** The bundle (or package) itself. */
  size_bytes: number;
  /** Zero until get_app_sizes has measured the app's data and caches. */
  data_size_bytes: number;
  cache_size_bytes: number;
  total_size_bytes: number;
  version: string | null;
  /** Null for a macOS .app bundle; "flatpak", "snap" or "appimage" on Linux. */
  kind: string | null;
  /** How a package manager removes the app (Flatpak, Snap); null when the app can go to the Trash. */
  uninstall_command: string | null;
}

export const appInfoShape = object<AppInfo>({
  name: string,
  path: string,
  bundle_id: nullable(string),
  size_bytes: number,
  data_size_bytes: number,
  cache_size_bytes: number,
  total_size_bytes: number,
  version: nullable(string),
  kind: nullable(string),
  uninstall_command: nullable(string),
});

export interface AppSizes {
  app_name: string;
  data_size_bytes: number;
  cache_size_bytes: number;
}

export const appSizesShape = object<AppSizes>({ app_name: string, data_size_bytes: number, cache_size_bytes: number });

// ---- Leftovers of removed applications (find_remnants, trash_remnants) ---------

/** Data an application left behind when it was removed, grouped by the name it goes by. */
export interface RemnantGroup {
  app_name: string;
  paths: string[];
  total_size: number;
  /** Each path's own size, in the order of `paths`. */
  path_sizes: number[];
}

export const remnantGroupShape = object<RemnantGroup>({
  app_name: string,
  paths: arrayOf(string),
  total_size: number,
  path_sizes: arrayOf(number),
});

// ---- Starting at login (get_login_item, set_login_item) -------------------------

/** Whether Brimlock starts with the tray at login, and the entry that makes it so. */
export interface LoginItem {
  enabled: boolean;
  path: string;
}

export const loginItemShape = object<LoginItem>({ enabled: boolean, path: string });

// ---- Scan files in ncdu's export format (import_usage_file, export_usage_file) ---

/** Where an imported scan came from, as its file tells. */
export interface ImportedScan {
  file: string;
  path: string;
  host: string | null;
  /** When the file was written, Unix seconds. */
  timestamp: number | null;
  program: string | null;
  on_disk: boolean;
  /** The scanned folder is this machine's (same device): Trash and Reveal may act on it. */
  local: boolean;
}

export const importedScanShape = object<ImportedScan>({
  file: string,
  path: string,
  host: nullable(string),
  timestamp: nullable(number),
  program: nullable(string),
  on_disk: boolean,
  local: boolean,
});

export interface ImportedUsage {
  root: UsageNode;
  origin: ImportedScan;
}

export const importedUsageShape = object<ImportedUsage>({ root: usageNodeShape, origin: importedScanShape });

export interface ExportedUsage {
  path: string;
  entries: number;
}

export const exportedUsageShape = object<ExportedUsage>({ path: string, entries: number });
