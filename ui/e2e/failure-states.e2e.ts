import fs from 'node:fs/promises';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appPerTest } from './harness';

const NO_KEY_TEXT = "Open the address printed by brimlock serve — it carries this session's key";

/**
 * Headings whose words do not fit on one line: each word of each visible heading is
 * measured, and one whose boxes sit on two lines was broken inside. Also headings that
 * run past their box.
 */
async function brokenHeadings(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const broken: string[] = [];
    for (const heading of document.querySelectorAll<HTMLElement>('h1, h2, h3')) {
      if (heading.offsetParent === null) continue;
      if (heading.scrollWidth > heading.clientWidth + 1) broken.push(`${heading.textContent} (overflows)`);
      const walker = document.createTreeWalker(heading, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const text = node.textContent ?? '';
        for (const match of text.matchAll(/\S+/g)) {
          const range = document.createRange();
          range.setStart(node, match.index);
          range.setEnd(node, match.index + match[0].length);
          const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
          if (lines.size > 1) broken.push(`${heading.textContent}: "${match[0]}"`);
        }
      }
    }
    return broken;
  });
}

describe('failure states and small windows', () => {
  const apps = appPerTest();

  it('a page opened without its key says where to find the address, and shows nothing else', async () => {
    const app = await apps.start();
    // A tab of its own: the key kept by the first tab is not there.
    for (const address of [`${app.origin}/`, `${app.origin}/#/dev`]) {
      const page = await app.context.newPage();
      const requests: string[] = [];
      page.on('request', (request) => {
        const { pathname } = new URL(request.url());
        if (pathname.startsWith('/ipc/') || pathname === '/events') requests.push(pathname);
      });
      await page.goto(address);
      await page.getByText(NO_KEY_TEXT, { exact: true }).waitFor();
      expect(await page.getByRole('navigation').count(), address).toBe(0);
      expect(await page.getByRole('heading', { level: 1 }).allTextContents(), address).toEqual(['Brimlock']);
      expect(requests, address).toEqual([]);
      await page.close();
    }
    await app.screenshot('no-key');
    // The tab opened with the printed address still works.
    await app.page.getByText('System Ready', { exact: true }).waitFor();
  });

  it('says Brimlock is no longer running once the server has stopped', async () => {
    const app = await apps.start();
    const { page } = app;
    await page.getByText('System Ready', { exact: true }).waitFor();
    expect(await page.getByText(/no longer running/).count()).toBe(0);
    // The browser reports the refused connections; they are what this test is about.
    app.allowConsoleError(
      /ERR_CONNECTION_REFUSED|ERR_EMPTY_RESPONSE|ERR_CONNECTION_RESET|ERR_INCOMPLETE_CHUNKED_ENCODING|ERR_CONTENT_LENGTH_MISMATCH|Failed to (fetch|get disks)/,
    );

    await app.stopServer();
    const banner = page.getByRole('alert').filter({ hasText: 'Brimlock is no longer running' });
    await banner.waitFor({ timeout: 15_000 });
    expect(await banner.textContent()).toBe('Brimlock is no longer running — start it again and reload');
    await app.screenshot('server-stopped');
  });

  it('works at 800×600: the sidebar keeps its icons, with names, and no title breaks inside a word', async () => {
    const app = await apps.start();
    const { page, origin } = app;
    // An application with a long name and path, for the Applications screen's rows.
    const appImages = path.join(app.fixture.home, 'Applications');
    await fs.mkdir(appImages, { recursive: true });
    await fs.writeFile(path.join(appImages, 'Remarkably-Long-Application-Name-For-Narrow-Windows-12.4.1-x86_64.AppImage'), 'elf');
    await page.setViewportSize({ width: 800, height: 600 });
    await page.getByText('System Ready', { exact: true }).waitFor();

    const sidebar = page.locator('aside.sidebar');
    expect((await sidebar.boundingBox())!.width).toBeLessThanOrEqual(80);
    const nav = page.getByRole('navigation', { name: 'Main' });
    const links = nav.getByRole('link');
    const names = [
      'Dashboard',
      'Disk Usage',
      'Projects',
      'Dev Artifacts',
      'Packages',
      'System',
      'Applications',
      'Dev Tools',
      'AI Models',
      'Recipes',
      'Schedule',
      'Settings',
    ];
    expect(await links.evaluateAll((all) => all.map((a) => a.getAttribute('title')))).toEqual(names);
    for (const name of names) {
      const link = nav.getByRole('link', { name, exact: true });
      expect(await link.count(), name).toBe(1);
      // Only the icon shows: the label is there for its name, in a box of one pixel.
      const label = await link.getByText(name, { exact: true }).boundingBox();
      expect(label!.width, name).toBeLessThanOrEqual(1);
    }

    // Every screen (the Dashboard after a scan) fits the window: no title broken inside a word,
    // nothing wider than the window.
    await page.getByRole('button', { name: 'Start Scan', exact: true }).click();
    await page.getByRole('region', { name: 'Found Artifacts' }).waitFor();
    const screens: Array<[string, string]> = [
      ['', 'Dashboard'],
      ['disk', 'Disk Usage'],
      ['projects', 'Projects'],
      ['dev', 'Dev Artifacts'],
      ['packages', 'Package Caches'],
      ['system', 'System Caches'],
      ['apps', 'Applications'],
      ['devtools', 'Dev Tools'],
      ['ai-models', 'AI Models'],
      ['recipes', 'Cleanup Recipes'],
      ['schedule', 'Scheduled Cleanup'],
      ['settings', 'Settings'],
    ];
    for (const [route, title] of screens) {
      if (route !== '') {
        await page.goto(`${origin}/#/${route}`);
        await page.getByRole('heading', { name: title, level: 1 }).waitFor();
        await app.ipcIdle();
      }
      expect(await brokenHeadings(page), title).toEqual([]);
      const width = await page.evaluate(() => document.documentElement.scrollWidth);
      expect(width, title).toBeLessThanOrEqual(800);
      await app.screenshot(`800x600-${route || 'dashboard'}`);
    }
  });
});
