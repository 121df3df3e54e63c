// Every count a screen prints reads right for one and for several.
import { describe, expect, it } from 'vitest';
import { foundLine, TOOL_NOUN } from '../components/cache-screen/model';
import { countOf } from '../lib/format';
import { appInfo, archiveStatus, cleanResult, configView, packageManager, recipeResult, usageFile, usageFolded } from '../test/records';
import { footerText } from './applications/model';
import { filesText, rowName } from './disk-usage/model';
import { installedText } from './package-caches/model';
import { resultLines } from './recipes/model';
import { runSummary } from './schedule/model';
import { archiveSummary, maxDepthText } from './settings/model';
import { CATEGORY_NOUN, itemCountText } from './system-caches/model';

const category = (item_count: number) => ({ category: 'c', name: 'C', description: '', size_bytes: 0, item_count, paths: [], review: false });
const packages = (installed: number) => ({
  managers: Array.from({ length: 3 }, (_, i) => packageManager(`m${i}`, i < installed, [])),
  total_cache_size: 0,
  scan_duration_ms: 0,
});

describe('counts', () => {
  it.each<[string, () => string, string]>([
    ['a plain count of one', () => countOf(1, 'item'), '1 item'],
    ['a plain count of none', () => countOf(0, 'item'), '0 items'],
    ['an irregular plural', () => countOf(2, 'repository', 'repositories'), '2 repositories'],
    ['tools found', () => foundLine(0, 1, TOOL_NOUN, 3), 'Found 0 B across 1 tool (3ms)'],
    ['categories found', () => foundLine(0, 4, CATEGORY_NOUN, 3), 'Found 0 B across 4 categories (3ms)'],
    ['items of a category', () => itemCountText(category(1)), '1 item'],
    ['items of a category (several)', () => itemCountText(category(7)), '7 items'],
    ['managers installed', () => installedText(packages(1)), '1 manager installed'],
    ['managers installed (several)', () => installedText(packages(3)), '3 managers installed'],
    ['apps shown', () => footerText([appInfo('A', 1)]), '1 app found • Using 1 B'],
    ['apps shown (none)', () => footerText([]), '0 apps found • Using 0 B'],
    ['files of a folder', () => filesText(1), '1 file'],
    ['files of a folder (many)', () => filesText(12345), '12,345 files'],
    ['a folded entry', () => rowName(usageFolded('/h', 1, 10)), '<1 smaller item>'],
    ['a folded entry (several)', () => rowName(usageFolded('/h', 12, 10)), '<12 smaller items>'],
    ['an ordinary entry', () => rowName(usageFile('/h/a', 1)), 'a'],
    [
      'a scheduled run',
      () => runSummary({ result: cleanResult({ items_removed: 1 }), timestamp: 't', tasks_run: ['Trash'] }).detail,
      '1 item · Trash',
    ],
    [
      'archived projects',
      () => archiveSummary(archiveStatus({ configured: true, archive_path: '/a', exists: true, project_count: 1 })),
      '1 project, 0 B',
    ],
    ['a recipe of one step', () => resultLines(recipeResult('r', 1, 1, [cleanResult()]), false).steps, '(1/1 step)'],
    ['a recipe of several steps', () => resultLines(recipeResult('r', 3, 2, [cleanResult(), cleanResult()]), false).steps, '(2/3 steps)'],
    ['a scan depth of one level', () => maxDepthText({ ...configView(), scan: { ...configView().scan, max_depth: 1 } }), '1 level'],
  ])('%s', (_case, text, expected) => {
    expect(text()).toBe(expected);
  });
});
