import { describe, expect, it } from 'vitest';
import type { ArchiveProgress } from '../../lib/records';
import { archiveConfig, archivedEntry, archiveStatus, gitStatus, groupEntry, MB, projectEntry, projectInfo } from '../../test/records';
import {
  applySizes,
  archivedIntoTrash,
  archivedSummary,
  groupTypes,
  inBatches,
  openingState,
  presentTypes,
  projectCount,
  reducer,
  restoredSummary,
  shownEntries,
  typeLabel,
  unsavedWorkText,
  type ProjectsEvent,
  type ProjectsScreenState,
} from './model';

describe('applySizes', () => {
  const alone = projectEntry('/c/alone', { last_commit_time: 1_600_000_000 });
  const other = projectEntry('/c/other');
  const group = groupEntry('/c/g', [projectInfo('/c/g/a'), projectInfo('/c/g/b')]);

  it('merges answers by path, keeps untouched entries as they were, and keeps a known commit time', () => {
    const before = [alone, other, group];
    const after = applySizes(before, {
      projects: new Map([
        ['/c/alone', { path: '/c/alone', size_bytes: 10, artifact_size: 4, last_commit_time: null }],
        ['/c/g/b', { path: '/c/g/b', size_bytes: 7, artifact_size: 0, last_commit_time: 1_700_000_000 }],
      ]),
      groups: new Map(),
    });
    expect(after[0]).toMatchObject({ kind: 'Project', size_bytes: 10, artifact_size: 4, last_commit_time: 1_600_000_000 });
    expect(after[1]).toBe(other);
    const g = after[2];
    expect(g.kind === 'Group' && g.children.map((c) => [c.size_bytes, c.last_commit_time])).toEqual([
      [null, null],
      [7, 1_700_000_000],
    ]);
    expect(g.size_bytes).toBeNull();
    expect(applySizes(before, { projects: new Map(), groups: new Map() })).toBe(before);
  });
});

describe('shownEntries', () => {
  it('dates projects by their last commit before their last change', () => {
    const old = projectEntry('/c/old', { last_modified: 100, last_commit_time: 900 });
    const recent = projectEntry('/c/recent', { last_modified: 500 });
    expect(shownEntries([recent, old], 'date', 'desc', null).map((e) => e.name)).toEqual(['old', 'recent']);
    expect(shownEntries([recent, old], 'date', 'asc', null).map((e) => e.name)).toEqual(['recent', 'old']);
  });

  it('lets a group through when any child has the type, with only those children', () => {
    const group = groupEntry('/c/g', [projectInfo('/c/g/a', { project_type: 'Rust' }), projectInfo('/c/g/b')]);
    const shown = shownEntries([group, projectEntry('/c/n')], 'name', 'asc', 'Rust');
    expect(shown).toHaveLength(1);
    expect(shown[0].kind === 'Group' && shown[0].children.map((c) => c.name)).toEqual(['a']);
    expect(group.children).toHaveLength(2);
  });

  it('shows three types of a group and counts the rest', () => {
    const types = ['Go', 'Go', 'Rust', 'Node', 'Php', 'Dart'];
    const group = groupEntry('/c/g', types.map((t, i) => projectInfo(`/c/g/${i}`, { project_type: t })));
    expect(groupTypes(group)).toEqual({ shown: ['Go', 'Dart', 'Node'], rest: 2 });
  });
});

describe('project types', () => {
  it('labels every type the back end names, and offers them in the filter in their order', () => {
    const types = ['Godot', 'Unknown', 'Ocaml', 'Unreal', 'Node', 'CMake', 'Brainfuck'];
    const entries = types.map((project_type, i) => projectEntry(`/c/p${i}`, { project_type }));
    expect(presentTypes(entries).map(typeLabel)).toEqual(['Node.js', 'OCaml', 'CMake', 'Unreal Engine', 'Godot', 'Other', 'Brainfuck']);
    for (const type of ['Unity', 'Flutter', 'Zig', 'Meson', 'Scala', 'Elm', 'Terraform', 'Erlang']) expect(typeLabel(type)).toBe(type);
  });
});

describe('what archiving leaves in the Trash', () => {
  const sized = (size_bytes: number | null, artifact_size: number | null = 0) => ({ size_bytes, artifact_size });
  const WORDS = { useTrash: true, trashName: 'the Trash' };

  it.each<[string, ReturnType<typeof sized>[], Parameters<typeof archiveConfig>[0], boolean, { items: number; bytes: number } | null]>([
    ['ZIP: every folder whole', [sized(2 * MB), sized(3 * MB)], {}, true, { items: 2, bytes: 5 * MB }],
    ['ZIP: the artifacts cleaned first go there too', [sized(5 * MB, 1 * MB)], {}, true, { items: 2, bytes: 5 * MB }],
    ['ZIP: artifacts deleted for good first are not in the folder', [sized(5 * MB, 1 * MB)], {}, false, { items: 1, bytes: 4 * MB }],
    ['ZIP: a folder of unknown size leaves the figure unknown', [sized(2 * MB), sized(null)], {}, true, null],
    ['copied: only the artifacts cleaned first', [sized(5 * MB, 1 * MB), sized(2 * MB)], { compress_to_zip: false }, true, { items: 1, bytes: 1 * MB }],
    ['copied, artifacts kept: nothing', [sized(5 * MB, 1 * MB)], { compress_to_zip: false, clean_artifacts_before_archive: false }, true, { items: 0, bytes: 0 }],
  ])('%s', (_case, projects, config, useTrash, expected) => {
    expect(archivedIntoTrash(projects, archiveConfig(config), { ...WORDS, useTrash })).toEqual(expected);
  });

  it.each([
    [[sized(2 * MB)], 'Archived 1 project; its folder is in the Trash — empty it to free 2.00 MB'],
    [[sized(100 * MB), sized(40 * MB)], 'Archived 2 projects; their folders are in the Trash — empty it to free 140.00 MB'],
    // Only what is known is promised; nothing known, no figure.
    [[sized(100 * MB), sized(null)], 'Archived 2 projects; their folders are in the Trash — empty it to free 100.00 MB'],
    [[sized(null)], 'Archived 1 project; its folder is in the Trash'],
  ])('says it: %#', (projects, expected) => {
    expect(archivedSummary(projects, archiveConfig(), WORDS)).toBe(expected);
  });

  it.each([
    [[archivedEntry('my-app', { original_path: '/home/u/code/my-app' })], 'Restored my-app to /home/u/code/my-app'],
    [
      [archivedEntry('a', { original_path: '/c/a' }), archivedEntry('b', { original_path: '/c/b' })],
      'Restored 2 projects: a to /c/a; b to /c/b',
    ],
  ])('names where a restore put the folders: %#', (entries, expected) => {
    expect(restoredSummary(entries)).toBe(expected);
  });
});

describe('inBatches', () => {
  it('waits for each batch, never has more than the batch size running, and stops between batches', async () => {
    let running = 0;
    let most = 0;
    const sent: number[] = [];
    let stop = false;
    await inBatches([1, 2, 3, 4, 5, 6, 7], 3, async (n) => {
      sent.push(n);
      running += 1;
      most = Math.max(most, running);
      await new Promise((resolve) => setTimeout(resolve, 1));
      running -= 1;
      if (n === 5) stop = true;
      if (n === 2) throw 'a failed request does not stop the pass';
    }, () => stop);
    expect(most).toBe(3);
    expect(sent).toEqual([1, 2, 3, 4, 5, 6]);
  });
});

describe('unsaved work named in a removal', () => {
  const trash = { useTrash: true, trashName: 'the Trash' };
  const forGood = { useTrash: false, trashName: 'the Trash' };
  it.each([
    [0, 0, trash, null],
    [1, 0, forGood, '1 uncommitted change will be lost'],
    [0, 1, forGood, '1 commit not pushed will be lost'],
    [3, 2, forGood, '3 uncommitted changes and 2 commits not pushed will be lost'],
    [3, 2, trash, '3 uncommitted changes and 2 commits not pushed will be moved to the Trash with the folder'],
  ])('%i changes, %i unpushed', (changes, unpushed, words, text) => {
    expect(unsavedWorkText(changes, unpushed, words)).toBe(text);
  });
});

describe('the screen as events arrive', () => {
  const api = projectEntry('/c/api', { has_git: true });
  const web = projectEntry('/c/web');
  const tools = groupEntry('/c/tools', [projectInfo('/c/tools/lint'), projectInfo('/c/tools/fmt')]);
  const trash = { useTrash: true, trashName: 'the Trash' };
  const forGood = { useTrash: false, trashName: 'the Trash' };

  const run = (events: ProjectsEvent[], from: ProjectsScreenState = openingState(true)) => events.reduce(reducer, from);
  type Answers = Omit<Extract<ProjectsEvent, { type: 'loaded' }>, 'type' | 'load' | 'error'>;
  const loaded = (load: number, answers: Answers, error: string | null = null): ProjectsEvent => ({
    type: 'loaded',
    load,
    error,
    ...answers,
  });
  /** Everything listed by the first load. */
  const listed = run([
    { type: 'load-started', load: 1 },
    loaded(1, { tree: [api, web, tools], archived: [], archiveStatus: archiveStatus({ configured: true }), archiveConfig: archiveConfig() }),
  ]);
  const names = (state: ProjectsScreenState) => state.entries?.map((entry) => entry.name) ?? null;

  describe('loading', () => {
    it.each<[string, ProjectsEvent[], string[] | null, boolean]>([
      ['an earlier load answers while a rescan waits', [{ type: 'load-started', load: 2 }, loaded(1, { tree: [web] })], null, true],
      [
        'an earlier load answers after the rescan did',
        [{ type: 'load-started', load: 2 }, loaded(2, { tree: [api] }), loaded(1, { tree: [web] })],
        ['api'],
        false,
      ],
      ['the rescan answers', [{ type: 'load-started', load: 2 }, loaded(2, { tree: [api] })], ['api'], false],
    ])('%s', (_case, events, shown, loading) => {
      const state = run(events, listed);
      expect(names(state)).toEqual(shown);
      expect(state.loading).toBe(loading);
    });

    it('keeps what a failed answer would have replaced, names the failure, and a load that works clears it', () => {
      const failed = run(
        [{ type: 'load-started', load: 2 }, loaded(2, { tree: [api], archived: [] }, 'Failed to read config')],
        listed,
      );
      expect(failed).toMatchObject({ error: 'Failed to read config', archiveStatus: listed.archiveStatus, loading: false });
      expect(names(failed)).toEqual(['api']);
      // The listing itself is never kept from before a rescan: sizes and states start again.
      const noTree = run([{ type: 'load-started', load: 3 }, loaded(3, {}, 'Permission denied')], failed);
      expect(noTree.entries).toBeNull();
      expect(run([{ type: 'load-started', load: 4 }, loaded(4, { tree: [web] })], noTree).error).toBeNull();
    });

    it('merges what a frame gathered, drops sizes a rescan left no listing for, and changes nothing for an empty frame', () => {
      const sizes = {
        projects: new Map([['/c/web', { path: '/c/web', size_bytes: 5 * MB, artifact_size: 0, last_commit_time: null }]]),
        groups: new Map(),
      };
      const git = new Map([['/c/api', gitStatus(2)]]);
      const measured = run([{ type: 'measured', sizes, git }], listed);
      expect(measured.entries?.find((e) => e.path === '/c/web')?.size_bytes).toBe(5 * MB);
      expect(measured.git.get('/c/api')?.uncommitted_count).toBe(2);
      const rescanning = run([{ type: 'load-started', load: 2 }, { type: 'measured', sizes, git: new Map() }], measured);
      expect(rescanning).toMatchObject({ entries: null, git: new Map() });
      const empty = { type: 'measured', sizes: { projects: new Map(), groups: new Map() }, git: new Map() } as const;
      expect(reducer(listed, empty)).toBe(listed);
    });
  });

  describe('actions on a project', () => {
    it.each<[string, ProjectsEvent, { error: string | null; notice: string | null }]>([
      ['a commit', { type: 'committed', path: api.path, hash: 'a1b2c3d' }, { error: null, notice: 'Committed: a1b2c3d' }],
      [
        'a push to every remote',
        { type: 'pushed', path: api.path, results: [{ remote: 'origin', success: true, error: null }] },
        { error: null, notice: 'Pushed to origin' },
      ],
      [
        'a push one remote refused',
        {
          type: 'pushed',
          path: api.path,
          results: [
            { remote: 'origin', success: true, error: null },
            { remote: 'backup', success: false, error: 'rejected' },
          ],
        },
        { error: 'Push failed for: backup (rejected)', notice: null },
      ],
      [
        'a failed action',
        { type: 'action-failed', path: api.path, error: 'Not a git repository' },
        { error: 'Not a git repository', notice: null },
      ],
    ])('%s ends the action and says how it went', (_case, outcome, expected) => {
      const started = run([{ type: 'action-started', path: api.path, action: 'commit' }], listed);
      expect(started.running.get(api.path)).toBe('commit');
      const state = run([outcome], started);
      expect(state.running.size).toBe(0);
      expect({ error: state.error, notice: state.notice?.text ?? null }).toEqual(expected);
    });

    it('a failure after a success shows the failure, keeps the notice, and ends only its own action', () => {
      const state = run(
        [
          { type: 'action-started', path: api.path, action: 'commit' },
          { type: 'action-started', path: web.path, action: 'push' },
          { type: 'delete-confirmed', path: tools.path },
          { type: 'committed', path: api.path, hash: 'abc' },
          { type: 'action-failed', path: web.path, error: 'Connection refused' },
        ],
        listed,
      );
      expect(state).toMatchObject({ error: 'Connection refused', notice: { text: 'Committed: abc' } });
      expect([...state.running]).toEqual([[tools.path, 'delete']]);
    });

    it.each([
      ['a project to the Trash', api, trash, 'api moved to the Trash', 3],
      ['a group for good', tools, forGood, 'Deleted successfully', 2],
    ] as const)('deletes %s: the row, its tick and its projects leave the totals', (_case, entry, words, notice, left) => {
      const asked = run(
        [
          { type: 'selection-toggled', path: entry.path },
          { type: 'selection-toggled', path: web.path },
          { type: 'delete-asked', path: entry.path },
          { type: 'delete-confirmed', path: entry.path },
        ],
        listed,
      );
      expect(asked).toMatchObject({ confirmingDelete: null, running: new Map([[entry.path, 'delete']]) });
      const state = run([{ type: 'deleted', path: entry.path, words }], asked);
      expect(state.entries?.some((e) => e.path === entry.path)).toBe(false);
      expect(projectCount(state.entries ?? [])).toBe(left);
      expect([...state.selection]).toEqual([web.path]);
      expect(state.notice?.text).toBe(notice);
      expect(state.running.size).toBe(0);
    });

    it('a deletion that fails keeps the row and its tick', () => {
      const state = run(
        [
          { type: 'selection-toggled', path: api.path },
          { type: 'delete-confirmed', path: api.path },
          { type: 'action-failed', path: api.path, error: 'Permission denied' },
        ],
        listed,
      );
      expect(names(state)).toEqual(['api', 'web', 'tools']);
      expect([...state.selection]).toEqual([api.path]);
      expect(state.error).toBe('Permission denied');
    });

    it("switching tabs drops the ticks, which mean nothing on the other tab", () => {
      const ticked = run([{ type: 'selection-toggled', path: api.path }], listed);
      expect(run([{ type: 'tab-chosen', tab: 'archived' }], ticked).selection.size).toBe(0);
      expect(run([{ type: 'selection-toggled', path: api.path }], ticked).selection.size).toBe(0);
    });
  });

  describe('an archive or restore run', () => {
    const progress = (project_name: string, status: string, error: string | null = null): ProjectsEvent => ({
      type: 'archive-progress',
      progress: { project_name, status, bytes_copied: 0, total_bytes: 0, error } satisfies ArchiveProgress,
    });
    const panel = (state: ProjectsScreenState) => state.archiveRun?.projects.map((p) => `${p.project_name}:${p.status}`);
    const archiving = run(
      [
        { type: 'selection-toggled', path: web.path },
        { type: 'selection-toggled', path: tools.path },
        { type: 'archive-started', operation: 'archive' },
      ],
      listed,
    );

    it('shows each project in the order it first reported, and announces each completion once', () => {
      const done = run([progress('web', 'copying'), progress('tools', 'compressing'), progress('web', 'completed')], archiving);
      expect(panel(done)).toEqual(['web:completed', 'tools:compressing']);
      expect(done.notice?.text).toBe('web archived successfully');
      const again = run([progress('web', 'completed')], done);
      expect(again.notice).toBe(done.notice);
    });

    it('keeps a completion with a warning unannounced and shows the warnings once the run ends', () => {
      const warned = run(
        [progress('web', 'completed', 'could not remove /c/web/lib'), progress('tools', 'completed', 'skipped 2 entries')],
        archiving,
      );
      expect(warned.notice).toBeNull();
      expect(warned.error).toBeNull();
      const ended = run([{ type: 'archive-answered', completed: ['/c/web', '/c/tools'] }, { type: 'archive-ended' }], warned);
      expect(ended.notice).toBeNull();
      expect(ended).toMatchObject({ archiveRun: null, error: 'could not remove /c/web/lib\nskipped 2 entries' });
      // A folder not removed whole is not said to be in the Trash.
      expect(ended.summary).toBeNull();
      const oneWarned = run([progress('web', 'completed', 'partial'), { type: 'archive-answered', completed: ['/c/web', '/c/tools'], words: trash }], archiving);
      expect(oneWarned.summary).toEqual({ text: 'Archived 1 project; its folder is in the Trash', inTrash: true });
      // The next run starts without the last one's outcome.
      expect(run([{ type: 'archive-ended' }, { type: 'archive-started', operation: 'archive' }], oneWarned).summary).toBeNull();
    });

    it('marks done what the answer lists before its event came, announcing the last one not yet announced', () => {
      const state = run(
        [
          progress('web', 'completed'),
          progress('tools', 'copying'),
          { type: 'archive-answered', completed: ['/c/web', '/c/tools', '/c/api'] },
        ],
        archiving,
      );
      expect(panel(state)).toEqual(['web:completed', 'tools:completed', 'api:completed']);
      expect(state.notice?.text).toBe('api archived successfully');
      expect(state.selection.size).toBe(0);
      // A warning a completed project carried stays with it.
      const warned = run([progress('web', 'completed', 'partial'), { type: 'archive-answered', completed: ['/c/web'] }], archiving);
      expect(warned.archiveRun?.projects[0].error).toBe('partial');
    });

    it('names a restored project by its archived entry, and drops events once the run has ended', () => {
      const entry = archivedEntry('old', { archived_path: '/mnt/archive/old-2024.zip' });
      const restoring = run(
        [
          loaded(1, { archived: [entry] }),
          { type: 'tab-chosen', tab: 'archived' },
          { type: 'selection-toggled', path: entry.archived_path },
          { type: 'archive-started', operation: 'restore' },
          { type: 'archive-answered', completed: [entry.archived_path] },
        ],
        listed,
      );
      expect(panel(restoring)).toEqual(['old:completed']);
      expect(restoring.notice?.text).toBe('old restored successfully');
      const ended = run([{ type: 'archive-ended' }], restoring);
      expect(run([progress('old', 'copying')], ended)).toBe(ended);
    });

    it("keeps a run's failure and warnings through the reload that follows it", () => {
      const failed = run(
        [{ type: 'failed', error: 'Archive disk is full' }, { type: 'archive-answered', completed: [] }, { type: 'archive-ended' }],
        archiving,
      );
      const reloaded = run([{ type: 'load-started', load: 2 }, loaded(2, { tree: [api, web] })], failed);
      expect(reloaded.error).toBe('Archive disk is full');
      // A reload that fails says so; the next one that works clears only its own failure.
      const reloadFailed = run([{ type: 'load-started', load: 3 }, loaded(3, { tree: [api] }, 'Permission denied')], listed);
      expect(run([{ type: 'load-started', load: 4 }, loaded(4, { tree: [api] })], reloadFailed).error).toBeNull();
    });

    it('a run that starts clears the error of the last one', () => {
      const failed = run([{ type: 'failed', error: 'Archive disk is full' }, { type: 'archive-answered', completed: [] }], archiving);
      expect(failed.error).toBe('Archive disk is full');
      expect(run([{ type: 'archive-ended' }, { type: 'archive-started', operation: 'archive' }], failed).error).toBeNull();
    });
  });

  it('lets a notice expire only when no newer one replaced it', () => {
    const first = run([{ type: 'committed', path: api.path, hash: 'one' }], listed);
    const second = run([{ type: 'committed', path: web.path, hash: 'two' }], first);
    expect(run([{ type: 'notice-expired', notice: first.notice! }], second).notice?.text).toBe('Committed: two');
    expect(run([{ type: 'notice-expired', notice: second.notice! }], second).notice).toBeNull();
  });
});
