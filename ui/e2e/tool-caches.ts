// Shared by the Package Caches, Dev Tools and AI Models runs: real bytes on disk, the
// tools' environment variables under the test's control, and the cards those screens draw.
import { constants as fsConstants } from 'node:fs';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterEach } from 'vitest';
import { expectedSize, type App, type LaunchOptions } from './harness';

/** Writes `size` real bytes (not a hole), so the file's length is what the screens count. */
async function put(file: string, size: number): Promise<void> {
  await fs.mkdir(path.dirname(file), { recursive: true });
  await fs.writeFile(file, Buffer.alloc(size, 'x'));
}

/** Writes every file of a table (path → bytes) and answers the bytes written. */
export async function putAll(files: Record<string, number>): Promise<number> {
  let total = 0;
  for (const [file, size] of Object.entries(files)) {
    await put(file, size);
    total += size;
  }
  return total;
}

/**
 * Every variable that moves a place one of the three screens looks at. The server
 * inherits the test's environment, so each is cleared unless a test sets it: a
 * CARGO_HOME or HF_HOME of the machine running the tests must not change the answer.
 */
const TOOL_VARIABLES = [
  'npm_config_cache',
  'NPM_CONFIG_CACHE',
  'YARN_CACHE_FOLDER',
  'YARN_GLOBAL_FOLDER',
  'PIP_CACHE_DIR',
  'CARGO_HOME',
  'RUSTUP_HOME',
  'GOMODCACHE',
  'GOPATH',
  'GOCACHE',
  'GEM_HOME',
  'HOMEBREW_CACHE',
  'COMPOSER_CACHE_DIR',
  'COMPOSER_HOME',
  'MAVEN_USER_HOME',
  'GRADLE_USER_HOME',
  'POETRY_CACHE_DIR',
  'POETRY_VIRTUALENVS_PATH',
  'UV_CACHE_DIR',
  'CONDA_PKGS_DIRS',
  'BUN_INSTALL_CACHE_DIR',
  'BUN_INSTALL',
  'NUGET_PACKAGES',
  'NUGET_HTTP_CACHE_PATH',
  'CCACHE_DIR',
  'ANDROID_HOME',
  'ANDROID_SDK_ROOT',
  'ANDROID_USER_HOME',
  'ANDROID_EMULATOR_HOME',
  'VAGRANT_HOME',
  'OLLAMA_MODELS',
  'HF_HOME',
  'HF_HUB_CACHE',
  'HF_XET_CACHE',
  'TORCH_HOME',
];

/**
 * Starts the app with the given tool variables set and every other one cleared.
 * The server copies the environment as it starts, so the test's own environment is
 * put back right after.
 */
export async function startWithEnv(
  apps: { start(options?: LaunchOptions): Promise<App> },
  vars: Record<string, string> = {},
): Promise<App> {
  const saved = new Map<string, string | undefined>();
  for (const name of new Set([...TOOL_VARIABLES, ...Object.keys(vars)])) {
    saved.set(name, process.env[name]);
    if (name in vars) process.env[name] = vars[name];
    else delete process.env[name];
  }
  try {
    return await apps.start();
  } finally {
    for (const [name, value] of saved) {
      if (value === undefined) delete process.env[name];
      else process.env[name] = value;
    }
  }
}

/**
 * A folder outside the fixture home for the places a variable names (the home is only
 * made when the app starts, after the variables are fixed). Removed after each test.
 */
export function foldersPerTest(): { make(): Promise<string> } {
  const made: string[] = [];
  afterEach(async () => {
    for (const dir of made.splice(0)) await fs.rm(dir, { recursive: true, force: true, maxRetries: 3 });
  });
  return {
    async make() {
      const dir = await fs.realpath(await fs.mkdtemp(path.join(os.tmpdir(), 'brimlock-e2e-places-')));
      made.push(dir);
      return dir;
    },
  };
}

/** Whether any of the programs is an executable file on this machine's search path. */
export async function onPath(...programs: string[]): Promise<boolean> {
  for (const dir of (process.env.PATH ?? '').split(':')) {
    if (!dir) continue;
    for (const program of programs) {
      try {
        const file = path.join(dir, program);
        if ((await fs.stat(file)).isFile()) {
          await fs.access(file, fsConstants.X_OK);
          return true;
        }
      } catch {
        // not here
      }
    }
  }
  return false;
}

/** One location row of a card, as drawn. */
export interface ShownRow {
  path: string;
  description: string;
  size: string;
  tag: string | null;
}

/** A row as a test expects it: the path, its description and the bytes written below it. */
export interface Place {
  path: string;
  description: string;
  bytes: number;
  tag?: string | null;
}

/** The card of one tool (a region named after it). */
export function card(page: Page, name: string) {
  return page.getByRole('region', { name, exact: true });
}

/** The rows a card draws, in order. */
export async function shownRows(page: Page, name: string): Promise<ShownRow[]> {
  return card(page, name)
    .locator('label.path-row')
    .evaluateAll((rows) =>
      rows.map((row) => ({
        path: row.getAttribute('title') ?? '',
        description: row.querySelector('.path-row__desc')?.textContent ?? '',
        size: row.querySelector('.path-row__size')?.textContent ?? '',
        tag: row.querySelector('.path-row__line .tag')?.textContent ?? null,
      })),
    );
}

/** The rows a card should draw for the places, in order. */
export function expectedRows(places: readonly Place[]): ShownRow[] {
  return places.map((p) => ({ path: p.path, description: p.description, size: expectedSize(p.bytes), tag: p.tag ?? null }));
}

/** The total a card's head shows. */
export async function cardSize(page: Page, name: string): Promise<string | null> {
  return card(page, name).locator('.tool-card__size').textContent();
}

/** The "Installed" tag (or its stand-in for an absent tool) of a card. */
export async function cardTag(page: Page, name: string): Promise<string | null> {
  return card(page, name).locator('.tool-card__title-line .tag').textContent();
}

/** The answer the page received for a command, as the back end sent it. */
export async function answerOf(page: Page, command: string, trigger: () => Promise<unknown>): Promise<unknown> {
  const [response] = await Promise.all([
    page.waitForResponse((r) => new URL(r.url()).pathname === `/ipc/${command}`),
    trigger(),
  ]);
  return response.json();
}
