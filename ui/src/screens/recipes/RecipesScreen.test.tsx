import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { RecipePreviewItem, RecipeResult, RecipeStepResult, RemovalDestination } from '../../lib/records';
import { storedScan, storeScan } from '../../lib/scanStore';
import { backend, deferred } from '../../test/fakeBackend';
import { cleanResult, KB, LINUX, MB, recipe, recipeResult, scanEntry, scanResult, systemScan } from '../../test/records';
import { renderAt } from '../../test/render';
import { RecipesScreen } from './RecipesScreen';

vi.mock('../../lib/ipc', () => import('../../test/fakeBackend').then((m) => m.ipcModule));

const RECIPES = [
  recipe('quick-dev', 'dev', ['a', 'b', 'c'], {
    name: 'Quick Dev Cleanup',
    description: 'Clean stale node_modules',
    estimated_savings: '5-30 GB',
  }),
  recipe('browser-cleanup', 'system', ['a'], { name: 'Browser Cleanup' }),
  recipe('docker-cleanup', 'devtools', ['a'], { name: 'Docker Cleanup' }),
  recipe('future', 'games', [], { name: 'Future Cleanup' }),
];

function open() {
  const user = userEvent.setup();
  renderAt(<RecipesScreen />, '/recipes');
  return user;
}

/** The System Cleanup recipe: its logs step, its Trash step and its downloads step. */
const SYSTEM_CLEANUP = recipe('system-cleanup', 'system', [], {
  name: 'System Cleanup',
  steps: [
    { action: 'clean_system_logs', description: 'Clean system and application logs' },
    { action: 'clean_trash', description: 'Empty the Trash' },
    { action: { clean_old_downloads: { min_age_days: 30 } }, description: 'Remove downloads older than 30 days' },
  ],
});

/** One step of an answer; a dry run's lists its items, a real run's what it removed. */
function step(
  description: string,
  destination: RemovalDestination,
  items: Array<[string, number]>,
  { dryRun = true, errors = [] as string[] } = {},
): RecipeStepResult {
  const bytes = items.reduce((sum, [, size]) => sum + size, 0);
  const trashed = !dryRun && destination === 'trash' && items.length > 0 ? { items_trashed: items.length, bytes_trashed: bytes } : {};
  const result = cleanResult({ items_removed: items.length, bytes_freed: bytes, errors, removed_paths: items.map(([path]) => path), ...trashed });
  const listed: RecipePreviewItem[] = items.map(([path, size_bytes]) => ({ path, size_bytes }));
  return { description, result, success: errors.length === 0, destination, ...(dryRun ? { items: listed } : {}) };
}

/** The recipe's answer made of these steps, totals added up the way the back end does. */
function answer(id: string, steps: RecipeStepResult[]): RecipeResult {
  const summed = recipeResult(id, steps.length, steps.length, steps.map((s) => s.result));
  return { ...summed, step_results: steps };
}

const LOG = '/home/me/.cache/app/log.txt';
const TRASHED = '/home/me/.local/share/Trash/files/old.iso';
const DOWNLOAD = '/home/me/Downloads/setup.tar.gz';

const SYSTEM_DRY_RUN = answer('system-cleanup', [
  step('Clean system and application logs', 'trash', [[LOG, 2 * KB]]),
  step('Empty the Trash', 'deleted', [[TRASHED, 3 * MB]]),
  step('Remove downloads older than 30 days', 'trash', [[DOWNLOAD, 5 * MB]]),
]);

const SYSTEM_RUN = answer('system-cleanup', [
  step('Clean system and application logs', 'trash', [[LOG, 2 * KB]], { dryRun: false }),
  step('Empty the Trash', 'deleted', [[TRASHED, 3 * MB]], { dryRun: false }),
  step('Remove downloads older than 30 days', 'trash', [[DOWNLOAD, 5 * MB]], { dryRun: false }),
]);

/** Answers Run Now's dry run with `dry`, and the real run with `real`. */
function answerRuns(dry: RecipeResult, real: () => RecipeResult | Promise<RecipeResult>) {
  backend.on('run_recipe_cmd', (args: Record<string, unknown>) => (args.dryRun === true ? dry : real()));
}

const card = (name: string) => screen.getByRole('region', { name });
const button = (cardName: string, name: string) => within(card(cardName)).getByRole('button', { name });
const result = (cardName: string) => within(card(cardName)).getByRole('status', { name: 'Result' });

beforeEach(() => {
  backend.reset();
  backend.on('get_platform_info', LINUX);
});

describe('Cleanup Recipes', () => {
  it('lists every recipe as a card, after a loading line', async () => {
    const list = deferred<unknown>();
    backend.on('list_recipes', () => list.promise);
    open();
    expect(screen.getByRole('heading', { level: 1, name: 'Cleanup Recipes' })).toBeTruthy();
    expect(screen.getByText('One-click scripts for common cleanup tasks')).toBeTruthy();
    expect(screen.getByText('Loading recipes...')).toBeTruthy();

    list.resolve(RECIPES);
    await screen.findByRole('region', { name: 'Quick Dev Cleanup' });
    expect(screen.queryByText('Loading recipes...')).toBeNull();

    const quick = card('Quick Dev Cleanup');
    expect(within(quick).getByText('Clean stale node_modules')).toBeTruthy();
    // No guessed figure: what a recipe frees is what its dry run measures.
    expect(within(quick).queryByText(/5-30 GB/)).toBeNull();
    expect(within(quick).getByText('dev')).toBeTruthy();

    // Emoji by category, a neutral one for a category this build does not know; steps pluralised.
    const cards = screen.getAllByRole('region');
    expect(
      cards.map((c) => [
        within(c).getByRole('heading').textContent,
        c.querySelector('.recipe-card__emoji')?.textContent,
        within(c).queryByText(/ steps?$/)?.textContent ?? null,
      ]),
    ).toEqual([
      ['Quick Dev Cleanup', '💻', '3 steps'],
      ['Browser Cleanup', '⚙️', '1 step'],
      ['Docker Cleanup', '🛠️', '1 step'],
      ['Future Cleanup', '📦', '0 steps'],
      ['Create Custom Recipe', '✨', null],
    ]);
  });

  it('a dry run shows what it would free, with no question asked', async () => {
    const answer = deferred<RecipeResult>();
    backend.on('list_recipes', RECIPES).on('estimate_recipe', () => answer.promise);
    const user = open();
    await screen.findByRole('region', { name: 'Quick Dev Cleanup' });

    await user.click(button('Quick Dev Cleanup', 'Dry Run'));
    expect(backend.callsOf('estimate_recipe')).toEqual([{ id: 'quick-dev' }]);
    expect(backend.callsOf('run_recipe_cmd')).toEqual([]);
    expect(screen.queryByRole('dialog')).toBeNull();
    // One answer at a time per card.
    expect(button('Quick Dev Cleanup', 'Dry Run')).toHaveProperty('disabled', true);
    expect(button('Quick Dev Cleanup', 'Run Now')).toHaveProperty('disabled', true);
    // Other cards stay usable.
    expect(button('Browser Cleanup', 'Dry Run')).toHaveProperty('disabled', false);

    answer.resolve(recipeResult('quick-dev', 3, 3, [cleanResult({ bytes_freed: 0 }), cleanResult({ bytes_freed: 1536 }), cleanResult({ bytes_freed: 2 * MB })]));
    // An estimate: nothing was freed, and no check mark says it was.
    await waitFor(() => expect(result('Quick Dev Cleanup').textContent).toBe('Would free 2.00 MB(3/3 steps)'));
    expect(within(result('Quick Dev Cleanup')).queryByRole('img', { name: 'Finished' })).toBeNull();
    expect(button('Quick Dev Cleanup', 'Dry Run')).toHaveProperty('disabled', false);
  });

  it('Run Now shows what the dry run found, step by step, before anything runs; Cancel runs nothing', async () => {
    const real = vi.fn(() => SYSTEM_RUN);
    backend.on('list_recipes', [SYSTEM_CLEANUP]);
    answerRuns(SYSTEM_DRY_RUN, real);
    const user = open();
    await screen.findByRole('region', { name: 'System Cleanup' });

    await user.click(button('System Cleanup', 'Run Now'));
    const dialog = await screen.findByRole('dialog', { name: 'Run System Cleanup?' });
    expect(backend.callsOf('run_recipe_cmd')).toEqual([{ id: 'system-cleanup', dryRun: true }]);
    expect(real).not.toHaveBeenCalled();

    // Each step under its own heading, with its items: path, size and where each goes.
    const steps = within(dialog).getAllByRole('region');
    expect(steps.map((s) => within(s).getByRole('heading').textContent)).toEqual([
      'Clean system and application logs',
      'Empty the Trash',
      'Remove downloads older than 30 days',
    ]);
    const rows = (name: string) =>
      within(within(dialog).getByRole('region', { name })).getAllByRole('listitem').map((li) => [...li.children].map((c) => c.textContent));
    expect(rows('Clean system and application logs')).toEqual([[LOG, '2.00 KB', 'to the Trash']]);
    expect(rows('Empty the Trash')).toEqual([[TRASHED, '3.00 MB', 'deleted for good']]);
    expect(rows('Remove downloads older than 30 days')).toEqual([[DOWNLOAD, '5.00 MB', 'to the Trash']]);
    // The Trash step says what emptying means.
    expect(within(within(dialog).getByRole('region', { name: 'Empty the Trash' })).getByText(/^Empties the Trash for good/)).toBeTruthy();
    expect(
      within(within(dialog).getByRole('list', { name: 'Totals' }))
        .getAllByRole('listitem')
        .map((li) => li.textContent),
    ).toEqual(['2 items (5.00 MB) to the Trash', '1 item (3.00 MB) deleted for good']);

    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(backend.callsOf('run_recipe_cmd')).toEqual([{ id: 'system-cleanup', dryRun: true }]);
    expect(real).not.toHaveBeenCalled();
    expect(within(card('System Cleanup')).queryByRole('status', { name: 'Result' })).toBeNull();
  });

  it('runs for real only once the preview is confirmed, and shows what the run did', async () => {
    const done = deferred<RecipeResult>();
    backend.on('list_recipes', RECIPES);
    answerRuns(
      answer('browser-cleanup', [step('step 1', 'trash', [['/home/me/.cache/chromium', 768 * KB]])]),
      () => done.promise,
    );
    const user = open();
    await screen.findByRole('region', { name: 'Browser Cleanup' });
    await user.click(button('Browser Cleanup', 'Run Now'));
    const dialog = await screen.findByRole('dialog', { name: 'Run Browser Cleanup?' });
    await user.click(within(dialog).getByRole('button', { name: 'Yes, Run' }));

    expect(screen.queryByRole('dialog')).toBeNull();
    expect(backend.callsOf('run_recipe_cmd')).toEqual([
      { id: 'browser-cleanup', dryRun: true },
      { id: 'browser-cleanup', dryRun: false },
    ]);
    expect(button('Browser Cleanup', 'Running...')).toHaveProperty('disabled', true);

    // What went to the Trash is said as moved, with the way to free it.
    done.resolve(
      recipeResult('browser-cleanup', 1, 1, [cleanResult({ bytes_freed: 768 * KB, items_trashed: 1, bytes_trashed: 512 * KB })]),
    );
    await waitFor(() =>
      expect(result('Browser Cleanup').textContent).toBe(
        '256.00 KB freed, 512.00 KB moved to the Trash(1/1 step)Empty the Trash to free the space',
      ),
    );
    expect(within(result('Browser Cleanup')).getByRole('link', { name: 'Empty the Trash to free the space' }).getAttribute('href')).toBe('/system');
    expect(button('Browser Cleanup', 'Run Now')).toHaveProperty('disabled', false);
  });

  it('a preview with nothing to remove says so and offers no run', async () => {
    backend.on('list_recipes', [SYSTEM_CLEANUP]);
    answerRuns(
      answer('system-cleanup', [
        step('Clean system and application logs', 'trash', []),
        step('Empty the Trash', 'deleted', []),
        step('Remove downloads older than 30 days', 'trash', []),
      ]),
      () => SYSTEM_RUN,
    );
    const user = open();
    await screen.findByRole('region', { name: 'System Cleanup' });
    await user.click(button('System Cleanup', 'Run Now'));
    const dialog = await screen.findByRole('dialog', { name: 'Run System Cleanup?' });

    expect(within(dialog).getByText('Nothing to remove: no step of this recipe found anything to clean.')).toBeTruthy();
    expect(within(dialog).queryByRole('list', { name: 'Totals' })).toBeNull();
    expect(within(dialog).queryByRole('button', { name: 'Yes, Run' })).toBeNull();
    await user.click(within(dialog).getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(backend.callsOf('run_recipe_cmd')).toEqual([{ id: 'system-cleanup', dryRun: true }]);
  });

  it('a dry run that fails before the preview shows its error on the card and runs nothing', async () => {
    backend.on('list_recipes', RECIPES).on('run_recipe_cmd', () => {
      throw 'Recipe not found: docker-cleanup';
    });
    const user = open();
    await screen.findByRole('region', { name: 'Docker Cleanup' });
    await user.click(button('Docker Cleanup', 'Run Now'));
    expect((await within(card('Docker Cleanup')).findByRole('alert')).textContent).toBe('Recipe not found: docker-cleanup');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(backend.callsOf('run_recipe_cmd')).toEqual([{ id: 'docker-cleanup', dryRun: true }]);
  });

  it('a real run updates every kept scan, step by step in order, before another screen opens', async () => {
    // Kept from earlier visits: the Downloads file was never a project artifact, and the log not either;
    // the System scan holds the Trash with the old ISO in it.
    storeScan('scan_dev', [scanResult('/home/me/code', [scanEntry('/home/me/code/web/node_modules', 'NodeModules', 4 * MB)])]);
    storeScan('scan_system', systemScan([['trash', [[TRASHED, 3 * MB]]], ['downloads_old', [[DOWNLOAD, 5 * MB]]]]));
    backend.on('list_recipes', [SYSTEM_CLEANUP]);
    answerRuns(SYSTEM_DRY_RUN, () => SYSTEM_RUN);
    const user = open();
    await screen.findByRole('region', { name: 'System Cleanup' });
    await user.click(button('System Cleanup', 'Run Now'));
    await user.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Yes, Run' }));
    await within(card('System Cleanup')).findByRole('status', { name: 'Result' });

    const system = storedScan('scan_system')!.result;
    const figure = (id: string) => system.categories.find((c) => c.category === id)?.size_bytes;
    // The log went to the Trash, the Trash was emptied (the log with it), then the download went there.
    expect(figure('trash')).toBe(5 * MB);
    expect(figure('downloads_old')).toBe(0);
    expect(system.total_size).toBe(5 * MB);
    // A scan untouched by the run is left as it was.
    expect(storedScan('scan_dev')!.result[0].entries.map((e) => e.path)).toEqual(['/home/me/code/web/node_modules']);
  });

  it('a run with errors shows the warning icon and the first error only', async () => {
    const failed = cleanResult({ items_removed: 0, errors: ['Failed to load config: Failed to parse config file: bad'] });
    const ran = recipeResult('quick-dev', 3, 1, [cleanResult({ bytes_freed: 100, errors: ['Failed to remove /a: busy', 'Failed to remove /b: busy'] }), failed]);
    backend.on('list_recipes', RECIPES);
    answerRuns(answer('quick-dev', [step('a', 'trash', [['/a', 50], ['/b', 50]])]), () => ran);
    const user = open();
    await screen.findByRole('region', { name: 'Quick Dev Cleanup' });
    await user.click(button('Quick Dev Cleanup', 'Run Now'));
    await user.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Yes, Run' }));

    const shown = await within(card('Quick Dev Cleanup')).findByRole('status', { name: 'Result' });
    expect(within(shown).getByRole('img', { name: 'Finished with errors' })).toBeTruthy();
    expect(within(shown).getByText('100 B freed')).toBeTruthy();
    expect(within(shown).getByText('(1/3 steps)')).toBeTruthy();
    expect(within(shown).getByText('Failed to remove /a: busy')).toBeTruthy();
    expect(within(shown).queryByText('Failed to remove /b: busy')).toBeNull();
  });

  it('shows a failed command on its card and keeps the card usable', async () => {
    backend.on('list_recipes', RECIPES).on('estimate_recipe', () => {
      throw 'Recipe not found: docker-cleanup';
    });
    const user = open();
    await screen.findByRole('region', { name: 'Docker Cleanup' });
    await user.click(button('Docker Cleanup', 'Dry Run'));
    expect((await within(card('Docker Cleanup')).findByRole('alert')).textContent).toBe('Recipe not found: docker-cleanup');
    expect(within(card('Quick Dev Cleanup')).queryByRole('alert')).toBeNull();
    expect(button('Docker Cleanup', 'Dry Run')).toHaveProperty('disabled', false);
  });

  it('a list that cannot be read shows its error; the custom recipe card does nothing', async () => {
    backend.on('list_recipes', () => {
      throw 'Failed to read config file: denied';
    });
    const user = open();
    expect((await screen.findByRole('alert')).textContent).toBe('Failed to read config file: denied');
    expect(screen.queryByText('Loading recipes...')).toBeNull();

    const custom = card('Create Custom Recipe');
    expect(
      within(custom).getByText(
        'Build your own cleanup workflows with custom file patterns, retention rules, and schedules.',
      ),
    ).toBeTruthy();
    const soon = within(custom).getByRole('button', { name: 'Coming Soon' });
    expect(soon).toHaveProperty('disabled', true);
    const before = backend.calls.length;
    await user.click(soon);
    expect(backend.calls.length).toBe(before);
  });

  it('outside the desktop app calls nothing', () => {
    backend.shell = false;
    open();
    expect(backend.calls).toEqual([]);
    expect(screen.queryByText('Loading recipes...')).toBeNull();
    expect(screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent)).toEqual(['Create Custom Recipe']);
  });
});
