const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'] as const;

export interface SizeParts {
  value: string;
  unit: (typeof UNITS)[number];
}

/** A byte count split into its figure and unit, for totals drawn in two sizes. */
export function formatSizeParts(bytes: unknown): SizeParts {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes)) return { value: '0', unit: 'B' };
  let value = bytes;
  let unit = 0;
  // TB is the last unit: petabyte-sized figures stay in TB rather than overflow the table.
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return { value: value.toFixed(unit === 0 ? 0 : 2), unit: UNITS[unit] };
}

/** "512 B", "1.50 KB", … (1024-based, two decimals above bytes). */
export function formatSize(bytes: unknown): string {
  const { value, unit } = formatSizeParts(bytes);
  return `${value} ${unit}`;
}

const MINUTE = 60;
const HOUR = 3600;
const DAY = 86400;
const MONTH = 30 * DAY;
const YEAR = 365 * DAY;

/** How long ago a Unix time (seconds) was, in the coarsest whole unit. */
export function formatAge(unixSeconds: unknown, nowMs: number = Date.now()): string {
  if (typeof unixSeconds !== 'number' || !Number.isFinite(unixSeconds) || unixSeconds === 0) {
    return 'Unknown';
  }
  const d = Math.floor(nowMs / 1000) - unixSeconds;
  if (d < MINUTE) return 'just now';
  if (d < HOUR) return `${Math.floor(d / MINUTE)}m ago`;
  if (d < DAY) return `${Math.floor(d / HOUR)}h ago`;
  if (d < MONTH) return `${Math.floor(d / DAY)}d ago`;
  if (d < YEAR) return `${Math.floor(d / MONTH)}mo ago`;
  return `${Math.floor(d / YEAR)}y ago`;
}

/** The last component of a path ("/a/b/node_modules/" gives "node_modules"). */
export function baseName(path: string): string {
  const trimmed = path.replace(/\/+$/, '');
  const slash = trimmed.lastIndexOf('/');
  return slash >= 0 ? trimmed.slice(slash + 1) || path : trimmed || path;
}

/**
 * The word for a count: `one` for exactly 1, `many` otherwise (0 included), as in
 * "1 model" / "0 models" or "1 category" / "3 categories".
 */
export function plural(count: number, one: string, many = `${one}s`): string {
  return count === 1 ? one : many;
}

/** A count with its word: "1 item", "3 items", "1 category" / "2 categories". */
export function countOf(count: number, one: string, many = `${one}s`): string {
  return `${count} ${plural(count, one, many)}`;
}
