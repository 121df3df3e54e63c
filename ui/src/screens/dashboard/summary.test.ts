import { describe, expect, it } from 'vitest';
import { scanEntry, scanResult } from '../../test/records';
import { previewEntries, summarise } from './summary';

describe('the Dashboard summary of artifact scans', () => {
  // ~/code and ~/code/api both configured: the api's target is found by both scans.
  const target = scanEntry('/home/me/code/api/target', 'RustTarget', 70_000_000);
  const modules = scanEntry('/home/me/code/web/node_modules', 'NodeModules', 6_000_000);
  const results = [scanResult('/home/me/code', [target, modules]), scanResult('/home/me/code/api', [target])];

  it('counts a folder that two overlapping project directories found once', () => {
    expect(summarise(results)).toEqual({ totalSize: 76_000_000, itemCount: 2, locations: 2 });
  });

  it('previews each folder once, under the first directory that found it', () => {
    expect(previewEntries(results).map((e) => e.key)).toEqual([
      `/home/me/code\u0000${target.path}`,
      `/home/me/code\u0000${modules.path}`,
    ]);
  });
});
