'use strict';
// Voice questions in WebKitGTK, the Linux window's engine: WebKit's mock microphone is recorded by
// the page, and the recording is asked as the question itself, as a 16 kHz mono WAV in the
// streamed request that answers it; the words heard come back on the reply's first line. The
// service is faked inside the page (every address outside the loopback server goes to a closed
// port here), answering from the request it was sent. voice-pulse.test.js takes the real capture
// road, a spoken question through PulseAudio.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startWebKit } = require('./driver');
const { spokenQuestionAudio, loudest } = require('../ui/support/voice');

const MODEL = 'gemini-2.5-flash';
const QUESTION = 'Where is the lighthouse?';
let webkit;

before(async () => { webkit = await startWebKit({ mockCapture: true }); });
after(async () => { await webkit?.stop(); });

// The service: a spoken question gets the words heard and the answer, a typed one the answer.
// Every request is kept in window.__gemini as the service saw it.
function fakeGemini(heard) {
  const pageFetch = window.fetch;
  window.__gemini = [];
  window.fetch = async (input, init) => {
    const request = new Request(input, init);
    if (!request.url.startsWith('https://generativelanguage.googleapis.com/')) return pageFetch(input, init);
    const body = await request.clone().text();
    window.__gemini.push({ method: request.method, url: request.url, headers: Object.fromEntries(request.headers), body });
    const text = `${body.includes('inline_data') ? `Heard: ${heard}\n\n` : ''}By the harbour wall.`;
    const reply = JSON.stringify({ candidates: [{ content: { role: 'model', parts: [{ text }] }, finishReason: 'STOP' }] });
    // Answers stream as server-sent events, one event here.
    return new Response(`data: ${reply}\r\n\r\n`, { status: 200, headers: { 'content-type': 'text/event-stream' } });
  };
}

async function openGuide() {
  await webkit.open();
  await webkit.click('#sidebar [data-action=nav][data-value=profile]');
  await webkit.click('#app [data-action=connect-ai]');
  await webkit.type('#desktop-key', 'test-key-123');
  await webkit.type('#desktop-model', MODEL);
  await webkit.click('#desktop-connect button[type=submit]');
  await webkit.click('#sidebar [data-action=nav][data-value=guide]');
  await webkit.script(fakeGemini, QUESTION);
}

const recording = () => webkit.script(() => listening !== null);

test('a question from the mock microphone is asked as a WAV and filled in with the words heard', async () => {
  await openGuide();
  await webkit.click('#app [data-action=mic]');
  await webkit.waitFor(() => document.getElementById('voice-status').textContent === 'Listening…');
  // The mock microphone hums and beeps without a pause: the user ends the question.
  await webkit.waitFor(() => listening && listening.seconds > 1.5);
  assert.equal(await webkit.text('#chat-form [data-action=mic]'), 'Stop and send');
  await webkit.click('#app [data-action=mic]');
  await webkit.waitFor(() => state.messages.length === 2);

  const requests = await webkit.script(() => window.__gemini);
  assert.equal(requests.length, 1);
  const wav = spokenQuestionAudio(requests[0], MODEL);
  assert.ok(wav.seconds > 1.4 && wav.seconds < 10, `recorded ${wav.seconds} s`);
  assert.ok(loudest(wav.samples, wav.rate) > 0.02, 'the recording holds the microphone\'s sound');
  assert.deepEqual(await webkit.script(() => state.messages.map((m) => [m.role, m.text])),
    [['user', QUESTION], ['guide', 'By the harbour wall.']]);
  assert.equal(await recording(), false);
  assert.deepEqual(await webkit.problems(), []);
});

test('Escape while listening ends the recording and sends nothing', async () => {
  await openGuide();
  await webkit.click('#app [data-action=mic]');
  await webkit.waitFor(() => listening && listening.seconds > 0.5);
  await webkit.press('Escape');
  await webkit.waitFor(() => listening === null);
  assert.equal(await webkit.text('#voice-status'), 'Voice question canceled. Nothing was sent.');
  assert.equal(await webkit.text('#chat-form [data-action=mic]'), 'Speak');
  assert.deepEqual(await webkit.script(() => window.__gemini), []);
  assert.deepEqual(await webkit.problems(), []);
});
