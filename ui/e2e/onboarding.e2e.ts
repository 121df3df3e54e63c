import fs from 'node:fs/promises';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { appPerTest, invokeCli, type App } from './harness';

interface ConfigAnswer {
  onboarding_completed: boolean;
  project_dirs: Array<{ path: string }>;
  cleanup: { use_trash: boolean; confirm_before_delete: boolean };
}

async function configFile(app: App): Promise<string> {
  return fs.readFile(path.join(app.fixture.home, '.brimlock', 'config.toml'), 'utf8');
}

/** Notes every dialog that is ever added to the page, from the first script on. */
async function recordDialogsOnNextLoad(app: App): Promise<() => Promise<string[]>> {
  await app.context.addInitScript(() => {
    const seen: string[] = [];
    (window as unknown as { __dialogs: string[] }).__dialogs = seen;
    new MutationObserver(() => {
      for (const dialog of document.querySelectorAll('[role="dialog"]')) {
        const labelId = dialog.getAttribute('aria-labelledby');
        const label = (labelId && document.getElementById(labelId)?.textContent) || '(unnamed)';
        if (!seen.includes(label)) seen.push(label);
      }
    }).observe(document, { subtree: true, childList: true });
  });
  return () => app.page.evaluate(() => (window as unknown as { __dialogs: string[] }).__dialogs);
}

describe('onboarding', () => {
  const apps = appPerTest();

  it('welcomes a new user, reports disk access as granted on Linux, and stays closed once finished', async () => {
    const app = await apps.start({ onboardingCompleted: false });
    const { page } = app;

    const dialog = page.getByRole('dialog', { name: 'Welcome to Brimlock' });
    await dialog.waitFor();
    const access = dialog.getByRole('region', { name: 'Full Disk Access' });
    // The badge starts at "Checking…" and must settle on the Linux backend's answer.
    await access.getByText('✅ Granted', { exact: true }).waitFor();
    expect(await access.getByText('❌ Not granted').count()).toBe(0);
    await app.screenshot('welcome-dialog');

    await dialog.getByRole('button', { name: 'Get started', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('heading', { name: 'Dashboard', level: 1 }).waitFor();
    await app.screenshot('after-get-started');

    // Finishing is stored, and nothing else in the file is lost on the way.
    expect(await configFile(app)).toMatch(/^onboarding_completed = true$/m);
    const config = (await invokeCli(app.fixture.home, 'get_config')) as ConfigAnswer;
    expect(config.onboarding_completed).toBe(true);
    expect(config.project_dirs.map((dir) => dir.path)).toEqual(['~/code']);
    expect(config.cleanup).toMatchObject({ use_trash: true, confirm_before_delete: true });

    const dialogsSeen = await recordDialogsOnNextLoad(app);
    await page.reload();
    await page.getByRole('heading', { name: 'Dashboard', level: 1 }).waitFor();
    await page.getByText('System Ready', { exact: true }).waitFor();
    // Every start-up call has been answered, so a welcome dialog would be up by now.
    await app.ipcIdle();
    expect(await dialogsSeen()).toEqual([]);
    expect(await page.getByRole('dialog').count()).toBe(0);
  });

  it('counts "Skip for now" as finishing the introduction', async () => {
    const app = await apps.start({ onboardingCompleted: false });
    const dialog = app.page.getByRole('dialog', { name: 'Welcome to Brimlock' });
    await dialog.waitFor();

    await dialog.getByRole('button', { name: 'Skip for now', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });

    expect(await configFile(app)).toMatch(/^onboarding_completed = true$/m);
    const dialogsSeen = await recordDialogsOnNextLoad(app);
    await app.page.reload();
    await app.page.getByText('System Ready', { exact: true }).waitFor();
    await app.ipcIdle();
    expect(await dialogsSeen()).toEqual([]);
  });

  it('does not greet a user who has already finished it', async () => {
    const app = await apps.start({ onboardingCompleted: true });
    const dialogsSeen = await recordDialogsOnNextLoad(app);
    await app.page.reload();
    await app.page.getByText('System Ready', { exact: true }).waitFor();
    await app.ipcIdle();
    expect(await dialogsSeen()).toEqual([]);
  });
});
