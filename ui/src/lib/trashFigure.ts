// Keeping the Trash figure the System screen shows current. The kept scans count every change
// this window makes (lib/scanStore); what they cannot count is measured again, here, because
// only a System scan measures the Trash.
import { useEffect } from 'react';
import { invoke } from './ipc';
import { scanMark, storedScan, storeScan, trashFigureFresh } from './scanStore';

let refreshing: Promise<void> | null = null;

/**
 * Measures the Trash again when no fresh figure is kept (no System scan yet, or changes since
 * that it could not count). The whole System scan is made anew and kept: every category of it
 * is then current, and one measure in flight serves every caller.
 */
export function refreshTrashFigure(): Promise<void> {
  if (trashFigureFresh()) return Promise.resolve();
  const mark = scanMark();
  refreshing ??= invoke('scan_system')
    .then((result) => storeScan('scan_system', result, Date.now(), mark))
    // The System screen keeps its own "Scan System" for a measure that failed here.
    .catch(() => {})
    .finally(() => {
      refreshing = null;
    });
  return refreshing;
}

/**
 * For the screen that shows the Trash figure: a kept figure that changes have left unknown is
 * measured again as the screen opens, so it never shows a Trash that is not there. Without
 * any kept System scan the screen offers its own first scan, as it always has.
 */
export function useFreshTrashFigure(): void {
  useEffect(() => {
    if (storedScan('scan_system') !== null && !trashFigureFresh()) void refreshTrashFigure();
  }, []);
}
