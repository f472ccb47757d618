'use strict';
// A spoken question, from the last word to the first words of the answer, in both engines: the
// question is spoken by espeak-ng into three rooms (tests/ui/support/voice.js: a quiet one, a
// pause of 0.6 s inside the question, steady noise at the loudness of a car interior) and heard by
// the page through a microphone: Chromium's fake one playing the room's WAV file, and in WebKitGTK
// a private PulseAudio server whose source is a pipe fed the same samples in real time
// (tests/support/pulse.js), the capture road of the Linux window. The Gemini service is a stand-in
// (a real server on the loopback, tests/ui/support/gemini-stream.js) that answers each call after
// a fixed delay, ROUND_TRIP_MS, as one round trip.
//
// Figures after the last word, per room and engine (median and worst of the runs):
// - ended: the recording ended (the end of the question heard, in the recording's own time);
// - sent: the page handed the request with the recording to the network;
// - arrived: the service had the whole request;
// - bubble: the question's bubble drawn; words: the question's words drawn;
// - first words: the answer's first words drawn.
// The last word's moment comes from the recording itself: the room's speech is found in the WAV
// that the service received (by its loudness over time), and the recording ended when the
// connector handed it to the application; so the last word was heard that long before as the
// recording runs on after it. "whole" counts the runs whose recording held every word.
//
//   KESTRAVA_BUILD=build node bench/voice/run.js
// BENCH_RUNS (default 4) questions per room and engine; BENCH_ROOMS (quiet,pause,noise) and
// BENCH_ENGINES (chromium,webkit) pick some.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startServer } = require('../../tests/ui/harness');
const { launchChromium } = require('../../tests/support/chromium');
const { startWebKit } = require('../../tests/webkit/driver');
const { startPulse } = require('../../tests/support/pulse');
const { startGeminiStream, piece } = require('../../tests/ui/support/gemini-stream');
const { roomSound, ROOMS, BRIDGE_QUESTION, readWav, writeWav, speechShift } = require('../../tests/ui/support/voice');

const RUNS = Number(process.env.BENCH_RUNS || 4);
const ROUND_TRIP_MS = 800;
// Chromium's fake microphone plays from the moment it opens, and the page records once its capture
// is set up, which takes a second or two on a busy machine: the words come after this much room.
const LEAD_SECONDS = 2.5;
const FIRST_SENTENCE = 'The swing bridge over the river was built in 1889.';
const REST = ' It turned on a central pier to let tall ships pass, and it still opens on summer weekends.';
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// ---- In the page (these travel as source text) ----

const prepare = () => {
  KestravaNative.configureAI();
  document.getElementById('desktop-key').value = 'bench-key';
  document.getElementById('desktop-model').value = 'gemini-2.5-flash';
  document.getElementById('desktop-connect').requestSubmit();
  Object.defineProperty(window, 'speechSynthesis', {
    configurable: true,
    value: { speak() {}, cancel() {}, getVoices: () => [] },
  });
  // The moment the page hands the recording to the network.
  const pageFetch = window.fetch;
  window.fetch = (input, init) => {
    if (window.bench && typeof input?.url === 'string' && /generateContent/i.test(input.url)) window.bench.sentAt ??= Date.now();
    return pageFetch(input, init);
  };
  // The moment the connector hands over the recording, just after it heard the end.
  const handed = onNativeVoiceAudio;
  onNativeVoiceAudio = (audio) => {
    if (window.bench) window.bench.endedAt ??= Date.now();
    handed(audio);
  };
  nav('guide');
};

// Presses the microphone and notes, frame by frame, when the question and its answer are drawn.
const ask = (question) => {
  state.messages.length = 0;
  render();
  const bench = { endedAt: null, sentAt: null, bubbleAt: null, wordsAt: null, firstWordsAt: null };
  window.bench = bench;
  const tick = () => {
    const now = Date.now();
    const asked = document.querySelector('#messages .message.user');
    if (asked) {
      bench.bubbleAt ??= now;
      if (asked.textContent.trim() === question) bench.wordsAt ??= now;
      if (asked.nextElementSibling?.textContent.trim()) bench.firstWordsAt ??= now;
    }
    const done = bench.firstWordsAt !== null && (bench.wordsAt !== null || now - bench.firstWordsAt > 3000) && !aiBusy;
    if (!done) requestAnimationFrame(tick);
    else bench.done = true;
  };
  requestAnimationFrame(tick);
  document.querySelector('#chat-form [data-action=mic]').click();
};

const listeningNow = () => document.getElementById('voice-status')?.textContent === 'Listening…';
const collect = () => (window.bench.done ? window.bench : null);

// ---- The stand-in service ----

function inlineAudio(body) {
  const parts = body.contents?.at(-1)?.parts ?? [];
  const audio = parts.find((part) => part.inline_data)?.inline_data;
  return audio ? readWav(Buffer.from(audio.data, 'base64')) : null;
}

// Answers calls until the answer to the spoken question has gone out; notes when the recording
// arrived and what it held. A recording that is not streamed is asked to be written out (the
// words come whole); a streamed one is answered with the words on the first line.
async function serve(service, run) {
  for (;;) {
    const call = await service.nextCall();
    const arrived = Date.now();
    const body = JSON.parse(call.body);
    const audio = inlineAudio(body);
    if (audio) Object.assign(run, { arrivedAt: arrived, recording: audio });
    const streamed = call.url.includes(':streamGenerateContent');
    await pause(ROUND_TRIP_MS);
    if (!streamed) {
      call.answerWhole({ candidates: [{ content: { parts: [{ text: BRIDGE_QUESTION }], role: 'model' }, finishReason: 'STOP' }] });
      continue;
    }
    call.send(piece(audio ? `Heard: ${BRIDGE_QUESTION}\n\n${FIRST_SENTENCE}` : FIRST_SENTENCE));
    await pause(200);
    call.send(piece(REST, { last: true }));
    call.end();
    return;
  }
}

// A recording that did not hold the whole question, or ended too soon after it, is kept for a look.
function keepCut(recording, label) {
  const file = path.join(os.tmpdir(), `kestrava-voice-cut-${label}-${Date.now()}.wav`);
  writeWav(file, Float32Array.from(recording.samples, (s) => s / 32768), recording.rate);
  process.stderr.write(`${label}: the recording ended too soon: ${file}\n`);
}

function figures(run, room, label) {
  const { recording, endedAt } = run;
  const shift = speechShift(recording, room);
  const lastWordInRecording = room.lastWord + shift;
  const after = recording.seconds - lastWordInRecording;  // the recording ran on this long after the last word
  const lastWordAt = endedAt - 1000 * after;
  const since = (at) => (at === null ? null : at - lastWordAt);
  const whole = room.firstWord + shift >= 0 && after > 0;
  if (!whole || after < 0.3) keepCut(recording, label);
  return {
    ended: 1000 * after,
    sent: since(run.sentAt),
    arrived: since(run.arrivedAt),
    bubble: since(run.bubbleAt),
    words: since(run.wordsAt),
    firstWords: since(run.firstWordsAt),
    whole,
  };
}

// ---- The engines ----

async function chromiumRoom(service, room, file) {
  const server = await startServer();
  try {
    const runs = [];
    for (let i = 0; i < RUNS; i += 1) {
      // A browser for each question: its fake microphone plays the file once, from where the
      // browser's last stream left it.
      const browser = await launchChromium([
        '--use-fake-device-for-media-stream', `--use-file-for-fake-audio-capture=${file}%noloop`, ...service.chromiumArgs,
      ]);
      try {
        const context = await browser.newContext({ viewport: { width: 1280, height: 850 }, permissions: ['microphone'] });
        const page = await context.newPage();
        await page.goto(`${server.origin}/`);
        await page.evaluate(prepare);
        const run = {};
        const served = serve(service, run);
        await page.evaluate(ask, BRIDGE_QUESTION);
        await served;
        await page.waitForFunction(collect, null, { timeout: 0, polling: 50 });
        Object.assign(run, await page.evaluate(collect));
        runs.push(figures(run, room, `chromium-${room.name}`));
      } finally {
        await browser.close();
      }
    }
    return runs;
  } finally {
    await server.stop();
  }
}

async function webkitRoom(webkit, pulse, service, room) {
  pulse.setBackground(room.samples.subarray(0, Math.round(room.firstWord * room.rate / 2)));
  const runs = [];
  for (let i = 0; i < RUNS; i += 1) {
    await webkit.open();
    await webkit.script(prepare);
    const run = {};
    const served = serve(service, run);
    await webkit.script(ask, BRIDGE_QUESTION);
    await webkit.waitFor(listeningNow);
    pulse.play(room.samples);
    await served;
    Object.assign(run, await webkit.waitFor(collect));
    runs.push(figures(run, room, `webkit-${room.name}`));
  }
  return runs;
}

// ---- The report ----

const sorted = (values) => values.filter((v) => v !== null).sort((a, b) => a - b);
const median = (values) => sorted(values)[Math.floor((sorted(values).length - 1) / 2)];
const worst = (values) => sorted(values).at(-1);

async function main() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrava-voice-bench-'));
  const only = (process.env.BENCH_ROOMS || '').split(',').filter(Boolean);
  const rooms = Object.fromEntries(Object.entries(ROOMS).filter(([name]) => !only.length || only.includes(name))
    .map(([name, room]) => [name, { name, ...roomSound({ ...room, lead: LEAD_SECONDS }) }]));
  const engines = (process.env.BENCH_ENGINES || 'chromium,webkit').split(',');
  const files = {};
  for (const [name, room] of Object.entries(rooms)) {
    files[name] = path.join(folder, `${name}.wav`);
    writeWav(files[name], room.samples, room.rate);
  }
  const service = await startGeminiStream();
  const results = [];
  try {
    const done = (result) => {
      results.push(result);
      process.stderr.write(`${result.engine} ${result.room}: ${JSON.stringify(result.runs)}\n`);
    };
    for (const [name, room] of Object.entries(rooms)) {
      if (engines.includes('chromium')) done({ engine: 'Chromium', room: name, runs: await chromiumRoom(service, room, files[name]) });
    }
    if (engines.includes('webkit')) {
      const pulse = await startPulse();
      const webkit = await startWebKit({ service, env: pulse.env });
      try {
        for (const [name, room] of Object.entries(rooms)) {
          done({ engine: 'WebKitGTK', room: name, runs: await webkitRoom(webkit, pulse, service, room) });
        }
      } finally {
        await webkit.stop();
        await pulse.stop();
      }
    }
  } finally {
    await service.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
  report(results);
}

function report(results) {
  const goals = { ended: null, sent: 800, arrived: null, bubble: null, words: null, firstWords: ROUND_TRIP_MS + 1000 };
  const ms = (v) => (v === undefined || v === null ? '—' : v.toFixed(0)).padStart(7);
  console.log(`after the last word (ms), median / worst; one round trip = ${ROUND_TRIP_MS} ms`);
  console.log(`${'engine'.padEnd(10)} ${'room'.padEnd(6)} ${Object.keys(goals).map((k) => `${k} (goal ${goals[k] ?? '—'})`.padStart(24)).join('')}  whole`);
  for (const { engine, room, runs } of results) {
    const cells = Object.entries(goals).map(([key, goal]) => {
      const values = runs.map((r) => r[key]);
      const over = goal !== null && worst(values) > goal ? '!' : ' ';
      return `${ms(median(values))} / ${ms(worst(values))}${over}`.padStart(24);
    });
    console.log(`${engine.padEnd(10)} ${room.padEnd(6)} ${cells.join('')}  ${runs.filter((r) => r.whole).length}/${runs.length}`);
  }
  console.log(`\n${RUNS} questions per room and engine; ! worst over goal; load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
}

if (require.main === module) main().catch((e) => { console.error(e); process.exit(1); });
