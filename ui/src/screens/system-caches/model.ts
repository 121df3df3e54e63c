// Rules of the System Caches screen, kept apart from drawing so they can be tested.
import { countOnce } from '../../lib/countOnce';
import { countOf } from '../../lib/format';
import { heldBack, splitKept, type Kept } from '../../lib/keepList';
import type { CachePath, KeptPath, PlatformInfo, SystemCategoryResult } from '../../lib/records';
import { removalQuestion, type Noun, type RemovalWords } from '../../lib/removalWords';
import { MOVED_TO_TRASH_PLACE } from '../../lib/scanStore';
import { firstOf, tickedSize } from '../../components/cache-screen/model';

/** A card previews this many of its items; the rest are counted. */
export const PATHS_PREVIEWED = 3;

export function previewPaths(category: SystemCategoryResult): { shown: CachePath[]; moreText: string | null } {
  const { shown, more } = firstOf(category.paths ?? [], PATHS_PREVIEWED);
  return { shown, moreText: more > 0 ? `+${more} more` : null };
}

/**
 * Whether a card's item can be put on the keep list: only a place on disk. The entry for what
 * moved to the Trash since the scan is none (the Trash names those items itself), and the
 * back end would refuse it.
 */
export function offersKeep(path: string): boolean {
  return path !== MOVED_TO_TRASH_PLACE && path.startsWith('/');
}

/** The label of a category of the user's own files, which is never ticked for the user. */
export const REVIEW_TEXT = 'review';

/**
 * A category as cleaning it would act on it: its kept items (on the keep list or inside a
 * kept folder) taken out to be shown apart, and its size without them nor the folders that
 * hold one, which the back end leaves in place as well.
 */
export interface CategoryView {
  category: SystemCategoryResult;
  /** The items still listed on the card, largest first. */
  listed: SystemCategoryResult;
  kept: Kept<CachePath>[];
  /** What a clean of the category frees. */
  freeSize: number;
}

export function categoryView(category: SystemCategoryResult, kept: readonly KeptPath[]): CategoryView {
  const paths = category.paths ?? [];
  const split = splitKept(paths, (p) => p.path, kept);
  const held = paths.filter((p) => heldBack(p.path, kept)).map((p) => ({ path: p.path, size: p.size_bytes }));
  return {
    category,
    listed: { ...category, paths: split.listed },
    kept: split.kept,
    freeSize: Math.max(0, (category.size_bytes || 0) - countOnce(held)),
  };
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
 * What cleaning the ticked categories frees: their items, each byte once, without what the
 * keep list holds back. Categories can hold the same folders (a browser's cache is also a
 * folder of the user cache).
 */
export function categoriesSize(
  categories: readonly SystemCategoryResult[],
  ticked: ReadonlySet<string>,
  kept: readonly KeptPath[] = [],
): number {
  const items = categories
    .filter((c) => ticked.has(c.category))
    .flatMap((c) => c.paths ?? [])
    .filter((i) => !heldBack(i.path, kept));
  return tickedSize(items, new Set(items.map((i) => i.path)), (i) => i.path, (i) => i.size_bytes);
}
