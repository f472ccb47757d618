'use strict';
// Voice questions in WebKitGTK, the Linux window's engine, with WebKit's mock microphone: what it
// hears is not taken for a question, and Escape sends nothing. The service is faked inside the page
// (every address outside the loopback server goes to a closed port here). voice-pulse.test.js takes
// the real capture road, a spoken question through PulseAudio asked as the question itself.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startWebKit } = require('./driver');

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

// WebKit's mock microphone hums at 150 Hz and beeps for 70 ms each second: a room, not a question.
// The road of a spoken question through the window's real capture is voice-pulse.test.js.
test('the mock microphone\'s hum and beeps are not taken for a question: Stop and send sends nothing', async () => {
  await openGuide();
  await webkit.click('#app [data-action=mic]');
  await webkit.waitFor(() => document.getElementById('voice-status').textContent === 'Listening…');
  await webkit.waitFor(() => listening && listening.seconds > 1.5);
  assert.equal(await webkit.text('#chat-form [data-action=mic]'), 'Stop and send');
  await webkit.click('#app [data-action=mic]');
  await webkit.waitFor(() => listening === null);
  assert.equal(await webkit.text('#voice-status'), 'Voice input unavailable: no speech heard. Type your question.');
  assert.deepEqual(await webkit.script(() => window.__gemini), []);
  assert.deepEqual(await webkit.script(() => state.messages), []);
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
