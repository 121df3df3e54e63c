// Where the two programs under our control live. Kept free of vitest and browser
// imports so the global setup (which runs outside any test) can use it.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const UI_DIR = fileURLToPath(new URL('..', import.meta.url));

/** The executable under test: $BRIMLOCK_BIN (relative to ui/ when not absolute), else the build's. */
export function brimlockBin(): string {
  return path.resolve(UI_DIR, process.env.BRIMLOCK_BIN || '../build/bin/brimlock');
}

/** Debian's Chromium; the tests never download a browser of their own. */
export const CHROMIUM = '/usr/bin/chromium';
