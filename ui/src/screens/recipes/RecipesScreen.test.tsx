import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { RecipeResult } from '../../lib/records';
import { backend, deferred } from '../../test/fakeBackend';
import { cleanResult, KB, MB, recipe, recipeResult } from '../../test/records';
import { renderAt } from '../../test/render';
import { RecipesScreen, RUN_QUESTION } from './RecipesScreen';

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

const card = (name: string) => screen.getByRole('region', { name });
const button = (cardName: string, name: string) => within(card(cardName)).getByRole('button', { name });
const result = (cardName: string) => within(card(cardName)).getByRole('status', { name: 'Result' });

beforeEach(() => backend.reset());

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
    expect(within(card('Quick Dev Cleanup')).queryByText(RUN_QUESTION)).toBeNull();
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

  it('asks before a real run; Cancel sends nothing, Yes, Run runs it', async () => {
    const answer = deferred<RecipeResult>();
    backend.on('list_recipes', RECIPES).on('run_recipe_cmd', () => answer.promise);
    const user = open();
    await screen.findByRole('region', { name: 'Browser Cleanup' });

    await user.click(button('Browser Cleanup', 'Run Now'));
    const question = within(card('Browser Cleanup')).getByRole('group', { name: 'Confirm run' });
    expect(question.textContent).toContain(RUN_QUESTION);
    await user.click(within(question).getByRole('button', { name: 'Cancel' }));
    expect(within(card('Browser Cleanup')).queryByText(RUN_QUESTION)).toBeNull();
    expect(backend.callsOf('run_recipe_cmd')).toEqual([]);

    await user.click(button('Browser Cleanup', 'Run Now'));
    await user.click(button('Browser Cleanup', 'Yes, Run'));
    expect(backend.callsOf('run_recipe_cmd')).toEqual([{ id: 'browser-cleanup', dryRun: false }]);
    expect(button('Browser Cleanup', 'Running...')).toHaveProperty('disabled', true);
    expect(within(card('Browser Cleanup')).queryByText(RUN_QUESTION)).toBeNull();

    // What went to the Trash is said as moved, with the way to free it.
    answer.resolve(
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

  it('a run with errors shows the warning icon and the first error only', async () => {
    const failed = cleanResult({ items_removed: 0, errors: ['Failed to load config: Failed to parse config file: bad'] });
    backend
      .on('list_recipes', RECIPES)
      .on('run_recipe_cmd', recipeResult('quick-dev', 3, 1, [cleanResult({ bytes_freed: 100, errors: ['Failed to remove /a: busy', 'Failed to remove /b: busy'] }), failed]));
    const user = open();
    await screen.findByRole('region', { name: 'Quick Dev Cleanup' });
    await user.click(button('Quick Dev Cleanup', 'Run Now'));
    await user.click(button('Quick Dev Cleanup', 'Yes, Run'));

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
