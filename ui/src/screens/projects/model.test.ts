import { describe, expect, it } from 'vitest';
import { groupEntry, projectEntry, projectInfo } from '../../test/records';
import { applySizes, groupTypes, inBatches, shownEntries, unsavedWorkText } from './model';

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
