import { describe, expect, it } from 'vitest';
import { devToolCachePath } from '../../test/records';
import { allTicked, categoryTagClass, cleanMessage, toolName, withToolToggled } from './model';

const TRASH = { useTrash: true, trashName: 'the Trash' };
const FOR_GOOD = { useTrash: false, trashName: 'the Trash' };

const model = (path: string) => devToolCachePath(path, { category: 'mlx' });

const tool = [model('/hf/a'), model('/hf/b')];

describe('per-tool Select all / Deselect all', () => {
  it.each([
    ['nothing ticked', [], true, ['/hf/a', '/hf/b', '/other']],
    ['some ticked', ['/hf/a'], true, ['/hf/a', '/hf/b', '/other']],
    ['all ticked', ['/hf/a', '/hf/b'], false, ['/other']],
  ])('with %s', (_case, ticked, selectsAll, after) => {
    const selected = new Set([...ticked, '/other']);
    expect(allTicked(tool, selected)).toBe(!selectsAll);
    expect([...withToolToggled(selected, tool)].sort()).toEqual(after);
  });

  it('a tool without models is never "all ticked"', () => {
    expect(allTicked([], new Set(['/x']))).toBe(false);
  });
});

describe('category tags', () => {
  it.each([
    ['paroquant', 'tag tag--model-paroquant'],
    ['xet', 'tag tag--model-xet'],
    ['huggingface', 'tag tag--model-huggingface'],
    // Categories outside the known formats and families, or in other letter case, stay neutral.
    ['gguf', 'tag'],
    ['MLX', 'tag'],
    ['', 'tag'],
  ])('%s → %s', (category, className) => {
    expect(categoryTagClass(category)).toBe(className);
  });
});

describe('texts', () => {
  it.each([
    ['ollama', 'Ollama'],
    ['lm_studio', 'LM Studio'],
    ['hugging_face', 'Hugging Face Cache'],
    ['comfy_ui', 'ComfyUI'],
    ['jan', 'jan'],
  ])('names %s "%s"', (id, name) => {
    expect(toolName(id)).toBe(name);
  });

  it.each([
    [FOR_GOOD, 1, 'Permanently delete 1 model. Re-downloading them later may take significant time and bandwidth.'],
    [FOR_GOOD, 2, 'Permanently delete 2 models. Re-downloading them later may take significant time and bandwidth.'],
    [TRASH, 1, 'Move 1 model to the Trash. Re-downloading them later may take significant time and bandwidth.'],
    [TRASH, 2, 'Move 2 models to the Trash. Re-downloading them later may take significant time and bandwidth.'],
  ])('confirms (%o) %i with "%s"', (words, count, text) => {
    expect(cleanMessage(count, words)).toBe(text);
  });
});
