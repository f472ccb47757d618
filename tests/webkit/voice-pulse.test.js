'use strict';
// A spoken question on the Linux window's real capture road: WebKitGTK records from the default
// source of a PulseAudio server (through GStreamer), a private one whose microphone is a pipe fed
// a question spoken by espeak-ng in a room (tests/support/pulse.js). Nobody presses anything: the
// question must end by itself after its last word, and reach the service whole, in one request.
// The service is faked inside the page, as in voice.test.js. The conversation is photographed in
// $KESTRAVA_BUILD/engine-shots.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { BUILD } = require('../ui/harness');
const { startWebKit } = require('./driver');
const { startPulse } = require('../support/pulse');
const { spokenQuestionAudio, roomSound, ROOMS, BRIDGE_QUESTION, speechShift } = require('../ui/support/voice');

const MODEL = 'gemini-2.5-flash';
const SHOTS = path.join(BUILD, 'engine-shots');
let webkit;
let pulse;

before(async () => {
  pulse = await startPulse();
  webkit = await startWebKit({ env: pulse.env });
});
after(async () => {
  await webkit?.stop();
  await pulse?.stop();
});

// Keeps every request in window.__gemini and answers a spoken question with the words heard.
function fakeGemini(heard) {
  const pageFetch = window.fetch;
  window.__gemini = [];
  window.fetch = async (input, init) => {
    const request = new Request(input, init);
    if (!request.url.startsWith('https://generativelanguage.googleapis.com/')) return pageFetch(input, init);
    const body = await request.clone().text();
    window.__gemini.push({ method: request.method, url: request.url, headers: Object.fromEntries(request.headers), body });
    const text = `Heard: ${heard}\n\nIn 1889.`;
    const reply = JSON.stringify({ candidates: [{ content: { role: 'model', parts: [{ text }] }, finishReason: 'STOP' }] });
    return new Response(`data: ${reply}\r\n\r\n`, { status: 200, headers: { 'content-type': 'text/event-stream' } });
  };
}

test('a question spoken into the microphone ends by itself after its last word and is asked whole, in every room', async () => {
  for (const [name, room] of Object.entries(ROOMS)) {
    const sound = roomSound(room);
    // Between questions the microphone hears the room.
    pulse.setBackground(sound.samples.subarray(0, Math.round((sound.firstWord / 2) * sound.rate)));
    await webkit.open();
    await webkit.click('#sidebar [data-action=nav][data-value=profile]');
    await webkit.click('#app [data-action=connect-ai]');
    await webkit.type('#desktop-key', 'test-key-123');
    await webkit.type('#desktop-model', MODEL);
    await webkit.click('#desktop-connect button[type=submit]');
    await webkit.click('#sidebar [data-action=nav][data-value=guide]');
    await webkit.script(fakeGemini, BRIDGE_QUESTION);

    await webkit.click('#app [data-action=mic]');
    await webkit.waitFor(() => document.getElementById('voice-status').textContent === 'Listening…');
    pulse.play(sound.samples);
    await webkit.waitFor(() => state.messages.length === 2);

    const requests = await webkit.script(() => window.__gemini);
    assert.equal(requests.length, 1, name);
    const recording = spokenQuestionAudio(requests[0], MODEL);
    // Where the words lie in the recording: all of them inside it, and its end soon after the last.
    const shift = speechShift(recording, sound);
    assert.ok(sound.firstWord + shift > 0, `${name}: the recording begins ${(sound.firstWord + shift).toFixed(2)} s before the first word`);
    const tail = recording.seconds - (sound.lastWord + shift);
    assert.ok(tail > 0.3 && tail < 1, `${name}: the recording ends ${tail.toFixed(2)} s after the last word`);
    assert.deepEqual(await webkit.script(() => state.messages.map((m) => [m.role, m.text])),
      [['user', BRIDGE_QUESTION], ['guide', 'In 1889.']], name);
    assert.deepEqual(await webkit.problems(), [], name);
    fs.mkdirSync(SHOTS, { recursive: true });
    await webkit.screenshot(path.join(SHOTS, `webkit-voice-${name}.png`));
  }
});
