import { execFile } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { promisify } from 'node:util';
import { afterEach, describe, expect, it } from 'vitest';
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
  const tables: string[] = [];
  afterEach(async () => {
    for (const table of tables.splice(0)) await fs.rm(table, { force: true });
  });

  it('offers the home, the project folder and the volumes, remembers its scan, and says where an item is when no file manager can show it', async () => {
    // A volume of our own in a copy of the mount table; no desktop session, as on a server
    // reached through `serve`.
    const table = path.join(os.tmpdir(), `brimlock-e2e-mountinfo-${randomBytes(6).toString('hex')}`);
    tables.push(table);
    const volume = `brimlock-e2e-${randomBytes(4).toString('hex')}`;
    await fs.writeFile(
      table,
      `${await fs.readFile('/proc/self/mountinfo', 'utf8')}9999 1 0:999 / /mnt/${volume} rw,relatime - ext4 /dev/sdz1 rw\n`,
    );
    const app = await apps.start({ env: { BRIMLOCK_MOUNT_TABLE: table, DISPLAY: '', WAYLAND_DISPLAY: '' } });
    const { page, origin, fixture } = app;
    await fs.writeFile(path.join(fixture.code, 'big.bin'), Buffer.alloc(2 * MiB, 'b'));

    await page.goto(`${origin}/#/disk`);
    await page.getByRole('heading', { name: 'Disk Usage', level: 1 }).waitFor();
    await page.getByText('Not scanned yet', { exact: true }).waitFor();
    const targetButton = page.getByRole('button', { name: /^Scan target:/ });
    await expect.poll(() => targetButton.textContent()).toBe(`Home (${fixture.home})`);
    await targetButton.click();
    const options = page.getByRole('listbox', { name: 'Scan targets' }).getByRole('option');
    const labels = await options.allTextContents();
    expect(labels.slice(0, 2)).toEqual([`Home (${fixture.home})`, `code (${fixture.code})`]);
    expect(labels).toContain(`${volume} (/mnt/${volume})`);
    // Each path once.
    const paths = labels.map((label) => /\(([^()]*)\)$/.exec(label)?.[1] ?? label);
    expect(new Set(paths).size).toBe(paths.length);
    await app.screenshot('targets');

    await options.filter({ hasText: `code (${fixture.code})` }).click();
    await page.getByRole('button', { name: 'Scan', exact: true }).click();
    await waitForCrumbs(page, ['code']);
    await page.getByText('Scanned just now', { exact: true }).waitFor();
    expect((await rowNames(page))[0]).toBe('big.bin');

    // The failed reveal is an error answer; the browser logs every such answer.
    app.allowConsoleError(/status of 422/);
    await itemList(page).getByRole('button', { name: 'Reveal big.bin', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Where it is' });
    await dialog.waitFor();
    await dialog.getByText('No file manager could show big.bin on this machine. It is here:', { exact: true }).waitFor();
    expect(await dialog.getByRole('list', { name: 'Location' }).textContent()).toBe(path.join(fixture.code, 'big.bin'));
    await dialog.getByText(/no desktop session/).waitFor();
    await dialog.getByRole('button', { name: 'Copy path', exact: true }).click();
    // Copied where the browser lets the page write the clipboard, else selected for the keyboard.
    await expect
      .poll(() => dialog.getByRole('status').textContent())
      .toMatch(/^(Path copied\.|Path selected: press Ctrl\+C to copy it\.)$/);
    await app.screenshot('where-it-is');
    await dialog.getByRole('button', { name: 'Close', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });

    // Another screen and back: the scan is shown at once, with its folder chosen.
    await page.goto(`${origin}/#/settings`);
    await page.getByRole('heading', { name: 'Settings', level: 1 }).waitFor();
    await page.goto(`${origin}/#/disk`);
    await waitForCrumbs(page, ['code']);
    await page.getByText('Scanned just now', { exact: true }).waitFor();
    await expect.poll(() => targetButton.textContent()).toBe(`code (${fixture.code})`);
  });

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

  it('offers no Trash on folders that hold the Trash; the Trash itself offers to be emptied, for good', async () => {
    const app = await apps.start();
    const { page, origin, fixture } = app;
    // Something in the Trash, as the freedesktop Trash keeps it: the file and its record.
    const trashed = path.join(fixture.trashFiles, 'old.iso');
    const record = path.join(fixture.trashInfo, 'old.iso.trashinfo');
    await fs.mkdir(fixture.trashFiles, { recursive: true });
    await fs.mkdir(fixture.trashInfo, { recursive: true });
    await fs.writeFile(trashed, Buffer.alloc(2 * MiB, 'iso'));
    await fs.writeFile(record, `[Trash Info]\nPath=${path.join(fixture.home, 'old.iso')}\nDeletionDate=2026-01-02T03:04:05\n`);
    const local = path.join(fixture.home, '.local');
    const share = path.join(local, 'share');
    const home = path.basename(fixture.home);

    await page.goto(`${origin}/#/disk`);
    await page.getByRole('heading', { name: 'Visualize disk usage' }).waitFor();
    await page.getByRole('button', { name: 'Scan', exact: true }).click();
    await waitForCrumbs(page, [home]);

    const row = (name: string) => itemList(page).getByRole('listitem', { name, exact: true });
    const trashButton = (name: string) => row(name).getByRole('button', { name: `Trash ${name}`, exact: true });
    await row('.local').getByText('holds the Trash', { exact: true }).waitFor();
    expect(await trashButton('.local').count()).toBe(0);

    await itemList(page).getByTitle(`Open ${local}`).click();
    await waitForCrumbs(page, [home, '.local']);
    await row('share').getByText('holds the Trash', { exact: true }).waitFor();
    expect(await trashButton('share').count()).toBe(0);

    await itemList(page).getByTitle(`Open ${share}`).click();
    await waitForCrumbs(page, [home, '.local', 'share']);
    expect(await trashButton('Trash').count()).toBe(0);
    await row('Trash').getByRole('button', { name: 'Empty Trash…', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Empty the Trash?' });
    await dialog.getByText('Permanently delete everything in the Trash.', { exact: true }).waitFor();
    await dialog.getByText(/^This permanently removes the items above \(.+\) and cannot be undone\.$/).waitFor();
    await app.screenshot('empty-trash-dialog');
    await dialog.getByRole('button', { name: 'Empty Trash', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });

    await page.getByText(`Emptied the Trash • ${expectedSize(2 * MiB)} freed`, { exact: true }).waitFor();
    expect(await exists(trashed)).toBe(false);
    expect(await exists(record)).toBe(false);
    // The row's figure no longer counts what went.
    const figure = await row('Trash').locator('.largest__size').textContent();
    expect(figure).not.toBe(expectedSize(2 * MiB));
    await app.screenshot('trash-emptied');
  });

  it('opens a scan written by ncdu, says where it is from, drills in, and keeps its hands off a folder that is not here', async () => {
    const app = await apps.start();
    const { page, origin, fixture } = app;
    const sizes = await addMedia(fixture.home);
    const media = path.join(fixture.home, 'media');
    const file = path.join(fixture.home, 'media.ncdu.json');
    await promisify(execFile)('ncdu', ['-0', '-o', file, media]);
    // Moved away after the scan: what the screen shows comes from the file alone.
    await fs.rename(media, path.join(fixture.home, 'media-moved'));

    await page.goto(`${origin}/#/disk`);
    await page.getByRole('heading', { name: 'Visualize disk usage' }).waitFor();
    await page.getByRole('button', { name: 'Open scan file…', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Open scan file' });
    await dialog.getByRole('textbox', { name: 'Scan file path' }).fill(file);
    await dialog.getByRole('button', { name: 'Open', exact: true }).click();

    const banner = page.getByText(/^Scan of .* read from /);
    await banner.waitFor();
    const literal = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    expect(await banner.textContent()).toMatch(
      new RegExp(`^Scan of ${literal(media)} from \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d, read from ${literal(file)}$`),
    );
    await waitForCrumbs(page, ['media']);
    expect(await rowNames(page)).toEqual(['movies', 'photos']);
    await page.getByText(`${expectedSize(sumBelow(sizes, ''))} · 5 files`, { exact: true }).waitFor();

    await itemList(page).getByTitle(`Open ${path.join(media, 'photos')}`).click();
    await waitForCrumbs(page, ['media', 'photos']);
    expect(await rowNames(page)).toEqual(['album', 'cover.jpg']);
    await page.getByText(`${expectedSize(sumBelow(sizes, 'photos/'))} · 3 files`, { exact: true }).waitFor();
    // Not this machine's folder any more: nothing here may act on the disk.
    await page.getByText('Trash and Reveal are off: the scanned folder is not on this machine.', { exact: true }).waitFor();
    expect(await itemList(page).getByRole('button', { name: /^(Trash|Reveal) / }).count()).toBe(0);
    await app.screenshot('imported-ncdu-scan');
  });
});
