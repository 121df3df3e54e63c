// Accessibility of the served UI, judged by axe-core in the real browser: every screen of the
// sidebar with content on it, the first-run dialog and a confirmation dialog. A rule broken
// with "serious" or "critical" impact fails the run; milder findings are left to review.
import fs from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import type { AxeResults } from 'axe-core';
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appPerTest, settleFrames, type App } from './harness';
import { putAll, startWithEnv } from './tool-caches';

// Read once per file. The page's Content-Security-Policy refuses inline scripts, so the
// source goes in through the debugging protocol (page.evaluate) rather than a script tag.
const AXE_SOURCE = fs.readFile(
  path.join(path.dirname(createRequire(import.meta.url).resolve('axe-core')), 'axe.min.js'),
  'utf8',
);

/** WCAG 2.0, 2.1 and 2.2 at levels A and AA. */
const WCAG_AA = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'];

const BLOCKING = new Set(['serious', 'critical']);

/** How many selectors of a rule's elements a failure shows. */
const SHOWN_TARGETS = 4;

interface Finding {
  rule: string;
  impact: string;
  help: string;
  targets: string[];
}

/** The serious and critical WCAG A/AA violations of the page as it is now. */
async function axeFindings(page: Page): Promise<Finding[]> {
  await settleFrames(page);
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(await AXE_SOURCE);
  const violations = await page.evaluate(async (tags) => {
    const axe = (window as unknown as { axe: { run(context: Document, options: object): Promise<AxeResults> } }).axe;
    const results = await axe.run(document, { runOnly: { type: 'tag', values: tags }, resultTypes: ['violations'] });
    return results.violations.map((v) => ({
      rule: v.id,
      impact: v.impact ?? 'unknown',
      help: v.help,
      targets: v.nodes.map((n) => n.target.map(String).join(' ')),
    }));
  }, WCAG_AA);
  return violations.filter((v) => BLOCKING.has(v.impact));
}

/** One line per broken rule: where, which rule, how bad, how many elements, and the first few of them. */
function describeFindings(where: string, findings: Finding[]): string[] {
  return findings.map((f) => {
    const more = f.targets.length > SHOWN_TARGETS ? `, … ${f.targets.length - SHOWN_TARGETS} more` : '';
    return `${where}: ${f.rule} (${f.impact}, ${f.targets.length} elements — ${f.help}): ${f.targets.slice(0, SHOWN_TARGETS).join(', ')}${more}`;
  });
}

async function expectAccessible(page: Page, where: string): Promise<void> {
  expect(describeFindings(where, await axeFindings(page))).toEqual([]);
}

/** Small real caches in the fixture home, so the cache screens draw cards and rows, not only their empty states. */
async function addCaches(home: string): Promise<void> {
  const at = (relative: string) => path.join(home, relative);
  await putAll({
    // The System screen leaves out caches below a megabyte or so.
    [at('.cache/some-tool/blob')]: 2 * 1024 * 1024,
    [at('.npm/_cacache/content-v2/sha512/ab/cd/blob')]: 6_100,
    [at('.cache/pip/http-v2/a/b/c/blob.body')]: 7_200,
    [at('Android/Sdk/platforms/android-34/android.jar')]: 31_000,
    [at('.config/Code/Cache/Cache_Data/data_1')]: 3_800,
    [at('.ollama/models/manifests/registry.ollama.ai/library/llama3.2/latest')]: 560,
    [at('.ollama/models/blobs/sha256-6a0746a1ec1a')]: 40_000,
    [at('.cache/huggingface/hub/models--google-bert--bert-base-uncased/blobs/a1b2c3')]: 20_000,
    [at('Applications/Editor-2.0.AppImage')]: 4_000,
  });
}

interface Screen {
  /** The sidebar link that opens it. */
  link: string;
  /** Its page heading. */
  heading: string;
  /** Brings on screen what a user sees after working with it: the result of a scan, where one is cheap. */
  fill?: (page: Page) => Promise<unknown>;
}

const found = /^Found .* across \d+ tools? \(\d+ms\)$/;

const SCREENS: Screen[] = [
  {
    link: 'Dashboard',
    heading: 'Dashboard',
    fill: async (page) => {
      await page.getByRole('button', { name: 'Start Scan', exact: true }).click();
      await page.getByText(/^\d+ reclaimable items? found across /).waitFor();
    },
  },
  {
    link: 'Disk Usage',
    heading: 'Disk Usage',
    fill: async (page) => {
      await page.getByRole('button', { name: 'Scan', exact: true }).click();
      await page.getByRole('list', { name: 'Largest items' }).getByRole('listitem').first().waitFor();
    },
  },
  { link: 'Projects', heading: 'Projects', fill: (page) => page.getByRole('tab', { name: /^Active \(\d+\)$/ }).waitFor() },
  {
    link: 'Dev Artifacts',
    heading: 'Dev Artifacts',
    fill: async (page) => {
      await page.getByRole('button', { name: 'Rescan', exact: true }).click();
      await page.getByText(/^\d+ items? found$/).waitFor();
    },
  },
  { link: 'Packages', heading: 'Package Caches', fill: (page) => page.getByRole('region', { name: 'Summary' }).waitFor() },
  {
    link: 'System',
    heading: 'System Caches',
    fill: async (page) => {
      await page.getByRole('button', { name: 'Scan System' }).click();
      await page.getByRole('region', { name: 'User Cache' }).waitFor();
    },
  },
  {
    link: 'Applications',
    heading: 'Applications',
    fill: (page) => page.getByRole('list', { name: 'Installed applications' }).getByRole('listitem').first().waitFor(),
  },
  {
    link: 'Dev Tools',
    heading: 'Dev Tools',
    fill: async (page) => {
      await page.getByRole('button', { name: 'Scan All', exact: true }).click();
      await page.getByText(found).waitFor();
    },
  },
  {
    link: 'AI Models',
    heading: 'AI Models',
    fill: async (page) => {
      await page.getByRole('button', { name: 'Scan All', exact: true }).click();
      await page.getByText(found).waitFor();
    },
  },
  { link: 'Recipes', heading: 'Cleanup Recipes' },
  { link: 'Schedule', heading: 'Scheduled Cleanup' },
  { link: 'Settings', heading: 'Settings' },
];

/** Opens the screen from the sidebar and waits until it has heard every answer. */
async function open(app: App, screen: Screen): Promise<void> {
  const { page } = app;
  await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: screen.link, exact: true }).click();
  await page.getByRole('heading', { name: screen.heading, level: 1 }).waitFor();
  await app.ipcIdle();
}

async function fill(app: App, screen: Screen): Promise<void> {
  if (!screen.fill) return;
  await screen.fill(app.page);
  await app.ipcIdle();
}

/** Whether the element's whole box lies inside the window, with some size to it. */
async function whollyInView(page: Page, locator: Locator): Promise<boolean> {
  const box = await locator.boundingBox();
  const view = page.viewportSize();
  if (!box || !view || box.width < 1 || box.height < 1) return false;
  return box.x >= 0 && box.y >= 0 && box.x + box.width <= view.width && box.y + box.height <= view.height;
}

describe('accessibility', () => {
  const apps = appPerTest();

  it('every screen, as opened and with content on it, has no serious or critical WCAG A/AA violation', { timeout: 240_000 }, async () => {
    const app = await startWithEnv(apps);
    await addCaches(app.fixture.home);
    await app.page.getByRole('heading', { name: 'Dashboard', level: 1 }).waitFor();

    // Every screen is looked at before the test judges, so one run lists all that is wrong.
    const report: string[] = [];
    for (const screen of SCREENS) {
      await open(app, screen);
      if (screen.fill) {
        // The empty state first (what a screen shows before its first scan), then the result.
        report.push(...describeFindings(`${screen.link} (as opened)`, await axeFindings(app.page)));
        await fill(app, screen);
      }
      report.push(...describeFindings(screen.link, await axeFindings(app.page)));
    }
    expect(report).toEqual([]);
  });

  it("a window too narrow for the sidebar's labels has no serious or critical WCAG A/AA violation", async () => {
    const app = await apps.start();
    // Below 1000 px the sidebar shows its icons alone.
    await app.page.setViewportSize({ width: 800, height: 700 });
    const dashboard = SCREENS[0];
    await open(app, dashboard);
    await fill(app, dashboard);
    await expectAccessible(app.page, 'Dashboard at 800 px');
  });

  it('"Skip to content" is the first Tab stop, shows only while focused, and hands focus to the screen', async () => {
    const app = await apps.start();
    const { page } = app;
    await page.getByRole('heading', { name: 'Dashboard', level: 1 }).waitFor();
    await app.ipcIdle();
    const skip = page.getByRole('link', { name: 'Skip to content', exact: true });
    const hash = new URL(page.url()).hash;
    expect(await whollyInView(page, skip), 'before Tab').toBe(false);

    await page.keyboard.press('Tab');
    expect(await skip.evaluate((link) => link === document.activeElement)).toBe(true);
    await settleFrames(page);
    expect(await whollyInView(page, skip), 'while focused').toBe(true);

    await page.keyboard.press('Enter');
    expect(await page.evaluate(() => document.activeElement?.tagName)).toBe('MAIN');
    expect(new URL(page.url()).hash).toBe(hash);
    await page.getByRole('heading', { name: 'Dashboard', level: 1 }).waitFor();
    await settleFrames(page);
    expect(await whollyInView(page, skip), 'after Enter').toBe(false);
  });

  it('the first-run dialog has no serious or critical WCAG A/AA violation', async () => {
    const app = await apps.start({ onboardingCompleted: false });
    const dialog = app.page.getByRole('dialog', { name: 'Welcome to Brimlock' });
    await dialog.getByText('Where do you keep your code?', { exact: true }).waitFor();
    await app.ipcIdle();
    await expectAccessible(app.page, 'Welcome dialog');
  });

  it('a confirmation dialog has no serious or critical WCAG A/AA violation', async () => {
    const app = await apps.start();
    const { page, fixture } = app;
    const devArtifacts = SCREENS.find((s) => s.link === 'Dev Artifacts')!;
    await open(app, devArtifacts);
    await fill(app, devArtifacts);
    await page.getByRole('checkbox', { name: fixture.web.path, exact: true }).check();
    await page.getByRole('button', { name: /^Clean Selected \(/ }).click();
    const dialog = page.getByRole('dialog', { name: 'Clean selected artifacts?' });
    await dialog.waitFor();
    await expectAccessible(page, 'Confirmation dialog');
    await dialog.getByRole('button', { name: 'Cancel', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
  });
});
