import { useEffect, useRef, useState, type ReactNode } from 'react';
import './VirtualList.css';

interface VirtualListProps<T> {
  items: readonly T[];
  rowHeight: number;
  getKey: (item: T, index: number) => string;
  renderRow: (item: T, index: number) => ReactNode;
  /** Rows drawn above and below the visible window, so fast scrolling shows no gaps. */
  overscan?: number;
  /** Height assumed before the container has been measured (and where layout is unavailable). */
  fallbackHeight?: number;
  className?: string;
  label?: string;
}

/**
 * A scrolling list that only mounts the rows in view. Every row has the same
 * height, so the window is plain arithmetic and the scrollbar reflects the full
 * list: thousands of rows cost what a screenful costs.
 */
export function VirtualList<T>({
  items,
  rowHeight,
  getKey,
  renderRow,
  overscan = 8,
  fallbackHeight = 720,
  className,
  label,
}: VirtualListProps<T>) {
  const scroller = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(0);

  useEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const measure = () => setViewport(element.clientHeight);
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // When the list shrinks (rows deleted), keep the window inside the list.
  const totalHeight = items.length * rowHeight;
  const height = viewport > 0 ? viewport : fallbackHeight;
  const top = Math.min(scrollTop, Math.max(0, totalHeight - height));
  const first = Math.max(0, Math.floor(top / rowHeight) - overscan);
  const last = Math.min(items.length, Math.ceil((top + height) / rowHeight) + overscan);

  const rows: ReactNode[] = [];
  for (let index = first; index < last; index += 1) {
    const item = items[index];
    rows.push(
      <div
        key={getKey(item, index)}
        role="listitem"
        className="vlist__row"
        style={{ transform: `translateY(${index * rowHeight}px)`, height: rowHeight }}
      >
        {renderRow(item, index)}
      </div>,
    );
  }

  return (
    <div
      ref={scroller}
      className={`vlist ${className ?? ''}`}
      onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
    >
      <div role="list" aria-label={label} className="vlist__canvas" style={{ height: totalHeight }}>
        {rows}
      </div>
    </div>
  );
}
