import { describe, expect, it } from 'vitest';
import { diskInfo } from '../test/records';
import { sortDisks } from './disks';

const disk = (name: string, disk_type: string) => diskInfo({ name, disk_type });

describe('sortDisks', () => {
  it.each([
    [
      'system first, then by name',
      [disk('Zeta', 'external'), disk('/', 'system'), disk('alpha', 'network'), disk('Backup', 'internal')],
      ['/', 'alpha', 'Backup', 'Zeta'],
    ],
    ['name order without a system volume', [disk('USB', 'external'), disk('Archive', 'external'), disk('nas', 'network')], ['Archive', 'nas', 'USB']],
    ['locale order, not code points', [disk('Émile', 'external'), disk('Zed', 'external'), disk('Eve', 'external')], ['Émile', 'Eve', 'Zed']],
  ])('%s', (_case, disks, names) => {
    const input = [...disks];
    expect(sortDisks(disks).map((d) => d.name)).toEqual(names);
    expect(disks).toEqual(input);
  });
});
