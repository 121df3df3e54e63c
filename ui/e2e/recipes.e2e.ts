import fs from 'node:fs/promises';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { appPerTest, exists, expectedSize, filesBelow, onDisk, readTrash, type Fixture } from './harness';

const DAY_S = 86_400;

/** Every artifact of the fixture is on disk with exactly the files it was made with. */
async function expectUntouched(fixture: Fixture): Promise<void> {
  expect(await onDisk(fixture.all)).toEqual(fixture.all.map((a) => a.path).sort());
  for (const artifact of fixture.all) expect(await filesBelow(artifact.path), artifact.path).toEqual(artifact.files);
  expect(await readTrash(fixture)).toEqual([]);
}

describe('recipes', () => {
  const apps = appPerTest();

  it('a dry run of Quick Dev Cleanup measures the stale artifacts and removes nothing', async () => {
    const app = await apps.start();
    const { page, fixture } = app;

    await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Recipes', exact: true }).click();
    await page.getByRole('heading', { name: 'Cleanup Recipes', level: 1 }).waitFor();
    const quick = page.getByRole('region', { name: 'Quick Dev Cleanup' });
    await quick.waitFor();
    expect(await page.locator('main').getByRole('heading', { level: 2 }).allTextContents()).toEqual([
      'Quick Dev Cleanup',
      'Clean Package Caches',
      'Browser Cleanup',
      'Docker Cleanup',
      'System Cleanup',
      'Create Custom Recipe',
    ]);
    await quick.getByText('3 steps', { exact: true }).waitFor();
    // No Xcode on Linux, and no guessed figure: the dry run measures.
    expect(await quick.getByText(/GB/).count()).toBe(0);

    // Every artifact was just made: the node_modules step keeps folders younger than 30 days,
    // while the Rust and Python steps take theirs whatever their age.
    await quick.getByRole('button', { name: 'Dry Run', exact: true }).click();
    const result = quick.getByRole('status', { name: 'Result' });
    await result.waitFor();
    // An estimate says what it would free, and no check mark says anything was done.
    expect(await result.locator('.recipe-result__freed').textContent()).toBe(
      `Would free ${expectedSize(fixture.rs.size + fixture.py.size)}`,
    );
    expect(await result.locator('.recipe-result__steps').textContent()).toBe('(3/3 steps)');
    expect(await result.getByRole('img', { name: 'Finished' }).count()).toBe(0);
    expect(await result.locator('.recipe-result__error').count()).toBe(0);
    await app.screenshot('dry-run-fresh');
    await expectUntouched(fixture);

    // Once node_modules is 40 days old its step counts it too.
    const old = Math.floor(Date.now() / 1000) - 40 * DAY_S;
    await fs.utimes(fixture.web.path, old, old);
    await quick.getByRole('button', { name: 'Dry Run', exact: true }).click();
    await result.getByText(`Would free ${expectedSize(fixture.web.size + fixture.rs.size + fixture.py.size)}`, { exact: true }).waitFor();
    expect(await result.locator('.recipe-result__steps').textContent()).toBe('(3/3 steps)');
    await expectUntouched(fixture);
    // The dry run did not even touch the folder's time.
    expect(Math.floor((await fs.stat(fixture.web.path)).mtimeMs / 1000)).toBe(old);
  });

  it('Run Now on System Cleanup shows the old download before anything moves, and moves it only once confirmed', async () => {
    const app = await apps.start();
    const { page, fixture } = app;
    const old = path.join(fixture.home, 'Downloads', 'old-installer.bin');
    await fs.mkdir(path.dirname(old), { recursive: true });
    await fs.writeFile(old, Buffer.alloc(3000, 'x'));
    const longAgo = Math.floor(Date.now() / 1000) - 40 * DAY_S;
    await fs.utimes(old, longAgo, longAgo);
    // A download of today stays whatever the recipe does.
    const fresh = path.join(fixture.home, 'Downloads', 'fresh.pdf');
    await fs.writeFile(fresh, 'today');

    await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Recipes', exact: true }).click();
    const card = page.getByRole('region', { name: 'System Cleanup' });
    await card.getByRole('button', { name: 'Run Now', exact: true }).click();

    const dialog = page.getByRole('dialog', { name: 'Run System Cleanup?' });
    await dialog.waitFor();
    const downloads = dialog.getByRole('region', { name: 'Remove downloads older than 30 days' });
    const row = downloads.getByRole('listitem').filter({ hasText: old });
    await row.waitFor();
    expect(await row.locator('.recipe-preview__size').textContent()).toBe(expectedSize(3000));
    expect(await row.locator('.recipe-preview__where').textContent()).toBe('to the Trash');
    expect(await downloads.getByText(fresh).count()).toBe(0);
    await dialog.getByRole('region', { name: 'Empty the Trash' }).getByText(/^Empties the Trash for good/).waitFor();
    await app.screenshot('system-cleanup-preview');
    // Shown, not moved: the file is where it was, and the Trash holds nothing.
    expect(await exists(old)).toBe(true);
    expect(await readTrash(fixture)).toEqual([]);

    await dialog.getByRole('button', { name: 'Cancel', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await exists(old)).toBe(true);
    expect(await card.getByRole('status', { name: 'Result' }).count()).toBe(0);

    await card.getByRole('button', { name: 'Run Now', exact: true }).click();
    await dialog.getByRole('button', { name: 'Yes, Run', exact: true }).click();
    await card.getByRole('status', { name: 'Result' }).waitFor();
    expect(await exists(old)).toBe(false);
    expect(await exists(fresh)).toBe(true);
    expect((await readTrash(fixture)).map((t) => t.originalPath)).toEqual([old]);
  });
});
