import { screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AiScanResult } from '../../lib/records';
import { backend, keptPath } from '../../test/fakeBackend';
import { storedScan, storeScan } from '../../lib/scanStore';
import { cleanResult, configView, devToolCachePath, GB, systemScan } from '../../test/records';
import { openScreen } from '../../test/render';
import { AiModelsScreen } from './AiModelsScreen';

vi.mock('../../lib/ipc', () => import('../../test/fakeBackend').then((m) => m.ipcModule));
const HUB = '/Users/me/.cache/huggingface/hub';
const QWEN = `${HUB}/models--mlx-community--Qwen3-8B-4bit`;
const FLUX = `${HUB}/models--black-forest-labs--FLUX.1-dev`;
const GGUF = `${HUB}/models--someone--model-gguf`;
const OLLAMA = '/Users/me/.ollama/models';

const model = (path: string, size_bytes: number, description: string, category: string) =>
  devToolCachePath(path, { size_bytes, description, category });

const RESULT: AiScanResult = {
  tools: [
    { tool: 'ollama', is_installed: true, models: [model(OLLAMA, 4 * GB, 'All Ollama models (2 pulled)', 'ollama')], total_size: 4 * GB },
    { tool: 'lm_studio', is_installed: false, models: [], total_size: 0 },
    {
      tool: 'hugging_face',
      is_installed: true,
      models: [
        model(QWEN, 5 * GB, 'mlx-community/Qwen3-8B-4bit', 'mlx'),
        model(FLUX, 20 * GB, 'black-forest-labs/FLUX.1-dev', 'diffusers'),
        model(GGUF, GB, 'someone/model-gguf', 'gguf'),
      ],
      total_size: 26 * GB,
    },
    { tool: 'comfy_ui', is_installed: false, models: [], total_size: 0 },
  ],
  total_size: 30 * GB,
  scan_duration_ms: 88,
};

const CLEANED = cleanResult({ bytes_freed: GB });

async function openAndScan(confirm: boolean) {
  backend.on('get_config', configView({ confirm })).on('scan_ai_models', RESULT);
  const { user } = await openScreen(<AiModelsScreen />, '/ai-models');
  expect(screen.getByRole('heading', { name: 'Scan AI Models' })).toBeTruthy();
  expect(
    screen.getByText(
      'Click "Scan All" to discover downloaded models from Ollama, LM Studio, the Hugging Face cache (MLX, paroquant, diffusers), and ComfyUI.',
    ),
  ).toBeTruthy();
  await user.click(screen.getByRole('button', { name: 'Scan All' }));
  await screen.findByRole('region', { name: 'Hugging Face Cache' });
  return user;
}

beforeEach(() => backend.reset());
afterEach(() => vi.restoreAllMocks());

describe('AI Models', () => {
  it('lists each tool with its models and colours the known categories', async () => {
    await openAndScan(true);
    expect(screen.getByText('Found 30.00 GB across 4 tools (88ms)')).toBeTruthy();
    expect(within(screen.getByRole('region', { name: 'LM Studio' })).getByText('No models found')).toBeTruthy();
    expect(within(screen.getByRole('region', { name: 'ComfyUI' })).getByText('Not found')).toBeTruthy();
    const ollama = screen.getByRole('region', { name: 'Ollama' });
    expect(within(ollama).getByText('Installed')).toBeTruthy();
    expect(within(ollama).getByText('All Ollama models (2 pulled)')).toBeTruthy();

    const hub = screen.getByRole('region', { name: 'Hugging Face Cache' });
    expect(within(hub).getByText('diffusers').className).toBe('tag tag--model-diffusers');
    expect(within(hub).getByText('gguf').className).toBe('tag');
  });

  it('"Select all" ticks a tool\'s models and turns into "Deselect all"', async () => {
    const user = await openAndScan(true);
    const hub = screen.getByRole('region', { name: 'Hugging Face Cache' });
    await user.click(within(hub).getByRole('checkbox', { name: QWEN }));
    await user.click(within(screen.getByRole('region', { name: 'Ollama' })).getByRole('checkbox', { name: OLLAMA }));

    await user.click(within(hub).getByRole('button', { name: 'Select all' }));
    expect(within(hub).getAllByRole('checkbox').map((b) => (b as HTMLInputElement).checked)).toEqual([true, true, true]);
    expect(screen.getByRole('button', { name: 'Clean Selected (30.00 GB)' })).toBeTruthy();

    await user.click(within(hub).getByRole('button', { name: 'Deselect all' }));
    expect(within(hub).getAllByRole('checkbox').map((b) => (b as HTMLInputElement).checked)).toEqual([false, false, false]);
    // Ollama's tick is its own.
    expect(screen.getByRole('button', { name: 'Clean Selected (4.00 GB)' })).toBeTruthy();
    expect(within(hub).getByRole('button', { name: 'Select all' })).toBeTruthy();
  });

  it('asks with its own wording, deletes each model in turn past a failure, and rescans', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const user = await openAndScan(true);
    backend.on('clean_ai_model_path', ({ path }: Record<string, unknown>) => {
      if (path === QWEN) throw `Refusing to delete protected path: ${QWEN}`;
      return CLEANED;
    });
    const hub = screen.getByRole('region', { name: 'Hugging Face Cache' });
    await user.click(within(hub).getByRole('checkbox', { name: FLUX }));
    await user.click(within(hub).getByRole('checkbox', { name: QWEN }));

    await user.click(screen.getByRole('button', { name: 'Clean Selected (25.00 GB)' }));
    const dialog = screen.getByRole('dialog', { name: 'Delete selected models?' });
    expect(
      within(dialog).getByText('Move 2 models to the Trash. Re-downloading them later may take significant time and bandwidth.'),
    ).toBeTruthy();
    expect(within(dialog).queryByRole('button', { name: 'Clean' })).toBeNull();
    await user.click(within(dialog).getByRole('button', { name: 'Delete' }));

    await waitFor(() => expect(backend.callsOf('scan_ai_models')).toHaveLength(2));
    expect(backend.callsOf('clean_ai_model_path')).toEqual([
      { path: QWEN, dryRun: false },
      { path: FLUX, dryRun: false },
    ]);
    expect(log).toHaveBeenCalledWith('Clean failed for', QWEN, `Refusing to delete protected path: ${QWEN}`);
    expect(await screen.findByText('1 model moved to the Trash (1.00 GB)')).toBeTruthy();
  });

  it('with confirmation off deletes at once, and the kept Trash figure gains what went there', async () => {
    storeScan('scan_system', systemScan([['trash', [['/Users/me/.Trash/old.iso', GB]]]]));
    const user = await openAndScan(false);
    backend.on('clean_ai_model_path', cleanResult({ bytes_freed: 4 * GB, removed_paths: [OLLAMA], items_trashed: 1, bytes_trashed: 4 * GB }));
    await user.click(screen.getByRole('checkbox', { name: OLLAMA }));
    await user.click(screen.getByRole('button', { name: /Clean Selected/ }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(backend.callsOf('scan_ai_models')).toHaveLength(2));
    expect(backend.callsOf('clean_ai_model_path')).toEqual([{ path: OLLAMA, dryRun: false }]);
    const trash = storedScan('scan_system')!.result.categories[0];
    expect([trash.size_bytes, trash.item_count]).toEqual([5 * GB, 2]);
  });
});

describe('AI Models: the keep list', () => {
  it('a tool\'s "Select all" ticks only the models not kept, and reads "Deselect all" once those are ticked', async () => {
    backend.kept = [keptPath(FLUX)];
    const user = await openAndScan(true);
    const hub = screen.getByRole('region', { name: 'Hugging Face Cache' });
    expect(within(screen.getByRole('region', { name: 'Kept: 1 item, 20.00 GB' })).getByText(FLUX)).toBeTruthy();
    expect(within(hub).queryByRole('checkbox', { name: FLUX })).toBeNull();

    await user.click(within(hub).getByRole('button', { name: 'Select all' }));
    expect(within(hub).getByRole('button', { name: 'Deselect all' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Clean Selected (6.00 GB)' })).toBeTruthy();
  });
});
