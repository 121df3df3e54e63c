import { describe, expect, it } from 'vitest';
import type { UsageNode } from '../../lib/records';
import { usageDir as dir, usageFile as file } from '../../test/records';
import { layoutSunburst, MIN_WEDGE_ANGLE, padAngleOf, rainbowHue, wedgeColor, type Sunburst, type Wedge } from './sunburst';

const TURN = 2 * Math.PI;

function wedgeAt(layout: Sunburst, path: string): Wedge {
  const found = layout.wedges.filter((w) => w.node.path === path);
  expect(found, `wedges of ${path}`).toHaveLength(1);
  return found[0];
}

const width = (w: Wedge) => w.x1 - w.x0;

/** A chain of folders `levels` deep under /r, ending in one file. */
function chain(levels: number): UsageNode {
  let node = file(`/r/${'d/'.repeat(levels - 1)}f`, 10);
  for (let level = levels - 1; level >= 1; level -= 1) node = dir(`/r/${'d/'.repeat(level - 1)}d`, [node]);
  return dir('/r', [node]);
}

describe('sunburst layout', () => {
  it('weighs leaves by size and folders by their leaves only, largest sibling first', () => {
    // "a" claims 1000 bytes but holds 300 (its totals were left as they were after a removal);
    // the children are listed smallest first.
    const root = dir('/r', [
      dir('/r/a', [file('/r/a/small', 100), file('/r/a/big', 200)], { size_bytes: 1000 }),
      file('/r/b', 600),
    ]);
    const layout = layoutSunburst(root);

    const b = wedgeAt(layout, '/r/b');
    const a = wedgeAt(layout, '/r/a');
    expect(b.x0).toBeCloseTo(0);
    expect(b.x1).toBeCloseTo((TURN * 600) / 900);
    expect(a.x0).toBeCloseTo(b.x1);
    expect(a.x1).toBeCloseTo(TURN);

    const big = wedgeAt(layout, '/r/a/big');
    const small = wedgeAt(layout, '/r/a/small');
    expect(big.x0).toBeCloseTo(a.x0);
    expect(width(big)).toBeCloseTo((TURN * 200) / 900);
    expect(small.x0).toBeCloseTo(big.x1);
    expect(small.x1).toBeCloseTo(a.x1);
  });

  it.each([
    [1, dir('/r', [file('/r/f', 1)])],
    [2, dir('/r', [dir('/r/a', [file('/r/a/f', 1)]), file('/r/g', 1)])],
    [5, chain(5)],
  ])('gives each of %i levels an equal ring from the centre disc to half the width', (levels, root) => {
    const layout = layoutSunburst(root, 520);
    const ring = 260 / (levels + 1);
    expect(layout.radius).toBe(260);
    expect(layout.centreRadius).toBeCloseTo(ring);
    for (const wedge of layout.wedges) {
      expect(wedge.y0, wedge.node.path).toBeCloseTo(ring * wedge.depth);
      expect(wedge.y1, wedge.node.path).toBeCloseTo(ring * (wedge.depth + 1));
    }
    expect(Math.max(...layout.wedges.map((w) => w.depth))).toBe(levels);
    expect(Math.max(...layout.wedges.map((w) => w.y1))).toBeCloseTo(260);
  });

  it('leaves out wedges narrower than the limit, with everything inside them, but still colours them', () => {
    // Out of a million bytes, 477.46 make the limit angle.
    const total = 1_000_000;
    const root = dir('/r', [
      file('/r/big', total - 470 - 480),
      file('/r/over', 480),
      dir('/r/under', [file('/r/under/inner', 470)]),
    ]);
    const layout = layoutSunburst(root);

    expect(width(wedgeAt(layout, '/r/over'))).toBeGreaterThan(MIN_WEDGE_ANGLE);
    expect(layout.wedges.map((w) => w.node.path)).toEqual(['/r/big', '/r/over']);
    const under = root.children[2];
    expect(layout.colors.get(under)).toBeDefined();
    expect(layout.colors.get(under.children[0])).toBeDefined();
  });

  it('draws nothing around an empty folder or one whose items weigh nothing', () => {
    expect(layoutSunburst(dir('/r', [])).wedges).toEqual([]);
    expect(layoutSunburst(dir('/r', [file('/r/a', 0), file('/r/b', 0)])).wedges).toEqual([]);
  });

  it.each([
    ['narrow: half its width', 0.005, 0.0025],
    ['exactly twice the gap', 0.008, 0.004],
    ['wide: the fixed gap', 1.5, 0.004],
  ])('pads a %s wedge', (_case, angle, pad) => {
    expect(padAngleOf(1, 1 + angle)).toBeCloseTo(pad, 10);
  });

  it('pads each drawn wedge by its own width', () => {
    // About 0.005 radians for the small file: half of it is below the fixed gap.
    const root = dir('/r', [file('/r/big', 1_000_000), file('/r/small', 800)]);
    const layout = layoutSunburst(root);
    const small = wedgeAt(layout, '/r/small');
    expect(width(small)).toBeLessThan(0.008);
    expect(small.padAngle).toBeCloseTo(width(small) / 2, 10);
    expect(wedgeAt(layout, '/r/big').padAngle).toBe(0.004);
  });
});

describe('sunburst colours', () => {
  // The rainbow's own colours at these points, converted to hue by hand.
  it.each([
    [0, 266.04], // rgb(110, 64, 170)
    [0.25, 358.14], // rgb(255, 94, 99): red just below 360, not a negative hue
    [0.5, 86.17], // rgb(175, 240, 91)
    [0.75, 178.27], // rgb(26, 199, 194)
  ])('takes the hue of the rainbow at %f', (t, hue) => {
    expect(rainbowHue(t)).toBeCloseTo(hue, 1);
  });

  it.each([
    [1, 0.72, 0.52],
    [2, 0.6, 0.6],
    [3, 0.48, 0.68],
    [4, 0.36, 0.76],
    // 0.24 and 0.84 would pass the limits.
    [5, 0.25, 0.82],
    [9, 0.25, 0.82],
  ])('at level %i: saturation %f, lightness %f', (depth, s, l) => {
    const color = wedgeColor(1, depth);
    expect(color.s).toBeCloseTo(s, 10);
    expect(color.l).toBeCloseTo(l, 10);
  });

  it('colours a whole branch in the hue of its top-level folder’s middle angle', () => {
    // Two equal halves: "a" spans 0..π (middle at a quarter turn), "b" π..2π (three quarters).
    const root = dir('/r', [
      dir('/r/a', [dir('/r/a/x', [file('/r/a/x/deep', 7)]), file('/r/a/y', 3)]),
      file('/r/b', 10),
    ]);
    const layout = layoutSunburst(root);
    const hueAt = (path: string) => wedgeAt(layout, path).color.h;

    expect(hueAt('/r/a')).toBeCloseTo(358.14, 1);
    expect(hueAt('/r/b')).toBeCloseTo(178.27, 1);
    // Deeper wedges sit elsewhere on the circle, yet keep their branch's hue.
    for (const path of ['/r/a/x', '/r/a/y', '/r/a/x/deep']) expect(hueAt(path), path).toBe(hueAt('/r/a'));
    expect(wedgeAt(layout, '/r/a/x/deep').color).toEqual(wedgeColor(Math.PI / 2, 3));
  });
});
