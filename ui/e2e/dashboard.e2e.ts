import { describe, expect, it } from 'vitest';
import { appPerTest, expectedSize } from './harness';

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
    await hero.getByText('0 reclaimable items found across 0 locations', { exact: true }).waitFor();
    await app.screenshot('before-scan');

    const start = page.getByRole('button', { name: 'Start Scan', exact: true });
    await start.click();
    const count = fixture.all.length;
    await hero.getByText(`${count} reclaimable items found across 1 location`, { exact: true }).waitFor();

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
    await hero.getByText(`${count} reclaimable items found across 1 location`, { exact: true }).waitFor();
    expect(await hero.locator('.hero__value').textContent()).toBe(expectedSize(fixture.totalSize).split(' ')[0]);

    // One location: the preview stops at its first ten entries and links to the rest.
    expect(await page.getByRole('region', { name: 'Found Artifacts' }).getByRole('listitem').count()).toBe(10);
    await page.getByRole('link', { name: `View all ${count} items`, exact: true }).click();
    await page.getByRole('heading', { name: 'Dev Artifacts', level: 1 }).waitFor();
    expect(new URL(page.url()).hash).toBe('#/dev');
  });
});
