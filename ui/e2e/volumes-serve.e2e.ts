import { randomBytes } from 'node:crypto';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { afterEach, describe, it } from 'vitest';
import { appPerTest } from './harness';

// The browser's volume gauges follow mounts and unmounts as the window's do: `serve` runs the
// same volume watcher. Nothing is mounted here: the product reads a copy of the mount table
// that the test edits (BRIMLOCK_MOUNT_TABLE), the seam the core tests use too.
describe('volumes in the browser', () => {
  const apps = appPerTest();
  const tables: string[] = [];
  afterEach(async () => {
    for (const table of tables.splice(0)) await fs.rm(table, { force: true });
  });

  it('shows a volume when it is mounted and drops it when it is unmounted, without a reload', async () => {
    const table = path.join(os.tmpdir(), `brimlock-e2e-mountinfo-${randomBytes(6).toString('hex')}`);
    tables.push(table);
    const real = await fs.readFile('/proc/self/mountinfo', 'utf8');
    await fs.writeFile(table, real);
    const app = await apps.start({ env: { BRIMLOCK_MOUNT_TABLE: table } });
    const volumes = app.page.getByRole('region', { name: 'Volumes' });
    await volumes.waitFor();

    // A volume that cannot be asked for its sizes is still listed: nothing needs to exist there.
    const name = `brimlock-e2e-${randomBytes(4).toString('hex')}`;
    await fs.appendFile(table, `9999 1 0:999 / /mnt/${name} rw,relatime - ext4 /dev/sdz1 rw\n`);
    // The page reloads the volumes every 30 seconds on its own; the event must come well before.
    await volumes.getByText(name, { exact: true }).waitFor({ timeout: 15_000 });
    await app.screenshot('volume-mounted');

    await fs.writeFile(table, real);
    await volumes.getByText(name, { exact: true }).waitFor({ state: 'detached', timeout: 15_000 });
  });
});
