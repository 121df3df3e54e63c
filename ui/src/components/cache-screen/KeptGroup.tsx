import { useId } from 'react';
import { countOnce } from '../../lib/countOnce';
import { countOf, formatSize } from '../../lib/format';
import type { KeepList } from '../../lib/keepList';
import type { KeptPath } from '../../lib/records';
import './cache-screen.css';

/** One item a screen found that the keep list holds back. */
export interface KeptRow {
  path: string;
  size: number;
  /** A name shown above the path, when the screen has one for it. */
  description?: string;
  /** The entry of the list that keeps it: the item itself, or a folder around it. */
  by: KeptPath;
}

/** Each path once, where it was first listed. */
function distinctRows(rows: readonly KeptRow[]): KeptRow[] {
  const seen = new Set<string>();
  return rows.filter((row) => {
    const key = row.path.replace(/\/+$/, '');
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

/**
 * "Kept: 3 items, 1.20 GB": rows listed by two categories or tools are one item, and a
 * kept folder and what lies inside it count their bytes once.
 */
export function keptHeading(rows: readonly KeptRow[]): string {
  const distinct = distinctRows(rows);
  const size = countOnce(distinct.map((row) => ({ path: row.path, size: row.size })));
  return `Kept: ${countOf(distinct.length, 'item')}, ${formatSize(size)}`;
}

/** The same path, spelt with or without a trailing slash. */
function samePlace(a: string, b: string): boolean {
  return a.replace(/\/+$/, '') === b.replace(/\/+$/, '');
}

/**
 * What the screen found but the user keeps: never ticked, never cleaned, left out of every
 * figure of space to free. "Stop keeping" gives an item back to its list.
 */
export function KeptGroup({ rows: listed, keepList }: { rows: readonly KeptRow[]; keepList: KeepList }) {
  const id = useId();
  const rows = distinctRows(listed);
  if (rows.length === 0) return null;
  return (
    <section className="kept-group" aria-labelledby={id}>
      <h2 id={id} className="kept-group__title">
        {keptHeading(rows)}
      </h2>
      <ul className="path-list kept-group__list">
        {rows.map((row) => {
          const inside = !samePlace(row.by.resolved, row.path);
          return (
            <li key={row.path} className="kept-row" title={row.path}>
              <span className="kept-row__main">
                {row.description && <span className="path-row__desc">{row.description}</span>}
                <span className="path-row__path">{row.path}</span>
                {inside && <span className="kept-row__by">{`inside ${row.by.path}, which is kept`}</span>}
              </span>
              <span className="path-row__size">{formatSize(row.size)}</span>
              <button
                type="button"
                className="btn btn--small btn--ghost"
                aria-label={`Stop keeping ${inside ? row.by.path : row.path}`}
                disabled={keepList.changing.has(row.by.path)}
                onClick={() => void keepList.stopKeeping(row.by.path)}
              >
                Stop keeping
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

/** The "Keep" button of a row that can still be removed. */
export function KeepButton({ path, keepList, disabled = false }: { path: string; keepList: KeepList; disabled?: boolean }) {
  return (
    <button
      type="button"
      className="btn btn--small btn--ghost keep-button"
      aria-label={`Keep ${path}`}
      title="Never offer this for removal"
      disabled={disabled || keepList.changing.has(path)}
      onClick={() => void keepList.keep(path)}
    >
      Keep
    </button>
  );
}
