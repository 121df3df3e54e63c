import type { ComponentType } from 'react';
import { formatSize } from '../lib/format';
import type { DiskInfo } from '../lib/records';
import { ExternalDiskIcon, InternalDiskIcon, NetworkDiskIcon, SystemDiskIcon } from './icons';
import './VolumeGauge.css';

const GIB = 1073741824;
/** Below this much free space a volume counts as nearly full. */
export const LOW_FREE_BYTES = 10 * GIB;

export type FreeTone = 'low' | 'ok';
export type UsageTone = 'critical' | 'warning' | 'normal';

export function freeSpaceTone(availableBytes: number): FreeTone {
  return availableBytes < LOW_FREE_BYTES ? 'low' : 'ok';
}

export function usageTone(usagePercent: number): UsageTone {
  if (usagePercent > 90) return 'critical';
  if (usagePercent > 70) return 'warning';
  return 'normal';
}

const KIND_LABEL: Record<string, string> = {
  internal: 'Internal',
  external: 'External',
  network: 'Network',
};

const KIND_ICON: Record<string, ComponentType<{ size?: number }>> = {
  system: SystemDiskIcon,
  internal: InternalDiskIcon,
  external: ExternalDiskIcon,
  network: NetworkDiskIcon,
};

export function VolumeGauge({ disk }: { disk: DiskInfo }) {
  const usage = typeof disk.usage_percent === 'number' && Number.isFinite(disk.usage_percent) ? disk.usage_percent : 0;
  const KindIcon = KIND_ICON[disk.disk_type] ?? InternalDiskIcon;
  const kind = disk.disk_type === 'system' ? null : (KIND_LABEL[disk.disk_type] ?? null);
  const fill = Math.min(100, Math.max(0, usage));
  return (
    <div className="gauge" aria-label={`Volume ${disk.name}`} role="group" title={disk.mount_point}>
      <div className="gauge__head">
        <span className="gauge__icon">
          <KindIcon size={16} />
        </span>
        <span className="gauge__name">{disk.name}</span>
        {kind && <span className="gauge__kind">{kind}</span>}
      </div>
      <div className="gauge__free-line">
        <span className={`gauge__free gauge__free--${freeSpaceTone(disk.available_bytes)}`} data-testid="gauge-free">
          {formatSize(disk.available_bytes)}
        </span>
        <span className="gauge__free-label">free</span>
      </div>
      {/* A meter, not a progress bar: it measures how full the volume is, nothing is under way. */}
      <div
        className="gauge__track"
        role="meter"
        aria-label={`${disk.name} usage`}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(fill)}
        aria-valuetext={`${usage.toFixed(1)}% used, ${formatSize(disk.available_bytes)} free of ${formatSize(disk.total_bytes)}`}
      >
        <div className={`gauge__bar gauge__bar--${usageTone(usage)}`} style={{ width: `${fill}%` }} />
      </div>
      <div className="gauge__foot">
        <span>{`${usage.toFixed(1)}% used`}</span>
        <span>{formatSize(disk.total_bytes)}</span>
      </div>
    </div>
  );
}
