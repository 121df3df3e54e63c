// Geometry and colours of the sunburst: the shown folder as a radial partition,
// one ring per tree level, computed without React so it can be checked on its own.
import { hierarchy, partition, type HierarchyRectangularNode } from 'd3-hierarchy';
import { interpolateRainbow } from 'd3-scale-chromatic';
import { arc } from 'd3-shape';
import type { UsageNode } from '../../lib/records';

/** Width and height of the chart, in drawing units. */
export const CHART_SIZE = 520;
/** Wedges narrower than this (radians) are left out: they would be a hairline at best. */
export const MIN_WEDGE_ANGLE = 0.003;
/** The gap between neighbouring wedges, unless half the wedge is smaller. */
export const MAX_PAD_ANGLE = 0.004;

/** Colour of the first ring; deeper rings fade towards these limits. */
const BASE_SATURATION = 0.72;
const BASE_LIGHTNESS = 0.52;
const SATURATION_STEP = 0.12;
const LIGHTNESS_STEP = 0.08;
const MIN_SATURATION = 0.25;
const MAX_LIGHTNESS = 0.82;

export interface Hsl {
  /** Degrees, 0 to 360. */
  h: number;
  /** 0 to 1. */
  s: number;
  /** 0 to 1. */
  l: number;
}

export function cssColor({ h, s, l }: Hsl): string {
  return `hsl(${h.toFixed(1)} ${(s * 100).toFixed(1)}% ${(l * 100).toFixed(1)}%)`;
}

export interface Wedge {
  node: UsageNode;
  /** 1 for the shown folder's children, 2 for theirs, … */
  depth: number;
  /** Angles in radians, clockwise from twelve o'clock. */
  x0: number;
  x1: number;
  /** Inner and outer radius. */
  y0: number;
  y1: number;
  padAngle: number;
  color: Hsl;
  /** SVG path data, centred on the origin. */
  d: string;
}

export interface Sunburst {
  /** Half the chart's width: the outer edge of the last ring. */
  radius: number;
  /** Radius of the centre disc, which stands for the shown folder itself. */
  centreRadius: number;
  /** The wedges to draw, ring by ring, each ring clockwise. */
  wedges: Wedge[];
  /** The colour of every node of the tree below the shown one, drawn or not. */
  colors: Map<UsageNode, Hsl>;
}

/** The hue of a point of the rainbow scale, 0 ≤ t ≤ 1. */
export function rainbowHue(t: number): number {
  const match = /rgb\((\d+), (\d+), (\d+)\)/.exec(interpolateRainbow(t));
  if (!match) return 0;
  const [r, g, b] = match.slice(1).map((v) => Number(v) / 255);
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const range = max - min;
  if (range === 0) return 0;
  let hue: number;
  if (max === r) hue = ((g - b) / range) % 6;
  else if (max === g) hue = (b - r) / range + 2;
  else hue = (r - g) / range + 4;
  return (hue * 60 + 360) % 360;
}

/**
 * A wedge's colour: the hue of its top-level ancestor's middle angle on the
 * rainbow, so a branch keeps one hue however deep it goes, and each level below
 * the first paler (less saturated, lighter) than its parent.
 */
export function wedgeColor(topMidAngle: number, depth: number): Hsl {
  const below = Math.max(0, depth - 1);
  return {
    h: rainbowHue(topMidAngle / (2 * Math.PI)),
    s: Math.max(MIN_SATURATION, BASE_SATURATION - SATURATION_STEP * below),
    l: Math.min(MAX_LIGHTNESS, BASE_LIGHTNESS + LIGHTNESS_STEP * below),
  };
}

export function padAngleOf(x0: number, x1: number): number {
  return Math.min((x1 - x0) / 2, MAX_PAD_ANGLE);
}

type Placed = HierarchyRectangularNode<UsageNode>;
type Geometry = Omit<Wedge, 'd'>;

const wedgePath = arc<Geometry>()
  .startAngle((w) => w.x0)
  .endAngle((w) => w.x1)
  .padAngle((w) => w.padAngle)
  .innerRadius((w) => w.y0)
  .outerRadius((w) => w.y1);

/**
 * Lays `root` out over a full turn. Leaves weigh their size; a folder with
 * children weighs only what its children add up to, so a folder whose shown
 * children do not cover its total (sizes left as they were after a removal) is
 * drawn by what is actually in it. Siblings go largest first, and each level is
 * one ring of equal width from the centre out to half the chart's width.
 */
export function layoutSunburst(root: UsageNode, size: number = CHART_SIZE): Sunburst {
  const radius = size / 2;
  const tree = hierarchy(root, (node) => node.children)
    .sum((node) => (node.children.length > 0 ? 0 : Math.max(0, node.size_bytes)))
    .sort((a, b) => (b.value ?? 0) - (a.value ?? 0));
  const placed: Placed = partition<UsageNode>().size([2 * Math.PI, radius])(tree);

  const wedges: Wedge[] = [];
  const colors = new Map<UsageNode, Hsl>();
  for (const node of placed.descendants()) {
    if (node.depth === 0) continue;
    const top = node.ancestors().find((a) => a.depth === 1) ?? node;
    const color = wedgeColor((top.x0 + top.x1) / 2, node.depth);
    colors.set(node.data, color);
    if (node.x1 - node.x0 < MIN_WEDGE_ANGLE) continue;
    const geometry: Geometry = {
      node: node.data,
      depth: node.depth,
      x0: node.x0,
      x1: node.x1,
      y0: node.y0,
      y1: node.y1,
      padAngle: padAngleOf(node.x0, node.x1),
      color,
    };
    wedges.push({ ...geometry, d: wedgePath(geometry) ?? '' });
  }
  return { radius, centreRadius: placed.y1, wedges, colors };
}
