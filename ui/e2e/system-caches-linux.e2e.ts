import fs from 'node:fs/promises';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { appPerTest, expectedSize } from './harness';

const MiB = 1024 * 1024;

/** Writes `size` real bytes (not a hole), so the file's size is what the screens count. */
async function put(file: string, size: number): Promise<void> {
  await fs.mkdir(path.dirname(file), { recursive: true });
  await fs.writeFile(file, Buffer.alloc(size, 'x'));
}

describe('system caches on Linux', () => {
  const apps = appPerTest();

  it('finds the Linux places of a fixture home, each listed by one category only', async () => {
    const app = await apps.start();
    const { page, origin, fixture } = app;
    const home = fixture.home;
    await put(path.join(home, '.cache/some-tool/blob'), 2 * MiB);
    // Chrome's cache is a folder of ~/.cache, but the browser category's: not the user cache's.
    await put(path.join(home, '.cache/google-chrome/Default/Cache/data'), 3 * MiB);
    await put(path.join(home, '.local/share/Trash/files/old.iso'), 1 * MiB);
    await fs.mkdir(path.join(home, '.local/share/Trash/info'), { recursive: true });
    await fs.writeFile(path.join(home, '.local/share/Trash/info/old.iso.trashinfo'), '[Trash Info]\nPath=/x/old.iso\nDeletionDate=2026-01-01T00:00:00\n');

    await page.goto(`${origin}/#/system`);
    await page.getByRole('button', { name: 'Scan System' }).click();
    const card = (name: string) => page.getByRole('region', { name });
    await card('User Cache').waitFor();
    await expect.poll(() => card('User Cache').locator('.system-card__size').textContent()).toBe(expectedSize(2 * MiB));
    expect(await card('Browser Cache').locator('.system-card__size').textContent()).toBe(expectedSize(3 * MiB));
    expect(await card('Trash').locator('.system-card__size').textContent()).toBe(expectedSize(1 * MiB));
    expect(await page.getByRole('region', { name: 'iOS Backups' }).count()).toBe(0);
    // 5 MiB of caches and 1 MiB in the Trash.
    await page.getByText(new RegExp(`^Found ${expectedSize(6 * MiB).replace('.', '\\.')} across 3 categories`)).waitFor();

    await page.getByRole('checkbox', { name: 'User Cache' }).check();
    await page.getByRole('checkbox', { name: 'Browser Cache' }).check();
    await page.getByRole('button', { name: `Clean Selected (${expectedSize(5 * MiB)})` }).waitFor();
    await app.screenshot('system-linux');
  });

  it('never lists a folder that Package Caches lists', async () => {
    const app = await apps.start();
    const { page, origin, fixture } = app;
    const home = fixture.home;
    await put(path.join(home, '.cache/pip/http/wheel'), 2 * MiB);
    await put(path.join(home, '.cache/go-build/00/obj'), 3 * MiB);
    await put(path.join(home, '.cache/some-tool/blob'), 4 * MiB);

    await page.goto(`${origin}/#/system`);
    await page.getByRole('button', { name: 'Scan System' }).click();
    const userCache = page.getByRole('region', { name: 'User Cache' });
    await expect.poll(() => userCache.locator('.system-card__size').textContent()).toBe(expectedSize(4 * MiB));
    const systemPaths = await userCache.locator('.system-card__paths li').evaluateAll((items) => items.map((i) => i.getAttribute('title')));
    expect(systemPaths).toEqual([path.join(home, '.cache/some-tool')]);

    await page.goto(`${origin}/#/packages`);
    await page.getByRole('region', { name: 'Summary' }).waitFor();
    await app.ipcIdle();
    for (const owned of ['.cache/pip', '.cache/go-build']) {
      expect(await page.getByRole('checkbox', { name: path.join(home, owned), exact: true }).count(), owned).toBe(1);
    }
  });
});
