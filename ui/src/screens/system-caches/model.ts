// Rules of the System Caches screen, kept apart from drawing so they can be tested.
import { plural } from '../../lib/format';
import type { CachePath, SystemCategoryResult } from '../../lib/records';
import { firstOf, tickedSize } from '../../components/cache-screen/model';

/** A card previews this many of its items; the rest are counted. */
export const PATHS_PREVIEWED = 3;

export function previewPaths(category: SystemCategoryResult): { shown: CachePath[]; moreText: string | null } {
  const { shown, more } = firstOf(category.paths ?? [], PATHS_PREVIEWED);
  return { shown, moreText: more > 0 ? `+${more} more` : null };
}

export function cleanMessage(count: number): string {
  return `Permanently delete ${count} ${plural(count, 'category', 'categories')} of system caches and logs.`;
}

/**
 * What cleaning the ticked categories frees: their items, each byte once. Categories
 * can hold the same folders (a browser's cache is also a folder of the user cache).
 */
export function categoriesSize(categories: readonly SystemCategoryResult[], ticked: ReadonlySet<string>): number {
  const items = categories.filter((c) => ticked.has(c.category)).flatMap((c) => c.paths ?? []);
  return tickedSize(items, new Set(items.map((i) => i.path)), (i) => i.path, (i) => i.size_bytes);
}
