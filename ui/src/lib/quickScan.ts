// The tray's "Quick Scan": the frame opens the Dashboard with this history state, whatever
// screen was open, and the Dashboard starts its scan when it sees it. A number per request, so
// a second request while the Dashboard is open is a change it notices.

export interface QuickScanState {
  quickScan: number;
}

export function isQuickScan(state: unknown): state is QuickScanState {
  return typeof state === 'object' && state !== null && typeof (state as { quickScan?: unknown }).quickScan === 'number';
}

let requests = 0;

/** A fresh request. */
export function quickScanState(): QuickScanState {
  requests += 1;
  return { quickScan: requests };
}
