import { describe, expect, it } from 'vitest';
import { baseName, countOf, formatAge, formatSize, formatSizeParts, plural } from './format';

const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;
const TB = GB * 1024;

describe('formatSize', () => {
  it.each([
    [0, '0 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1024, '1.00 KB'],
    [1536, '1.50 KB'],
    [MB - 1, '1024.00 KB'],
    [MB, '1.00 MB'],
    [1.5 * GB, '1.50 GB'],
    [TB, '1.00 TB'],
    [5 * TB * 1024, '5120.00 TB'],
    [undefined, '0 B'],
    [null, '0 B'],
    ['2048', '0 B'],
    [Number.NaN, '0 B'],
    [{}, '0 B'],
  ])('%s → %s', (bytes, expected) => {
    expect(formatSize(bytes)).toBe(expected);
  });

  it('splits the figure from the unit for two-size display', () => {
    expect(formatSizeParts(3 * GB + 512 * MB)).toEqual({ value: '3.50', unit: 'GB' });
    expect(formatSizeParts(undefined)).toEqual({ value: '0', unit: 'B' });
  });
});

describe('formatAge', () => {
  const now = Date.UTC(2024, 5, 1);
  const nowSeconds = now / 1000;
  const DAY = 86400;

  it.each([
    [59, 'just now'],
    [60, '1m ago'],
    [3599, '59m ago'],
    [3600, '1h ago'],
    [DAY - 1, '23h ago'],
    [DAY, '1d ago'],
    [30 * DAY - 1, '29d ago'],
    [30 * DAY, '1mo ago'],
    [40 * DAY, '1mo ago'],
    [365 * DAY - 1, '12mo ago'],
    [365 * DAY, '1y ago'],
    [3 * 365 * DAY + 5, '3y ago'],
  ])('%i seconds ago → %s', (secondsAgo, expected) => {
    expect(formatAge(nowSeconds - secondsAgo, now)).toBe(expected);
  });

  it.each([[0], [undefined], [null], ['1700000000']])('%s → Unknown', (value) => {
    expect(formatAge(value, now)).toBe('Unknown');
  });
});

describe('baseName', () => {
  it.each([
    ['/home/me/app/node_modules', 'node_modules'],
    ['/home/me/app/target/', 'target'],
    ['relative', 'relative'],
    ['/', '/'],
  ])('%s → %s', (path, expected) => {
    expect(baseName(path)).toBe(expected);
  });
});

describe('plural', () => {
  it.each([
    [1, 'model', undefined, 'model'],
    [0, 'model', undefined, 'models'],
    [2, 'package cache', undefined, 'package caches'],
    [1, 'category', 'categories', 'category'],
    [7, 'category', 'categories', 'categories'],
  ])('%i × %s', (count, one, many, expected) => {
    expect(plural(count, one, many)).toBe(expected);
  });
});

describe('countOf', () => {
  // Every count a screen prints goes through here: "1 change", never "1 changes" or "1 change(s)".
  it.each([
    [1, 'change', undefined, '1 change'],
    [0, 'change', undefined, '0 changes'],
    [2, 'error', undefined, '2 errors'],
    [1, 'project', undefined, '1 project'],
    [1, 'category', 'categories', '1 category'],
    [12, 'category', 'categories', '12 categories'],
  ])('%i × %s', (count, one, many, expected) => {
    expect(countOf(count, one, many)).toBe(expected);
  });
});
