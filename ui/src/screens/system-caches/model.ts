// Rules of the System Caches screen, kept apart from drawing so they can be tested.
import { plural } from '../../lib/format';
import type { CachePath, SystemCategoryResult } from '../../lib/records';
import { firstOf } from '../../components/cache-screen/model';

/** A card previews this many of its items; the rest are counted. */
export const PATHS_PREVIEWED = 3;

export function previewPaths(category: SystemCategoryResult): { shown: CachePath[]; moreText: string | null } {
  const { shown, more } = firstOf(category.paths ?? [], PATHS_PREVIEWED);
  return { shown, moreText: more > 0 ? `+${more} more` : null };
}

export function cleanMessage(count: number): string {
  return `Permanently delete ${count} ${plural(count, 'category', 'categories')} of system caches and logs.`;
}
