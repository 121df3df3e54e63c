import { describe, expect, it } from 'vitest';
import type { UsageNode } from '../../lib/records';
import { keptPath } from '../../test/fakeBackend';
import {
  configView,
  diskInfo,
  LINUX,
  MACOS,
  usageDir as dir,
  usageFile as file,
  usageFolded as folded,
} from '../../test/records';
import {
  buildTargets,
  changeInStack,
  emptiedTrash,
  guardedPlaces,
  initialState,
  removalOffer,
  openingState,
  projectFolders,
  isBelow,
  openPlan,
  reducer,
  removeFromStack,
  shareOfLargest,
  shownNode,
  sizeAndFiles,
  trashQuestion,
  type Action,
  type DiskUsageState,
} from './model';

const disks = [
  diskInfo({ name: 'Macintosh HD', mount_point: '/' }),
  diskInfo({ name: 'Backup', mount_point: '/Volumes/Backup', disk_type: 'external' }),
];

const run = (actions: Action[], from: DiskUsageState = initialState) => actions.reduce(reducer, from);

/** Every path in a tree, depth first. */
function pathsOf(node: UsageNode): string[] {
  return [node.path, ...node.children.flatMap(pathsOf)];
}

describe('targets', () => {
  it.each([
    [
      'home, then every volume as given',
      '/Users/me',
      disks,
      [
        ['home', 'Home (/Users/me)', 'Home', '/Users/me'],
        ['disk', 'Macintosh HD (/)', 'Macintosh HD', '/'],
        ['disk', 'Backup (/Volumes/Backup)', 'Backup', '/Volumes/Backup'],
      ],
    ],
    ['volumes only, without a home', null, disks.slice(1), [['disk', 'Backup (/Volumes/Backup)', 'Backup', '/Volumes/Backup']]],
    ['a volume without a name is listed and called by its mount point', null, [diskInfo({ name: '', mount_point: '/mnt/x' })], [['disk', '/mnt/x', '/mnt/x', '/mnt/x']]],
    ['a volume named by its mount point is listed by it once', null, [diskInfo({ name: '/', mount_point: '/' })], [['disk', '/', '/', '/']]],
    ['nothing at all', null, [], []],
  ])('%s', (_case, home, given, expected) => {
    expect(buildTargets(home, given).map((t) => [t.kind, t.label, t.name, t.path])).toEqual(expected);
  });

  it('chooses the home folder by default and keeps a choice the user made when the list is reloaded', () => {
    let state = run([{ type: 'targets-loaded', home: '/Users/me', disks }]);
    expect(state.chosen).toBe('/Users/me');
    state = run([{ type: 'choose', path: '/Volumes/Backup' }, { type: 'targets-loaded', home: '/Users/me', disks }], state);
    expect(state.chosen).toBe('/Volumes/Backup');
    // A path that is not a target, and any choice during a scan, are refused.
    expect(run([{ type: 'choose', path: '/etc' }], state).chosen).toBe('/Volumes/Backup');
    const scanning = run([{ type: 'scan-started', target: state.targets[0] }], state);
    expect(run([{ type: 'choose', path: '/' }], scanning).chosen).toBe('/Volumes/Backup');
  });

  it('offers the home, every project folder and every volume once, each under the first that offers it', () => {
    const volumes = [
      diskInfo({ name: '', mount_point: '/', disk_type: 'system' }),
      diskInfo({ name: 'Work', mount_point: '/srv/work', disk_type: 'internal' }),
      diskInfo({ name: 'Stick', mount_point: '/media/me/Stick', disk_type: 'external' }),
      diskInfo({ name: 'NAS', mount_point: '/mnt/nas', disk_type: 'network' }),
      diskInfo({ name: 'Again', mount_point: '/media/me/Stick/', disk_type: 'external' }),
    ];
    const projects = ['/home/me', '/home/me/code', '/srv/work/', '/home/me/code/'];
    expect(buildTargets('/home/me', volumes, projects).map((t) => [t.kind, t.diskType, t.label, t.name, t.path])).toEqual([
      ['home', undefined, 'Home (/home/me)', 'Home', '/home/me'],
      ['project', undefined, 'code (/home/me/code)', 'code', '/home/me/code'],
      // A volume that is also a project folder is offered once, as the project folder.
      ['project', undefined, 'work (/srv/work/)', 'work', '/srv/work/'],
      ['disk', 'system', '/', '/', '/'],
      ['disk', 'external', 'Stick (/media/me/Stick)', 'Stick', '/media/me/Stick'],
      ['disk', 'network', 'NAS (/mnt/nas)', 'NAS', '/mnt/nas'],
    ]);
  });

  it('takes the configured project folders that are on disk, expanded', () => {
    const config = configView({ projectDirs: ['/home/me/code'], missingDirs: ['/home/me/gone'] });
    config.project_dirs[0] = { path: '~/code', expanded: '/home/me/code', exists: true };
    expect(projectFolders(config)).toEqual(['/home/me/code']);
  });

  it('chooses nothing when the home folder is unknown', () => {
    expect(run([{ type: 'targets-loaded', home: null, disks }]).chosen).toBeNull();
  });
});

describe('paths', () => {
  it.each([
    ['/a/b', '/a/b/c', true],
    ['/a/b/', '/a/b/c/d', true],
    ['/', '/x', true],
    ['/a/b', '/a/bc', false],
    ['/a/b', '/a/b', false],
    ['/a/b', '/a/b/', false],
    ['/a/b/c', '/a/b', false],
  ])('%s holds %s below it: %s', (folder, path, below) => {
    expect(isBelow(folder, path)).toBe(below);
  });
});

describe('opening a folder', () => {
  it.each<[string, UsageNode, 'push' | 'fetch' | null]>([
    ['a folder with every child present is pushed as it is', dir('/r/a', [file('/r/a/f', 1)]), 'push'],
    ['an empty folder is pushed as it is', dir('/r/e', []), 'push'],
    ['a folder with children left out is fetched', dir('/r/a', [file('/r/a/f', 1)], { has_more: true }), 'fetch'],
    ['a folder cut off at the depth limit is fetched', dir('/r/deep', [], { has_more: true, size_bytes: 5 }), 'fetch'],
    ['a folded entry is fetched (its path is its parent’s)', folded('/r/a', 40, 9), 'fetch'],
    ['a file does not open', file('/r/f', 1), null],
    ['a link does not open', file('/r/l', 1, { is_symlink: true, file_count: 0 }), null],
  ])('%s', (_case, node, plan) => {
    expect(openPlan(node)).toBe(plan);
  });
});

describe('the breadcrumb stack', () => {
  const c = dir('/r/a/b/c', [file('/r/a/b/c/f', 1)]);
  const b = dir('/r/a/b', [c]);
  const a = dir('/r/a', [b]);
  const root = dir('/r', [a]);
  const deep = run([
    { type: 'scan-succeeded', root },
    { type: 'push', from: root, node: a },
    { type: 'push', from: a, node: b },
    { type: 'push', from: b, node: c },
  ]);

  it('pushes what was opened from the shown folder, and drops an answer meant for another', () => {
    expect(deep.stack).toEqual([root, a, b, c]);
    // The user went up before the subtree came back: it no longer belongs on top.
    const wentUp = run([{ type: 'cut', index: 0 }], deep);
    expect(run([{ type: 'push', from: c, node: file('/r/a/b/c/f', 1) }], wentUp).stack).toEqual([root]);
  });

  it.each<[string, Action[], UsageNode[]]>([
    ['a crumb cuts the stack back to it', [{ type: 'cut', index: 1 }], [root, a]],
    ['the first crumb leaves only the scanned folder', [{ type: 'cut', index: 0 }], [root]],
    ['the last crumb changes nothing', [{ type: 'cut', index: 3 }], [root, a, b, c]],
    ['the centre goes one level up', [{ type: 'up' }], [root, a, b]],
    ['and never past the scanned folder', [{ type: 'up' }, { type: 'up' }, { type: 'up' }, { type: 'up' }, { type: 'up' }], [root]],
  ])('%s', (_case, actions, stack) => {
    const state = run(actions, { ...deep, hovered: c });
    expect(state.stack).toEqual(stack);
    if (stack.length < 4) expect(state.hovered).toBeNull();
  });

  it('starts over with a new scan, and a failed scan goes back to idle with its error', () => {
    const target = buildTargets('/r', [])[0];
    const scanning = run([{ type: 'scan-started', target }], deep);
    expect([scanning.phase, scanning.stack, scanning.progress]).toEqual(['scanning', [], null]);
    const progress = { scanned_items: 2048, current_path: '', bytes_so_far: 10, unreadable_count: 1, done: false };
    expect(run([{ type: 'scan-progress', progress }], scanning).progress).toEqual(progress);
    const failed = run([{ type: 'scan-failed', error: 'Path does not exist: /r' }], scanning);
    expect([failed.phase, failed.stack, failed.error]).toEqual(['idle', [], 'Path does not exist: /r']);
    // The last progress event may come after the answer: it changes nothing then.
    expect(run([{ type: 'scan-progress', progress }], failed).progress).toBeNull();
  });
});

describe('moving an item to the Trash', () => {
  // /home/me ─ code ─ app ─ target (the item) and src; a separate copy of "code" as a
  // subtree fetch would bring it, and /home/me/code/app-old, whose path starts like the item's folder.
  const item = dir('/home/me/code/app/target', [file('/home/me/code/app/target/bin', 700)]);
  const src = file('/home/me/code/app/src', 50);
  const appOld = dir('/home/me/code/app-old', [file('/home/me/code/app-old/target', 300)]);
  const app = dir('/home/me/code/app', [item, src]);
  const code = dir('/home/me/code', [app, appOld, folded('/home/me/code', 12, 40)]);
  const root = dir('/home/me', [code, file('/home/me/notes', 90)]);
  const fetchedCode = structuredClone(code);
  const stack = [root, fetchedCode, fetchedCode.children[0]];

  it('takes the item out of every level of the stack, and nothing else', () => {
    const after = removeFromStack(stack, item.path);
    for (const [index, node] of after.entries()) {
      expect(pathsOf(node), `level ${index}`).not.toContain(item.path);
      expect(pathsOf(node), `level ${index}`).not.toContain('/home/me/code/app/target/bin');
      const before = pathsOf(stack[index]).filter((p) => p !== item.path && !p.startsWith(`${item.path}/`));
      expect(pathsOf(node), `level ${index}`).toEqual(before);
    }
    // Sizes and counts stay those of the scan.
    expect(after.map((n) => [n.size_bytes, n.file_count])).toEqual(stack.map((n) => [n.size_bytes, n.file_count]));
    // Levels that shared a node still share it, and untouched branches are the same objects.
    expect(after[2]).toBe(after[1].children[0]);
    expect(after[0].children[1]).toBe(root.children[1]);
    expect(after[1].children[1]).toBe(fetchedCode.children[1]);
    // The input is left alone.
    expect(pathsOf(stack[2])).toContain(item.path);
  });

  it.each([
    ['with a trailing slash', '/home/me/code/app/target/', [item.path], ['/home/me/code/app/src', '/home/me/code/app-old/target']],
    ['not a folder whose name only starts alike', '/home/me/code/app', [app.path, item.path], [appOld.path, '/home/me/code/app-old/target']],
    ['not an item of the same name elsewhere', '/home/me/code/app-old/target', ['/home/me/code/app-old/target'], [item.path]],
  ])('matches paths by component: %s', (_case, path, gone, kept) => {
    const after = pathsOf(removeFromStack(stack, path)[0]);
    for (const p of gone) expect(after, p).not.toContain(p);
    for (const p of kept) expect(after, p).toContain(p);
  });

  it('removes a folder with its folded entry, but never the folded entry of the folder it starts from', () => {
    const after = removeFromStack([root], '/home/me/code');
    expect(after[0].children.map((n) => n.name)).toEqual(['notes']);
    const folder = dir('/x', [folded('/x', 3, 1), file('/x/y', 1)]);
    expect(removeFromStack([folder], '/x')[0].children.map((n) => n.name)).toEqual(['<3 smaller items>', 'y']);
  });

  it('goes from request to notice, forgetting a hover on the item', () => {
    let state = run([{ type: 'scan-succeeded', root }]);
    state = run([{ type: 'push', from: root, node: fetchedCode }, { type: 'push', from: fetchedCode, node: fetchedCode.children[0] }], state);
    state = run([{ type: 'hover', node: item.children[0] }, { type: 'trash-requested', node: item }], state);
    expect(state.pendingTrash).toBe(item);
    state = run([{ type: 'trash-started' }], state);
    expect([state.pendingTrash, state.trashing]).toEqual([null, item]);
    state = run([{ type: 'trash-succeeded', node: item, freed: 4096 }], state);
    expect(state.notice).toBe('Moved target (4.00 KB) to Trash');
    expect(state.trashing).toBeNull();
    expect(state.hovered).toBeNull();
    expect(state.stack.flatMap(pathsOf)).not.toContain(item.path);
    expect(shownNode(state)?.children.map((n) => n.name)).toEqual(['src']);
  });

  it('never asks to trash a folded entry, and a failure leaves the tree as it was', () => {
    const state = run([{ type: 'scan-succeeded', root }]);
    expect(run([{ type: 'trash-requested', node: code.children[2] }], state).pendingTrash).toBeNull();
    const failed = run(
      [{ type: 'trash-requested', node: code }, { type: 'trash-started' }, { type: 'trash-failed', error: 'Permission denied' }],
      state,
    );
    expect([failed.error, failed.trashing, failed.stack]).toEqual(['Permission denied', null, [root]]);
  });
});

describe('texts', () => {
  it.each([
    ['Linux', LINUX, 'Move target (1.50 MB) to the Trash.'],
    ['macOS', MACOS, 'Move target (1.50 MB) to the macOS Trash.'],
  ])('the trash question on %s', (_case, platform, text) => {
    expect(trashQuestion(file('/p/target', 1.5 * 1024 * 1024), platform)).toBe(text);
  });

  it('gives the size and the file count with grouped digits', () => {
    expect(sizeAndFiles(file('/p', 1536, { file_count: 1234567 }))).toBe('1.50 KB · 1,234,567 files');
  });

  it.each([
    ['the largest fills its bar', 400, 100],
    ['a quarter of it', 100, 25],
    ['a sliver still shows', 1, 2],
  ])('share bar: %s', (_case, size, percent) => {
    const siblings = [file('/a', 400), file('/b', size)];
    expect(shareOfLargest(siblings[1], siblings)).toBe(percent);
  });

  it('shows the thinnest bar when every sibling is empty', () => {
    const empty = [file('/a', 0), file('/b', 0)];
    expect(shareOfLargest(empty[0], empty)).toBe(2);
  });
});

describe('a remembered scan', () => {
  const tree = dir('/home/me/code', [file('/home/me/code/a.bin', 3 * 1024 * 1024)]);
  const stored = { result: { path: '/home/me/code', root: tree }, at: 1000 };

  it('opens shown, its folder chosen and named by its path until the targets say what it is', () => {
    const opening = openingState(stored);
    expect(opening.phase).toBe('ready');
    expect(shownNode(opening)).toBe(tree);
    expect(opening.chosen).toBe('/home/me/code');
    expect(opening.scanned?.name).toBe('/home/me/code');

    const known = run([{ type: 'targets-loaded', home: '/home/me', disks, projects: ['/home/me/code/'] }], opening);
    expect(known.chosen).toBe('/home/me/code/');
    expect([known.scanned?.kind, known.scanned?.name]).toEqual(['project', 'code']);
    expect(shownNode(known)).toBe(tree);
  });

  it('keeps a folder no longer offered in the menu while its scan is shown', () => {
    const known = run([{ type: 'targets-loaded', home: '/home/me', disks, projects: [] }], openingState(stored));
    expect(known.targets.map((t) => [t.kind, t.path])).toEqual([
      ['home', '/home/me'],
      ['disk', '/'],
      ['disk', '/Volumes/Backup'],
      ['folder', '/home/me/code'],
    ]);
    expect(known.chosen).toBe('/home/me/code');
  });

  it('is nothing when there is none', () => {
    expect(openingState(null)).toBe(initialState);
  });
});

describe('reveal', () => {
  it('remembers the item no file manager could show until dismissed, and a new scan forgets it', () => {
    const item = file('/home/me/a.bin', 10);
    const failed = run([{ type: 'reveal-failed', node: item, error: 'Failed to reveal in Finder: no file manager can show it' }]);
    expect(failed.whereIs).toEqual({ node: item, reason: 'Failed to reveal in Finder: no file manager can show it' });
    expect(run([{ type: 'reveal-dismissed' }], failed).whereIs).toBeNull();
    const home = buildTargets('/home/me', [])[0];
    expect(run([{ type: 'scan-started', target: home }], failed).whereIs).toBeNull();
  });
});

describe('what a row offers for removal', () => {
  // On Linux the Trash lies three levels below the home, so two of its parents hold it.
  const linux = guardedPlaces(LINUX, [keptPath('/home/me/code/app/.env'), keptPath('/home/me/Music')]);
  const mac = guardedPlaces(MACOS, []);
  const offer = (path: string, places = linux) => {
    const o = removalOffer(dir(path, []), places);
    return o.kind === 'none' ? o.reason : o.kind;
  };

  it.each([
    ['/home/me/.local', 'holds the Trash'],
    ['/home/me/.local/share', 'holds the Trash'],
    ['/home/me/.local/share/Trash', 'empty-trash'],
    ['/home/me/.local/share/Trash/', 'empty-trash'],
    // What lies in the Trash, and a sibling of it, can go.
    ['/home/me/.local/share/Trash/files/old.iso', 'trash'],
    ['/home/me/.local/share/Trashcan', 'trash'],
    ['/home/me/.local/state', 'trash'],
    ['/home/me/.brimlock', "Brimlock's settings"],
    ['/home/me/.brimlock/config.toml', 'trash'],
    ['/home/me/Music', 'kept'],
    ['/home/me/Music/album', 'kept'],
    ['/home/me/code', 'holds a kept item'],
    ['/home/me/code/app/.env', 'kept'],
    ['/home/me/code/web', 'trash'],
    // The home holds all of them; the Trash is said first.
    ['/home/me', 'holds the Trash'],
  ])('on Linux, %s: %s', (path, expected) => {
    expect(offer(path)).toBe(expected);
  });

  it.each([
    ['/Users/me/.Trash', 'empty-trash'],
    ['/Users/me/.local', 'trash'],
    ['/Users/me', 'holds the Trash'],
    ['/Users', 'holds the Trash'],
  ])('on macOS, %s: %s', (path, expected) => {
    expect(offer(path, mac)).toBe(expected);
  });

  it('a kept Trash is only kept: it is neither moved nor emptied', () => {
    expect(offer('/home/me/.local/share/Trash', { ...linux, kept: [keptPath('/home/me/.local/share/Trash')] })).toBe('kept');
  });

  it('before the system has answered, the keep list still holds items back', () => {
    expect(offer('/home/me/Music', guardedPlaces(null, linux.kept))).toBe('kept');
    expect(offer('/home/me/.local', guardedPlaces(null, []))).toBe('trash');
  });
});

describe('emptying the Trash', () => {
  const trash = dir('/home/me/.local/share/Trash', [
    dir('/home/me/.local/share/Trash/files', [file('/home/me/.local/share/Trash/files/a.iso', 700)]),
    file('/home/me/.local/share/Trash/info', 100),
  ]);
  const share = dir('/home/me/.local/share', [trash, file('/home/me/.local/share/fonts', 50)]);
  const home = dir('/home/me', [dir('/home/me/.local', [share])]);

  it('updates the Trash wherever the stack holds it, and leaves the parents figures as they were', () => {
    const cleaned = { items_removed: 1, bytes_freed: 700, errors: [], removed_paths: [] };
    const stack = changeInStack([home, share], trash.path, (n) => emptiedTrash(n, cleaned));
    const inShare = stack[1].children[0];
    expect(inShare).toMatchObject({ path: trash.path, size_bytes: 100, file_count: 0, children: [] });
    // The home level shares the same node for share: both show it emptied.
    expect(stack[0].children[0].children[0].children[0]).toBe(inShare);
    expect(stack[1].size_bytes).toBe(share.size_bytes);
    expect(stack[1].children[1]).toBe(share.children[1]);
  });

  it('keeps what it held on show when some of it could not go', () => {
    const partly = emptiedTrash(trash, { items_removed: 0, bytes_freed: 300, errors: ['a.iso: denied'], removed_paths: [] });
    expect(partly.size_bytes).toBe(500);
    expect(partly.children).toBe(trash.children);
    // More freed than the home Trash held (the volumes' Trashes went too): never below zero.
    expect(emptiedTrash(trash, { items_removed: 3, bytes_freed: 5000, errors: [], removed_paths: [] }).size_bytes).toBe(0);
  });
});
