import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { KeepList } from '../../lib/keepList';
import type { UsageNode } from '../../lib/records';
import { usageDir as dir, usageFile as file, usageFolded as folded } from '../../test/records';
import { LargestItems } from './LargestItems';
import { chartSummary, SunburstChart } from './SunburstChart';
import { layoutSunburst } from './sunburst';

const KB = 1024;
const nothing = () => {};
const noKeepList: KeepList = {
  kept: [],
  loaded: true,
  error: null,
  changing: new Set(),
  statusOf: () => null,
  isKept: () => false,
  keep: async () => true,
  stopKeeping: async () => true,
  dismissError: nothing,
};

describe('the chart as text', () => {
  it.each<[string, UsageNode, string]>([
    ['an empty folder', dir('/home/me/empty', []), 'Disk usage chart of empty, 0 B, no items'],
    [
      'one item',
      dir('/home/me/docs', [file('/home/me/docs/a.pdf', 2 * KB)]),
      'Disk usage chart of docs, 2.00 KB: a.pdf 2.00 KB',
    ],
    [
      'more items than it reads out, a folded entry among them',
      dir('/home/me/media', [
        dir('/home/me/media/photos', [file('/home/me/media/photos/p.jpg', 6 * KB)]),
        file('/home/me/media/movie.mkv', 4 * KB),
        folded('/home/me/media', 3, 3 * KB),
        file('/home/me/media/notes.txt', 1 * KB),
        file('/home/me/media/x', 100),
      ]),
      'Disk usage chart of media, 14.10 KB: photos 6.00 KB, movie.mkv 4.00 KB, <3 smaller items> 3.00 KB and 2 more',
    ],
    // The root of a volume has no name of its own: the chart says its path.
    ['the root folder', dir('/', [file('/vmlinuz', KB)], { name: '' }), 'Disk usage chart of /, 1.00 KB: vmlinuz 1.00 KB'],
  ])('%s', (_, node, summary) => {
    expect(chartSummary(node)).toBe(summary);
  });

  it('names the chart with its summary and points at the list of largest items drawn beside it', () => {
    const node = dir('/home/me/media', [file('/home/me/media/movie.mkv', 4 * KB), file('/home/me/media/song.ogg', KB)]);
    const layout = layoutSunburst(node);
    render(
      <>
        <SunburstChart node={node} layout={layout} canGoUp={false} onHover={nothing} onOpen={nothing} onUp={nothing} />
        <LargestItems
          node={node}
          colors={layout.colors}
          fileManager={null}
          trashing={null}
          opening={null}
          onOpen={nothing}
          onReveal={nothing}
          onTrash={nothing}
          offerOf={() => ({ kind: 'trash' })}
          keepList={noKeepList}
          onEmptyTrash={nothing}
          emptying={false}
        />
      </>,
    );
    const chart = screen.getByRole('img', { name: chartSummary(node) });
    const details = document.getElementById(chart.getAttribute('aria-details') ?? '');
    expect(details).toBe(screen.getByRole('list', { name: 'Largest items' }));
  });

  it('points nowhere while the folder is empty and the list is not drawn', () => {
    const node = dir('/home/me/empty', []);
    render(<SunburstChart node={node} layout={layoutSunburst(node)} canGoUp={false} onHover={nothing} onOpen={nothing} onUp={nothing} />);
    expect(screen.getByRole('img', { name: chartSummary(node) }).hasAttribute('aria-details')).toBe(false);
  });
});
