import { countOf, formatSize, plural } from '../../lib/format';
import { cleanOutcomeText } from '../../lib/removalWords';
import type { Recipe, RecipeAction, RecipeResult, RemovalDestination } from '../../lib/records';

const CATEGORY_EMOJI: Record<string, string> = {
  dev: '💻',
  system: '⚙️',
  devtools: '🛠️',
};

/** The card's symbol; a category this build does not know gets the neutral package. */
export function categoryEmoji(category: string): string {
  return Object.hasOwn(CATEGORY_EMOJI, category) ? CATEGORY_EMOJI[category] : '📦';
}

export function stepCount(steps: number): string {
  return countOf(steps, 'step');
}

/** The figures of a run or a dry run, as the card shows them. */
export function resultLines(result: RecipeResult, dryRun: boolean): { freed: string; steps: string; firstError: string | null } {
  const { total_result: total } = result;
  return {
    freed: cleanOutcomeText(total, dryRun),
    steps: `(${result.steps_completed}/${result.total_steps} ${plural(result.total_steps, 'step')})`,
    firstError: total.errors.length > 0 ? total.errors[0] : null,
  };
}

// ---- The preview before a run ---------------------------------------------------------------

/** The action's name: a bare name as it is, an action with parameters by its only key. */
export function actionName(action: RecipeAction): string {
  return typeof action === 'string' ? action : (Object.keys(action)[0] ?? '');
}

/** The step that empties the Trash: what it removes is already there and goes for good. */
export const EMPTY_TRASH_ACTION = 'clean_trash';

export interface PreviewItem {
  path: string;
  size: number;
  destination: RemovalDestination;
}

export interface PreviewStep {
  description: string;
  /** The step empties the Trash rather than moving anything into it. */
  emptiesTrash: boolean;
  /** Where the step's removals go. */
  destination: RemovalDestination;
  /** Largest first. */
  items: PreviewItem[];
  /**
   * What the step would remove without naming it item by item (a Docker prune counts what it
   * would reclaim, not where); null when the items say it all.
   */
  unlisted: { items: number; bytes: number } | null;
  /** Why the step could not look, or the first item it could not measure. */
  error: string | null;
}

export interface DestinationTotal {
  destination: RemovalDestination;
  items: number;
  bytes: number;
}

export interface RecipePreview {
  steps: PreviewStep[];
  /** Per destination, the Trash first; a destination nothing goes to is left out. */
  totals: DestinationTotal[];
  /** Nothing would be removed: there is nothing to run. */
  empty: boolean;
}

/**
 * What a dry run says the recipe would do, step by step (each with its items and where they
 * go) and in total per destination. The steps of the answer are the recipe's, in order.
 */
export function recipePreview(recipe: Recipe | undefined, result: RecipeResult): RecipePreview {
  const sums = new Map<RemovalDestination, DestinationTotal>();
  const add = (destination: RemovalDestination, items: number, bytes: number) => {
    const sum = sums.get(destination) ?? { destination, items: 0, bytes: 0 };
    sums.set(destination, { destination, items: sum.items + items, bytes: sum.bytes + bytes });
  };
  const steps = result.step_results.map((step, index): PreviewStep => {
    const action = recipe?.steps[index]?.action;
    const items = (step.items ?? [])
      .map((item) => ({ path: item.path, size: item.size_bytes || 0, destination: item.destination ?? step.destination }))
      .sort((a, b) => b.size - a.size);
    for (const item of items) add(item.destination, 1, item.size);
    const { items_removed, bytes_freed, errors } = step.result;
    const unlisted = items.length === 0 && (items_removed > 0 || bytes_freed > 0) ? { items: items_removed, bytes: bytes_freed } : null;
    if (unlisted) add(step.destination, unlisted.items, unlisted.bytes);
    return {
      description: step.description,
      emptiesTrash: action !== undefined && actionName(action) === EMPTY_TRASH_ACTION,
      destination: step.destination,
      items,
      unlisted,
      error: errors.length > 0 ? errors[0] : null,
    };
  });
  const totals = (['trash', 'deleted'] as const).flatMap((d) => {
    const sum = sums.get(d);
    return sum && (sum.items > 0 || sum.bytes > 0) ? [sum] : [];
  });
  return { steps, totals, empty: totals.length === 0 };
}

/** Where an item goes, after its size: "to the Trash", "deleted for good". */
export function destinationText(destination: RemovalDestination, trashName: string): string {
  return destination === 'trash' ? `to ${trashName}` : 'deleted for good';
}

/** "3 items (1.50 KB)"; only the size when the count is not known (a prune that names no items). */
function amountText(items: number, bytes: number): string {
  return items > 0 ? `${countOf(items, 'item')} (${formatSize(bytes)})` : formatSize(bytes);
}

/** "3 items (1.50 KB) to the Trash", "1 item (2.00 MB) deleted for good". */
export function totalText(total: DestinationTotal, trashName: string): string {
  return `${amountText(total.items, total.bytes)} ${destinationText(total.destination, trashName)}`;
}

/** The line under a step's heading: what it does with what it found. */
export function stepSummary(step: PreviewStep, trashName: string): string {
  const count = step.items.length + (step.unlisted?.items ?? 0);
  const bytes = step.items.reduce((sum, item) => sum + item.size, 0) + (step.unlisted?.bytes ?? 0);
  const nothing = count === 0 && bytes === 0;
  if (step.emptiesTrash) return `Empties ${trashName} for good — ${nothing ? 'it is empty' : amountText(count, bytes)}`;
  if (nothing) return 'Nothing to remove';
  return `${amountText(count, bytes)} ${destinationText(step.destination, trashName)}`;
}
