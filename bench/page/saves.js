'use strict';
// Saves at the large stored record (about 1.7 million characters, 8 photos included): one save
// beside the engine's bare write of the same text, the writes of the record per action or
// arriving result, the time from an answer's arrival to the next frame, and from a click to the
// next frame, each beside the engine's bare write and the same visible change.
//
// As scenarios of bench/page/run.js (timed in the page), and on its own, printing both engines
// side by side (WebKitGTK where its WebDriver is installed):
//   KESTRAVA_BUILD=build node bench/page/saves.js
// BENCH_RUNS (default 30) sets the timed runs.

// ---- In the page (these travel as source text) ----

// Flips one setting, so that consecutive saves store different texts (an engine may skip a write
// of the value it holds already).
// @page
const changeAndSave = () => {
  state.settings.large = !state.settings.large;
  persist();
};

// The same two texts written bare: the engine's floor for this save.
// @page
const prepareBareWrites = () => {
  const texts = [false, true].map((large) => {
    state.settings.large = large;
    return JSON.stringify(state);
  });
  window.benchTexts = texts;
  window.benchTurn = 0;
};
// @page
const bareWrite = () => {
  window.benchTurn ^= 1;
  localStorage.setItem(KEY, window.benchTexts[window.benchTurn]);
};

// Each waits for the next frame: a rendering opportunity, then the task after it.
// @page
const answerArrives = async () => {
  const id = `bench-${performance.now()}`;
  aiPending.set(id, { kind: 'answer', version: chatVersion - 1, meta: {}, question: 'Bench', era: 'modern', searchRequested: true });
  onLiveAIResult({ id, text: 'The yards closed after the war. '.repeat(10), sources: [], grounded: false, retrievedAt: new Date().toISOString() });
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
  state.messages.pop();
};

// @page
const favouriteClicked = async () => {
  document.querySelector('#app [data-action=favorite][data-value=p2]').click();
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
};

// Their floors: the engine's bare write and the same visible change, to the next frame.
// @page
const bareClick = async () => {
  window.benchTurn ^= 1;
  localStorage.setItem(KEY, window.benchTexts[window.benchTurn]);
  const button = document.querySelector('#app [data-action=favorite][data-value=p2]');
  button.textContent = button.textContent === '♥' ? '♡' : '♥';
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
};

// @page
const bareAnswer = async () => {
  window.benchTurn ^= 1;
  localStorage.setItem(KEY, window.benchTexts[window.benchTurn]);
  const list = document.getElementById('messages');
  const message = list.lastElementChild.cloneNode(true);
  list.append(message);
  list.scrollTop = list.scrollHeight;
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
  message.remove();
};

// The actions whose writes are counted, each run once in the page from its own starting view.
// @page
const ACTIONS = {
  'favourite toggle': {
    view: 'explore',
    act: () => document.querySelector('#app [data-action=favorite][data-value=p2]').click(),
  },
  'stop added': {
    view: 'builder',
    act: () => document.querySelector('#app [data-action=add-stop]').click(),
  },
  'answer handled': {
    view: 'guide',
    act: () => {
      aiPending.set('count-answer', { kind: 'answer', version: -1, meta: {}, question: 'Bench', era: 'modern', searchRequested: true });
      onLiveAIResult({ id: 'count-answer', text: 'The yards closed after the war.', sources: [], retrievedAt: new Date().toISOString() });
    },
  },
  'discovery of 8 places': {
    view: 'guide',
    act: () => {
      const places = Array.from({ length: 8 }, (_, i) => ({ name: `Discovered ${i + 1}`, summary: 'Short.' }));
      aiPending.set('count-discovery', { kind: 'discover', version: -1, meta: {}, question: 'Bench', era: 'modern', searchRequested: true });
      onLiveAIResult({ id: 'count-discovery', text: JSON.stringify({ places }), sources: [], retrievedAt: new Date().toISOString() });
    },
  },
  'trip tick with a log line': {
    view: 'live',
    prepare: () => {
      start(state.plans[0].id);
      clearInterval(timer);  // the tick below is the one counted
      speaking = false;
    },
    act: () => tick(),
  },
};

// Runs one action with the storage writes counted: [of the record, of the trip entry].
// @page
const countWrites = (name) => {
  const { view, prepare, act } = window.benchActions[name];
  editing = state.plans[0].id;
  nav(view);
  if (prepare) prepare();
  const writes = [0, 0];
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (key, value) {
    writes[key === KEY ? 0 : 1] += 1;
    return setItem.call(this, key, value);
  };
  try {
    act();
  } finally {
    Storage.prototype.setItem = setItem;
  }
  return writes;
};

// ---- Scenarios for run.js ----

const { STORAGE_FLOOR } = require('./fixtures');
const ANSWER_FLOOR = 'bare write and the same message added, to the next frame (the floor)';
const CLICK_FLOOR = 'bare write and the same button changed, to the next frame (the floor)';

// A view open on the large record, with the bare writes' texts ready.
function openWithBareTexts(view) {
  return async (page, fixtures) => {
    await fixtures.seed(page);
    await page.evaluate(`(${prepareBareWrites})(), nav(${JSON.stringify(view)})`);
  };
}

const scenarios = [
  {
    // One frame above the floor; this file run on its own prints the difference.
    name: 'persist(), large record with 8 photos, a setting changed',
    floor: STORAGE_FLOOR,
    goalMs: 16,
    setup: (page, fixtures) => fixtures.seed(page),
    measure: changeAndSave,
  },
  {
    name: STORAGE_FLOOR,
    goalMs: null,
    async setup(page, fixtures) {
      await fixtures.seed(page);
      await page.evaluate(`(${prepareBareWrites})()`);
    },
    measure: bareWrite,
  },
  {
    name: 'answer arrival to the next frame, large record, guide view',
    floor: ANSWER_FLOOR,
    goalMs: 16,
    setup: openWithBareTexts('guide'),
    measure: answerArrives,
  },
  {
    name: ANSWER_FLOOR,
    goalMs: null,
    setup: openWithBareTexts('guide'),
    measure: bareAnswer,
  },
  {
    name: 'favourite click to the next frame, large record, explore view',
    floor: CLICK_FLOOR,
    goalMs: 16,
    setup: openWithBareTexts('explore'),
    measure: favouriteClicked,
  },
  {
    name: CLICK_FLOOR,
    goalMs: null,
    setup: openWithBareTexts('explore'),
    measure: bareClick,
  },
];

module.exports = scenarios;

// ---- On its own: both engines side by side ----

const { startChromium } = require('./engines/chromium');
const { startWebKitEngine } = require('./engines/webkit');

const RUNS = Number(process.env.BENCH_RUNS || 30);

// Times `fn` (source text) in the page: RUNS runs after 5 warm-up runs, one task apart.
const timed = (fn) => `return (async () => {
  const fn = ${fn};
  const times = [];
  for (let i = 0; i < ${RUNS + 5}; i += 1) {
    const start = performance.now();
    await fn();
    if (i >= 5) times.push(performance.now() - start);
    await new Promise((resolve) => setTimeout(resolve));
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
})();`;

// The figures of one engine. `run(body)` runs a function body in a fresh page (with the stored
// record as arguments[0]) and answers its result.
async function figures(run) {
  const result = {};
  const seed = 'state = arguments[0]; persist(); nav(\'home\');';
  result.recordChars = await run(`${seed} return localStorage.getItem(KEY).length;`);
  result.save = await run(`${seed} ${timed(changeAndSave)}`);
  result.floor = await run(`${seed} (${prepareBareWrites})(); ${timed(bareWrite)}`);
  result.answer = await run(`${seed} nav('guide'); ${timed(answerArrives)}`);
  result.answerFloor = await run(`${seed} (${prepareBareWrites})(); nav('guide'); ${timed(bareAnswer)}`);
  result.click = await run(`${seed} nav('explore'); ${timed(favouriteClicked)}`);
  result.clickFloor = await run(`${seed} (${prepareBareWrites})(); nav('explore'); ${timed(bareClick)}`);
  result.writes = {};
  for (const name of Object.keys(ACTIONS)) {
    const actions = `window.benchActions = {${Object.entries(ACTIONS).map(([key, { view, prepare, act }]) => `${JSON.stringify(key)}: { view: ${JSON.stringify(view)}, prepare: ${prepare || 'null'}, act: ${act} }`).join(',')}};`;
    result.writes[name] = await run(`${seed} ${actions} return (${countWrites})(${JSON.stringify(name)});`);
  }
  return result;
}

// Runs a function body in a fresh page of the engine, where arguments[0] is the stored record.
async function inFreshPage(engine, record, body) {
  const tab = await engine.open();
  try {
    await tab.page.evaluate((stored) => { window.benchRecord = stored; }, record);
    return await tab.page.evaluate(`(async function () { ${body} })(window.benchRecord)`);
  } finally {
    await tab.close();
  }
}

// WebKitGTK where its WebDriver is installed.
function webkitInstalled() {
  try {
    require('node:child_process').execFileSync('sh', ['-c', 'command -v WebKitWebDriver'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

async function main() {
  const fixtures = require('./fixtures');
  const record = fixtures.record();
  const engines = [];
  const results = [];
  for (const start of [startChromium, ...(webkitInstalled() ? [startWebKitEngine] : [])]) {
    const engine = await start();
    try {
      results.push([engine.name, await figures((body) => inFreshPage(engine, record, body))]);
    } finally {
      await engine.stop();
    }
    engines.push(engine.name);
  }
  const ms = (value) => `${value.toFixed(2)} ms`;
  const within = (above) => `${ms(above)} ${above <= 16 ? 'ok' : 'OVER'}`;
  const rows = [
    ['stored record', (r) => `${r.recordChars.toLocaleString('en')} chars`],
    ['persist(), median', (r) => ms(r.save)],
    ['bare setItem of the same text, median', (r) => ms(r.floor)],
    ['save cost above the bare write (goal ≤ 16 ms)', (r) => within(r.save - r.floor)],
    ['answer arrival to next frame, median', (r) => ms(r.answer)],
    ['  bare write + same message, to next frame', (r) => ms(r.answerFloor)],
    ['  above that floor (goal ≤ 16 ms)', (r) => within(r.answer - r.answerFloor)],
    ['click to next frame, median', (r) => ms(r.click)],
    ['  bare write + same button change, to next frame', (r) => ms(r.clickFloor)],
    ['  above that floor (goal ≤ 16 ms)', (r) => within(r.click - r.clickFloor)],
    ...Object.keys(ACTIONS).map((name) => [`record writes: ${name} (goal 1)`, (r) => {
      const [recordWrites, tripWrites] = r.writes[name];
      return `${recordWrites}${tripWrites ? ` (+${tripWrites} trip entry)` : ''} ${recordWrites === 1 ? 'ok' : 'OFF'}`;
    }]),
  ];
  const width = Math.max(...rows.map(([label]) => label.length));
  console.log(`${''.padEnd(width)}  ${engines.map((e) => e.padStart(22)).join('')}`);
  for (const [label, cell] of rows) console.log(`${label.padEnd(width)}  ${results.map(([, r]) => cell(r).padStart(22)).join('')}`);
  console.log(`\n${RUNS} timed runs each; load average ${require('node:os').loadavg().map((l) => l.toFixed(2)).join(' ')}`);
}

if (require.main === module) main().catch((e) => { console.error(e); process.exit(1); });
