import { describe, expect, it } from 'vitest';
import { keptPath } from '../../test/fakeBackend';
import { scanResult as result, scanEntry } from '../../test/records';
import {
  type Action,
  type DevArtifactsState,
  errorsText,
  flatItems,
  initialState,
  kindOptions,
  kindWords,
  reclaimable,
  reducer,
  selectedSize,
  shownItems,
  splitArtifacts,
  trackedText,
} from './model';

const entry = (path: string, file_type: string, size_bytes: number) => scanEntry(path, file_type, size_bytes, 1_700_000_000);

const A = '/code/web/node_modules';
const B = '/code/api/target';
const C = '/work/tool/.venv';
const D = '/work/tool/node_modules';

const RESULTS = [
  result('/code', [entry(A, 'NodeModules', 100), entry(B, 'RustTarget', 200)]),
  result('/work', [entry(C, 'PythonVenv', 300), entry(D, 'NodeModules', 400)]),
];

function run(actions: Action[], from: DevArtifactsState = initialState): DevArtifactsState {
  return actions.reduce(reducer, from);
}

const scanned = run([{ type: 'scan-started' }, { type: 'scan-succeeded', results: RESULTS }]);

function progress(current_path: string, status: 'deleting' | 'deleted' | 'skipped' | 'error', extra: { bytes_freed?: number; error?: string } = {}): Action {
  return {
    type: 'clean-progress',
    event: { current_index: 0, total_items: 4, current_path, status, bytes_freed: extra.bytes_freed ?? 0, error: extra.error ?? null },
  };
}

const startedFour: Action = { type: 'clean-started', event: { total_items: 4, paths: [A, B, C, D] } };
const paths = (state: DevArtifactsState) => flatItems(state.results).map((item) => item.path);

describe('scan results and filtering', () => {
  it('flattens every result largest first, each entry keeping its root', () => {
    const items = flatItems(RESULTS);
    expect(items.map((i) => [i.root_path, i.path])).toEqual([
      ['/work', D],
      ['/work', C],
      ['/code', B],
      ['/code', A],
    ]);
    expect(shownItems(items, 'Node.js modules').map((i) => i.path)).toEqual([D, A]);
    // Equal sizes keep the order the scanner found them in.
    const tied = flatItems([result('/r', [entry('/r/x', 'NodeModules', 5), entry('/r/y', 'NodeModules', 9), entry('/r/z', 'NodeModules', 5)])]);
    expect(tied.map((i) => i.path)).toEqual(['/r/y', '/r/x', '/r/z']);
  });

  it('names each kind by the group the scan puts it in, never by its identifier', () => {
    expect(kindOptions(flatItems(RESULTS))).toEqual([
      { kind: 'Node.js modules', fileType: 'NodeModules' },
      { kind: 'Python virtual environment', fileType: 'PythonVenv' },
      { kind: 'Rust build artifacts', fileType: 'RustTarget' },
    ]);
    // A kind that no group names is still shown in words.
    const ungrouped = { ...result('/r', [entry('/r/x', 'HaskellStackWork', 1)]), by_type: {} };
    expect(flatItems([ungrouped])[0].kind).toBe('Haskell stack work');
    for (const [fileType, words] of [
      ['HaskellStackWork', 'Haskell stack work'],
      ['DotNetBin', 'Dot net bin'],
      ['Unknown', 'Unknown'],
    ]) {
      expect(kindWords(fileType)).toBe(words);
    }
  });

  it("tells the user's own kinds apart by their names, in the list and in the filter", () => {
    const site = entry('/code/blog/_site', 'Custom', 30);
    const bazel = entry('/code/bz/bazel-cache', 'Custom', 20);
    const mixed = {
      ...result('/code', [site, bazel, entry(A, 'NodeModules', 10)]),
      by_type: { 'Jekyll site': [site], 'Bazel cache': [bazel], 'Node.js modules': [entry(A, 'NodeModules', 10)] },
    };
    const items = flatItems([mixed]);
    expect(items.map((i) => i.kind)).toEqual(['Jekyll site', 'Bazel cache', 'Node.js modules']);
    expect(kindOptions(items).map((o) => o.kind)).toEqual(['Bazel cache', 'Jekyll site', 'Node.js modules']);
    const state = run([{ type: 'scan-succeeded', results: [mixed] }, { type: 'filter', kind: 'Jekyll site' }]);
    expect(shownItems(flatItems(state.results), state.filter).map((i) => i.path)).toEqual([site.path]);
  });

  it('Select All ticks entries of every type even while a filter shows one type', () => {
    const state = run([{ type: 'filter', kind: 'Rust build artifacts' }, { type: 'select-all' }], scanned);
    expect([...state.selected].sort()).toEqual([A, B, C, D].sort());
    expect(selectedSize(flatItems(state.results), state.selected)).toBe(1000);
  });

  it('a rescan replaces the results and clears ticks and filter', () => {
    const before = run([{ type: 'toggle', path: A }, { type: 'filter', kind: 'Node.js modules' }], scanned);
    const after = run([{ type: 'scan-started' }, { type: 'scan-succeeded', results: [RESULTS[1]] }], before);
    expect(after.selected.size).toBe(0);
    expect(after.filter).toBe('');
    expect(paths(after)).toEqual([D, C]);
  });

  it('lists and counts a path found under two nested project directories once', () => {
    const nested = [result('/code', [entry(A, 'NodeModules', 100)]), result('/code/web', [entry(A, 'NodeModules', 100)])];
    const state = run([{ type: 'scan-succeeded', results: nested }, { type: 'select-all' }]);
    expect(flatItems(state.results).map((i) => [i.root_path, i.path])).toEqual([['/code', A]]);
    expect(state.selected.size).toBe(1);
    expect(selectedSize(flatItems(state.results), state.selected)).toBe(100);
  });

  it('toggle, Select All and Select None do nothing while cleaning', () => {
    const cleaning = run([{ type: 'toggle', path: A }, { type: 'clean-requested', paths: [A] }], scanned);
    for (const action of [{ type: 'toggle', path: B }, { type: 'select-all' }, { type: 'select-none' }] as Action[]) {
      expect(reducer(cleaning, action).selected).toEqual(new Set([A]));
    }
  });
});

describe('cleaning progress from events', () => {
  const ticked = run([{ type: 'select-all' }, { type: 'clean-requested', paths: [A, B, C, D] }], scanned);

  it('follows a run through deleted, skipped and error outcomes', () => {
    let state = run([startedFour], ticked);
    expect(state.cleaning).toMatchObject({ active: true, total: 4, removed: 0, freed: 0 });
    expect([...state.rows.values()].every((row) => row.status === 'pending')).toBe(true);

    state = run([progress(A, 'deleting')], state);
    expect(state.cleaning.currentPath).toBe(A);
    expect(state.rows.get(A)?.status).toBe('deleting');

    state = run(
      [
        progress(A, 'deleted', { bytes_freed: 100 }),
        progress(B, 'deleting'),
        progress(B, 'skipped', { error: 'Path does not exist' }),
        progress(C, 'deleting'),
        progress(C, 'error', { error: 'Protected path' }),
        progress(D, 'deleting'),
        progress(D, 'deleted', { bytes_freed: 400 }),
      ],
      state,
    );
    expect(state.cleaning).toMatchObject({ active: true, removed: 2, freed: 500, currentPath: D });
    // Deleted entries leave the list and the ticks; the others stay, with their marks.
    expect(paths(state)).toEqual([C, B]);
    expect([...state.selected].sort()).toEqual([B, C].sort());
    expect(state.results?.map((r) => r.total_size)).toEqual([200, 300]);
    expect(state.rows.get(B)).toEqual({ status: 'skipped', error: 'Path does not exist' });
    expect(state.rows.get(C)).toEqual({ status: 'error', error: 'Protected path' });

    state = run(
      [{ type: 'clean-completed', event: { items_removed: 2, bytes_freed: 500, errors: [`${C}: Protected path`], cancelled: false } }],
      state,
    );
    expect(state.cleaning.active).toBe(false);
    expect(state.notice?.text).toBe('Completed with 1 error');

    // The command's answer arrives after the events: nothing is counted twice.
    state = run(
      [{ type: 'clean-returned', result: { items_removed: 2, bytes_freed: 500, errors: [`${C}: Protected path`], removed_paths: [A, D] } }],
      state,
    );
    expect(state.cleaning).toMatchObject({ removed: 2, freed: 500 });
    expect(state.notice?.text).toBe('Completed with 1 error');
  });

  it.each([
    [1, 'Completed with 1 error'],
    [2, 'Completed with 2 errors'],
  ])('counts %i failed item(s) in words: "%s"', (count, text) => {
    expect(errorsText(count)).toBe(text);
  });

  it('takes the figures from the answer when no progress was counted', () => {
    const state = run(
      [{ type: 'clean-returned', result: { items_removed: 2, bytes_freed: 300, errors: [], removed_paths: [A, B] } }],
      ticked,
    );
    expect(state.cleaning).toMatchObject({ active: false, removed: 2, freed: 300 });
    expect(paths(state)).toEqual([D, C]);
    // The words follow the configuration: the Trash by default, for good when it is off.
    expect(state.notice).toEqual({ tone: 'success', text: '2 items moved to the Trash (300 B)', trashed: true });
    const forGood = run(
      [
        { type: 'words', words: { useTrash: false, trashName: 'the Trash' } },
        { type: 'clean-returned', result: { items_removed: 2, bytes_freed: 300, errors: [], removed_paths: [A, B] } },
      ],
      ticked,
    );
    expect(forGood.notice).toEqual({ tone: 'success', text: 'Cleaned 2 items • 300 B freed', trashed: false });
  });

  it('does not count a late "deleted" event again after the answer settled the run', () => {
    const state = run(
      [
        startedFour,
        { type: 'clean-returned', result: { items_removed: 1, bytes_freed: 100, errors: [], removed_paths: [A] } },
        progress(A, 'deleted', { bytes_freed: 100 }),
      ],
      ticked,
    );
    expect(state.cleaning).toMatchObject({ removed: 1, freed: 100 });
  });

  it('a failed command ends the run with its error text', () => {
    const state = run([startedFour, { type: 'clean-failed', error: 'missing field `dryRun`' }], ticked);
    expect(state.cleaning.active).toBe(false);
    expect(state.error).toBe('missing field `dryRun`');
  });

  it('row marks are cleared only for the latest finished run', () => {
    const done = run([startedFour, progress(C, 'error', { error: 'x' }), { type: 'clean-failed', error: 'e' }], ticked);
    expect(reducer(done, { type: 'clear-rows', completion: done.completions - 1 }).rows.size).toBeGreaterThan(0);
    expect(reducer(done, { type: 'clear-rows', completion: done.completions }).rows.size).toBe(0);
    // A new run started in the meantime keeps its marks.
    const again = run([startedFour], done);
    expect(reducer(again, { type: 'clear-rows', completion: again.completions }).rows.size).toBe(4);
  });
});

describe('cancellation', () => {
  const cancelledEvent: Action = {
    type: 'clean-completed',
    event: { items_removed: 1, bytes_freed: 100, errors: [], cancelled: true },
  };
  const base = run(
    [{ type: 'select-all' }, { type: 'clean-requested', paths: [A, B, C, D] }, startedFour, { type: 'cancel-requested' }],
    scanned,
  );

  it('shows "Cleanup was cancelled" and the items removed before it are gone', () => {
    const state = run([progress(A, 'deleting'), progress(A, 'deleted', { bytes_freed: 100 }), cancelledEvent], base);
    expect(state.cleaning).toMatchObject({ active: false, removed: 1, freed: 100 });
    expect(state.notice?.text).toBe('Cleanup was cancelled');
    expect(paths(state)).toEqual([D, C, B]);
    expect([...state.selected].sort()).toEqual([B, C, D].sort());
  });

  it.each([
    ['the answer after the event', [cancelledEvent, 'answer']],
    ['the answer before the event', ['answer', cancelledEvent]],
  ])('keeps the cancellation notice with %s, even with errors', (_case, order) => {
    const answer: Action = {
      type: 'clean-returned',
      result: { items_removed: 1, bytes_freed: 100, errors: [`${B}: denied`], removed_paths: [A] },
    };
    const state = run(
      (order as Array<Action | 'answer'>).map((a) => (a === 'answer' ? answer : a)),
      base,
    );
    expect(state.notice?.text).toBe('Cleanup was cancelled');
  });

  it('a failed cancel request shows its error and allows another try', () => {
    const state = run([{ type: 'cancel-failed', error: 'channel closed' }], base);
    expect(state.error).toBe('channel closed');
    expect(state.cleaning).toMatchObject({ active: true, cancelRequested: false });
  });
});

describe('what git tracks and what the user keeps', () => {
  // B holds files git tracks; D is kept.
  const tracked = result('/code', [entry(A, 'NodeModules', 100), { ...entry(B, 'RustTarget', 200), tracked_files: 12 }]);
  const others = result('/work', [entry(C, 'PythonVenv', 300), entry(D, 'NodeModules', 400)]);
  const keptD = [keptPath(D)];
  const withKept = run([{ type: 'scan-succeeded', results: [tracked, others] }, { type: 'kept', kept: keptD }]);

  it('Select All ticks neither a folder git tracks files in nor a kept one', () => {
    expect([...run([{ type: 'select-all' }], withKept).selected].sort()).toEqual([A, C].sort());
  });

  it('a tracked folder can still be ticked by hand; a kept one cannot', () => {
    const state = run([{ type: 'toggle', path: B }, { type: 'toggle', path: D }], withKept);
    expect([...state.selected]).toEqual([B]);
  });

  it('keeping a ticked item unticks it, as does keeping a folder around it', () => {
    const ticked = run([{ type: 'select-all' }], withKept);
    const state = run([{ type: 'kept', kept: [...keptD, keptPath('/work/tool')] }], ticked);
    expect([...state.selected]).toEqual([A]);
  });

  it('leaves kept items, and folders that hold one, out of what there is to free', () => {
    const items = flatItems([tracked, others]);
    expect(reclaimable(items, [])).toEqual({ size: 1000, count: 4 });
    expect(reclaimable(items, keptD)).toEqual({ size: 600, count: 3 });
    // Keeping something inside the venv holds the venv back too: the back end would refuse it.
    expect(reclaimable(items, [...keptD, keptPath(`${C}/lib/site.py`)])).toEqual({ size: 300, count: 2 });
    const split = splitArtifacts(items, keptD);
    expect(split.listed.map((i) => i.path)).toEqual([C, B, A]);
    expect(split.kept.map((k) => k.item.path)).toEqual([D]);
  });

  it.each([
    [1, 'tracked by git · 1 file'],
    [2, 'tracked by git · 2 files'],
    [1200, 'tracked by git · 1200 files'],
  ])('words %i tracked files as "%s"', (count, text) => {
    expect(trackedText(count)).toBe(text);
  });
});
