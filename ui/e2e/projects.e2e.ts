import { execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appPerTest, exists, expectedSize, filesBelow, readTrash } from './harness';

// The fixture machine has no git identity; the product's auto commit needs one.
const GIT_IDENTITY = {
  GIT_AUTHOR_NAME: 'Fixture Author',
  GIT_AUTHOR_EMAIL: 'author@example.com',
  GIT_COMMITTER_NAME: 'Fixture Author',
  GIT_COMMITTER_EMAIL: 'author@example.com',
};

function git(cwd: string, ...args: string[]): Promise<string> {
  return new Promise((resolve, reject) => {
    execFile('git', args, { cwd, env: { ...process.env, ...GIT_IDENTITY } }, (error, stdout, stderr) => {
      if (error) reject(new Error(`git ${args.join(' ')} failed: ${stderr || error.message}`));
      else resolve(stdout.trim());
    });
  });
}

async function write(file: string, text: string): Promise<void> {
  await fs.mkdir(path.dirname(file), { recursive: true });
  await fs.writeFile(file, text);
}

async function folderSize(dir: string): Promise<number> {
  return Object.values(await filesBelow(dir)).reduce((sum, size) => sum + size, 0);
}

interface Layout {
  projects: string;
  repo: string;
  remote: string;
  group: string;
  archive: string;
}

/**
 * ~/projects holds a git repository with a bare remote and one uncommitted change, and a
 * plain folder "tools" holding two Node projects. The configuration points at it and at
 * an archive folder; the product reads the file afresh for every command.
 */
async function makeLayout(home: string): Promise<Layout> {
  const projects = path.join(home, 'projects');
  const repo = path.join(projects, 'repo');
  const remote = path.join(home, 'remote.git');
  const group = path.join(projects, 'tools');
  const archive = path.join(home, 'archive');

  await write(path.join(repo, 'package.json'), '{"name":"repo"}\n');
  await write(path.join(repo, 'index.js'), 'console.log("one");\n');
  await git(repo, 'init', '-q', '-b', 'main');
  await git(repo, 'add', '-A');
  await git(repo, 'commit', '-q', '-m', 'first');
  await git(home, 'init', '-q', '--bare', remote);
  await git(repo, 'remote', 'add', 'origin', remote);
  await git(repo, 'push', '-q', '-u', 'origin', 'main');
  await write(path.join(repo, 'index.js'), 'console.log("two");\n');

  for (const [name, bytes] of [
    ['lint', 3000],
    ['fmt', 5000],
  ] as const) {
    await write(path.join(group, name, 'package.json'), `{"name":"${name}"}\n`);
    await write(path.join(group, name, 'node_modules', 'dep', 'index.js'), 'x'.repeat(bytes));
  }
  await fs.mkdir(archive);

  await write(
    path.join(home, '.brimlock', 'config.toml'),
    [
      `project_dirs = ${JSON.stringify([projects])}`,
      `archive_dir = ${JSON.stringify(archive)}`,
      'onboarding_completed = true',
      '',
      '[archive]',
      'compress_to_zip = true',
      'clean_artifacts_before_archive = false',
      '',
    ].join('\n'),
  );
  return { projects, repo, remote, group, archive };
}

/** Every text the archive panel's lines show from now on: the panel closes as soon as the run ends. */
async function watchArchivePanel(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { __panel: string[] }).__panel = seen;
    new MutationObserver(() => {
      for (const item of document.querySelectorAll('.archive-panel__item')) {
        const text = item.textContent ?? '';
        if (!seen.includes(text)) seen.push(text);
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  return () => page.evaluate(() => (window as unknown as { __panel: string[] }).__panel);
}

describe('projects', () => {
  const apps = appPerTest();

  it('measures projects and groups, commits and pushes, archives to a ZIP and restores it', async () => {
    const app = await apps.start({ env: GIT_IDENTITY });
    const { page, fixture } = app;
    const layout = await makeLayout(fixture.home);

    await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Projects', exact: true }).click();
    await page.getByRole('heading', { level: 1, name: 'Projects' }).waitFor();
    const repo = page.getByRole('group', { name: 'repo', exact: true });
    const group = page.getByRole('group', { name: 'tools', exact: true });
    await page.getByRole('tab', { name: 'Active (3)' }).waitFor();

    // Sizes of the repository (its .git included) and of the whole group folder.
    await group.getByText(expectedSize(await folderSize(layout.group)), { exact: true }).waitFor();
    await group.getByText(`${expectedSize(8000)} artifacts`, { exact: true }).waitFor();
    await group.getByText('2 projects', { exact: true }).waitFor();
    await repo.getByText('1 change', { exact: true }).waitFor();
    // What the screen measured; archiving it later frees this much once the Trash is emptied.
    const repoSize = await folderSize(layout.repo);
    await repo.getByText(expectedSize(repoSize), { exact: true }).waitFor();
    await repo.getByText('main', { exact: true }).waitFor();
    expect(await repo.getByRole('button', { name: 'Open in file manager' }).count()).toBe(1);
    await group.getByRole('button', { name: 'Expand tools' }).click();
    await page.getByRole('group', { name: 'lint', exact: true }).getByText(expectedSize(await folderSize(path.join(layout.group, 'lint'))), { exact: true }).waitFor();
    await app.screenshot('projects');

    // Commit: the change is committed under the environment's identity and the mark goes.
    await repo.getByRole('button', { name: 'Commit' }).click();
    const committed = page.locator('.notice--success').getByText(/^Committed: [0-9a-f]+$/);
    await committed.waitFor();
    const hash = (await committed.textContent())!.slice('Committed: '.length);
    expect(await git(layout.repo, 'rev-parse', 'HEAD')).toMatch(new RegExp(`^${hash}`));
    expect(await git(layout.repo, 'status', '--porcelain')).toBe('');
    expect(await git(layout.repo, 'log', '-1', '--format=%s %an')).toBe('brimlock auto commit Fixture Author');
    await repo.getByText('1 unpushed', { exact: true }).waitFor();
    expect(await repo.getByText('1 change', { exact: true }).count()).toBe(0);

    // Push All brings the bare remote up to the new commit.
    await repo.getByRole('button', { name: 'Push All' }).click();
    await page.locator('.notice--success').getByText('Pushed to origin', { exact: true }).waitFor();
    expect(await git(layout.remote, 'rev-parse', 'main')).toBe(await git(layout.repo, 'rev-parse', 'HEAD'));
    await repo.getByRole('button', { name: 'Push All' }).waitFor({ state: 'detached' });

    // Archive the repository into a ZIP in the archive folder.
    const panelTexts = await watchArchivePanel(page);
    await repo.getByRole('checkbox', { name: 'Select repo' }).check();
    await page.getByRole('toolbar', { name: 'Selection' }).getByRole('button', { name: 'Archive', exact: true }).click();
    // It asks first, saying where the archive goes; nothing has moved yet.
    const dialog = page.getByRole('dialog', { name: 'Archive projects?' });
    await dialog.waitFor();
    expect(await dialog.locator('.confirm__message').textContent()).toBe(
      `Archive 1 project in ${layout.archive} as ZIP files. The project folder is moved to the Trash once its archive is verified.`,
    );
    expect(await dialog.getByRole('list', { name: 'Projects to archive' }).textContent()).toBe('repo');
    expect(await dialog.getByRole('alert').count()).toBe(0);  // committed and pushed above
    expect(await exists(layout.repo)).toBe(true);
    await app.screenshot('archive-asks-first');
    await dialog.getByRole('button', { name: 'Archive', exact: true }).click();
    await page.getByRole('tab', { name: 'Archived (1)' }).waitFor();
    expect(await panelTexts()).toContain('repoDone');
    const zip = path.join(layout.archive, 'repo.zip');
    expect(await exists(zip)).toBe(true);
    expect(await exists(layout.repo)).toBe(false);
    await page.getByRole('tab', { name: 'Active (2)' }).waitFor();
    // The folder waits in the Trash, and the outcome says so with the way to free it.
    expect((await readTrash(fixture)).map((t) => t.originalPath)).toEqual([layout.repo]);
    const outcome = page.getByRole('status', { name: 'Outcome' });
    await outcome
      .getByText(`Archived 1 project; its folder is in the Trash — empty it to free ${expectedSize(repoSize)}`, { exact: true })
      .waitFor();
    expect(await outcome.getByRole('link', { name: 'Empty the Trash', exact: true }).getAttribute('href')).toBe('#/system');
    await app.screenshot('archived-outcome');

    await page.getByRole('tab', { name: 'Archived (1)' }).click();
    const archived = page.getByRole('group', { name: 'repo', exact: true });
    await archived.getByText(`Original: ${layout.repo}`, { exact: true }).waitFor();
    await archived.getByText(expectedSize((await fs.stat(zip)).size), { exact: true }).waitFor();

    // Restore puts it back where it was, history and all.
    await archived.getByRole('checkbox', { name: 'Select repo' }).check();
    await page.getByRole('button', { name: 'Restore', exact: true }).click();
    await page.getByRole('tab', { name: 'Archived (0)' }).waitFor();
    await page.getByText('No archived projects', { exact: true }).waitFor();
    await page.getByRole('status', { name: 'Outcome' }).getByText(`Restored repo to ${layout.repo}`, { exact: true }).waitFor();
    expect(await fs.readFile(path.join(layout.repo, 'index.js'), 'utf8')).toBe('console.log("two");\n');
    expect(await git(layout.repo, 'rev-parse', 'HEAD')).toMatch(new RegExp(`^${hash}`));
    await page.getByRole('tab', { name: 'Active (3)' }).click();
    await page.getByRole('group', { name: 'repo', exact: true }).waitFor();
  });

  it('asks before deleting a repository with uncommitted work and moves it to the Trash', async () => {
    const app = await apps.start({ env: GIT_IDENTITY });
    const { page, fixture } = app;
    const layout = await makeLayout(fixture.home);
    await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Projects', exact: true }).click();
    const repo = page.getByRole('group', { name: 'repo', exact: true });
    await repo.getByText('1 change', { exact: true }).waitFor();

    await repo.getByRole('button', { name: 'Delete project' }).click();
    const dialog = page.getByRole('dialog', { name: 'Delete project?' });
    await dialog.getByText('Move repo to the Trash.', { exact: true }).waitFor();
    expect(await dialog.getByRole('alert').textContent()).toBe('1 uncommitted change will be moved to the Trash with the folder');
    await app.screenshot('delete-dirty-project');
    await dialog.getByRole('button', { name: 'Move to Trash', exact: true }).click();
    await page.locator('.notice--success').getByText('repo moved to the Trash', { exact: true }).waitFor();

    expect(await exists(layout.repo)).toBe(false);
    const trashed = await readTrash(fixture);
    expect(trashed.map((t) => t.originalPath)).toEqual([layout.repo]);
    expect(await fs.readFile(path.join(fixture.trashFiles, 'repo', 'index.js'), 'utf8')).toBe('console.log("two");\n');
  });
});
