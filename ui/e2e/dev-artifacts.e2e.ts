import fs from 'node:fs/promises';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import {
  appPerTest,
  exists,
  expectedSize,
  filesBelow,
  invokeCli,
  listedPaths,
  onDisk,
  readTrash,
  watchProgress,
  type App,
} from './harness';

const sorted = (paths: Iterable<string>) => [...paths].sort();

async function openAndScan(app: App): Promise<void> {
  const { page, origin, fixture } = app;
  await page.goto(`${origin}/#/dev`);
  await page.getByRole('heading', { name: 'Dev Artifacts', level: 1 }).waitFor();
  await page.getByRole('heading', { name: 'Not scanned yet' }).waitFor();
  await page.getByRole('button', { name: 'Rescan', exact: true }).click();
  await itemsFound(page, fixture.all.length);
}

const items = (count: number) => `${count} ${count === 1 ? 'item' : 'items'}`;

async function itemsFound(page: Page, count: number): Promise<void> {
  await page.getByText(`${items(count)} found`, { exact: true }).waitFor();
}

/** Clicks the clean button and confirms; returns what the dialog listed. */
async function cleanSelected(app: App, size: number, count: number): Promise<string[]> {
  const { page } = app;
  await page.getByRole('button', { name: `Clean Selected (${expectedSize(size)})`, exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Clean selected artifacts?' });
  await dialog.waitFor();
  const listed = await dialog.getByRole('list', { name: 'Items to delete' }).getByRole('listitem').allTextContents();
  expect(listed).toHaveLength(count);
  const message = `Move ${items(count)} to the Trash from your project directories.`;
  expect(await dialog.getByText(message, { exact: true }).count()).toBe(1);
  await app.screenshot('confirm-dialog');
  await dialog.getByRole('button', { name: 'Clean', exact: true }).click();
  await dialog.waitFor({ state: 'detached' });
  return listed;
}

describe('dev artifacts', () => {
  const apps = appPerTest();

  it('moves the two ticked artifacts to the Trash and keeps the third', async () => {
    const app = await apps.start();
    const { page, fixture } = app;
    await openAndScan(app);
    expect(await listedPaths(page)).toEqual(sorted(fixture.all.map((a) => a.path)));
    for (const artifact of fixture.all) {
      const row = page.locator(`label[title="${artifact.path}"]`);
      expect(await row.locator('.artifact-row__size').textContent(), artifact.path).toBe(expectedSize(artifact.size));
    }
    await app.screenshot('scanned');

    const chosen = [fixture.web, fixture.rs];
    for (const artifact of chosen) await page.getByRole('checkbox', { name: artifact.path, exact: true }).check();
    await page.getByText('2 items selected', { exact: true }).waitFor();
    const chosenSize = fixture.web.size + fixture.rs.size;
    await app.screenshot('two-selected');

    const progress = await watchProgress(page);
    const listed = await cleanSelected(app, chosenSize, chosen.length);
    expect(sorted(listed)).toEqual(sorted(chosen.map((a) => a.path)));

    // Nothing is freed yet: the result says where the items went and where the space comes back.
    const result = page.getByRole('status').filter({ hasText: `2 items moved to the Trash (${expectedSize(chosenSize)})` });
    await result.waitFor();
    expect(await page.getByText(/freed/).count()).toBe(0);
    const emptyTrash = result.getByRole('link', { name: 'Empty the Trash to free the space', exact: true });
    expect(await emptyTrash.getAttribute('href')).toBe('#/system');
    await app.screenshot('cleaned');

    // The run showed its progress, for the two items asked for.
    const samples = await progress();
    expect(samples.length).toBeGreaterThan(0);
    expect(samples.every((s) => s.max === 2)).toBe(true);

    // The list now holds only the artifact that was left alone.
    await itemsFound(page, 1);
    expect(await listedPaths(page)).toEqual([fixture.py.path]);

    // On disk: the two artifacts are gone, their projects and the third artifact are intact.
    for (const artifact of chosen) {
      expect(await exists(artifact.path), artifact.path).toBe(false);
      expect(await exists(path.join(artifact.project, 'src', 'main.txt')), artifact.project).toBe(true);
    }
    expect(await filesBelow(fixture.py.path)).toEqual(fixture.py.files);

    // In the freedesktop Trash of the fixture home, whole, each with its .trashinfo.
    const trashed = await readTrash(fixture);
    expect(sorted(trashed.map((t) => t.originalPath))).toEqual(sorted(chosen.map((a) => a.path)));
    for (const item of trashed) {
      const artifact = chosen.find((a) => a.path === item.originalPath)!;
      expect(item.deletionDate).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}$/);
      expect(await filesBelow(path.join(fixture.trashFiles, item.name)), item.name).toEqual(artifact.files);
    }
    expect(sorted(await fs.readdir(fixture.trashFiles))).toEqual(sorted(trashed.map((t) => t.name)));

    // A fresh scan agrees with what the screen kept.
    await page.getByRole('button', { name: 'Rescan', exact: true }).click();
    await page.getByText(`in 1 artifact across 1 project directory`, { exact: true }).waitFor();
    expect(await listedPaths(page)).toEqual([fixture.py.path]);
  });

  it('lists the artifacts largest first, by kind name and age', async () => {
    const app = await apps.start();
    const { page, fixture } = app;
    await openAndScan(app);
    const bySize = [...fixture.all].sort((a, b) => b.size - a.size);
    const rows = page.getByRole('list', { name: 'Artifacts' }).locator('label[title]');
    expect(await rows.evaluateAll((labels) => labels.map((l) => l.getAttribute('title')))).toEqual(bySize.map((a) => a.path));
    const kinds = new Map([
      [fixture.web.path, 'Node.js modules'],
      [fixture.rs.path, 'Rust build artifacts'],
      [fixture.py.path, 'Python virtual environment'],
    ]);
    const icons = new Map([
      [fixture.web.path, '📦'],
      [fixture.rs.path, '🦀'],
      [fixture.py.path, '🐍'],
    ]);
    for (const [artifactPath, kind] of kinds) {
      const row = page.locator(`label[title="${artifactPath}"]`);
      expect(await row.locator('.tag').textContent(), artifactPath).toBe(`${icons.get(artifactPath)}${kind}`);
      // Written by the fixture a moment ago.
      expect(await row.locator('.artifact-row__age').textContent(), artifactPath).toBe('just now');
    }
    const options = await page.getByRole('combobox', { name: 'Filter by type' }).locator('option').allTextContents();
    expect(options).toEqual(['All Types', ...[...kinds.values()].sort()]);
    expect(await page.getByText(/NodeModules|RustTarget|PythonVenv/).count()).toBe(0);
  });

  it('with the Trash off says the items are deleted for good, and that their space is freed', async () => {
    const app = await apps.start({ useTrash: false });
    const { page, fixture } = app;
    await openAndScan(app);
    await page.getByRole('checkbox', { name: fixture.rs.path, exact: true }).check();
    await page.getByRole('button', { name: `Clean Selected (${expectedSize(fixture.rs.size)})`, exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Clean selected artifacts?' });
    await dialog.getByText('Permanently delete 1 item from your project directories.', { exact: true }).waitFor();
    await dialog.getByText(`This permanently removes the items above (${expectedSize(fixture.rs.size)}) and cannot be undone.`).waitFor();
    await dialog.getByRole('button', { name: 'Clean', exact: true }).click();

    await page.getByText(`Cleaned 1 item • ${expectedSize(fixture.rs.size)} freed`, { exact: true }).waitFor();
    expect(await page.getByRole('link', { name: /Empty the Trash/ }).count()).toBe(0);
    expect(await exists(fixture.rs.path)).toBe(false);
    expect(await readTrash(fixture)).toEqual([]);
  });

  it("shows a Unity project's Library with its kind's name and icon, and filters to it", async () => {
    const app = await apps.start({ unity: true });
    const { page, fixture } = app;
    const unity = fixture.unity!;
    await openAndScan(app);
    const row = page.locator(`label[title="${unity.path}"]`);
    const tag = row.locator('.artifact-row__kind');
    expect(await tag.textContent()).toBe('🎮Unity library cache');
    expect(await tag.locator('.artifact-row__icon').getAttribute('aria-hidden')).toBe('true');
    expect(await row.locator('.artifact-row__size').textContent()).toBe(expectedSize(unity.size));
    await page.getByRole('combobox', { name: 'Filter by type' }).selectOption('Unity library cache');
    await itemsFound(page, 1);
    expect(await listedPaths(page)).toEqual([unity.path]);
    await app.screenshot('unity');
  });

  it('deletes nothing when the confirmation is cancelled', async () => {
    const app = await apps.start();
    const { page, fixture } = app;
    await openAndScan(app);
    await page.getByRole('checkbox', { name: fixture.rs.path, exact: true }).check();

    await page.getByRole('button', { name: `Clean Selected (${expectedSize(fixture.rs.size)})`, exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Clean selected artifacts?' });
    await dialog.waitFor();
    expect(await dialog.getByText('Move 1 item to the Trash from your project directories.').count()).toBe(1);
    await dialog.getByRole('button', { name: 'Cancel', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    await app.ipcIdle();

    expect(await listedPaths(page)).toEqual(sorted(fixture.all.map((a) => a.path)));
    expect(await page.getByRole('checkbox', { name: fixture.rs.path, exact: true }).isChecked()).toBe(true);
    expect(await onDisk(fixture.all)).toEqual(sorted(fixture.all.map((a) => a.path)));
    expect(await filesBelow(fixture.rs.path)).toEqual(fixture.rs.files);
    expect(await readTrash(fixture)).toEqual([]);
  });

  it('stops a long run when asked, and the list matches what is left on disk', async () => {
    const app = await apps.start({ extraProjects: 40 });
    const { page, fixture } = app;
    const total = fixture.all.length;
    await openAndScan(app);

    await page.getByRole('button', { name: 'Select All', exact: true }).click();
    await page.getByText(`${items(total)} selected`, { exact: true }).waitFor();
    await cleanSelected(app, fixture.totalSize, total);

    // Stop once the run is visibly under way but far from done (it pauses between items).
    const stop = page.getByRole('button', { name: new RegExp(`^Stop \\([1-9]\\d*/${total}\\)$`) });
    await stop.waitFor();
    await app.screenshot('cleaning');
    await stop.click();

    await page.getByText('Cleanup was cancelled', { exact: true }).waitFor();
    await app.ipcIdle();
    await app.screenshot('cancelled');

    const remaining = await onDisk(fixture.all);
    const removed = fixture.all.filter((a) => !remaining.includes(a.path)).map((a) => a.path);
    expect(removed.length, 'items removed before the stop').toBeGreaterThan(0);
    expect(remaining.length, 'items left after the stop').toBeGreaterThan(0);

    await itemsFound(page, remaining.length);
    expect(await listedPaths(page)).toEqual(remaining);

    // What went is in the Trash, nothing more; a fresh scan sees exactly what is left.
    expect(sorted((await readTrash(fixture)).map((t) => t.originalPath))).toEqual(sorted(removed));
    const scan = (await invokeCli(fixture.home, 'scan_dev')) as Array<{ entries: Array<{ path: string }> }>;
    expect(sorted(scan.flatMap((r) => r.entries.map((e) => e.path)))).toEqual(remaining);

    // What was removed before the stop waits in the Trash; the notice leads to where it is emptied.
    await page.getByRole('link', { name: 'Empty the Trash to free the space', exact: true }).click();
    await page.getByRole('heading', { name: 'System Caches', level: 1 }).waitFor();
    expect(new URL(page.url()).hash).toBe('#/system');
  });
});
