import { useEffect, useId, useState } from 'react';
import { Link } from 'react-router-dom';
import { ErrorNotice } from '../../components/ErrorNotice';
import { CheckIcon, Spinner, WarningIcon } from '../../components/icons';
import { PageHeader } from '../../components/PageHeader';
import { errorText } from '../../lib/errorText';
import { invoke, isShell } from '../../lib/ipc';
import { EMPTY_TRASH_ROUTE } from '../../lib/removalWords';
import type { Recipe, RecipeResult } from '../../lib/records';
import { effectRun } from '../../lib/useStillMounted';
import { categoryEmoji, resultLines, stepCount } from './model';
import './recipes.css';

export const RUN_QUESTION = 'Run this recipe? This will delete files.';

/** Where one card stands: idle, asking before a real run, or waiting for an answer. */
type Phase = 'idle' | 'confirming' | 'estimating' | 'running';

interface CardState {
  phase: Phase;
  result: RecipeResult | null;
  /** The result is an estimate: nothing was touched. */
  dryRun: boolean;
  error: string | null;
}

const IDLE: CardState = { phase: 'idle', result: null, dryRun: false, error: null };

function RecipeOutcome({ result, dryRun }: { result: RecipeResult; dryRun: boolean }) {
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
          <Link className="link" to={EMPTY_TRASH_ROUTE}>
            Empty the Trash to free the space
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
  onDryRun,
  onAsk,
  onConfirm,
  onCancel,
}: {
  recipe: Recipe;
  state: CardState;
  onDryRun: () => void;
  onAsk: () => void;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const titleId = useId();
  const busy = state.phase === 'estimating' || state.phase === 'running';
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

      {state.phase === 'confirming' ? (
        <div className="recipe-card__confirm" role="group" aria-label="Confirm run">
          <span className="recipe-card__question">
            <WarningIcon size={16} />
            {RUN_QUESTION}
          </span>
          <div className="button-row">
            <button type="button" className="btn btn--danger btn--small" onClick={onConfirm}>
              Yes, Run
            </button>
            <button type="button" className="btn btn--ghost btn--small" onClick={onCancel}>
              Cancel
            </button>
          </div>
        </div>
      ) : (
        <div className="button-row recipe-card__actions">
          <button type="button" className="btn btn--ghost btn--small" onClick={onDryRun} disabled={busy}>
            {state.phase === 'estimating' && <Spinner size={12} />}
            Dry Run
          </button>
          <button type="button" className="btn btn--primary btn--small" onClick={onAsk} disabled={busy}>
            {state.phase === 'running' && <Spinner size={12} />}
            {state.phase === 'running' ? 'Running...' : 'Run Now'}
          </button>
        </div>
      )}

      {state.result && <RecipeOutcome result={state.result} dryRun={state.dryRun} />}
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

  const run = async (id: string, dryRun: boolean) => {
    update(id, { phase: dryRun ? 'estimating' : 'running', error: null });
    try {
      const result = dryRun ? await invoke('estimate_recipe', { id }) : await invoke('run_recipe_cmd', { id, dryRun: false });
      update(id, { phase: 'idle', result, dryRun });
    } catch (e) {
      update(id, { phase: 'idle', error: errorText(e) });
    }
  };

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
            onDryRun={() => void run(recipe.id, true)}
            onAsk={() => update(recipe.id, { phase: 'confirming' })}
            onConfirm={() => void run(recipe.id, false)}
            onCancel={() => update(recipe.id, { phase: 'idle' })}
          />
        ))}
        {!loading && <CustomRecipeCard />}
      </div>
    </div>
  );
}
