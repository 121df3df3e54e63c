import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import type { Locator } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { appPerTest, exists, invokeCli } from './harness';

const UNIT = 'com.brimlock.scheduled-cleanup';
const NEXT = 'Mon 2026-12-21 03:00:00 UTC';
// The back end reads the time back from systemctl and shows it in its own local-time form.
const NEXT_SHOWN = '2026-12-21 03:00:00';

/**
 * A stand-in for systemctl: it writes each call's arguments to calls.log beside itself and
 * keeps "enabled" as a file, answering is-enabled, is-active and the next elapse time the
 * way systemd does for a timer that is (or is not) enabled.
 */
const FAKE_SYSTEMCTL = `#!/bin/sh
dir="$(dirname "$0")"
printf '%s\\n' "$*" >> "$dir/calls.log"
value=no
for arg in "$@"; do [ "$arg" = "--value" ] && value=yes; done
for arg in "$@"; do
  case "$arg" in
    enable) touch "$dir/enabled"; exit 0 ;;
    disable) rm -f "$dir/enabled"; exit 0 ;;
    is-enabled)
      if [ -e "$dir/enabled" ]; then echo enabled; exit 0; fi
      echo disabled; exit 1 ;;
    is-active)
      if [ -e "$dir/enabled" ]; then echo active; exit 0; fi
      echo inactive; exit 3 ;;
    show)
      next=""
      [ -e "$dir/enabled" ] && next="${NEXT}"
      if [ "$value" = yes ]; then echo "$next"; else echo "NextElapseUSecRealtime=$next"; fi
      exit 0 ;;
  esac
done
exit 0
`;

async function fakeSystemctl(): Promise<string> {
  const dir = await fs.mkdtemp(path.join(os.tmpdir(), 'brimlock-e2e-systemctl-'));
  await fs.writeFile(path.join(dir, 'systemctl'), FAKE_SYSTEMCTL, { mode: 0o755 });
  return dir;
}

/** The status rows of the Auto Cleanup card, label → value. */
async function statusRows(card: Locator): Promise<Record<string, string>> {
  const rows: Record<string, string> = {};
  for (const row of await card.locator('.schedule-status__row').all()) {
    rows[(await row.locator('dt').textContent()) ?? ''] = (await row.locator('dd').textContent()) ?? '';
  }
  return rows;
}

describe('schedule', () => {
  const apps = appPerTest();
  const toolDirs: string[] = [];
  afterEach(async () => {
    for (const dir of toolDirs.splice(0)) await fs.rm(dir, { recursive: true, force: true });
  });

  it('Save & Enable installs a systemd user timer, shows it loaded with its next run, and the switch removes it', async () => {
    const tools = await fakeSystemctl();
    toolDirs.push(tools);
    const app = await apps.start({ pathPrefix: tools });
    const { page, fixture } = app;
    const unitDir = path.join(fixture.home, '.config', 'systemd', 'user');
    const timer = path.join(unitDir, `${UNIT}.timer`);
    const service = path.join(unitDir, `${UNIT}.service`);

    await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Schedule', exact: true }).click();
    await page.getByText('Automate cleanup with a systemd user timer', { exact: true }).waitFor();
    const card = page.getByRole('region', { name: 'Auto Cleanup' });
    const toggle = page.getByRole('switch', { name: 'Auto Cleanup' });
    await card.getByText('Not loaded', { exact: true }).waitFor();
    expect(await toggle.getAttribute('aria-checked')).toBe('false');
    expect(await card.getByText('Disabled', { exact: true }).count()).toBe(1);
    expect((await statusRows(card))['systemd timer']).toBe('Not loaded');

    await page.getByRole('radio', { name: 'Weekly', exact: true }).check();
    for (const task of ['Dev Caches', 'Package Caches', 'Empty Trash']) {
      const box = page.getByRole('checkbox', { name: task, exact: true });
      if (!(await box.isChecked())) await box.check();
    }
    await page.getByRole('button', { name: 'Save & Enable Schedule', exact: true }).click();

    await card.getByText('Enabled', { exact: true }).waitFor();
    expect(await toggle.getAttribute('aria-checked')).toBe('true');
    expect(await statusRows(card)).toEqual({ 'systemd timer': 'Loaded', 'Next run': NEXT_SHOWN, 'Timer unit': timer });
    await app.screenshot('enabled');

    expect(await exists(timer)).toBe(true);
    expect(await exists(service)).toBe(true);
    const calls = await fs.readFile(path.join(tools, 'calls.log'), 'utf8');
    expect(calls.split('\n').some((line) => line.includes('--user') && /\benable\b/.test(line) && line.includes(UNIT))).toBe(true);

    const stored = (await invokeCli(fixture.home, 'get_schedule_status_cmd', {}, { pathPrefix: tools })) as Record<string, unknown>;
    expect(stored).toMatchObject({
      enabled: true,
      cron: 'weekly',
      is_loaded: true,
      tasks: {
        clean_dev: true,
        clean_packages: true,
        clean_docker: false,
        clean_system: false,
        clean_browsers: false,
        empty_trash: true,
      },
    });

    // Run Now asks first and names the saved tasks; Cancel runs nothing.
    await page.getByRole('button', { name: 'Run Now', exact: true }).click();
    const ask = page.getByRole('dialog', { name: 'Run the scheduled cleanup now?' });
    expect(await ask.getByRole('list', { name: 'Tasks to run' }).getByRole('listitem').allTextContents()).toEqual([
      'Dev Caches',
      'Package Caches',
      'Empty Trash',
    ]);
    await ask.getByRole('button', { name: 'Cancel', exact: true }).click();
    await ask.waitFor({ state: 'detached' });
    expect(await exists(path.join(fixture.home, '.brimlock', 'schedule.log'))).toBe(false);

    // Off again: the units go, the choice stays for next time.
    await toggle.click();
    await card.getByText('Disabled', { exact: true }).waitFor();
    await card.getByText('Not loaded', { exact: true }).waitFor();
    expect(await exists(timer)).toBe(false);
    expect(await exists(service)).toBe(false);
    const after = (await invokeCli(fixture.home, 'get_schedule_status_cmd', {}, { pathPrefix: tools })) as Record<string, unknown>;
    expect(after).toMatchObject({ enabled: false, cron: 'weekly', tasks: stored.tasks });
    expect(await page.getByRole('radio', { name: 'Weekly', exact: true }).isChecked()).toBe(true);
  });
});
