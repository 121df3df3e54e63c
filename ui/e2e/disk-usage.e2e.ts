import fs from 'node:fs/promises';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appPerTest, exists, expectedSize, filesBelow, readTrash } from './harness';

const MiB = 1024 * 1024;

// Added to the fixture home for this screen. Each file is at least 1 MiB, so the scan lists
// every one of them by name (smaller entries are folded together); the home's own small
// folders (code, .brimlock) end up in the folded entry.
const MEDIA_FILES: Record<string, number> = {
  'movies/trip.mov': 3 * MiB,
  'movies/clip.mov': 2 * MiB,
  'photos/album/big.raw': 1.5 * MiB,
  'photos/album/small.raw': 1 * MiB,
  'photos/cover.jpg': 1.25 * MiB,
};

/** Writes the media folder; answers each file's size as the scan measures it (allocated blocks). */
async function addMedia(home: string): Promise<Map<string, number>> {
  const onDisk = new Map<string, number>();
  for (const [relative, size] of Object.entries(MEDIA_FILES)) {
    const file = path.join(home, 'media', relative);
    await fs.mkdir(path.dirname(file), { recursive: true });
    // Real bytes rather than a hole, so the allocated size is the length.
    await fs.writeFile(file, Buffer.alloc(size, relative));
    onDisk.set(relative, (await fs.stat(file)).blocks * 512);
  }
  return onDisk;
}

/** What the scan counts below `prefix` of the media folder. */
function sumBelow(sizes: Map<string, number>, prefix: string): number {
  let total = 0;
  for (const [relative, size] of sizes) if (relative.startsWith(prefix)) total += size;
  return total;
}

const crumbs = (page: Page) => page.getByRole('navigation', { name: 'Breadcrumb' }).getByRole('listitem').allTextContents();

const itemList = (page: Page) => page.getByRole('list', { name: 'Largest items' });

async function rowNames(page: Page): Promise<string[]> {
  const names = await itemList(page)
    .getByRole('listitem')
    .evaluateAll((items) => items.map((item) => item.getAttribute('aria-label') ?? ''));
  return names;
}

/** The wedges of the chart that stand for `file` (folded entries, which carry their parent's path, aside). */
const wedges = (page: Page, file: string) => page.locator(`svg.sunburst path[data-path="${file}"]:not([data-aggregate])`);

async function waitForCrumbs(page: Page, expected: string[]): Promise<void> {
  await expect.poll(() => crumbs(page)).toEqual(expected);
}

describe('disk usage', () => {
  const apps = appPerTest();

  it('scans the home folder, drills in twice and moves a folder to the Trash, out of every level', async () => {
    const app = await apps.start();
    const { page, origin, fixture } = app;
    const sizes = await addMedia(fixture.home);
    const media = path.join(fixture.home, 'media');
    const photos = path.join(media, 'photos');
    const album = path.join(photos, 'album');
    const home = path.basename(fixture.home);

    await page.goto(`${origin}/#/disk`);
    await page.getByRole('heading', { name: 'Disk Usage', level: 1 }).waitFor();
    await page.getByRole('heading', { name: 'Visualize disk usage' }).waitFor();
    const targetButton = page.getByRole('button', { name: /^Scan target:/ });
    await expect.poll(() => targetButton.textContent()).toBe(`Home (${fixture.home})`);

    await page.getByRole('button', { name: 'Scan', exact: true }).click();
    await waitForCrumbs(page, [home]);
    const rows = await rowNames(page);
    expect(rows[0]).toBe('media');
    expect(rows.slice(1)).toEqual([expect.stringMatching(/^<\d+ smaller items?>$/)]);
    await app.screenshot('scanned');

    // First level down through the list, second through the chart.
    await itemList(page).getByTitle(`Open ${media}`).click();
    await waitForCrumbs(page, [home, 'media']);
    await page.getByText(`${expectedSize(sumBelow(sizes, ''))} · 5 files`, { exact: true }).waitFor();
    expect(await rowNames(page)).toEqual(['movies', 'photos']);

    // A click at the middle of a wedge's box may land outside a curved wedge: send it to the wedge itself.
    await wedges(page, photos).dispatchEvent('click');
    await waitForCrumbs(page, [home, 'media', 'photos']);
    await page.getByText(`${expectedSize(sumBelow(sizes, 'photos/'))} · 3 files`, { exact: true }).waitFor();
    expect(await rowNames(page)).toEqual(['album', 'cover.jpg']);
    expect(await wedges(page, album).count()).toBe(1);
    await app.screenshot('photos');

    await itemList(page).getByRole('button', { name: 'Trash album', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Move to Trash?' });
    await dialog.waitFor();
    const albumSize = sumBelow(sizes, 'photos/album/');
    await dialog.getByText(`Move album (${expectedSize(albumSize)}) to the Trash.`, { exact: true }).waitFor();
    expect(await dialog.getByRole('list', { name: 'Item to move' }).getByRole('listitem').allTextContents()).toEqual([album]);
    await dialog
      .getByText('This is reversible — you can restore it from the Trash until it is emptied.', { exact: true })
      .waitFor();
    await app.screenshot('trash-dialog');
    await dialog.getByRole('button', { name: 'Move to Trash', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });

    // The freed size is the files' length.
    const freed = MEDIA_FILES['photos/album/big.raw'] + MEDIA_FILES['photos/album/small.raw'];
    await page.getByText(`Moved album (${expectedSize(freed)}) to Trash`, { exact: true }).waitFor();
    expect(await rowNames(page)).toEqual(['cover.jpg']);
    expect(await wedges(page, album).count()).toBe(0);
    await app.screenshot('trashed');

    // Gone from the levels above too, while its siblings stay.
    for (const [crumb, level] of [
      ['media', [home, 'media']],
      [home, [home]],
    ] as const) {
      await page.getByRole('navigation', { name: 'Breadcrumb' }).getByRole('button', { name: crumb, exact: true }).click();
      await waitForCrumbs(page, [...level]);
      expect(await wedges(page, album).count(), crumb).toBe(0);
      expect(await wedges(page, path.join(album, 'big.raw')).count(), crumb).toBe(0);
      expect(await wedges(page, path.join(photos, 'cover.jpg')).count(), crumb).toBe(1);
    }

    // On disk: the folder is in the fixture's Trash, whole, and nothing else moved.
    expect(await exists(album)).toBe(false);
    expect(await exists(path.join(photos, 'cover.jpg'))).toBe(true);
    const trashed = await readTrash(fixture);
    expect(trashed.map((t) => t.originalPath)).toEqual([album]);
    expect(trashed[0].name).toBe('album');
    expect(await filesBelow(path.join(fixture.trashFiles, 'album'))).toEqual({
      'big.raw': MEDIA_FILES['photos/album/big.raw'],
      'small.raw': MEDIA_FILES['photos/album/small.raw'],
    });
  });
});
