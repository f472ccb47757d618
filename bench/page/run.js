#!/usr/bin/env node
'use strict';
// Page benchmarks: runs every scenario file in this folder (all .js files but this one and
// fixtures.js) in headless Chromium against kestrava-serve, timing each scenario's `measure`
// inside the page with performance.now(), and prints the median and 90th percentile.
//
//   KESTRAVA_BUILD=build node bench/page/run.js [name filter]
// BENCH_RUNS (default 40) sets the timed runs per scenario; BENCH_PORT (default 18890) the port.
const fs = require('node:fs');
const path = require('node:path');

process.env.KESTRAVA_PORT = process.env.BENCH_PORT || '18890';
const { startServer, launchBrowser, ORIGIN } = require('../../tests/ui/harness');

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

// Runs inside the page: warm-up, then timed runs, one event-loop turn apart.
const timing = (measure, runs, warmup) => `(async () => {
  const measure = ${measure};
  const times = [];
  for (let i = 0; i < ${warmup + runs}; i += 1) {
    const start = performance.now();
    await measure();
    const took = performance.now() - start;
    if (i >= ${warmup}) times.push(took);
    await new Promise((resolve) => setTimeout(resolve));
  }
  return times;
})()`;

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
      await page.goto(`${ORIGIN}/`);
      await scenario.setup?.(page, fixtures);
      const times = (await page.evaluate(timing(expression(scenario.measure), RUNS, WARMUP))).sort((a, b) => a - b);
      await context.close();
      const median = percentile(times, 0.5);
      rows.push({ scenario, median, p90: percentile(times, 0.9), errors });
      console.log(`${scenario.file.padEnd(12)} ${scenario.name.padEnd(72)} median ${median.toFixed(2).padStart(7)} ms`
        + `  p90 ${percentile(times, 0.9).toFixed(2).padStart(7)} ms  goal ${String(scenario.goalMs).padStart(3)} ms`
        + `  ${median <= scenario.goalMs ? 'ok' : 'OVER'}${errors.length ? `  errors: ${errors.join('; ')}` : ''}`);
    }
  } finally {
    await browser.close();
    await server.stop();
  }
  const over = rows.filter((r) => r.median > r.scenario.goalMs || r.errors.length);
  console.log(`\n${rows.length} scenarios, ${RUNS} runs each; ${over.length ? `${over.length} over goal or failing` : 'all within their goals'}`);
}

main().catch((e) => { console.error(e); process.exit(1); });
