/**
 * The last answer of every scan, kept while the window is open, so that a scan made on one
 * screen (or by the Dashboard for all of them) is what the others open with, with the time it
 * was made. Screens read it with `useStoredScan` and write it whenever their result changes.
 */
import { useEffect, useState, useSyncExternalStore } from 'react';
import type { Answer } from './ipc';
import type { ImportedScan, UsageNode } from './records';

/** The result of a Disk Usage scan: the tree and the folder it was taken of. */
export interface UsageScan {
  path: string;
  root: UsageNode;
  /** For a scan read from a file: where it came from. */
  origin?: ImportedScan;
}

export interface ScanResults {
  scan_dev: Answer<'scan_dev'>;
  scan_packages: Answer<'scan_packages'>;
  scan_system: Answer<'scan_system'>;
  scan_devtools: Answer<'scan_devtools'>;
  scan_ai_models: Answer<'scan_ai_models'>;
  list_apps: Answer<'list_apps'>;
  find_remnants: Answer<'find_remnants'>;
  usage: UsageScan;
}

export type ScanKey = keyof ScanResults;

export interface StoredScan<T> {
  result: T;
  /** When the scan finished, in milliseconds since the epoch. */
  at: number;
}

type Store = { [K in ScanKey]?: StoredScan<ScanResults[K]> };

let store: Store = {};
const listeners = new Set<() => void>();

function changed() {
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function storedScan<K extends ScanKey>(key: K): StoredScan<ScanResults[K]> | null {
  return (store[key] as StoredScan<ScanResults[K]> | undefined) ?? null;
}

/** A scan that just finished. */
export function storeScan<K extends ScanKey>(key: K, result: ScanResults[K], at: number = Date.now()): void {
  store = { ...store, [key]: { result, at } };
  changed();
}

/**
 * The same scan after a change made since (entries cleaned away, sizes measured): it keeps
 * the time of the scan. Without an earlier scan it counts as one made now.
 */
export function updateScan<K extends ScanKey>(key: K, result: ScanResults[K]): void {
  const earlier = storedScan(key);
  if (earlier?.result === result) return;
  storeScan(key, result, earlier?.at ?? Date.now());
}

/** Forgets every scan (a new window, and between tests). */
export function clearScans(): void {
  store = {};
  changed();
}

/** The stored scan of `key`, kept current as any screen stores a newer one. */
export function useStoredScan<K extends ScanKey>(key: K): StoredScan<ScanResults[K]> | null {
  return useSyncExternalStore(subscribe, () => storedScan(key));
}

/** "Scanned just now", "Scanned 3 min ago", "Scanned 2 h ago", "Scanned 4 days ago". */
export function scannedAgo(at: number, nowMs: number = Date.now()): string {
  const seconds = Math.max(0, Math.floor((nowMs - at) / 1000));
  if (seconds < 60) return 'Scanned just now';
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `Scanned ${minutes} min ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `Scanned ${hours} h ago`;
  const days = Math.floor(hours / 24);
  return `Scanned ${days} ${days === 1 ? 'day' : 'days'} ago`;
}

/** The current time, moved on every `everyMs` so that "3 min ago" keeps counting. */
export function useNow(everyMs = 30_000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), everyMs);
    return () => clearInterval(timer);
  }, [everyMs]);
  return now;
}
