// The words every cleaning screen uses for a removal. With the Trash on (the default)
// nothing is deleted for good and no space comes back until the Trash is emptied, so
// the screens must not say "permanently" or "freed" then; with it off they must.
import { countOf, formatSize } from './format';

export interface RemovalWords {
  /** `cleanup.use_trash` of the configuration. */
  useTrash: boolean;
  /** How the system's trash is called in a sentence: "the Trash", "the macOS Trash". */
  trashName: string;
}

/**
 * Until the configuration has answered: the back end itself moves to the Trash when
 * it cannot read its configuration, so these are also the words of that case.
 */
export const DEFAULT_REMOVAL_WORDS: RemovalWords = { useTrash: true, trashName: 'the Trash' };

/** What is removed, counted: the word for one and for several. */
export interface Noun {
  one: string;
  many?: string;
}

export interface QuestionParts {
  /** Said after the count and its destination: "from your project directories". */
  where?: string;
  /** A sentence of its own after the first: what happens next. */
  after?: string;
}

/**
 * The confirmation dialog's message: "Move 3 items to the Trash." or, with the
 * Trash off, "Permanently delete 3 items.", each with the screen's own additions.
 */
export function removalQuestion(words: RemovalWords, count: number, noun: Noun, { where, after }: QuestionParts = {}): string {
  const things = countOf(count, noun.one, noun.many);
  const head = words.useTrash ? `Move ${things} to ${words.trashName}` : `Permanently delete ${things}`;
  return `${head}${where ? ` ${where}` : ''}.${after ? ` ${after}` : ''}`;
}

/**
 * The line under the listed paths. Null leaves the dialog's own line, which says the
 * removal is permanent and cannot be undone; with the Trash on that would be untrue.
 */
export function removalWarning(words: RemovalWords, totalSize?: number): string | null {
  if (!words.useTrash) return null;
  const size = totalSize === undefined ? '' : ` (${formatSize(totalSize)})`;
  return `The items above${size} can be restored from ${words.trashName} until it is emptied; their space is freed only then.`;
}

/** What a finished run did, in the words of its removal. */
export interface RemovalOutcome {
  /** Items moved to the Trash, and their size. */
  trashed: number;
  trashedBytes: number;
  /** Items deleted for good, and the space that came back. */
  deleted: number;
  freedBytes: number;
}

export const NO_OUTCOME: RemovalOutcome = { trashed: 0, trashedBytes: 0, deleted: 0, freedBytes: 0 };

/** Adds one item's removal to an outcome: into the Trash, or gone for good. */
export function withRemoval(outcome: RemovalOutcome, intoTrash: boolean, bytes: number): RemovalOutcome {
  return intoTrash
    ? { ...outcome, trashed: outcome.trashed + 1, trashedBytes: outcome.trashedBytes + bytes }
    : { ...outcome, deleted: outcome.deleted + 1, freedBytes: outcome.freedBytes + bytes };
}

/**
 * "3 items moved to the Trash (1.20 GB)" and/or "Cleaned 2 items • 5.00 MB freed":
 * a run can do both when part of it empties the Trash itself.
 */
export function outcomeText(words: RemovalWords, outcome: RemovalOutcome, noun: Noun): string {
  const parts: string[] = [];
  if (outcome.trashed > 0) {
    parts.push(`${countOf(outcome.trashed, noun.one, noun.many)} moved to ${words.trashName} (${formatSize(outcome.trashedBytes)})`);
  }
  if (outcome.deleted > 0 || outcome.trashed === 0) {
    parts.push(`Cleaned ${countOf(outcome.deleted, noun.one, noun.many)} • ${formatSize(outcome.freedBytes)} freed`);
  }
  return parts.join(' • ');
}

/** The running figure of a run in progress: "1.50 KB freed" or "1.50 KB moved to the Trash". */
export function progressBytesText(words: RemovalWords, bytes: number): string {
  return words.useTrash ? `${formatSize(bytes)} moved to ${words.trashName}` : `${formatSize(bytes)} freed`;
}

/** The link a result carries once something went to the Trash, and where it leads. */
export function emptyTrashText(words: RemovalWords): string {
  return `Empty ${words.trashName} to free the space`;
}

/** The screen that empties the Trash: the System screen lists it as a category. */
export const EMPTY_TRASH_ROUTE = '/system';

/** What a clean's answer says it did; the Trash part only when something went there. */
export interface CleanFigures {
  bytes_freed: number;
  bytes_trashed?: number;
}

/**
 * A clean's outcome in the one wording every screen uses: a dry run "would free", a move
 * to the Trash is "moved to the Trash" (no space comes back until it is emptied), and only
 * what was deleted for good is "freed". "1.00 MB freed, 3.00 MB moved to the Trash".
 */
export function cleanOutcomeText(result: CleanFigures, dryRun: boolean, trashName = 'the Trash'): string {
  if (dryRun) return `Would free ${formatSize(result.bytes_freed)}`;
  const trashed = Math.min(result.bytes_trashed ?? 0, result.bytes_freed);
  const freed = result.bytes_freed - trashed;
  if (trashed === 0) return `${formatSize(freed)} freed`;
  const moved = `${formatSize(trashed)} moved to ${trashName}`;
  return freed === 0 ? moved : `${formatSize(freed)} freed, ${moved}`;
}
