// Runs once in the main vitest process: checks the tools are there and makes the one
// folder every test file writes its screenshots to, so the lead finds them together.
import { existsSync } from 'node:fs';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import type { TestProject } from 'vitest/node';
import { brimlockBin, CHROMIUM } from './tools';

export default async function setup(project: TestProject) {
  if (!existsSync(brimlockBin())) {
    throw new Error(`no brimlock executable at ${brimlockBin()}: run "cmake --build build" first, or set BRIMLOCK_BIN`);
  }
  if (!existsSync(CHROMIUM)) {
    throw new Error(`${CHROMIUM} is missing: install Debian's chromium package (no browser is downloaded)`);
  }
  const dir = await fs.mkdtemp(path.join(os.tmpdir(), 'brimlock-e2e-screenshots-'));
  project.provide('screenshotDir', dir);
  // Said up front, so that the runner's own summary stays the last thing printed. The folder
  // is kept on purpose: the pictures are for a person to look at after the run.
  console.log(`E2E screenshots go to ${dir}`);
}
