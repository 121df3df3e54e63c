// Drives the real product end to end: a fixture home on disk, `brimlock serve` reading it,
// and Debian's Chromium (through playwright-core) showing the served screens.
import { spawn, execFile, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { afterEach, expect, inject } from 'vitest';
import { brimlockBin, CHROMIUM } from './tools';

export { brimlockBin, CHROMIUM };

const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const SERVER_START_MS = 20_000;
const SERVER_STOP_MS = 5_000;
const URL_LINE = /Brimlock is running at (http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]+)/;

// ---- Sizes ---------------------------------------------------------------------------------

/**
 * What the screens print for a byte count: whole bytes, then KB/MB/… with two
 * decimals, 1024-based. Written out here on purpose rather than imported, so that a
 * fault in the screens' formatter cannot agree with itself.
 */
export function expectedSize(bytes: number): string {
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${unit === 0 ? String(value) : value.toFixed(2)} ${units[unit]}`;
}

// ---- Fixture home --------------------------------------------------------------------------

export interface Artifact {
  /** Absolute path of the artifact folder, as the scan reports it. */
  path: string;
  /** The project folder it belongs to. */
  project: string;
  /** Files inside the artifact: path relative to it → size in bytes. */
  files: Record<string, number>;
  /** Sum of the file sizes: what the scan must measure. */
  size: number;
}

export interface Fixture {
  home: string;
  code: string;
  web: Artifact;
  rs: Artifact;
  py: Artifact;
  /** A Unity project's Library cache, when asked for. */
  unity: Artifact | null;
  /** Small extra node_modules folders, when asked for (for long cleaning runs). */
  many: Artifact[];
  all: Artifact[];
  totalSize: number;
  trashFiles: string;
  trashInfo: string;
}

export interface FixtureOptions {
  onboardingCompleted?: boolean;
  /** The configured project directories; ["~/code"] unless given. */
  projectDirs?: string[];
  /** `cleanup.use_trash`; on unless given. */
  useTrash?: boolean;
  /** How many extra small projects, each with its own node_modules. */
  extraProjects?: number;
  /** Adds a Unity game project whose Library folder is found. */
  unity?: boolean;
}

/** Distinct content per file, so a moved file can be told from a recreated one. */
function content(label: string, size: number): Buffer {
  const pattern = Buffer.from(`${label}|`);
  const out = Buffer.alloc(size);
  for (let i = 0; i < size; i += 1) out[i] = pattern[i % pattern.length];
  return out;
}

async function writeFile(file: string, data: string | Buffer): Promise<void> {
  await fs.mkdir(path.dirname(file), { recursive: true });
  await fs.writeFile(file, data);
}

async function makeProject(
  root: string,
  marker: [string, string],
  artifactName: string,
  files: Record<string, number>,
): Promise<Artifact> {
  await writeFile(path.join(root, marker[0]), marker[1]);
  // Source next to the artifact: it must survive any cleaning of the artifact.
  await writeFile(path.join(root, 'src', 'main.txt'), 'source that is not an artifact\n');
  const artifact = path.join(root, artifactName);
  let size = 0;
  for (const [relative, bytes] of Object.entries(files)) {
    await writeFile(path.join(artifact, relative), content(`${artifact}/${relative}`, bytes));
    size += bytes;
  }
  return { path: artifact, project: root, files, size };
}

export async function makeFixture(options: FixtureOptions = {}): Promise<Fixture> {
  const home = await fs.realpath(await fs.mkdtemp(path.join(os.tmpdir(), 'brimlock-e2e-home-')));
  const code = path.join(home, 'code');

  // Sizes chosen so that the total lands in kilobytes with a fractional part.
  const web = await makeProject(path.join(code, 'web'), ['package.json', '{"name":"web"}\n'], 'node_modules', {
    'left-pad/index.js': 1536,
    'left-pad/package.json': 412,
    '.package-lock.json': 2048,
  });
  const rs = await makeProject(path.join(code, 'rs'), ['Cargo.toml', '[package]\nname = "rs"\n'], 'target', {
    'debug/rs': 8192,
    'debug/.fingerprint/rs-1/lib-rs': 300,
    'CACHEDIR.TAG': 177,
  });
  const py = await makeProject(path.join(code, 'py'), ['pyproject.toml', '[project]\nname = "py"\n'], '.venv', {
    'pyvenv.cfg': 95,
    'lib/python3.11/site-packages/six.py': 3333,
  });

  const unity = options.unity
    ? await makeProject(
        path.join(code, 'game'),
        ['ProjectSettings/ProjectVersion.txt', 'm_EditorVersion: 2022.3.10f1\n'],
        'Library',
        { 'ArtifactDB': 4096, 'ShaderCache/shader.bin': 2048 },
      )
    : null;

  const many: Artifact[] = [];
  for (let i = 0; i < (options.extraProjects ?? 0); i += 1) {
    const name = `p${String(i).padStart(2, '0')}`;
    many.push(
      await makeProject(path.join(code, 'many', name), ['package.json', `{"name":"${name}"}\n`], 'node_modules', {
        'dep/index.js': 100 + i,
      }),
    );
  }

  await writeFile(
    path.join(home, '.brimlock', 'config.toml'),
    [
      `project_dirs = ${JSON.stringify(options.projectDirs ?? ['~/code'])}`,
      `onboarding_completed = ${options.onboardingCompleted ?? true}`,
      '',
      '[cleanup]',
      `use_trash = ${options.useTrash ?? true}`,
      'confirm_before_delete = true',
      '',
    ].join('\n'),
  );

  const all = [web, rs, py, ...(unity ? [unity] : []), ...many];
  const trash = path.join(home, '.local', 'share', 'Trash');
  return {
    home,
    code,
    web,
    rs,
    py,
    unity,
    many,
    all,
    totalSize: all.reduce((sum, a) => sum + a.size, 0),
    trashFiles: path.join(trash, 'files'),
    trashInfo: path.join(trash, 'info'),
  };
}

/** The environment the product runs in: the fixture home and nothing of the real user's. */
export function productEnv(home: string): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = { ...process.env, HOME: home, BRIMLOCK_PLATFORM: 'linux' };
  // Otherwise the Trash (and any other data folder) would be looked up outside the fixture.
  delete env.XDG_DATA_HOME;
  delete env.XDG_CONFIG_HOME;
  delete env.XDG_CACHE_HOME;
  // npm hands the scripts it runs its own settings (npm_config_cache=/root/.npm, …): the
  // product would rightly follow them to the real user's caches.
  for (const name of Object.keys(env)) {
    if (name.toLowerCase().startsWith('npm_')) delete env[name];
  }
  return env;
}

export interface EnvOptions {
  /** Variables set for the product on top of its usual environment. */
  env?: Record<string, string>;
  /** A folder searched before the rest of PATH: where a test puts stand-ins for system tools. */
  pathPrefix?: string;
}

/** productEnv with a test's own variables and tool folder added. */
export function launchEnv(home: string, { env = {}, pathPrefix }: EnvOptions = {}): NodeJS.ProcessEnv {
  const out: NodeJS.ProcessEnv = { ...productEnv(home), ...env };
  if (pathPrefix !== undefined) out.PATH = out.PATH ? `${pathPrefix}${path.delimiter}${out.PATH}` : pathPrefix;
  return out;
}

/** Runs `brimlock invoke <command> <args>` against the same home, for checking state. */
export function invokeCli(home: string, command: string, args: object = {}, envOptions: EnvOptions = {}): Promise<unknown> {
  return new Promise((resolve, reject) => {
    execFile(
      brimlockBin(),
      ['invoke', command, JSON.stringify(args)],
      { env: launchEnv(home, envOptions), timeout: 30_000 },
      (error, stdout, stderr) => {
        if (error) reject(new Error(`brimlock invoke ${command} failed: ${stderr || error.message}`));
        else resolve(JSON.parse(stdout));
      },
    );
  });
}

export async function exists(p: string): Promise<boolean> {
  try {
    await fs.lstat(p);
    return true;
  } catch {
    return false;
  }
}

/** Every regular file below a folder, relative path → size. */
export async function filesBelow(root: string): Promise<Record<string, number>> {
  const out: Record<string, number> = {};
  const visit = async (dir: string, prefix: string): Promise<void> => {
    for (const entry of await fs.readdir(dir, { withFileTypes: true })) {
      const relative = prefix ? `${prefix}/${entry.name}` : entry.name;
      if (entry.isDirectory()) await visit(path.join(dir, entry.name), relative);
      else if (entry.isFile()) out[relative] = (await fs.stat(path.join(dir, entry.name))).size;
    }
  };
  await visit(root, '');
  return out;
}

export interface TrashedItem {
  /** Name of the item under Trash/files. */
  name: string;
  /** The original location, decoded from its .trashinfo. */
  originalPath: string;
  deletionDate: string;
}

/** Reads the freedesktop Trash of the fixture home: one record per .trashinfo file. */
export async function readTrash(fixture: Fixture): Promise<TrashedItem[]> {
  if (!(await exists(fixture.trashInfo))) return [];
  const items: TrashedItem[] = [];
  for (const file of (await fs.readdir(fixture.trashInfo)).sort()) {
    if (!file.endsWith('.trashinfo')) continue;
    const text = await fs.readFile(path.join(fixture.trashInfo, file), 'utf8');
    const lines = text.split('\n');
    const field = (key: string) => lines.find((line) => line.startsWith(`${key}=`))?.slice(key.length + 1) ?? '';
    if (lines[0] !== '[Trash Info]') throw new Error(`${file} does not start with [Trash Info]:\n${text}`);
    items.push({
      name: file.slice(0, -'.trashinfo'.length),
      originalPath: decodeURIComponent(field('Path')),
      deletionDate: field('DeletionDate'),
    });
  }
  return items;
}

// ---- Screenshots ---------------------------------------------------------------------------

declare module 'vitest' {
  export interface ProvidedContext {
    screenshotDir: string;
  }
}

// ---- The running app -----------------------------------------------------------------------

export interface App {
  fixture: Fixture;
  /** The printed address, token fragment included. */
  url: string;
  origin: string;
  page: Page;
  context: BrowserContext;
  /** Console errors and uncaught exceptions of the page so far. */
  consoleErrors: string[];
  /** Lets a test declare a console error it provokes on purpose. */
  allowConsoleError(pattern: RegExp): void;
  screenshot(name: string): Promise<string>;
  /** Resolves once no command call of the page has been in flight for a moment. */
  ipcIdle(): Promise<void>;
  /** Stops the server the page talks to, as a user quitting Brimlock would. */
  stopServer(): Promise<void>;
  /** Stops browser and server and removes the temporary folders; safe to call twice. */
  close(): Promise<void>;
}

interface Server {
  process: ChildProcess;
  url: string;
  output: () => string;
}

function startServer(home: string, envOptions: EnvOptions): Promise<Server> {
  return new Promise((resolve, reject) => {
    const child = spawn(brimlockBin(), ['serve', '--no-open', '--port', '0'], {
      env: launchEnv(home, envOptions),
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    const output = () => `stdout:\n${stdout}\nstderr:\n${stderr}`;
    let settled = false;
    const finish = (error: Error | null, url?: string) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      if (error) {
        child.kill('SIGKILL');
        reject(error);
      } else resolve({ process: child, url: url!, output });
    };
    const timer = setTimeout(
      () => finish(new Error(`brimlock serve printed no address in ${SERVER_START_MS} ms\n${output()}`)),
      SERVER_START_MS,
    );
    child.stdout!.setEncoding('utf8');
    child.stderr!.setEncoding('utf8');
    child.stdout!.on('data', (chunk: string) => {
      stdout += chunk;
      const match = URL_LINE.exec(stdout);
      if (match) finish(null, match[1]);
    });
    child.stderr!.on('data', (chunk: string) => {
      stderr += chunk;
    });
    child.on('error', (error) => finish(new Error(`could not start ${brimlockBin()}: ${error.message}`)));
    child.on('exit', (code, signal) =>
      finish(new Error(`brimlock serve exited (code ${code}, signal ${signal}) before printing its address\n${output()}`)),
    );
  });
}

async function stopServer(server: Server): Promise<void> {
  const child = server.process;
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), SERVER_STOP_MS);
  await exited;
  clearTimeout(timer);
}

async function removeTree(dir: string): Promise<void> {
  await fs.rm(dir, { recursive: true, force: true, maxRetries: 3 });
}

// Numbered per test file, so the pictures sort in the order they were taken.
let shotCount = 0;

export type LaunchOptions = FixtureOptions & EnvOptions;

/** Fixture home, server and browser, with the page opened at the printed address. */
export async function launch(options: LaunchOptions = {}): Promise<App> {
  const bin = brimlockBin();
  if (!existsSync(bin)) throw new Error(`no brimlock executable at ${bin}: build it, or set BRIMLOCK_BIN`);

  const fixture = await makeFixture(options);
  const cleanups: Array<() => Promise<void>> = [() => removeTree(fixture.home)];
  const runCleanups = async () => {
    while (cleanups.length > 0) {
      try {
        await cleanups.pop()!();
      } catch (error) {
        console.error('e2e teardown step failed:', error);
      }
    }
  };

  try {
    const server = await startServer(fixture.home, { env: options.env, pathPrefix: options.pathPrefix });
    cleanups.push(() => stopServer(server));

    const profile = await fs.mkdtemp(path.join(os.tmpdir(), 'brimlock-e2e-chromium-'));
    cleanups.push(() => removeTree(profile));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_ARGS,
      viewport: { width: 1280, height: 800 },
    });
    cleanups.push(() => context.close());

    const page = context.pages()[0] ?? (await context.newPage());
    const consoleErrors: string[] = [];
    const allowed: RegExp[] = [];
    page.on('console', (message) => {
      if (message.type() !== 'error') return;
      const text = message.text();
      if (!allowed.some((pattern) => pattern.test(text))) consoleErrors.push(text);
    });
    page.on('pageerror', (error) => consoleErrors.push(`uncaught: ${error.message}`));

    // Command calls in flight, so a test can wait until the screens have heard every answer.
    let inFlight = 0;
    const isIpc = (url: string) => new URL(url).pathname.startsWith('/ipc/');
    page.on('request', (request) => {
      if (isIpc(request.url())) inFlight += 1;
    });
    const settle = (request: { url(): string }) => {
      if (isIpc(request.url())) inFlight -= 1;
    };
    page.on('requestfinished', settle);
    page.on('requestfailed', settle);

    const origin = new URL(server.url).origin;
    await page.goto(server.url);

    const shotDir = inject('screenshotDir');
    const testFile = path.basename(expect.getState().testPath ?? 'test').replace(/\.e2e\.ts$/, '');

    let closed = false;
    return {
      fixture,
      url: server.url,
      origin,
      page,
      context,
      consoleErrors,
      allowConsoleError: (pattern) => allowed.push(pattern),
      async screenshot(name) {
        shotCount += 1;
        const file = path.join(shotDir, `${testFile}-${String(shotCount).padStart(2, '0')}-${name}.png`);
        await page.screenshot({ path: file, fullPage: true });
        console.log(`screenshot: ${file}`);
        return file;
      },
      async ipcIdle() {
        let quiet = 0;
        while (quiet < 3) {
          await new Promise((resolve) => setTimeout(resolve, 50));
          quiet = inFlight === 0 ? quiet + 1 : 0;
        }
        await settleFrames(page);
      },
      stopServer: () => stopServer(server),
      async close() {
        if (closed) return;
        closed = true;
        await runCleanups();
      },
    };
  } catch (error) {
    await runCleanups();
    throw error;
  }
}

// ---- Page helpers --------------------------------------------------------------------------

/** Resolves after the page has painted twice: long enough for React to commit a scroll's rows. */
export async function settleFrames(page: Page): Promise<void> {
  await page.evaluate(
    () => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))),
  );
}

/**
 * Every path the Dev Artifacts list shows. The list only mounts the rows in view,
 * so it is scrolled through from top to bottom and the rows seen on the way are
 * collected (each row's title is its full path).
 */
export async function listedPaths(page: Page): Promise<string[]> {
  const list = page.getByRole('list', { name: 'Artifacts' });
  if ((await list.count()) === 0) return [];
  const scroller = page.locator('.vlist').filter({ has: list });
  const seen = new Set<string>();
  await scroller.evaluate((element) => {
    element.scrollTop = 0;
  });
  for (;;) {
    await settleFrames(page);
    for (const title of await list.locator('label[title]').evaluateAll((rows) => rows.map((r) => r.getAttribute('title')))) {
      if (title) seen.add(title);
    }
    const atEnd = await scroller.evaluate((element) => {
      if (element.scrollTop + element.clientHeight >= element.scrollHeight - 1) return true;
      element.scrollTop += Math.max(1, element.clientHeight - 60);
      return false;
    });
    if (atEnd) break;
  }
  return [...seen].sort();
}

/** Artifacts of the fixture still on disk, by path. */
export async function onDisk(artifacts: readonly Artifact[]): Promise<string[]> {
  const present: string[] = [];
  for (const artifact of artifacts) if (await exists(artifact.path)) present.push(artifact.path);
  return present.sort();
}

/**
 * Starts a fresh app for each test that calls `start`, and after the test stops it
 * and fails the test if the page logged an error nobody expected.
 */
export function appPerTest(): { start(options?: LaunchOptions): Promise<App> } {
  let current: App | undefined;
  afterEach(async () => {
    const app = current;
    current = undefined;
    if (!app) return;
    const errors = [...app.consoleErrors];
    await app.close();
    expect(errors, 'errors in the page console').toEqual([]);
  });
  return {
    async start(options) {
      current = await launch(options);
      return current;
    },
  };
}

export interface ProgressSample {
  now: number;
  max: number;
  figures: string;
}

/**
 * Records every state of the cleaning progress bar from now on. A short run can show
 * its progress for only a few frames; an observer inside the page misses none of them.
 */
export async function watchProgress(page: Page): Promise<() => Promise<ProgressSample[]>> {
  await page.evaluate(() => {
    const samples: Array<{ now: number; max: number; figures: string }> = [];
    (window as unknown as { __progress: typeof samples }).__progress = samples;
    const look = () => {
      const bar = document.querySelector('[role="progressbar"][aria-label="Cleaning progress"]');
      if (!bar) return;
      const sample = {
        now: Number(bar.getAttribute('aria-valuenow')),
        max: Number(bar.getAttribute('aria-valuemax')),
        figures: document.querySelector('.banner__figures')?.textContent ?? '',
      };
      const last = samples[samples.length - 1];
      if (!last || last.now !== sample.now || last.max !== sample.max || last.figures !== sample.figures) {
        samples.push(sample);
      }
    };
    new MutationObserver(look).observe(document.body, {
      subtree: true,
      childList: true,
      attributes: true,
      characterData: true,
    });
  });
  return () => page.evaluate(() => (window as unknown as { __progress: ProgressSample[] }).__progress);
}
