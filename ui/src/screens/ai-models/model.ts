// Rules of the AI Models screen, kept apart from drawing so they can be tested.
import { removalQuestion, type Noun, type RemovalWords } from '../../lib/removalWords';
import type { AiToolInfo, DevToolCachePath } from '../../lib/records';

const TOOL_NAMES: Record<string, string> = {
  ollama: 'Ollama',
  lm_studio: 'LM Studio',
  hugging_face: 'Hugging Face Cache',
  comfy_ui: 'ComfyUI',
  torch_hub: 'PyTorch Hub',
};

export function toolName(tool: string): string {
  return TOOL_NAMES[tool] ?? tool;
}

/** Model formats and families that get their own tag colour; anything else stays neutral. */
const COLOURED_CATEGORIES = new Set([
  'paroquant',
  'vmlx',
  'mlx',
  'diffusers',
  'ollama',
  'lmstudio',
  'comfyui',
  'huggingface',
  'xet',
]);

/** The class that colours a model's category tag. */
export function categoryTagClass(category: string): string {
  return COLOURED_CATEGORIES.has(category) ? `tag tag--model-${category}` : 'tag';
}

/** Whether every model of a tool is ticked (its button then reads "Deselect all"). */
export function allTicked(models: readonly DevToolCachePath[], selected: ReadonlySet<string>): boolean {
  return models.length > 0 && models.every((m) => selected.has(m.path));
}

/**
 * The per-tool button: unticks the tool's models when all are ticked, otherwise
 * ticks all of them. Ticks of other tools are left alone.
 */
export function withToolToggled(selected: ReadonlySet<string>, models: readonly DevToolCachePath[]): Set<string> {
  const next = new Set(selected);
  if (allTicked(models, selected)) for (const m of models) next.delete(m.path);
  else for (const m of models) next.add(m.path);
  return next;
}

export function listedModels(tools: readonly AiToolInfo[]): DevToolCachePath[] {
  return tools.flatMap((t) => t.models ?? []);
}

export const MODEL_NOUN: Noun = { one: 'model' };

export function cleanMessage(count: number, words: RemovalWords): string {
  return removalQuestion(words, count, MODEL_NOUN, {
    after: 'Re-downloading them later may take significant time and bandwidth.',
  });
}
