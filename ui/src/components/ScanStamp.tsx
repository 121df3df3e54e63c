import { scannedAgo, useNow } from '../lib/scanStore';

/** When the result on screen was scanned, or that there is none yet. */
export function ScanStamp({ at }: { at: number | null | undefined }) {
  const now = useNow();
  return (
    <span className="scan-stamp muted" role="status">
      {at ? scannedAgo(at, Math.max(now, at)) : 'Not scanned yet'}
    </span>
  );
}
