import { useEffect, useId, useMemo, useState } from 'react';
import { Link } from 'react-router-dom';
import { ErrorNotice } from '../../components/ErrorNotice';
import { CheckIcon, Spinner, WarningIcon } from '../../components/icons';
import { PageHeader } from '../../components/PageHeader';
import { errorText } from '../../lib/errorText';
import { invoke, isShell } from '../../lib/ipc';
import { DEFAULT_REMOVAL_WORDS, EMPTY_TRASH_ROUTE, emptyTrashText } from '../../lib/removalWords';
import type { Recipe, RecipeResult } from '../../lib/records';
import { recordClean, recordTrashEmptied } from '../../lib/scanStore';
import { refreshTrashFigure } from '../../lib/trashFigure';
import { usePlatform } from '../../lib/usePlatform';
import { effectRun } from '../../lib/useStillMounted';
import { actionName, categoryEmoji, EMPTY_TRASH_ACTION, recipePreview, resultLines, stepCount } from './model';
import { RecipePreviewDialog } from './RecipePreview';
import './recipes.css';

/** Where one card stands: idle, measuring what a run would remove, or waiting for an answer. */
type Phase = 'idle' | 'previewing' | 'estimating' | 'running';

interface CardState {
  phase: Phase;
  result: RecipeResult | null;
  /** The result is an estimate: nothing was touched. */
  dryRun: boolean;
  error: string | null;
}

const IDLE: CardState = { phase: 'idle', result: null, dryRun: false, error: null };

/**
 * What a real run did, told to every kept scan step by step in the order it ran: a step that
 * empties the Trash also empties what the steps before it moved there.
 */
function recordRun(recipe: Recipe | undefined, result: RecipeResult, trashDir: string | null): void {
  result.step_results.forEach((step, index) => {
    const action = recipe?.steps[index]?.action;
    if (action !== undefined && actionName(action) === EMPTY_TRASH_ACTION && step.destination === 'deleted') {
      recordTrashEmptied(step.result);
    } else {
      recordClean(step.result, trashDir);
    }
  });
}

function RecipeOutcome({ result, dryRun, trashName }: { result: RecipeResult; dryRun: boolean; trashName: string }) {
  const { freed, steps, firstError } = resultLines(result, dryRun);
  const trashed = !dryRun && (result.total_result.bytes_trashed ?? 0) > 0;
  return (
    <div className={`recipe-result${firstError ? ' recipe-result--warn' : ''}`} role="status" aria-label="Result">
      <div className="recipe-result__line">
        {firstError ? (
          <span className="recipe-result__icon" role="img" aria-label="Finished with errors">
            <WarningIcon size={16} />
          </span>
        ) : dryRun ? null : (
          <span className="recipe-result__icon" role="img" aria-label="Finished">
            <CheckIcon size={16} />
          </span>
        )}
        <span className="recipe-result__freed">{freed}</span>
        <span className="recipe-result__steps">{steps}</span>
      </div>
      {trashed && (
        <p className="recipe-result__hint">
          <Link className="link" to={EMPTY_TRASH_ROUTE} onClick={() => void refreshTrashFigure()}>
            {emptyTrashText({ useTrash: true, trashName })}
          </Link>
        </p>
      )}
      {firstError && <p className="recipe-result__error">{firstError}</p>}
    </div>
  );
}

function RecipeCard({
  recipe,
  state,
  trashName,
  onDryRun,
  onRunNow,
}: {
  recipe: Recipe;
  state: CardState;
  trashName: string;
  onDryRun: () => void;
  onRunNow: () => void;
}) {
  const titleId = useId();
  const busy = state.phase !== 'idle';
  return (
    <section className="recipe-card" aria-labelledby={titleId}>
      <header className="recipe-card__head">
        <span className="recipe-card__emoji" aria-hidden="true">
          {categoryEmoji(recipe.category)}
        </span>
        <div className="recipe-card__heading">
          <h2 id={titleId} className="recipe-card__title">
            {recipe.name}
          </h2>
          <p className="recipe-card__description">{recipe.description}</p>
        </div>
      </header>
      <div className="recipe-card__meta">
        <span className="tag">{recipe.category}</span>
        <span className="muted">{stepCount(recipe.steps.length)}</span>
      </div>

      <div className="button-row recipe-card__actions">
        <button type="button" className="btn btn--ghost btn--small" onClick={onDryRun} disabled={busy}>
          {state.phase === 'estimating' && <Spinner size={12} />}
          Dry Run
        </button>
        <button type="button" className="btn btn--primary btn--small" onClick={onRunNow} disabled={busy}>
          {(state.phase === 'running' || state.phase === 'previewing') && <Spinner size={12} />}
          {state.phase === 'running' ? 'Running...' : state.phase === 'previewing' ? 'Checking...' : 'Run Now'}
        </button>
      </div>

      {state.result && <RecipeOutcome result={state.result} dryRun={state.dryRun} trashName={trashName} />}
      {state.error && <ErrorNotice text={state.error} />}
    </section>
  );
}

function CustomRecipeCard() {
  const titleId = useId();
  return (
    <section className="recipe-card recipe-card--custom" aria-labelledby={titleId}>
      <header className="recipe-card__head">
        <span className="recipe-card__emoji" aria-hidden="true">
          ✨
        </span>
        <div className="recipe-card__heading">
          <h2 id={titleId} className="recipe-card__title">
            Create Custom Recipe
          </h2>
          <p className="recipe-card__description">
            Build your own cleanup workflows with custom file patterns, retention rules, and schedules.
          </p>
        </div>
      </header>
      <div className="button-row recipe-card__actions">
        {/* Not built yet: the button only says so. */}
        <button type="button" className="btn btn--ghost btn--small" disabled>
          Coming Soon
        </button>
      </div>
    </section>
  );
}

export function RecipesScreen() {
  const [recipes, setRecipes] = useState<Recipe[] | null>(null);
  const [loading, setLoading] = useState(isShell);
  const [error, setError] = useState<string | null>(null);
  const [cards, setCards] = useState<Record<string, CardState>>({});
  /** The dry run shown before a real run, and the recipe it is of. */
  const [pending, setPending] = useState<{ id: string; result: RecipeResult } | null>(null);
  const { platform } = usePlatform();
  const trashName = platform?.trash_name ?? DEFAULT_REMOVAL_WORDS.trashName;

  useEffect(() => {
    if (!isShell()) return;
    const listing = effectRun();
    listing
      .whileCurrent(invoke('list_recipes'))
      .then(setRecipes, (e) => setError(errorText(e)))
      .finally(() => setLoading(false));
    return listing.end;
  }, []);

  const card = (id: string): CardState => cards[id] ?? IDLE;
  const update = (id: string, change: Partial<CardState>) =>
    setCards((current) => ({ ...current, [id]: { ...(current[id] ?? IDLE), ...change } }));

  const recipeOf = (id: string) => recipes?.find((r) => r.id === id);

  const run = async (id: string, dryRun: boolean) => {
    update(id, { phase: dryRun ? 'estimating' : 'running', error: null });
    try {
      const result = dryRun ? await invoke('estimate_recipe', { id }) : await invoke('run_recipe_cmd', { id, dryRun: false });
      if (!dryRun) recordRun(recipeOf(id), result, platform?.trash_dir ?? null);
      update(id, { phase: 'idle', result, dryRun });
    } catch (e) {
      update(id, { phase: 'idle', error: errorText(e) });
    }
  };

  /** "Run Now": the same run as a dry run first, so the user sees what goes before anything does. */
  const preview = async (id: string) => {
    update(id, { phase: 'previewing', error: null });
    try {
      const result = await invoke('run_recipe_cmd', { id, dryRun: true });
      update(id, { phase: 'idle' });
      setPending({ id, result });
    } catch (e) {
      update(id, { phase: 'idle', error: errorText(e) });
    }
  };

  const shown = useMemo(
    () => (pending ? { id: pending.id, preview: recipePreview(recipes?.find((r) => r.id === pending.id), pending.result) } : null),
    [pending, recipes],
  );

  return (
    <div className="screen recipes">
      <PageHeader title="Cleanup Recipes" subtitle="One-click scripts for common cleanup tasks" />

      {loading && (
        <p className="recipes__loading" role="status">
          <Spinner size={16} />
          Loading recipes...
        </p>
      )}
      {error && <ErrorNotice text={error} />}

      <div className="recipe-grid">
        {(recipes ?? []).map((recipe) => (
          <RecipeCard
            key={recipe.id}
            recipe={recipe}
            state={card(recipe.id)}
            trashName={trashName}
            onDryRun={() => void run(recipe.id, true)}
            onRunNow={() => void preview(recipe.id)}
          />
        ))}
        {!loading && <CustomRecipeCard />}
      </div>

      {shown && (
        <RecipePreviewDialog
          name={recipeOf(shown.id)?.name ?? shown.id}
          preview={shown.preview}
          trashName={trashName}
          onCancel={() => setPending(null)}
          onConfirm={() => {
            setPending(null);
            if (!shown.preview.empty) void run(shown.id, false);
          }}
        />
      )}
    </div>
  );
}
