#!/usr/bin/env node
'use strict';
// Page benchmarks: runs every scenario file in this folder (all .js files but this one and
// fixtures.js) in headless Chromium against kestrava-serve, timing each scenario's `measure`
// inside the page with performance.now(), and prints the median and 90th percentile. Beside them
// it prints the page thread's CPU time per run (from the browser's own task accounting), which
// stays meaningful when a busy machine stretches the wall-clock figures.
//
//   KESTRAVA_BUILD=build node bench/page/run.js [name filter]
// BENCH_RUNS (default 40) sets the timed runs per scenario; BENCH_PORT (default 18890) the port.
const fs = require('node:fs');
const path = require('node:path');

process.env.KESTRAVA_PORT = process.env.BENCH_PORT || '18890';
const { startServer, launchBrowser } = require('../../tests/ui/harness');

const RUNS = Number(process.env.BENCH_RUNS || 40);
const WARMUP = 5;
const filter = process.argv[2] || '';

function scenarios() {
  return fs.readdirSync(__dirname)
    .filter((f) => f.endsWith('.js') && f !== 'run.js' && f !== 'fixtures.js')
    .sort()
    .flatMap((file) => require(path.join(__dirname, file)).map((s) => ({ ...s, file })))
    .filter((s) => `${s.file} ${s.name}`.includes(filter));
}

// The measure function travels as source text; a method written in shorthand becomes a property.
function expression(measure) {
  const source = measure.toString();
  return /^(async\s+)?(function\b|\(|[\w$]+\s*=>)/.test(source) ? `(${source})` : `({ ${source} }).${measure.name}`;
}

// Runs inside the page: `count` timed runs, one event-loop turn apart.
const timing = (measure, count) => `(async () => {
  const measure = ${measure};
  const times = [];
  for (let i = 0; i < ${count}; i += 1) {
    const start = performance.now();
    await measure();
    times.push(performance.now() - start);
    await new Promise((resolve) => setTimeout(resolve));
  }
  return times;
})()`;

// CPU time spent in the page's tasks so far, in milliseconds.
async function taskCpuMs(session) {
  const { metrics } = await session.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration').value * 1000;
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];

async function main() {
  const list = scenarios();
  const fixtures = require('./fixtures');
  const server = await startServer();
  const browser = await launchBrowser();
  const rows = [];
  try {
    for (const scenario of list) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 850 } });
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.goto(`${server.origin}/`);
      await scenario.setup?.(page, fixtures);
      const session = await context.newCDPSession(page);
      await session.send('Performance.enable', { timeDomain: 'threadTicks' });
      const measure = expression(scenario.measure);
      await page.evaluate(timing(measure, WARMUP));
      const cpuBefore = await taskCpuMs(session);
      const times = (await page.evaluate(timing(measure, RUNS))).sort((a, b) => a - b);
      const cpu = (await taskCpuMs(session) - cpuBefore) / RUNS;
      await context.close();
      const median = percentile(times, 0.5);
      rows.push({ scenario, median, errors });
      console.log(`${scenario.file.padEnd(12)} ${scenario.name.padEnd(64)} median ${median.toFixed(2).padStart(7)} ms`
        + `  p90 ${percentile(times, 0.9).toFixed(2).padStart(7)} ms  cpu ${cpu.toFixed(2).padStart(6)} ms`
        + `  goal ${String(scenario.goalMs).padStart(3)} ms  ${median <= scenario.goalMs ? 'ok' : 'OVER'}`
        + `${errors.length ? `  errors: ${errors.join('; ')}` : ''}`);
    }
  } finally {
    await browser.close();
    await server.stop();
  }
  const over = rows.filter((r) => r.median > r.scenario.goalMs || r.errors.length);
  console.log(`\n${rows.length} scenarios, ${RUNS} runs each; ${over.length ? `${over.length} over goal or failing` : 'all within their goals'}`);
}

main().catch((e) => { console.error(e); process.exit(1); });
