#!/usr/bin/env node
'use strict';
// Page benchmarks: runs every scenario file in this folder (all .js files but this one and
// fixtures.js) against kestrava-serve in both engines of the windows, Chromium (headless, the
// engine of WebView2) and WebKitGTK (the Linux window's, through tests/webkit), timing each
// scenario's `measure` inside the page with performance.now(). Prints one table: per engine the
// median and 90th percentile, and for Chromium the page thread's CPU time per run (from the
// browser's own task accounting), which stays meaningful when a busy machine stretches the
// wall-clock figures.
//
//   KESTRAVA_BUILD=build node bench/page/run.js [name filter]
// BENCH_RUNS (default 40) sets the timed runs per scenario; BENCH_ENGINES (default
// "chromium,webkit") the engines.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startChromium } = require('./engines/chromium');
const { startWebKitEngine } = require('./engines/webkit');

const RUNS = Number(process.env.BENCH_RUNS || 40);
const WARMUP = 5;
const filter = process.argv[2] || '';

// A scenario with a `floor` (the name of another scenario) has a goal of `goalMs` above that
// scenario's median in the same engine; the floor is measured whenever such a scenario is.
function scenarios() {
  const all = fs.readdirSync(__dirname)
    .filter((f) => f.endsWith('.js') && f !== 'run.js' && f !== 'fixtures.js')
    .sort()
    .flatMap((file) => require(path.join(__dirname, file)).map((s) => ({ ...s, file })));
  const chosen = all.filter((s) => `${s.file} ${s.name}`.includes(filter));
  const floors = new Set(chosen.map((s) => s.floor).filter(Boolean));
  return all.filter((s) => chosen.includes(s) || floors.has(s.name));
}

function goalOf(scenario, list, results) {
  if (!scenario.floor) return scenario.goalMs;
  return results[list.findIndex((s) => s.name === scenario.floor)].median + scenario.goalMs;
}

function goalText(scenario) {
  if (scenario.goalMs === null) return 'floor';
  return scenario.floor ? `f+${scenario.goalMs}` : String(scenario.goalMs);
}

// The measure function travels as source text; a method written in shorthand becomes a property.
function expression(measure) {
  const source = measure.toString();
  return /^(async\s+)?(function\b|\(|[\w$]+\s*=>)/.test(source) ? `(${source})` : `({ ${source} }).${measure.name}`;
}

// Runs inside the page: `count` timed runs, one event-loop turn apart. A measure that returns a
// number times itself (it has work to do before or after the part that counts).
const timing = (measure, count) => `(async () => {
  const measure = ${measure};
  const times = [];
  for (let i = 0; i < ${count}; i += 1) {
    const start = performance.now();
    const own = await measure();
    times.push(typeof own === 'number' ? own : performance.now() - start);
    await new Promise((resolve) => setTimeout(resolve));
  }
  return times;
})()`;

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];

const ENGINES = { chromium: startChromium, webkit: startWebKitEngine };

// One scenario's figures in an open page: { median, p90, cpu (null where unknown) }.
async function measureOne(tab, scenario, fixtures) {
  await scenario.setup?.(tab.page, fixtures);
  const measure = expression(scenario.measure);
  await tab.page.evaluate(timing(measure, WARMUP));
  const cpuBefore = await tab.cpuMs();
  const times = (await tab.page.evaluate(timing(measure, RUNS))).sort((a, b) => a - b);
  const cpuAfter = await tab.cpuMs();
  return {
    median: percentile(times, 0.5),
    p90: percentile(times, 0.9),
    cpu: cpuBefore === null ? null : (cpuAfter - cpuBefore) / RUNS,
  };
}

// One engine's figures for every scenario, each in a fresh page, with the errors it raised.
async function measureAll(engine, list, fixtures) {
  const results = [];
  for (const scenario of list) {
    const tab = await engine.open();
    const figures = await measureOne(tab, scenario, fixtures).catch(async (e) => {
      await tab.close();
      throw e;
    });
    results.push({ ...figures, errors: await tab.close() });
    process.stderr.write(`${engine.name}: ${scenario.file} ${scenario.name}\n`);
  }
  return results;
}

async function main() {
  const list = scenarios();
  const fixtures = require('./fixtures');
  const names = (process.env.BENCH_ENGINES || 'chromium,webkit').split(',').map((n) => n.trim()).filter(Boolean);
  const columns = [];
  for (const name of names) {
    if (!ENGINES[name]) throw new Error(`unknown engine ${name}: use ${Object.keys(ENGINES).join(', ')}`);
    const engine = await ENGINES[name]();
    try {
      columns.push({ name: engine.name, results: await measureAll(engine, list, fixtures) });
    } finally {
      await engine.stop();
    }
  }

  const ms = (value) => (value === null ? '—' : value.toFixed(2)).padStart(7);
  const nameWidth = Math.max(...list.map((s) => `${s.file} ${s.name}`.length));
  const header = columns.map((c) => `${c.name.padEnd(10)} median     p90     cpu       `).join('');
  console.log(`${'scenario (ms)'.padEnd(nameWidth)}   goal  ${header}`);
  let over = 0;
  list.forEach((scenario, i) => {
    const cells = columns.map(({ results }) => {
      const r = results[i];
      const goal = goalOf(scenario, list, results);
      const within = (goal === null || r.median <= goal) && !r.errors.length;
      if (!within) over += 1;
      return `${''.padEnd(10)}${ms(r.median)} ${ms(r.p90)} ${ms(r.cpu)}  ${(within ? 'ok' : 'OVER').padEnd(5)}`;
    });
    console.log(`${`${scenario.file} ${scenario.name}`.padEnd(nameWidth)}  ${goalText(scenario).padStart(5)}  ${cells.join('')}`);
  });
  for (const { name, results } of columns) {
    results.forEach((r, i) => {
      if (r.errors.length) console.log(`${name}, ${list[i].name}: errors: ${r.errors.join('; ')}`);
    });
  }
  console.log(`\n${list.length} scenarios, ${RUNS} runs each in ${columns.map((c) => c.name).join(' and ')}; `
    + `${over ? `${over} figures over goal or failing` : 'all within their goals'} (f+N: N ms above the floor); `
    + `load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
}

main().catch((e) => { console.error(e); process.exit(1); });
