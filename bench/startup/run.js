'use strict';
// Start-up benchmark of the real window: cold start (new profile) and warm start (the same
// profile again) until the page is drawn (the window found by xdotool, then an X probe), memory of the host and of the web view's processes
// once it is, and the time from closing the window to the end of the program. Prints medians.
const fs = require('node:fs');
const { execFile } = require('node:child_process');
const { promisify } = require('node:util');
const {
  TITLE, startDisplay, makeHome, launch, allEnded, endAll, health, waitFor, windowsTitled, closeWindow,
} = require('../../tests/desktop/support');

const run = promisify(execFile);

const RUNS = Number(process.env.RUNS || 5);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// Resident and proportional memory (kB) of every process in the program's process group.
function memory(groupId) {
  let hostRss = 0;
  let totalRss = 0;
  let totalPss = 0;
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const group = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[2]);
      if (group !== groupId) continue;
      const field = (text, name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+)`, 'm'))?.[1] ?? 0);
      const rss = field(fs.readFileSync(`/proc/${entry}/status`, 'utf8'), 'VmRSS');
      totalRss += rss;
      totalPss += field(fs.readFileSync(`/proc/${entry}/smaps_rollup`, 'utf8'), 'Pss');
      if (Number(entry) === groupId) hostRss = rss;
    } catch { /* the process ended meanwhile */ }
  }
  return { hostRss, totalRss, totalPss };
}

// One start: until the window shows the drawn page, then memory, then closing.
async function once(display, home) {
  const started = Date.now();
  const app = launch(display, home);
  const id = await waitFor('the window', async () => (await windowsTitled(display, TITLE))[0], 30000);
  await run(process.env.KESTRAVA_WAIT_DRAWN, [id], { env: { ...process.env, DISPLAY: display } });
  const drawn = Date.now() - started;
  await new Promise((resolve) => setTimeout(resolve, 1000));  // let the page settle before measuring memory
  const used = memory(app.pid);
  const closing = Date.now();
  await closeWindow(display, id);
  const { code, at } = await app.exit;
  if (code !== 0) throw new Error(`exit status ${code}`);
  await waitFor('all processes to end', async () => allEnded(app));
  return { drawn, ...used, exit: at - closing, allGone: Date.now() - closing };
}

(async () => {
  const screen = await startDisplay(1600, 1000);
  const cold = [];
  const warm = [];
  try {
    for (let run = 0; run < RUNS; run += 1) {
      const home = makeHome();
      try {
        cold.push(await once(screen.display, home));
        warm.push(await once(screen.display, home));
      } finally {
        home.remove();
      }
    }
  } finally {
    endAll();
    await screen.stop();
  }
  if (await health().catch(() => false)) throw new Error('the port is still taken');
  const report = (label, runs, key, unit, scale = 1) =>
    console.log(`${label.padEnd(44)} ${(median(runs.map((r) => r[key])) / scale).toFixed(unit === 'MB' ? 1 : 0).padStart(7)} ${unit}`
      + `   (runs: ${runs.map((r) => (r[key] / scale).toFixed(unit === 'MB' ? 0 : 0)).join(', ')})`);
  console.log(`Kestrava window start-up, medians of ${RUNS} runs`);
  report('cold start to page drawn (new profile)', cold, 'drawn', 'ms');
  report('warm start to page drawn (same profile)', warm, 'drawn', 'ms');
  report('host process resident memory (warm)', warm, 'hostRss', 'MB', 1024);
  report('all processes resident memory, summed (warm)', warm, 'totalRss', 'MB', 1024);
  report('all processes proportional memory (warm)', warm, 'totalPss', 'MB', 1024);
  report('close to program exit', [...cold, ...warm], 'exit', 'ms');
  report('close to last web view process gone', [...cold, ...warm], 'allGone', 'ms');
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
