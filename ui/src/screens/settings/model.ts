import { countOf, formatSize } from '../../lib/format';
import type { ArchiveConfig, ArchiveStatus, ConfigView, PlatformInfo } from '../../lib/records';

/** How many project sizes the Projects screen may ask for at once. */
export const MIN_BATCH = 1;
export const MAX_BATCH = 20;

/**
 * The batch size after one press of "-" (-1) or "+" (+1), or null when the press does
 * nothing: at the bounds, or before the settings are known. A stored value outside
 * the bounds (only a hand edit makes one) is brought back inside.
 */
export function steppedBatch(current: number, step: -1 | 1): number | null {
  if (step < 0 ? current <= MIN_BATCH : current >= MAX_BATCH) return null;
  return Math.min(MAX_BATCH, Math.max(MIN_BATCH, current + step));
}

/** The record save_archive_config takes, its keys in the order the back end lists them. */
export function archiveRecord(config: ArchiveConfig, change: Partial<ArchiveConfig>): ArchiveConfig {
  const next = { ...config, ...change };
  return {
    scan_batch_size: next.scan_batch_size,
    clean_artifacts_before_archive: next.clean_artifacts_before_archive,
    compress_to_zip: next.compress_to_zip,
  };
}

/** The line under the archive path. */
export function archiveSummary(status: ArchiveStatus): string {
  if (!status.exists) return 'Directory not accessible (disk not connected?)';
  return `${countOf(status.project_count, 'project')}, ${formatSize(status.total_size)}`;
}

/** An example of an external disk's folder, where such disks are mounted on this system. */
export function archivePlaceholder(platform: PlatformInfo | null): string {
  if (platform === null) return '';
  return platform.platform === 'macos' ? '/Volumes/External/archive' : '/mnt/external/archive';
}

/** The scan depth as shown: the built-in 10 stands in for an unset (zero) value. */
export function maxDepthText(config: ConfigView): string {
  return countOf(config.scan.max_depth || 10, 'level');
}

export const onOff = (on: boolean) => (on ? 'Enabled' : 'Disabled');
