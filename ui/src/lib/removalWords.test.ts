import { describe, expect, it } from 'vitest';
import {
  cleanOutcomeText,
  emptyTrashText,
  NO_OUTCOME,
  outcomeText,
  progressBytesText,
  removalQuestion,
  removalWarning,
  withRemoval,
  type RemovalWords,
} from './removalWords';

const TRASH: RemovalWords = { useTrash: true, trashName: 'the Trash' };
const MAC_TRASH: RemovalWords = { useTrash: true, trashName: 'the macOS Trash' };
const FOR_GOOD: RemovalWords = { useTrash: false, trashName: 'the Trash' };
const ITEM = { one: 'item' };
const CATEGORY = { one: 'category', many: 'categories' };

describe('removal words', () => {
  // The dialog and the result, with the Trash on and off, for one item and several.
  it.each([
    [TRASH, 1, 'Move 1 item to the Trash.', '1 item moved to the Trash (1.50 KB)'],
    [TRASH, 3, 'Move 3 items to the Trash.', '3 items moved to the Trash (1.50 KB)'],
    [MAC_TRASH, 2, 'Move 2 items to the macOS Trash.', '2 items moved to the macOS Trash (1.50 KB)'],
    [FOR_GOOD, 1, 'Permanently delete 1 item.', 'Cleaned 1 item • 1.50 KB freed'],
    [FOR_GOOD, 3, 'Permanently delete 3 items.', 'Cleaned 3 items • 1.50 KB freed'],
  ])('%o, %i: asks "%s" and reports "%s"', (words, count, question, result) => {
    expect(removalQuestion(words, count, ITEM)).toBe(question);
    let outcome = NO_OUTCOME;
    for (let i = 0; i < count; i += 1) outcome = withRemoval(outcome, words.useTrash, i === 0 ? 1536 : 0);
    expect(outcomeText(words, outcome, ITEM)).toBe(result);
  });

  it('puts a screen\'s own words where they belong', () => {
    expect(removalQuestion(TRASH, 2, ITEM, { where: 'from your project directories' })).toBe(
      'Move 2 items to the Trash from your project directories.',
    );
    expect(removalQuestion(FOR_GOOD, 1, CATEGORY, { after: 'They come back.' })).toBe('Permanently delete 1 category. They come back.');
    expect(removalQuestion(TRASH, 1, CATEGORY, { after: 'They come back.' })).toBe('Move 1 category to the Trash. They come back.');
  });

  it('leaves the permanent warning to the dialog only when the removal is permanent', () => {
    expect(removalWarning(FOR_GOOD, 2048)).toBeNull();
    expect(removalWarning(TRASH, 2048)).toBe(
      'The items above (2.00 KB) can be restored from the Trash until it is emptied; their space is freed only then.',
    );
    expect(removalWarning(MAC_TRASH)).toBe(
      'The items above can be restored from the macOS Trash until it is emptied; their space is freed only then.',
    );
  });

  it('reports a run that moved some items and deleted others (the Trash emptied itself) in both words', () => {
    const outcome = withRemoval(withRemoval(withRemoval(NO_OUTCOME, true, 1024), true, 1024), false, 512);
    expect(outcome).toEqual({ trashed: 2, trashedBytes: 2048, deleted: 1, freedBytes: 512 });
    expect(outcomeText(TRASH, outcome, CATEGORY)).toBe('2 categories moved to the Trash (2.00 KB) • Cleaned 1 category • 512 B freed');
  });

  it('words the running figure and the link to the Trash', () => {
    expect(progressBytesText(TRASH, 1536)).toBe('1.50 KB moved to the Trash');
    expect(progressBytesText(FOR_GOOD, 1536)).toBe('1.50 KB freed');
    expect(emptyTrashText(TRASH)).toBe('Empty the Trash to free the space');
    expect(emptyTrashText(MAC_TRASH)).toBe('Empty the macOS Trash to free the space');
  });
});

describe('the outcome of a clean, in one wording', () => {
  it.each([
    [{ bytes_freed: 2 * 1048576 }, true, 'Would free 2.00 MB'],
    [{ bytes_freed: 2 * 1048576, bytes_trashed: 2 * 1048576 }, true, 'Would free 2.00 MB'],
    [{ bytes_freed: 2 * 1048576 }, false, '2.00 MB freed'],
    [{ bytes_freed: 2 * 1048576, bytes_trashed: 2 * 1048576 }, false, '2.00 MB moved to the Trash'],
    [{ bytes_freed: 3 * 1048576, bytes_trashed: 2 * 1048576 }, false, '1.00 MB freed, 2.00 MB moved to the Trash'],
  ])('%o (dry run %s)', (result, dryRun, text) => {
    expect(cleanOutcomeText(result, dryRun)).toBe(text);
  });
});
