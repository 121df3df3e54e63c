import { defineConfig } from 'vitest/config';

// Browser end-to-end runs: a real `brimlock serve` with a fixture home, driven by
// Debian's Chromium through playwright-core. Each test starts its own server and
// browser, so the files run one after another: two browsers at once on a 2-core
// machine only make every test slower and flakier.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    globalSetup: ['./e2e/globalSetup.ts'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    teardownTimeout: 30_000,
    fileParallelism: false,
  },
});
