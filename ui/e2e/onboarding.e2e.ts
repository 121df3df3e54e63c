import { execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { describe, expect, it } from 'vitest';
import { appPerTest, expectedSize, invokeCli, type App } from './harness';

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

  it('welcomes a new Linux user without a word about permissions, and stays closed once finished', async () => {
    const app = await apps.start({ onboardingCompleted: false });
    const { page } = app;

    const dialog = page.getByRole('dialog', { name: 'Welcome to Brimlock' });
    await dialog.waitFor();
    await dialog.getByText('Where do you keep your code?', { exact: true }).waitFor();
    // The fixture's projects are no git repositories: nothing is proposed, the field is offered.
    await dialog.getByText(/^No git repositories were found in your home folder/).waitFor();
    expect(await dialog.getByRole('checkbox').count()).toBe(0);
    expect(await dialog.getByPlaceholder('~/projects').count()).toBe(1);
    expect(await dialog.textContent()).not.toMatch(/Full Disk Access|macOS|permission|disk access/i);
    await app.screenshot('welcome-dialog');

    await dialog.getByRole('button', { name: 'Continue', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('heading', { name: 'Dashboard', level: 1 }).waitFor();
    await app.screenshot('after-continue');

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

  it('proposes the home folders that hold git repositories and adds only the chosen one, which the Dashboard then scans', async () => {
    const app = await apps.start({ onboardingCompleted: false, projectDirs: [] });
    const { page, fixture } = app;
    // Two repositories in two folders of the home folder: one made by git itself, one that
    // only has the folder git would make. ~/code holds projects but no repository.
    const alpha = path.join(fixture.home, 'src', 'alpha');
    const beta = path.join(fixture.home, 'work', 'clients', 'beta');
    await fs.mkdir(alpha, { recursive: true });
    await promisify(execFile)('git', ['init', '-q', alpha]);
    await fs.writeFile(path.join(alpha, 'package.json'), '{"name":"alpha"}\n');
    const alphaModules = path.join(alpha, 'node_modules');
    await fs.mkdir(path.join(alphaModules, 'dep'), { recursive: true });
    await fs.writeFile(path.join(alphaModules, 'dep', 'index.js'), 'x'.repeat(5000));
    await fs.mkdir(path.join(beta, '.git'), { recursive: true });
    await fs.writeFile(path.join(beta, 'Cargo.toml'), '[package]\nname = "beta"\n');
    await fs.mkdir(path.join(beta, 'target'), { recursive: true });
    await fs.writeFile(path.join(beta, 'target', 'beta'), 'y'.repeat(7000));
    // The dialog asked before the repositories existed: load the page again.
    await page.reload();

    const dialog = page.getByRole('dialog', { name: 'Welcome to Brimlock' });
    const list = dialog.getByRole('list', { name: 'Folders with repositories' });
    await list.waitFor();
    expect(await list.getByRole('listitem').allTextContents()).toEqual(['~/src1 repository', '~/work1 repository']);
    for (const folder of ['~/src', '~/work']) {
      expect(await list.getByRole('checkbox', { name: folder, exact: true }).isChecked(), folder).toBe(true);
    }
    await list.getByRole('checkbox', { name: '~/work', exact: true }).uncheck();
    await app.screenshot('folder-step');
    await dialog.getByRole('button', { name: 'Continue', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });

    expect(await configFile(app)).toMatch(/^project_dirs = \["~\/src"\]$/m);
    const config = (await invokeCli(fixture.home, 'get_config')) as ConfigAnswer;
    expect(config.project_dirs.map((dir) => dir.path)).toEqual(['~/src']);
    expect(config.onboarding_completed).toBe(true);

    // The Dashboard under the dialog knows the folder at once and scans it, and only it.
    await page.getByText('System Ready', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Start Scan', exact: true }).click();
    const hero = page.getByRole('region', { name: 'Potential Space to Free' });
    await hero.getByText('1 reclaimable item found across 1 category', { exact: true }).waitFor();
    const rows = page.getByRole('region', { name: 'Found Artifacts' }).getByRole('listitem');
    expect(await rows.locator('.preview-list__path').allTextContents()).toEqual([alphaModules]);
    expect(await rows.locator('.preview-list__size').allTextContents()).toEqual([expectedSize(5000)]);
    await app.screenshot('scanned-chosen-folder');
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
