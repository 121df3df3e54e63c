// Rules of the System Caches screen, kept apart from drawing so they can be tested.
import { countOf } from '../../lib/format';
import type { CachePath, PlatformInfo, SystemCategoryResult } from '../../lib/records';
import { removalQuestion, type Noun, type RemovalWords } from '../../lib/removalWords';
import { firstOf, tickedSize } from '../../components/cache-screen/model';

/** A card previews this many of its items; the rest are counted. */
export const PATHS_PREVIEWED = 3;

export function previewPaths(category: SystemCategoryResult): { shown: CachePath[]; moreText: string | null } {
  const { shown, more } = firstOf(category.paths ?? [], PATHS_PREVIEWED);
  return { shown, moreText: more > 0 ? `+${more} more` : null };
}

export const CATEGORY_NOUN: Noun = { one: 'category', many: 'categories' };

export function cleanMessage(count: number, words: RemovalWords): string {
  return removalQuestion(words, count, {
    one: 'category of system caches and logs',
    many: 'categories of system caches and logs',
  });
}

/**
 * Whether cleaning a category deletes for good even with the Trash on. The Trash's own
 * contents are: moving them into the Trash again would free nothing, so on Linux the
 * back end empties it instead.
 */
export function deletesForGood(category: string, platform: PlatformInfo | null): boolean {
  return category === 'trash' && platform?.platform === 'linux';
}

/** Added to the dialog's warning when the Trash is emptied alongside categories that go to it. */
export function emptyingNote(words: RemovalWords): string {
  return `Emptying ${words.trashName} itself cannot be undone.`;
}

/** "12 items", "1 item": the count on a category's card. */
export function itemCountText(category: SystemCategoryResult): string {
  return countOf(category.item_count, 'item');
}

/**
 * What cleaning the ticked categories frees: their items, each byte once. Categories
 * can hold the same folders (a browser's cache is also a folder of the user cache).
 */
export function categoriesSize(categories: readonly SystemCategoryResult[], ticked: ReadonlySet<string>): number {
  const items = categories.filter((c) => ticked.has(c.category)).flatMap((c) => c.paths ?? []);
  return tickedSize(items, new Set(items.map((i) => i.path)), (i) => i.path, (i) => i.size_bytes);
}
