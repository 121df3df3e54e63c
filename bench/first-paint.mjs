// Browser half of bench/first-paint.sh: opens the served address in Debian's Chromium and
// reports, from the page's own clock (0 = navigation start), when the Dashboard heading is
// visible: first on a fresh profile (cold: nothing cached), then a reload (warm).
//   node bench/first-paint.mjs <url-with-token> <runs>
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../ui/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const [url, runsText] = process.argv.slice(2);
const runs = Number(runsText || 5);
const heading = 'h1:text-is("Dashboard")';

// Read in the page itself, frame by frame, so the figure does not include the time the test
// driver takes to notice: the first animation frame in which the heading is laid out.
const watchHeading = () => {
  const look = () => {
    const h = [...document.querySelectorAll('h1')].find((e) => e.textContent === 'Dashboard');
    if (h && h.getBoundingClientRect().height > 0) {
      window.__dashboardAt = performance.now();
      return;
    }
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
};

async function visibleAt(page) {
  await page.waitForSelector(heading, { state: 'visible', timeout: 30_000 });
  await page.waitForFunction(() => window.__dashboardAt !== undefined, null, { timeout: 30_000 });
  return page.evaluate(() => window.__dashboardAt);
}

const cold = [];
const warm = [];
for (let i = 0; i < runs; i += 1) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'brimlock-paint-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  await context.addInitScript(watchHeading);
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(url, { waitUntil: 'commit' });
  cold.push(await visibleAt(page));
  await page.reload({ waitUntil: 'commit' });
  warm.push(await visibleAt(page));
  await context.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];
console.log(JSON.stringify({ cold_ms: Math.round(median(cold)), warm_ms: Math.round(median(warm)), runs }));
