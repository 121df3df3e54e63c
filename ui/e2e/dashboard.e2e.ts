import fs from 'node:fs/promises';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { appPerTest, expectedSize } from './harness';

/** Writes `bytes` bytes at `relative` below `home`. */
async function plant(home: string, relative: string, bytes: number): Promise<number> {
  const file = path.join(home, relative);
  await fs.mkdir(path.dirname(file), { recursive: true });
  await fs.writeFile(file, Buffer.alloc(bytes, 7));
  return bytes;
}

describe('dashboard', () => {
  const apps = appPerTest();

  it('scans the configured folder and sums what the fixture holds', async () => {
    const app = await apps.start();
    const { page, fixture } = app;

    const hero = page.getByRole('region', { name: 'Potential Space to Free' });
    await page.getByText('System Ready', { exact: true }).waitFor();
    // Nothing is claimed before a scan has run.
    expect(await hero.locator('.hero__value').textContent()).toBe('0');
    expect(await hero.locator('.hero__unit').textContent()).toBe('B');
    await hero.getByText('Not scanned yet', { exact: true }).waitFor();
    await app.screenshot('before-scan');

    const start = page.getByRole('button', { name: 'Start Scan', exact: true });
    await start.click();
    const count = fixture.all.length;
    await hero.getByText(`${count} reclaimable items found across 1 category`, { exact: true }).waitFor();

    const [value, unit] = expectedSize(fixture.totalSize).split(' ');
    expect(await hero.locator('.hero__value').textContent()).toBe(value);
    expect(await hero.locator('.hero__unit').textContent()).toBe(unit);

    // The category card carries the same figures.
    const card = page.getByRole('link', { name: /^Dev Artifacts/ }).filter({ has: page.locator('.category-card__value') });
    expect(await card.locator('.category-card__value').textContent()).toBe(expectedSize(fixture.totalSize));
    expect(await card.locator('.count-badge').textContent()).toBe(String(count));

    // Every artifact of the fixture is previewed with its own measured size, and
    // nothing that is not an artifact (sources, manifests) shows up.
    const rows = page.getByRole('region', { name: 'Found Artifacts' }).getByRole('listitem');
    expect(await rows.count()).toBe(count);
    for (const artifact of fixture.all) {
      const row = rows.filter({ hasText: artifact.path });
      expect(await row.count(), artifact.path).toBe(1);
      expect(await row.locator('.preview-list__path').textContent()).toBe(artifact.path);
      expect(await row.locator('.preview-list__size').textContent(), artifact.path).toBe(expectedSize(artifact.size));
    }
    expect(await start.isEnabled()).toBe(true);
    await app.screenshot('after-scan');
  });

  it('counts many artifacts and offers the full list past the preview', async () => {
    const app = await apps.start({ extraProjects: 12 });
    const { page, fixture } = app;
    await page.getByText('System Ready', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Start Scan', exact: true }).click();

    const count = fixture.all.length;
    const hero = page.getByRole('region', { name: 'Potential Space to Free' });
    await hero.getByText(`${count} reclaimable items found across 1 category`, { exact: true }).waitFor();
    expect(await hero.locator('.hero__value').textContent()).toBe(expectedSize(fixture.totalSize).split(' ')[0]);

    // One location: the preview stops at its first ten entries and links to the rest.
    expect(await page.getByRole('region', { name: 'Found Artifacts' }).getByRole('listitem').count()).toBe(10);
    await page.getByRole('link', { name: `View all ${count} items`, exact: true }).click();
    await page.getByRole('heading', { name: 'Dev Artifacts', level: 1 }).waitFor();
    expect(new URL(page.url()).hash).toBe('#/dev');
  });

  it('one scan fills every card, counts each byte once, and every screen opens with what it found', async () => {
    const app = await apps.start();
    const { page, fixture } = app;
    const home = fixture.home;
    // Something for every category, in the places a Linux home keeps them.
    const planted =
      (await plant(home, '.cache/pip/http/a/b', 5000)) +
      (await plant(home, '.npm/_cacache/content/x', 7000)) +
      (await plant(home, '.cache/huggingface/hub/models--org--tiny/blobs/0a', 11000)) +
      (await plant(home, '.var/app/org.gone.App/data/state', 2000)) +
      (await plant(home, '.local/share/Trash/files/old.txt', 3000));
    await plant(home, '.local/share/Trash/info/old.txt.trashinfo', 0);

    await page.getByText('System Ready', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Start Scan', exact: true }).click();
    await page.getByRole('button', { name: 'Start Scan', exact: true }).waitFor();
    await page.getByText('Scanned just now', { exact: true }).waitFor();

    const cards = page.getByRole('region', { name: 'Categories' }).locator('.category-card');
    expect(await cards.count()).toBe(6);
    for (const value of await cards.locator('.category-card__value').allTextContents()) expect(value).not.toBe('—');
    const cardValue = (title: string) =>
      page.getByRole('link', { name: new RegExp(`^${title}`) }).locator('.category-card__value').textContent();
    expect(await cardValue('Dev Artifacts')).toBe(expectedSize(fixture.totalSize));
    expect(await cardValue('Package Caches')).toBe(expectedSize(12000));
    expect(await cardValue('AI Models')).toBe(expectedSize(11000));
    expect(await cardValue('System Caches')).toBe(expectedSize(3000));

    // Pip's cache and the model lie in ~/.cache, which the system caches also look at: each byte once.
    const hero = page.getByRole('region', { name: 'Potential Space to Free' });
    const [value, unit] = expectedSize(fixture.totalSize + planted).split(' ');
    expect(await hero.locator('.hero__value').textContent()).toBe(value);
    expect(await hero.locator('.hero__unit').textContent()).toBe(unit);
    await app.screenshot('every-category');

    // Each screen shows the Dashboard's result at once, without a scan of its own.
    const nav = page.getByRole('navigation', { name: 'Main' });
    const screens: Array<[string, string, string]> = [
      ['Packages', 'Package Caches', `${home}/.cache/pip`],
      ['AI Models', 'AI Models', `${home}/.cache/huggingface/hub/models--org--tiny`],
      ['System', 'System Caches', 'old.txt'],
      ['Applications', 'Applications', 'org.gone.App'],
      ['Dev Artifacts', 'Dev Artifacts', fixture.web.path],
    ];
    for (const [link, title, shown] of screens) {
      await nav.getByRole('link', { name: link, exact: true }).click();
      await page.getByRole('heading', { name: title, level: 1 }).waitFor();
      await page.getByText(shown, { exact: true }).first().waitFor({ timeout: 2000 });
      await page.getByText('Scanned just now', { exact: true }).first().waitFor({ timeout: 2000 });
    }
    expect(new URL(page.url()).hash).toBe('#/dev');
  });
});
