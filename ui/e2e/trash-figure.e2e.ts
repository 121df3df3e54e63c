import fs from 'node:fs/promises';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appPerTest, expectedSize } from './harness';

/** What lies in the Trash before the clean: small, so that the artifact's bytes show in the figure. */
const IN_TRASH = 2048;

/** Opens a screen from the sidebar: the page stays, and with it every scan it keeps. */
async function goTo(page: Page, name: string): Promise<void> {
  await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name, exact: true }).click();
}

describe('the Trash figure', () => {
  const apps = appPerTest();

  it('grows by what Dev Artifacts moved to the Trash, without scanning the System again', async () => {
    const app = await apps.start();
    const { page, fixture } = app;
    // Something in the Trash already, so that the System scan lists a Trash category.
    await fs.mkdir(fixture.trashFiles, { recursive: true });
    await fs.mkdir(fixture.trashInfo, { recursive: true });
    await fs.writeFile(path.join(fixture.trashFiles, 'old.iso'), Buffer.alloc(IN_TRASH, 'x'));
    await fs.writeFile(
      path.join(fixture.trashInfo, 'old.iso.trashinfo'),
      '[Trash Info]\nPath=/elsewhere/old.iso\nDeletionDate=2026-01-01T00:00:00\n',
    );
    const systemScans: string[] = [];
    page.on('request', (request) => {
      if (new URL(request.url()).pathname === '/ipc/scan_system') systemScans.push(request.url());
    });

    await goTo(page, 'System');
    await page.getByRole('button', { name: 'Scan System' }).click();
    const trashSize = page.getByRole('region', { name: 'Trash' }).locator('.system-card__size');
    await expect.poll(() => trashSize.textContent()).toBe(expectedSize(IN_TRASH));

    await goTo(page, 'Dev Artifacts');
    await page.getByRole('button', { name: 'Rescan', exact: true }).click();
    await page.getByRole('checkbox', { name: fixture.web.path, exact: true }).check();
    await page.getByRole('button', { name: `Clean Selected (${expectedSize(fixture.web.size)})`, exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Clean selected artifacts?' });
    await dialog.getByRole('button', { name: 'Clean', exact: true }).click();
    await page.getByRole('status').filter({ hasText: `1 item moved to the Trash (${expectedSize(fixture.web.size)})` }).waitFor();
    await app.ipcIdle();

    await goTo(page, 'System');
    const grown = expectedSize(IN_TRASH + fixture.web.size);
    expect(grown).not.toBe(expectedSize(IN_TRASH));
    await expect.poll(() => trashSize.textContent()).toBe(grown);
    await app.ipcIdle();
    expect(systemScans).toHaveLength(1);
    await app.screenshot('trash-grown');
  });
});
