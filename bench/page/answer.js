'use strict';
// An answer as it arrives, at the large stored record (1,000 conversation records), from a service
// that streams (a real server on the loopback, tests/ui/support/gemini-stream.js): about 120 words
// in 12 pieces over 3 s, the first at 600 ms, with voice on. Per engine: each piece's arrival in
// the page to its words drawn (the next frame), the first complete sentence's arrival to its
// hand-over to speech, the page's cost of drawing one piece with its layout, and the time from the
// question to the first words drawn, beside the same answer sent whole at 3 s (the whole call).
// Beside "drawn", the engine's floor: the same wait for the next frame with nothing to draw.
// WebKitGTK runs twice: as the window runs it, and with its DMA-BUF renderer turned off. On the
// virtual display that renderer paces frames at 16–32 ms with no screen behind them, the floor the
// first column shows; the second shows what the page costs when frames are not held back.
// The last piece comes with the finish reason and is drawn as the answer's record, saved once
// (the answer handling of guide.js, whose floor is the engine's write of the record).
// Runs on its own, in both engines:
//   KESTRAVA_BUILD=build node bench/page/answer.js
// BENCH_RUNS (default 6) sets the streamed answers per engine; a third as many come whole.
const fixtures = require('./fixtures');
const { startChromium } = require('./engines/chromium');
const { startWebKitEngine } = require('./engines/webkit');
const { startGeminiStream, piece } = require('../../tests/ui/support/gemini-stream');

const RUNS = Number(process.env.BENCH_RUNS || 6);
const FIRST_MS = 600;
const LAST_MS = 3000;
const ANSWER = 'The harbour opened in 1901 as a small coaling station for the ferries. Within ten years the yards '
  + 'had grown along the whole shore, and workers came from across the bay to build and repair ships. During the war '
  + 'the yards ran day and night, and the town grew faster than any other on the coast. When the work ended, the '
  + 'slipways fell quiet and the sheds stood empty for decades. Today the shore is a park, where the old cranes still '
  + 'stand above the water. Walk to the end of the pier and look back: the outline of the yards is still there, '
  + 'drawn in rails and concrete. Local volunteers keep the history alive with walks each weekend.';
const WORDS = ANSWER.split(' ');
const PIECES = Array.from({ length: 12 }, (_, i) => {
  const words = WORDS.slice(Math.round((i * WORDS.length) / 12), Math.round(((i + 1) * WORDS.length) / 12));
  return (i ? ' ' : '') + words.join(' ');
});

// ---- In the page (these travel as source text) ----

// Connects a key and model, turns voice on over a speech stand-in that notes when it is handed a
// text, opens the guide, and times each piece and the final answer as they arrive.
const prepare = () => {
  KestravaNative.configureAI();
  document.getElementById('desktop-key').value = 'bench-key';
  document.getElementById('desktop-model').value = 'gemini-2.5-flash';
  document.getElementById('desktop-connect').requestSubmit();
  state.settings.voice = true;
  Object.defineProperty(window, 'speechSynthesis', {
    configurable: true,
    value: { speak() { window.bench.speechAt ??= performance.now(); }, cancel() {}, getVoices: () => [] },
  });
  nav('guide');
  const timed = (handler, final) => (report) => {
    const arrived = performance.now();
    handler(report);
    document.body.getBoundingClientRect();
    const entry = { arrived, cost: performance.now() - arrived, drawn: null, final, sentence: /[.!?]\s/.test(report.text ?? '') };
    window.bench.pieces.push(entry);
    requestAnimationFrame(() => setTimeout(() => { entry.drawn = performance.now(); }));
  };
  onLiveAIProgress = timed(onLiveAIProgress, false);
  onLiveAIResult = timed(onLiveAIResult, true);
};

const askOnce = () => {
  window.bench = { askedAt: performance.now(), pieces: [], speechAt: null };
  ask('When did the harbour open?');
};

// The run's figures once the answer is drawn, the conversation taken back to its 1,000 records.
const collect = () => {
  const { pieces, askedAt, speechAt } = window.bench;
  const last = pieces.at(-1);
  if (!last?.final || last.drawn === null) return null;
  state.messages.splice(1000);
  const sentence = pieces.find((p) => p.sentence);
  return {
    toDrawn: pieces.filter((p) => !p.final).map((p) => p.drawn - p.arrived),
    finalToDrawn: last.drawn - last.arrived,
    costs: pieces.filter((p) => !p.final).map((p) => p.cost),
    firstArrival: pieces[0].arrived - askedAt,
    firstWords: pieces[0].drawn - askedAt,
    firstToDrawn: pieces[0].drawn - pieces[0].arrived,
    firstCost: pieces[0].cost,
    toSpeech: sentence && speechAt !== null ? speechAt - sentence.arrived : null,
  };
};

// The engine's own floor for "drawn": from a moment like a piece's arrival, spread over the frame,
// to the next frame, with nothing to draw.
const nextFrameFloor = async (count) => {
  const times = [];
  for (let i = 0; i < count; i += 1) {
    await new Promise((resolve) => setTimeout(resolve, (i * 7) % 40));
    const arrived = performance.now();
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
    times.push(performance.now() - arrived);
  }
  return times;
};

// ---- The run ----

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Sends the answer as the service would: streamed on the schedule, or whole at the end.
async function answer(call, streamed) {
  const started = Date.now();
  const at = (ms) => pause(Math.max(0, started + ms - Date.now()));
  if (streamed) {
    for (const [i, text] of PIECES.entries()) {
      await at(FIRST_MS + ((LAST_MS - FIRST_MS) * i) / (PIECES.length - 1));
      call.send(piece(text, { last: i === PIECES.length - 1 }));
    }
  } else {
    await at(LAST_MS);
    call.send(piece(ANSWER, { last: true }));
  }
  call.end();
}

async function oneAnswer(page, service, streamed) {
  await page.evaluate(askOnce);
  await answer(await service.nextCall(), streamed);
  for (;;) {
    const figures = await page.evaluate(collect);
    if (figures) return figures;
    await pause(50);
  }
}

async function measure(engine, service) {
  const tab = await engine.open();
  await fixtures.seed(tab.page);
  await tab.page.evaluate(prepare);
  const streamed = [];
  const whole = [];
  for (let i = 0; i < RUNS; i += 1) streamed.push(await oneAnswer(tab.page, service, true));
  for (let i = 0; i < Math.max(1, Math.round(RUNS / 3)); i += 1) whole.push(await oneAnswer(tab.page, service, false));
  const floor = await tab.page.evaluate(nextFrameFloor, 12 * RUNS);
  const errors = await tab.close();
  return { streamed, whole, floor, errors };
}

const sorted = (values) => values.filter((v) => v !== null).sort((a, b) => a - b);
const at = (values, p) => { const s = sorted(values); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };

async function main() {
  const service = await startGeminiStream();
  const engines = [
    () => startChromium({ args: service.chromiumArgs }),
    () => startWebKitEngine({ service }),
    () => startWebKitEngine({ service, env: { WEBKIT_DISABLE_DMABUF_RENDERER: '1' }, name: 'no DMA-BUF' }),
  ];
  const columns = [];
  try {
    for (const start of engines) {
      const engine = await start();
      try {
        columns.push({ name: engine.name, ...(await measure(engine, service)) });
      } finally {
        await engine.stop();
      }
      process.stderr.write(`${engine.name}: done\n`);
    }
  } finally {
    await service.stop();
  }
  const rows = [
    ['piece arrival to its words drawn, p95', 16, (c) => at(c.streamed.flatMap((r) => r.toDrawn), 0.95)],
    ['  median', null, (c) => at(c.streamed.flatMap((r) => r.toDrawn), 0.5)],
    ['  next frame with nothing drawn (the floor), p95', null, (c) => at(c.floor, 0.95)],
    ['    median', null, (c) => at(c.floor, 0.5)],
    ['last piece, with the answer recorded and saved, median', null, (c) => at(c.streamed.map((r) => r.finalToDrawn), 0.5)],
    ['first sentence arrival to speech start, median', 50, (c) => at(c.streamed.map((r) => r.toSpeech), 0.5)],
    ['  worst', null, (c) => at(c.streamed.map((r) => r.toSpeech), 1)],
    ['one piece drawn at 1,000 records, median', 2, (c) => at(c.streamed.flatMap((r) => r.costs), 0.5)],
    ['  p95', null, (c) => at(c.streamed.flatMap((r) => r.costs), 0.95)],
    ['question to first words, streamed, median', null, (c) => at(c.streamed.map((r) => r.firstWords), 0.5)],
    ['  first piece arrived (the floor), median', null, (c) => at(c.streamed.map((r) => r.firstArrival), 0.5)],
    ['  first piece arrival to its words drawn, median', null, (c) => at(c.streamed.map((r) => r.firstToDrawn), 0.5)],
    ['    its drawing, median', null, (c) => at(c.streamed.map((r) => r.firstCost), 0.5)],
    ['question to first words, whole answer, median', null, (c) => at(c.whole.map((r) => r.firstWords), 0.5)],
  ];
  const ms = (v) => (v === undefined || v === null ? '—' : v.toFixed(1)).padStart(10);
  console.log(`${'answer as it arrives (ms)'.padEnd(54)} goal ${columns.map((c) => c.name.padStart(11)).join('')}`);
  for (const [label, goal, figure] of rows) {
    const cells = columns.map((c) => {
      const value = figure(c);
      return `${ms(value)}${goal !== null && value > goal ? '!' : ' '}`;
    });
    console.log(`${label.padEnd(54)} ${String(goal ?? '').padStart(4)} ${cells.join('')}`);
  }
  for (const c of columns) if (c.errors.length) console.log(`${c.name}: errors: ${c.errors.join('; ')}`);
  console.log('\nno DMA-BUF: WebKitGTK with WEBKIT_DISABLE_DMABUF_RENDERER=1, its frames not paced by the virtual display');
  console.log(`${RUNS} streamed answers of ${WORDS.length} words in ${PIECES.length} pieces (${FIRST_MS}–${LAST_MS} ms) and `
    + `${Math.max(1, Math.round(RUNS / 3))} whole per engine; ! over goal; load average ${require('node:os').loadavg().map((l) => l.toFixed(2)).join(' ')}`);
}

// As a file of bench/page/run.js it adds no scenario: an answer takes seconds of real time, beyond
// one timed script of the runner.
module.exports = [];
if (require.main === module) main().catch((e) => { console.error(e); process.exit(1); });
