import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { appPerTest, expectedSize, exists, readTrash } from './harness';

async function writeFile(file: string, bytes: number): Promise<void> {
  await fs.mkdir(path.dirname(file), { recursive: true });
  await fs.writeFile(file, Buffer.alloc(bytes, 0x61));
}

/** What a file occupies on disk: the measure of an application's data. */
async function allocated(file: string): Promise<number> {
  return (await fs.stat(file)).blocks * 512;
}

/** A user Flatpak installation laid out as flatpak deploys it. */
async function flatpak(home: string, id: string, name: string, bytes: number): Promise<void> {
  const app = path.join(home, '.local/share/flatpak/app', id);
  const deploy = path.join(app, 'x86_64/stable/c0ffee');
  await writeFile(path.join(deploy, 'files/bin/app'), bytes);
  await fs.mkdir(path.join(deploy, 'export/share/applications'), { recursive: true });
  await fs.writeFile(path.join(deploy, 'export/share/applications', `${id}.desktop`), `[Desktop Entry]\nName=${name}\n`);
  await fs.symlink('c0ffee', path.join(app, 'x86_64/stable/active'));
  await fs.symlink('x86_64/stable', path.join(app, 'current'));
}

describe('applications', () => {
  const apps = appPerTest();
  const extra: string[] = [];
  afterEach(async () => {
    for (const dir of extra.splice(0)) await fs.rm(dir, { recursive: true, force: true });
  });

  it('lists what the user installed, adds data sizes, filters, and moves an AppImage to the Trash', async () => {
    // The machine's own system-wide Flatpak installation must not show up in the fixture.
    const systemFlatpak = await fs.mkdtemp(path.join(os.tmpdir(), 'brimlock-e2e-flatpak-'));
    extra.push(systemFlatpak);
    const app = await apps.start({ env: { FLATPAK_SYSTEM_DIR: systemFlatpak } });
    const { page, fixture } = app;
    const home = fixture.home;
    const editor = path.join(home, 'Applications/Editor-2.0.AppImage');
    const notes = path.join(home, '.local/bin/Notes.AppImage');
    await writeFile(editor, 4000);
    await writeFile(path.join(home, '.config/editor/settings.json'), 8192);
    await writeFile(path.join(home, '.cache/editor/thumbs'), 4096);
    await writeFile(notes, 2000);
    await flatpak(home, 'org.example.Viewer', 'Viewer', 9000);
    await writeFile(path.join(home, '.var/app/org.example.Viewer/config/prefs'), 100);

    await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Applications', exact: true }).click();
    await page.getByRole('heading', { name: 'Applications', level: 1 }).waitFor();
    const list = page.getByRole('list', { name: 'Installed applications' });
    const editorRow = list.getByRole('listitem', { name: 'Editor' });
    const data = await allocated(path.join(home, '.config/editor/settings.json'));
    const cache = await allocated(path.join(home, '.cache/editor/thumbs'));
    const prefs = await allocated(path.join(home, '.var/app/org.example.Viewer/config/prefs'));

    // Once the size pass is through, every total counts the app, its data and its caches.
    await editorRow.getByText(`cache ${expectedSize(cache)}`, { exact: true }).waitFor();
    await page.getByText('Loading sizes...').waitFor({ state: 'detached' });
    const rows = list.getByRole('listitem');
    expect(await rows.evaluateAll((items) => items.map((item) => item.getAttribute('aria-label')))).toEqual(
      [
        ['Viewer', 9000 + prefs],
        ['Editor', 4000 + data + cache],
        ['Notes', 2000],
      ]
        .sort((a, b) => (b[1] as number) - (a[1] as number))
        .map(([name]) => name),
    );
    expect(await editorRow.locator('.app-row__size').textContent()).toBe(expectedSize(4000 + data + cache));
    await editorRow.getByText(`data ${expectedSize(data)}`, { exact: true }).waitFor();
    await editorRow.getByText('AppImage', { exact: true }).waitFor();
    await editorRow.getByText('2.0', { exact: true }).waitFor();
    const viewerRow = list.getByRole('listitem', { name: 'Viewer' });
    await viewerRow.getByText('Flatpak', { exact: true }).waitFor();
    expect(await viewerRow.locator('code').textContent()).toBe('flatpak uninstall org.example.Viewer');
    expect(await viewerRow.getByRole('button').count()).toBe(0);
    expect(await page.getByText(/^3 apps found • Using /).count()).toBe(1);

    const search = page.getByRole('searchbox', { name: 'Search installed applications' });
    await search.fill('VIEW');
    expect(await rows.count()).toBe(1);
    await page.getByText(`1 app found • Using ${expectedSize(9000 + prefs)}`, { exact: true }).waitFor();
    await search.fill('nothing like it');
    await page.getByText('No matches found', { exact: true }).waitFor();
    await search.fill('');

    await editorRow.getByRole('button', { name: 'Move Editor to Trash' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Move Editor to the Trash?', { exact: true }).waitFor();
    await dialog.getByText(editor, { exact: true }).waitFor();
    await app.screenshot('trash-dialog');
    await dialog.getByRole('button', { name: 'Move to Trash' }).click();
    await editorRow.waitFor({ state: 'detached' });
    expect(await exists(editor)).toBe(false);
    expect((await readTrash(fixture)).map((t) => [t.name, t.originalPath])).toEqual([['Editor-2.0.AppImage', editor]]);
    // Its data stays where it was.
    expect(await exists(path.join(home, '.config/editor/settings.json'))).toBe(true);

    // A file gone meanwhile: the failure is shown and the row stays.
    await fs.rm(notes);
    app.allowConsoleError(/status of 422/);
    await list.getByRole('listitem', { name: 'Notes' }).getByRole('button', { name: 'Move Notes to Trash' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Move to Trash' }).click();
    await page.getByText(`Failed to trash Notes: Path does not exist: ${notes}`, { exact: true }).waitFor();
    expect(await list.getByRole('listitem', { name: 'Notes' }).count()).toBe(1);
  });
});
