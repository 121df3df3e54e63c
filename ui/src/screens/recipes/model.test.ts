import { describe, expect, it } from 'vitest';
import type { RecipeResult, RecipeStepResult } from '../../lib/records';
import { cleanResult, KB, MB, recipe } from '../../test/records';
import { actionName, recipePreview, stepSummary, totalText, type PreviewStep } from './model';

const QUICK = recipe('quick-dev', 'dev', [], {
  steps: [
    { action: { clean_node_modules: { min_age_days: 30 } }, description: 'Remove node_modules older than 30 days' },
    { action: 'clean_trash', description: 'Empty the Trash' },
    { action: 'clean_docker_dangling', description: 'Prune dangling Docker resources' },
  ],
});

function dryRun(steps: RecipeStepResult[]): RecipeResult {
  return {
    recipe_id: 'quick-dev',
    steps_completed: steps.length,
    total_steps: steps.length,
    total_result: cleanResult({ items_removed: 0 }),
    step_results: steps,
  };
}

describe('the preview of a run', () => {
  it('groups the items by step, largest first, and adds them up per destination', () => {
    const preview = recipePreview(
      QUICK,
      dryRun([
        {
          description: 'Remove node_modules older than 30 days',
          result: cleanResult({ items_removed: 2, bytes_freed: 3 * KB }),
          success: true,
          destination: 'trash',
          items: [
            { path: '/c/a/node_modules', size_bytes: 1 * KB },
            { path: '/c/b/node_modules', size_bytes: 2 * KB },
          ],
        },
        {
          description: 'Empty the Trash',
          result: cleanResult({ items_removed: 1, bytes_freed: 5 * MB }),
          success: true,
          destination: 'deleted',
          items: [{ path: '/h/.local/share/Trash/files/x', size_bytes: 5 * MB }],
        },
        // Docker names no items, only what it would reclaim.
        {
          description: 'Prune dangling Docker resources',
          result: cleanResult({ items_removed: 0, bytes_freed: 7 * MB }),
          success: true,
          destination: 'deleted',
          items: [],
        },
      ]),
    );
    expect(preview.steps.map((s) => [s.description, s.emptiesTrash, s.items.map((i) => i.path), s.unlisted])).toEqual([
      ['Remove node_modules older than 30 days', false, ['/c/b/node_modules', '/c/a/node_modules'], null],
      ['Empty the Trash', true, ['/h/.local/share/Trash/files/x'], null],
      ['Prune dangling Docker resources', false, [], { items: 0, bytes: 7 * MB }],
    ]);
    expect(preview.totals).toEqual([
      { destination: 'trash', items: 2, bytes: 3 * KB },
      { destination: 'deleted', items: 1, bytes: 12 * MB },
    ]);
    expect(preview.empty).toBe(false);
  });

  it('an item that says where it goes is counted there, whatever its step says', () => {
    const preview = recipePreview(
      undefined,
      dryRun([
        {
          description: 'Clean npm, cargo, pip, and Homebrew caches',
          result: cleanResult({ items_removed: 2, bytes_freed: 3 * KB }),
          success: true,
          destination: 'trash',
          items: [
            { path: '/h/.npm/_cacache', size_bytes: 1 * KB, destination: 'deleted' },
            { path: '/h/.cache/pip', size_bytes: 2 * KB },
          ],
        },
      ]),
    );
    expect(preview.steps[0].items.map((i) => [i.path, i.destination])).toEqual([
      ['/h/.cache/pip', 'trash'],
      ['/h/.npm/_cacache', 'deleted'],
    ]);
    expect(preview.totals).toEqual([
      { destination: 'trash', items: 1, bytes: 2 * KB },
      { destination: 'deleted', items: 1, bytes: 1 * KB },
    ]);
  });

  it('is empty when no step would remove anything, also when a step could not look', () => {
    const preview = recipePreview(
      QUICK,
      dryRun([
        { description: 'a', result: cleanResult({ items_removed: 0 }), success: true, destination: 'trash', items: [] },
        {
          description: 'b',
          result: cleanResult({ items_removed: 0, errors: ['Failed to load config: denied'] }),
          success: false,
          destination: 'deleted',
          items: [],
        },
      ]),
    );
    expect(preview.empty).toBe(true);
    expect(preview.totals).toEqual([]);
    expect(preview.steps.map((s) => s.error)).toEqual([null, 'Failed to load config: denied']);
  });

  it.each([
    ['clean_rust_targets', 'clean_rust_targets'],
    [{ clean_old_downloads: { min_age_days: 30 } }, 'clean_old_downloads'],
  ])('names the action %j', (action, name) => {
    expect(actionName(action)).toBe(name);
  });
});

describe('the preview in words', () => {
  const stepOf = (overrides: Partial<PreviewStep>): PreviewStep => ({
    description: 'd',
    emptiesTrash: false,
    destination: 'trash',
    items: [],
    unlisted: null,
    error: null,
    ...overrides,
  });
  const item = (size: number, destination: 'trash' | 'deleted' = 'trash') => ({ path: `/p${size}`, size, destination });

  it.each<[string, PreviewStep, string, string]>([
    ['one item to the Trash', stepOf({ items: [item(1536)] }), 'the Trash', '1 item (1.50 KB) to the Trash'],
    ['several, on macOS', stepOf({ items: [item(1024), item(1024)] }), 'the macOS Trash', '2 items (2.00 KB) to the macOS Trash'],
    ['deleted for good', stepOf({ destination: 'deleted', items: [item(512, 'deleted')] }), 'the Trash', '1 item (512 B) deleted for good'],
    ['a size without a count', stepOf({ destination: 'deleted', unlisted: { items: 0, bytes: 2 * MB } }), 'the Trash', '2.00 MB deleted for good'],
    ['nothing found', stepOf({}), 'the Trash', 'Nothing to remove'],
    [
      'the Trash emptied',
      stepOf({ emptiesTrash: true, destination: 'deleted', items: [item(MB, 'deleted')] }),
      'the Trash',
      'Empties the Trash for good — 1 item (1.00 MB)',
    ],
    ['an empty Trash', stepOf({ emptiesTrash: true, destination: 'deleted' }), 'the Trash', 'Empties the Trash for good — it is empty'],
  ])('a step: %s', (_case, step, trashName, expected) => {
    expect(stepSummary(step, trashName)).toBe(expected);
  });

  it.each([
    [{ destination: 'trash' as const, items: 1, bytes: 100 }, '1 item (100 B) to the Trash'],
    [{ destination: 'deleted' as const, items: 3, bytes: 3 * KB }, '3 items (3.00 KB) deleted for good'],
  ])('a total: %j', (total, expected) => {
    expect(totalText(total, 'the Trash')).toBe(expected);
  });
});
