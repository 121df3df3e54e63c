// Records exchanged with the back end, as they arrive in JSON (snake_case fields).

export interface DirEntryView {
  path: string;
  expanded: string;
  exists: boolean;
}

export interface ConfigView {
  config_path: string;
  project_dirs: DirEntryView[];
  excluded_dirs: DirEntryView[];
  scan: { max_depth: number; include_hidden: boolean; artifact_types: string[] };
  cleanup: {
    confirm_before_delete: boolean;
    use_trash: boolean;
    log_deletions: boolean;
    older_than_days: number | null;
  };
  schedule_enabled: boolean;
  archive_dir: string | null;
  onboarding_completed: boolean;
}

export interface ScanEntry {
  path: string;
  file_type: string;
  size_bytes: number;
  file_count: number;
  last_modified: number | null;
}

export interface ScanResult {
  root_path: string;
  entries: ScanEntry[];
  total_size: number;
  total_files: number;
  scan_duration_ms: number;
  by_type: Record<string, ScanEntry[]>;
}

export interface CleanResult {
  items_removed: number;
  bytes_freed: number;
  errors: string[];
  removed_paths: string[];
}

export interface CleanStartedEvent {
  total_items: number;
  paths: string[];
}

export type CleanStatus = 'deleting' | 'deleted' | 'skipped' | 'error';

export interface CleanProgressEvent {
  current_index: number;
  total_items: number;
  current_path: string;
  status: CleanStatus;
  bytes_freed: number;
  error: string | null;
}

export interface CleanCompletedEvent {
  items_removed: number;
  bytes_freed: number;
  errors: string[];
  cancelled: boolean;
}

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

export interface FolderAccess {
  name: string;
  path: string;
  accessible: boolean;
}
