import fs from 'node:fs/promises';
import path from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appPerTest, brimlockBin, type Fixture } from './harness';

const configFile = (fixture: Fixture) => path.join(fixture.home, '.brimlock', 'config.toml');

/** The project directories as the configuration file lists them. */
async function storedProjectDirs(fixture: Fixture): Promise<string[]> {
  const text = await fs.readFile(configFile(fixture), 'utf8');
  const match = /^project_dirs = \[([^\]]*)\]/m.exec(text);
  if (!match) throw new Error(`no project_dirs in\n${text}`);
  return [...match[1].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]);
}

/** A value of the [archive] table as the configuration file holds it. */
async function storedArchive(fixture: Fixture, key: string): Promise<string | null> {
  const text = await fs.readFile(configFile(fixture), 'utf8');
  const table = text.slice(text.indexOf('[archive]'));
  return text.includes('[archive]') ? (new RegExp(`^${key} = (.*)$`, 'm').exec(table)?.[1] ?? null) : null;
}

async function notice(page: Page, text: string): Promise<void> {
  await page.locator('.notice--success').getByText(text, { exact: true }).waitFor();
}

async function press(button: Locator, times: number): Promise<void> {
  // Each press waits for the previous save: the stepper is held while one is on its way.
  for (let i = 0; i < times; i += 1) await button.click();
}

describe('settings', () => {
  const apps = appPerTest();

  it('adds and removes project directories in the configuration file', async () => {
    const app = await apps.start();
    const { page, fixture } = app;
    const work = path.join(fixture.home, 'work');
    await fs.mkdir(work);

    await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Settings', exact: true }).click();
    await page.getByText(`Loaded from: ${configFile(fixture)}`, { exact: true }).waitFor();
    // A Linux back end: no Full Disk Access, and a Linux mount point as the example.
    expect(await page.getByRole('region', { name: 'Permissions' }).count()).toBe(0);
    expect(await page.getByRole('textbox', { name: 'Archive directory' }).getAttribute('placeholder')).toBe(
      '/mnt/external/archive',
    );

    const projects = page.getByRole('region', { name: 'Project Directories' });
    const rows = projects.getByRole('list', { name: 'Project directories' }).getByRole('listitem');
    expect(await rows.allTextContents()).toEqual(['~/code']);

    const field = projects.getByRole('textbox', { name: 'Project directory' });
    await field.fill(`  ${work}  `);
    await field.press('Enter');
    await notice(page, 'Directory added successfully');
    expect(await rows.allTextContents()).toEqual(['~/code', work]);
    expect(await storedProjectDirs(fixture)).toEqual(['~/code', work]);
    expect(await field.inputValue()).toBe('');

    // A folder that is not there is refused with the reason, and the file keeps its list. The
    // browser logs the refused call on its own; that line is expected.
    app.allowConsoleError(/status of 422/);
    const missing = path.join(fixture.home, 'nowhere');
    await field.fill(missing);
    await projects.getByRole('button', { name: 'Add Path', exact: true }).click();
    await page.getByRole('alert').getByText(`Directory does not exist: ${missing}`, { exact: true }).waitFor();
    expect(await storedProjectDirs(fixture)).toEqual(['~/code', work]);
    await page.getByRole('alert').getByRole('button', { name: 'Dismiss error' }).click();
    expect(await page.getByRole('alert').count()).toBe(0);

    await projects.getByRole('button', { name: 'Remove ~/code', exact: true }).click();
    await notice(page, 'Directory removed');
    expect(await rows.allTextContents()).toEqual([work]);
    expect(await storedProjectDirs(fixture)).toEqual([work]);

    // A configured folder deleted behind the app's back is flagged on the next visit.
    await fs.rm(work, { recursive: true });
    await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Dashboard', exact: true }).click();
    await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Settings', exact: true }).click();
    await rows.getByText('Directory not found on disk', { exact: true }).waitFor();
    await app.screenshot('project-dirs');
  });

  it('keeps the concurrent scans between 1 and 20 in the file, and saves the archive switches', async () => {
    const app = await apps.start();
    const { page, fixture } = app;
    await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Settings', exact: true }).click();
    const stepper = page.getByRole('group', { name: 'Concurrent Scans' });
    const value = stepper.getByRole('status');
    const minus = stepper.getByRole('button', { name: '-', exact: true });
    const plus = stepper.getByRole('button', { name: '+', exact: true });
    await minus.and(page.locator(':enabled')).waitFor();
    expect(await value.textContent()).toBe('3');

    await press(minus, 2);
    await value.filter({ hasText: /^1$/ }).waitFor();
    await notice(page, 'Setting updated');
    expect(await storedArchive(fixture, 'scan_batch_size')).toBe('1');
    // At the bottom "-" cannot be pressed, so nothing below 1 is ever sent.
    expect(await minus.isDisabled()).toBe(true);

    await press(plus, 19);
    await value.filter({ hasText: /^20$/ }).waitFor();
    await app.ipcIdle();
    expect(await storedArchive(fixture, 'scan_batch_size')).toBe('20');
    expect(await plus.isDisabled()).toBe(true);
    expect(await minus.isEnabled()).toBe(true);

    const zip = page.getByRole('switch', { name: 'Compress to ZIP', exact: true });
    expect(await zip.textContent()).toBe('Enabled');
    await zip.click();
    await zip.filter({ hasText: /^Disabled$/ }).waitFor();
    await app.ipcIdle();
    expect(await storedArchive(fixture, 'compress_to_zip')).toBe('false');
    // The whole record went with it: the batch size is still the one set above.
    expect(await storedArchive(fixture, 'scan_batch_size')).toBe('20');
    expect(await storedArchive(fixture, 'clean_artifacts_before_archive')).toBe('true');
    await zip.scrollIntoViewIfNeeded();
    await app.screenshot('archive-settings');
  });

  it('starts Brimlock at login through an autostart entry naming this program, and removes it when switched off', async () => {
    const app = await apps.start();
    const { page, fixture } = app;
    const entry = path.join(fixture.home, '.config', 'autostart', 'dev.brimlock.Brimlock.desktop');
    await page.goto(`${app.origin}/#/settings`);
    const toggle = page.getByRole('switch', { name: 'Start Brimlock at login' });
    await toggle.waitFor();
    expect(await toggle.getAttribute('aria-checked')).toBe('false');

    await toggle.click();
    await page.getByText(`Entry: ${entry}`, { exact: true }).waitFor();
    expect(await toggle.getAttribute('aria-checked')).toBe('true');
    const text = await fs.readFile(entry, 'utf8');
    expect(text).toContain(`\nExec=${await fs.realpath(brimlockBin())} --tray\n`);
    expect(text).toContain('\nIcon=dev.brimlock.Brimlock\n');

    // Turned off by the desktop's own settings: the switch reads it back as off after a reload.
    await fs.writeFile(entry, `${text}Hidden=true\n`);
    await page.reload();
    await toggle.waitFor();
    expect(await toggle.getAttribute('aria-checked')).toBe('false');
    await toggle.click();
    await page.getByText(`Entry: ${entry}`, { exact: true }).waitFor();
    await toggle.click();
    await page.getByText(`Entry: ${entry}`, { exact: true }).waitFor({ state: 'detached' });
    await expect(fs.access(entry)).rejects.toThrow();
  });
});
