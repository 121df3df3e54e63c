import { memo } from 'react';
import { formatSize } from '../../lib/format';
import type { UsageNode } from '../../lib/records';
import { isAggregate, rowName } from './model';
import { CHART_SIZE, cssColor, type Sunburst } from './sunburst';

interface SunburstChartProps {
  node: UsageNode;
  layout: Sunburst;
  /** Whether the centre disc leads anywhere (the shown folder is not the scanned one). */
  canGoUp: boolean;
  onHover: (node: UsageNode | null) => void;
  onOpen: (node: UsageNode) => void;
  onUp: () => void;
}

/** The id LargestItems gives its list: the chart's wedges, item by item, as text and buttons. */
export const LARGEST_ITEMS_LIST_ID = 'largest-items-list';

/** How many of the largest children the chart's name reads out; the list has them all. */
const SUMMARY_ITEMS = 3;

/**
 * What a screen reader hears for the chart: the folder, its size and its largest
 * children with theirs, in the order of the rings.
 */
export function chartSummary(node: UsageNode): string {
  const head = `Disk usage chart of ${node.name || node.path}, ${formatSize(node.size_bytes)}`;
  const children = node.children;
  if (children.length === 0) return `${head}, no items`;
  const named = children.slice(0, SUMMARY_ITEMS).map((child) => `${rowName(child)} ${formatSize(child.size_bytes)}`);
  const rest = children.length - named.length;
  return `${head}: ${named.join(', ')}${rest > 0 ? ` and ${rest} more` : ''}`;
}

/** Roughly how wide a character of the centre label is, in drawing units. */
const CHAR_WIDTH = 7.5;

/** The name cut to what fits across the centre disc. */
function fitted(text: string, radius: number): string {
  const room = Math.max(4, Math.floor((radius * 1.7) / CHAR_WIDTH));
  return text.length <= room ? text : `${text.slice(0, room - 1)}…`;
}

/**
 * The shown folder as rings of wedges around a centre disc. The pointer drives
 * it (hover for details, click to open or go up); the list beside it and the
 * breadcrumb offer the same moves to the keyboard.
 */
export const SunburstChart = memo(function SunburstChart({ node, layout, canGoUp, onHover, onOpen, onUp }: SunburstChartProps) {
  const half = CHART_SIZE / 2;
  return (
    <svg
      className="sunburst"
      viewBox={`0 0 ${CHART_SIZE} ${CHART_SIZE}`}
      width={CHART_SIZE}
      height={CHART_SIZE}
      role="img"
      aria-label={chartSummary(node)}
      // The list beside the chart is its full text alternative (it shows only while the folder has items).
      aria-details={node.children.length > 0 ? LARGEST_ITEMS_LIST_ID : undefined}
    >
      <g transform={`translate(${half},${half})`} onMouseLeave={() => onHover(null)}>
        {layout.wedges.map((wedge, index) => {
          const opens = wedge.node.is_dir;
          return (
            <path
              key={index}
              className={`sunburst__wedge${opens ? ' sunburst__wedge--opens' : ''}`}
              d={wedge.d}
              fill={cssColor(wedge.color)}
              data-path={wedge.node.path}
              data-aggregate={isAggregate(wedge.node) ? '' : undefined}
              onMouseEnter={() => onHover(wedge.node)}
              onClick={opens ? () => onOpen(wedge.node) : undefined}
            />
          );
        })}
        <circle
          className={`sunburst__centre${canGoUp ? ' sunburst__centre--up' : ''}`}
          r={layout.centreRadius}
          onMouseEnter={() => onHover(null)}
          onClick={canGoUp ? onUp : undefined}
        >
          {canGoUp && <title>Go up one level</title>}
        </circle>
        <text className="sunburst__centre-name" y={-6} textAnchor="middle">
          {fitted(node.name || node.path, layout.centreRadius)}
        </text>
        <text className="sunburst__centre-size" y={14} textAnchor="middle">
          {formatSize(node.size_bytes)}
        </text>
      </g>
    </svg>
  );
});
