import { plural } from '../../lib/format';
import { cleanOutcomeText } from '../../lib/removalWords';
import type { RecipeResult } from '../../lib/records';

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
  return `${steps} ${plural(steps, 'step')}`;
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
