import { act, renderHook, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backend, deferred, keptPath } from '../test/fakeBackend';
import { keepStatus, splitKept, useKeepList, withoutHeldBack } from './keepList';
import type { KeptPath } from './records';

vi.mock('./ipc', () => import('../test/fakeBackend').then((m) => m.ipcModule));

const KEPT: KeptPath[] = [
  keptPath('~/code/app/node_modules'),
  keptPath('/Users/me/models/'),
  keptPath('/Users/me/models/llama'),
  // Stored through a link: found by either spelling.
  { path: '/data/link', resolved: '/Volumes/Data/real', exists: true },
];

describe('how a path stands to the keep list', () => {
  it.each<[string, string, string | null]>([
    ['a kept path, "~/" resolved', '/Users/me/code/app/node_modules', 'kept by ~/code/app/node_modules'],
    ['with a trailing slash', '/Users/me/code/app/node_modules/', 'kept by ~/code/app/node_modules'],
    ['inside a kept folder', '/Users/me/code/app/node_modules/react', 'kept by ~/code/app/node_modules'],
    ['a kept entry itself, though a kept folder holds it', '/Users/me/models/llama', 'kept by /Users/me/models/llama'],
    ['inside two kept folders: the nearest names it', '/Users/me/models/llama/q4', 'kept by /Users/me/models/llama'],
    ['a folder holding a kept path', '/Users/me/code/app', 'holds ~/code/app/node_modules'],
    ['the home, holding several', '/Users/me', 'holds ~/code/app/node_modules'],
    ['a sibling that only shares the start of its name', '/Users/me/code/app/node_modules2', null],
    ['a sibling folder', '/Users/me/code/web', null],
    ['the place a link leads to', '/Volumes/Data/real/x', 'kept by /data/link'],
    ['the link as written', '/data/link', 'kept by /data/link'],
    ['the root', '/', 'holds ~/code/app/node_modules'],
  ])('%s', (_, path, expected) => {
    const status = keepStatus(path, KEPT);
    const text = status === null ? null : status.kind === 'kept' ? `kept by ${status.by.path}` : `holds ${status.kept.path}`;
    expect(text).toBe(expected);
  });

  it('holds nothing back while the list is empty', () => {
    expect(keepStatus('/', [])).toBeNull();
  });

  it('parts a list: kept items apart, folders that hold one stay listed, and only the free ones count', () => {
    const items = ['/Users/me/code/app', '/Users/me/code/app/node_modules', '/Users/me/tmp', '/Users/me/models/llama/q4'];
    const split = splitKept(items, (p) => p, KEPT);
    expect(split.listed).toEqual(['/Users/me/code/app', '/Users/me/tmp']);
    expect(split.kept.map((k) => [k.item, k.by.path])).toEqual([
      ['/Users/me/code/app/node_modules', '~/code/app/node_modules'],
      ['/Users/me/models/llama/q4', '/Users/me/models/llama'],
    ]);
    expect(withoutHeldBack(items, (p) => p, KEPT)).toEqual(['/Users/me/tmp']);
  });
});

describe('useKeepList', () => {
  beforeEach(() => backend.reset());

  it('loads the list, and each change replaces it with the answered list', async () => {
    backend.kept = [keptPath('~/a')];
    const { result } = renderHook(() => useKeepList());
    await waitFor(() => expect(result.current.loaded).toBe(true));
    expect(result.current.isKept('/Users/me/a')).toBe(true);

    await act(() => result.current.keep('/Users/me/b'));
    expect(result.current.kept.map((k) => k.path)).toEqual(['~/a', '/Users/me/b']);
    await act(() => result.current.stopKeeping('~/a'));
    expect(result.current.kept.map((k) => k.path)).toEqual(['/Users/me/b']);
    expect(backend.callsOf('stop_keeping_path')).toEqual([{ path: '~/a' }]);
  });

  it('says why a path was refused and leaves the list as it was', async () => {
    const { result } = renderHook(() => useKeepList());
    await waitFor(() => expect(result.current.loaded).toBe(true));
    let taken = true;
    await act(async () => {
      taken = await result.current.keep('code/app');
    });
    expect(taken).toBe(false);
    expect(result.current.error).toBe('Cannot keep a relative path: code/app');
    expect(result.current.kept).toEqual([]);
  });

  it('never lets a load that answers late put back the list from before a change', async () => {
    const load = deferred<KeptPath[]>();
    backend.on('get_kept_paths', () => load.promise);
    const { result } = renderHook(() => useKeepList());
    await act(() => result.current.keep('/Users/me/b'));
    expect(result.current.kept.map((k) => k.path)).toEqual(['/Users/me/b']);
    await act(async () => load.resolve([]));
    expect(result.current.kept.map((k) => k.path)).toEqual(['/Users/me/b']);
  });
});
