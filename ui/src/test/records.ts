// Complete back-end records for tests: each builder takes what a test is about and fills
// in the rest, so that what a fake answers is also what lib/ipc would let through.
import type {
  CleanResult,
  ConfigView,
  DevToolCachePath,
  DiskInfo,
  PackageCachePath,
  PackageManagerInfo,
  PlatformInfo,
  ScanEntry,
  ScanResult,
  UsageNode,
} from '../lib/records';

export const KB = 1024;
export const MB = 1024 * KB;
export const GB = 1024 * MB;

export interface ConfigOptions {
  /** Whether deletions are confirmed first. */
  confirm?: boolean;
  projectDirs?: string[];
  onboardingCompleted?: boolean;
}

/** What get_config answers: the settings the screens read, everything else at its default. */
export function configView({ confirm = true, projectDirs = [], onboardingCompleted = true }: ConfigOptions = {}): ConfigView {
  return {
    config_path: '/Users/me/.brimlock/config.toml',
    project_dirs: projectDirs.map((path) => ({ path, expanded: path, exists: true })),
    excluded_dirs: [],
    scan: { max_depth: 5, include_hidden: false, artifact_types: [] },
    cleanup: { confirm_before_delete: confirm, use_trash: true, log_deletions: true, older_than_days: null },
    schedule_enabled: false,
    archive_dir: null,
    onboarding_completed: onboardingCompleted,
  };
}

export function scanEntry(path: string, file_type: string, size_bytes: number, last_modified: number | null = null): ScanEntry {
  return { path, file_type, size_bytes, file_count: 1, last_modified };
}

/** One project directory's scan; the totals are those of its entries. */
export function scanResult(root_path: string, entries: ScanEntry[], scan_duration_ms = 1): ScanResult {
  return {
    root_path,
    entries,
    total_size: entries.reduce((sum, e) => sum + e.size_bytes, 0),
    total_files: entries.length,
    scan_duration_ms,
    by_type: {},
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

export const LINUX: PlatformInfo = { platform: 'linux', trash_name: 'the Trash', file_manager: 'file manager' };
export const MACOS: PlatformInfo = { platform: 'macos', trash_name: 'the macOS Trash', file_manager: 'Finder' };
