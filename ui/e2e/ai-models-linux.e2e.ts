import path from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appPerTest, expectedSize, type App } from './harness';
import {
  answerOf,
  card,
  cardSize,
  cardTag,
  expectedRows,
  foldersPerTest,
  putAll,
  shownRows,
  startWithEnv,
  type Place,
  type ShownRow,
} from './tool-caches';

/** Where the Ollama service, run as its own user, keeps what it pulled: outside any fixture. */
const SERVICE_STORE = '/usr/share/ollama/.ollama/models';

interface AiAnswer {
  tools: Array<{ tool: string; models: Array<{ path: string; size_bytes: number }> }>;
}

/**
 * Opens AI Models and scans. A machine running the Ollama service has a store of its
 * own outside the home; its bytes are read from the scan's answer, so the fixture's
 * figures can be checked whatever the machine holds there.
 */
async function scanModels(app: App): Promise<{ page: Page; serviceBytes: number }> {
  const { page, origin } = app;
  await page.goto(`${origin}/#/ai-models`);
  await page.getByRole('heading', { name: 'Scan AI Models' }).waitFor();
  const answer = (await answerOf(page, 'scan_ai_models', () =>
    page.getByRole('button', { name: 'Scan All', exact: true }).click(),
  )) as AiAnswer;
  await page.getByText(/^Found .* across 5 tools \(\d+ms\)$/).waitFor();
  await app.ipcIdle();
  let serviceBytes = 0;
  for (const tool of answer.tools) {
    for (const m of tool.models) if (m.path.startsWith(`${SERVICE_STORE}`)) serviceBytes += m.size_bytes;
  }
  return { page, serviceBytes };
}

async function foundTotal(page: Page, bytes: number): Promise<void> {
  const line = await page.getByRole('status').filter({ hasText: /^Found / }).textContent();
  expect(line?.replace(/ \(\d+ms\)$/, '')).toBe(`Found ${expectedSize(bytes)} across 5 tools`);
}

/** A store lists its models in the order the folder gives them: compared by path. */
const byPath = (rows: ShownRow[]) => [...rows].sort((a, b) => a.path.localeCompare(b.path));

async function modelRows(page: Page, tool: string): Promise<ShownRow[]> {
  return byPath((await shownRows(page, tool)).filter((r) => !r.path.startsWith(SERVICE_STORE)));
}

const model = (p: string, description: string, bytes: number, tag: string): Place => ({ path: p, description, bytes, tag });

describe('AI models on Linux', () => {
  const apps = appPerTest();
  const folders = foldersPerTest();

  it('finds the models of each store at its Linux place', async () => {
    const app = await startWithEnv(apps);
    const home = app.fixture.home;
    const at = (relative: string) => path.join(home, relative);
    const hub = '.cache/huggingface/hub';
    const sizes = {
      ollama: await putAll({
        [at('.ollama/models/manifests/registry.ollama.ai/library/llama3.2/latest')]: 560,
        [at('.ollama/models/blobs/sha256-6a0746a1ec1a')]: 40_000,
        [at('.ollama/models/blobs/sha256-966de95ca8a6')]: 1_200,
      }),
      lmMlx: await putAll({ [at('.lmstudio/models/mlx-community/Llama-3.2-1B-Instruct-MLX-4bit/model.safetensors')]: 25_000 }),
      // Older LM Studio releases kept their models in the cache folder.
      lmGguf: await putAll({
        [at('.cache/lm-studio/models/lmstudio-community/Qwen2.5-7B-Instruct-GGUF/qwen2.5-7b-instruct-q4_k_m.gguf')]: 30_000,
      }),
      bert: await putAll({ [at(`${hub}/models--google-bert--bert-base-uncased/blobs/a1b2c3`)]: 20_000 }),
      sdxl: await putAll({ [at(`${hub}/models--stabilityai--stable-diffusion-xl-base-1.0/blobs/d4e5f6`)]: 22_000 }),
      xet: await putAll({ [at('.cache/huggingface/xet/chunk-cache/ab/cdef')]: 3_000 }),
      weights: await putAll({ [at('.cache/torch/hub/checkpoints/resnet50-11ad3fa6.pth')]: 26_000 }),
      torchCode: await putAll({ [at('.cache/torch/hub/pytorch_vision_v0.10.0/hubconf.py')]: 4_000 }),
      comfy: await putAll({ [at('ComfyUI/models/checkpoints/v1-5-pruned-emaonly.safetensors')]: 27_000 }),
    };
    // Beside the models but none of them: the hub's locks, a data set, Ollama's key.
    await putAll({
      [at(`${hub}/.locks/models--google-bert--bert-base-uncased/a1b2c3.lock`)]: 100,
      [at(`${hub}/datasets--rajpurkar--squad/blobs/0f0f`)]: 9_000,
      [at('.ollama/id_ed25519')]: 400,
    });

    const stores: Array<{ name: string; models: Place[] }> = [
      {
        name: 'Ollama',
        models: [model(at('.ollama/models'), 'All Ollama models (1 pulled)', sizes.ollama, 'ollama')],
      },
      {
        name: 'LM Studio',
        models: [
          model(at('.lmstudio/models/mlx-community/Llama-3.2-1B-Instruct-MLX-4bit'), 'mlx-community/Llama-3.2-1B-Instruct-MLX-4bit', sizes.lmMlx, 'mlx'),
          model(at('.cache/lm-studio/models/lmstudio-community/Qwen2.5-7B-Instruct-GGUF'), 'lmstudio-community/Qwen2.5-7B-Instruct-GGUF', sizes.lmGguf, 'lmstudio'),
        ],
      },
      {
        name: 'Hugging Face Cache',
        models: [
          model(at(`${hub}/models--google-bert--bert-base-uncased`), 'google-bert/bert-base-uncased', sizes.bert, 'huggingface'),
          model(at(`${hub}/models--stabilityai--stable-diffusion-xl-base-1.0`), 'stabilityai/stable-diffusion-xl-base-1.0', sizes.sdxl, 'diffusers'),
          model(at('.cache/huggingface/xet'), 'Hugging Face Xet dedup block store', sizes.xet, 'xet'),
        ],
      },
      {
        name: 'PyTorch Hub',
        models: [
          model(at('.cache/torch/hub/checkpoints/resnet50-11ad3fa6.pth'), 'PyTorch weights resnet50-11ad3fa6.pth', sizes.weights, 'torch'),
          model(at('.cache/torch/hub/pytorch_vision_v0.10.0'), 'PyTorch hub pytorch_vision_v0.10.0', sizes.torchCode, 'torch'),
        ],
      },
      {
        name: 'ComfyUI',
        models: [model(at('ComfyUI/models/checkpoints'), 'ComfyUI checkpoints models', sizes.comfy, 'comfyui')],
      },
    ];

    const { page, serviceBytes } = await scanModels(app);
    for (const store of stores) {
      expect(await modelRows(page, store.name), store.name).toEqual(byPath(expectedRows(store.models)));
      const own = store.models.reduce((s, m) => s + m.bytes, 0);
      expect(await cardSize(page, store.name), store.name).toBe(expectedSize(own + (store.name === 'Ollama' ? serviceBytes : 0)));
      // Every store's folder is there, whether or not a program of its own is.
      expect(await cardTag(page, store.name), store.name).toBe('Installed');
    }
    const fixtureBytes = Object.values(sizes).reduce((s, n) => s + n, 0);
    await foundTotal(page, fixtureBytes + serviceBytes);
    await app.screenshot('ai-models-linux');
  });

  it('lists two Ollama stores and counts a Hugging Face cache kept inside one of them once', async () => {
    const elsewhere = await folders.make();
    const out = (relative: string) => path.join(elsewhere, relative);
    // Every model on one data disk: Ollama's store there, and the hub inside it.
    const app = await startWithEnv(apps, {
      OLLAMA_MODELS: out('models'),
      HF_HUB_CACHE: out('models/huggingface'),
      HF_HOME: out('hf-home'),
      TORCH_HOME: out('torch'),
    });
    const home = app.fixture.home;
    const at = (relative: string) => path.join(home, relative);
    const sizes = {
      ollamaMoved: await putAll({
        [out('models/manifests/registry.ollama.ai/library/qwen2.5/7b')]: 500,
        [out('models/manifests/registry.ollama.ai/library/llama3/latest')]: 480,
        [out('models/blobs/sha256-2bada8a74506')]: 50_000,
      }),
      hubInside: await putAll({ [out('models/huggingface/models--Qwen--Qwen2.5-0.5B/blobs/e1e1')]: 18_000 }),
      // Pulled before OLLAMA_MODELS was set: still in the default store.
      ollamaOld: await putAll({
        [at('.ollama/models/manifests/registry.ollama.ai/library/phi3/latest')]: 470,
        [at('.ollama/models/blobs/sha256-3e38718d00bb')]: 12_000,
      }),
      mistral: await putAll({ [out('hf-home/hub/models--mlx-community--Mistral-7B-v0.3-4bit/blobs/b2b2')]: 16_000 }),
      xet: await putAll({ [out('hf-home/xet/chunk-cache/00/11')]: 2_000 }),
      whisper: await putAll({ [at('.cache/huggingface/hub/models--openai--whisper-tiny/blobs/c3c3')]: 8_000 }),
      vit: await putAll({ [out('torch/hub/checkpoints/vit_b_16-c867db91.pth')]: 11_000 }),
    };
    const moved = sizes.ollamaMoved + sizes.hubInside;

    const { page, serviceBytes } = await scanModels(app);
    expect(await modelRows(page, 'Ollama')).toEqual(
      byPath(
        expectedRows([
          model(out('models'), 'All Ollama models (2 pulled)', moved, 'ollama'),
          model(at('.ollama/models'), 'All Ollama models (1 pulled)', sizes.ollamaOld, 'ollama'),
        ]),
      ),
    );
    const hfModels = [
      model(out('models/huggingface/models--Qwen--Qwen2.5-0.5B'), 'Qwen/Qwen2.5-0.5B', sizes.hubInside, 'huggingface'),
      model(out('hf-home/hub/models--mlx-community--Mistral-7B-v0.3-4bit'), 'mlx-community/Mistral-7B-v0.3-4bit', sizes.mistral, 'mlx'),
      model(at('.cache/huggingface/hub/models--openai--whisper-tiny'), 'openai/whisper-tiny', sizes.whisper, 'huggingface'),
      model(out('hf-home/xet'), 'Hugging Face Xet dedup block store', sizes.xet, 'xet'),
    ];
    expect(await modelRows(page, 'Hugging Face Cache')).toEqual(byPath(expectedRows(hfModels)));
    expect(await modelRows(page, 'PyTorch Hub')).toEqual(
      expectedRows([model(out('torch/hub/checkpoints/vit_b_16-c867db91.pth'), 'PyTorch weights vit_b_16-c867db91.pth', sizes.vit, 'torch')]),
    );

    // Each store's card counts what its own folders hold...
    const ollama = moved + sizes.ollamaOld + serviceBytes;
    const hf = sizes.hubInside + sizes.mistral + sizes.whisper + sizes.xet;
    expect(await cardSize(page, 'Ollama')).toBe(expectedSize(ollama));
    expect(await cardSize(page, 'Hugging Face Cache')).toBe(expectedSize(hf));
    // ...and the total counts the hub inside Ollama's store once.
    await foundTotal(page, ollama + hf - sizes.hubInside + sizes.vit);
    await app.screenshot('ai-models-linux-two-stores');

    // Both stores ticked whole: the model inside Ollama's folder is offered once.
    await card(page, 'Ollama').getByRole('button', { name: 'Select all', exact: true }).click();
    await card(page, 'Hugging Face Cache').getByRole('button', { name: 'Select all', exact: true }).click();
    const offered = ollama + hf - sizes.hubInside;
    await page.getByRole('button', { name: `Clean Selected (${expectedSize(offered)})`, exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Delete selected models?' });
    await dialog
      .getByText(
        `The items above (${expectedSize(offered)}) can be restored from the Trash until it is emptied; their space is freed only then.`,
        { exact: true },
      )
      .waitFor();
    await dialog.getByRole('button', { name: 'Cancel', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
  });
});
