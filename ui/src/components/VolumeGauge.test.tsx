import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { diskInfo as disk, GB } from '../test/records';
import { freeSpaceTone, usageTone, VolumeGauge } from './VolumeGauge';

describe('gauge colours', () => {
  it.each([
    [9.9 * GB, 'low'],
    [10 * GB - 1, 'low'],
    [10 * GB, 'ok'],
    [0, 'low'],
  ])('%d bytes free is %s', (bytes, tone) => {
    expect(freeSpaceTone(bytes)).toBe(tone);
  });

  it.each([
    [90.1, 'critical'],
    [90, 'warning'],
    [70.1, 'warning'],
    [70, 'normal'],
    [0, 'normal'],
  ])('%d%% used is %s', (percent, tone) => {
    expect(usageTone(percent)).toBe(tone);
  });
});

describe('VolumeGauge', () => {
  it('shows free space, usage with one decimal and the size, both as every screen and the tray write sizes', () => {
    render(<VolumeGauge disk={disk({ usage_percent: 76.04, total_bytes: 494.9 * GB, available_bytes: 9.9 * GB })} />);
    expect(screen.getByTestId('gauge-free').textContent).toBe('9.90 GB');
    expect(screen.getByTestId('gauge-free').className).toContain('gauge__free--low');
    expect(screen.getByText('76.0% used')).toBeTruthy();
    expect(screen.getByText('494.90 GB')).toBeTruthy();
    // The bar is a meter named after the volume, which reads out what the figures beside it say.
    const meter = screen.getByRole('meter', { name: 'Macintosh HD usage' });
    expect(meter.getAttribute('aria-valuenow')).toBe('76');
    expect(meter.getAttribute('aria-valuetext')).toBe('76.0% used, 9.90 GB free of 494.90 GB');
    expect(screen.queryByText('Internal')).toBeNull();
  });

  it.each([
    ['internal', 'Internal'],
    ['external', 'External'],
    ['network', 'Network'],
  ])('names the kind of a %s volume', (type, label) => {
    render(<VolumeGauge disk={disk({ name: 'Backup', disk_type: type, available_bytes: 10 * GB })} />);
    expect(screen.getByText(label)).toBeTruthy();
    expect(screen.getByTestId('gauge-free').className).toContain('gauge__free--ok');
  });

  it('treats a missing usage as 0', () => {
    render(<VolumeGauge disk={disk({ usage_percent: undefined })} />);
    expect(screen.getByText('0.0% used')).toBeTruthy();
  });
});
