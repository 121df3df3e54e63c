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

  it('finds the Linux places of a fixture home and counts a nested browser cache once', async () => {
    const app = await apps.start();
    const { page, origin, fixture } = app;
    const home = fixture.home;
    await put(path.join(home, '.cache/some-tool/blob'), 2 * MiB);
    // Chrome's cache is a browser cache and, being a folder of ~/.cache, part of the user cache.
    await put(path.join(home, '.cache/google-chrome/Default/Cache/data'), 3 * MiB);
    await put(path.join(home, '.local/share/Trash/files/old.iso'), 1 * MiB);
    await fs.mkdir(path.join(home, '.local/share/Trash/info'), { recursive: true });
    await fs.writeFile(path.join(home, '.local/share/Trash/info/old.iso.trashinfo'), '[Trash Info]\nPath=/x/old.iso\nDeletionDate=2026-01-01T00:00:00\n');

    await page.goto(`${origin}/#/system`);
    await page.getByRole('button', { name: 'Scan System' }).click();
    const card = (name: string) => page.getByRole('region', { name });
    await card('User Cache').waitFor();
    await expect.poll(() => card('User Cache').locator('.system-card__size').textContent()).toBe(expectedSize(5 * MiB));
    expect(await card('Browser Cache').locator('.system-card__size').textContent()).toBe(expectedSize(3 * MiB));
    expect(await card('Trash').locator('.system-card__size').textContent()).toBe(expectedSize(1 * MiB));
    expect(await page.getByRole('region', { name: 'iOS Backups' }).count()).toBe(0);
    // 5 MiB of caches (Chrome's 3 among them) and 1 MiB in the Trash: 6 MiB, not 9.
    await page.getByText(new RegExp(`^Found ${expectedSize(6 * MiB).replace('.', '\\.')} across 3 categories`)).waitFor();

    // Ticking both categories that hold Chrome's cache offers its bytes once.
    await page.getByRole('checkbox', { name: 'User Cache' }).check();
    await page.getByRole('checkbox', { name: 'Browser Cache' }).check();
    await page.getByRole('button', { name: `Clean Selected (${expectedSize(5 * MiB)})` }).waitFor();
    await app.screenshot('system-linux');
  });
});
