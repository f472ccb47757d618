'use strict';
// Voice questions: recorded in the page from Chromium's fake microphone, which plays a question
// spoken by espeak-ng, sent to the (fake) Gemini service to be written out, and then asked like a
// typed question. The error cases use the same microphone, a refused permission, a page without a
// microphone, and a stand-in microphone for silence and for a question that never pauses.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { fakeGemini, gate, settle, speechStub, microphoneStub } = require('./support/connector');
const {
  MODEL, connectGemini, reply, userTurn, sidebar, waitForStatus, statusLine, stored, expectToast, expectServiceErrors,
} = require('./support/guide');
const { spokenQuestion, transcriptionAudio, loudest, isTranscription } = require('./support/voice');

const QUESTION = 'Where is the lighthouse?';
const spoken = spokenQuestion(QUESTION);
after(() => spoken.remove());
const app = useApp({
  browserArgs: ['--use-fake-device-for-media-stream', `--use-file-for-fake-audio-capture=${spoken.file}%noloop`],
});

const CANCELED = 'Voice question canceled. Nothing was sent.';

// Keeps every stream the page was given, to tell whether its tracks were stopped.
function streamSpy() {
  window.__streams = [];
  const devices = navigator.mediaDevices;
  const getUserMedia = devices.getUserMedia.bind(devices);
  devices.getUserMedia = async (constraints) => {
    const stream = await getUserMedia(constraints);
    window.__streams.push(stream);
    return stream;
  };
}

// The guide view of a connected page; `setups` run in the page before its scripts.
async function openGuide({ permissions = ['microphone'], setups = [], clock = false, transcript = QUESTION, service } = {}) {
  const context = await app.context({ permissions });
  for (const setup of [speechStub, streamSpy, ...setups]) await context.addInitScript(setup);
  const page = app.watch(await context.newPage());
  if (clock) await page.clock.install();
  const seen = await fakeGemini(page, service ?? ((request) => (isTranscription(request) ? reply(transcript) : reply('By the harbour wall.'))));
  await page.goto(app.origin + '/');
  await connectGemini(page);
  await sidebar(page, 'guide');
  return { page, seen };
}

const transcriptions = (seen) => seen.filter(isTranscription);
const questions = (seen) => seen.filter((r) => r.method === 'POST' && !isTranscription(r)).map((r) => userTurn(JSON.parse(r.body)));
const liveTracks = (page) => page.evaluate(() => window.__streams.flatMap((s) => s.getTracks()).filter((t) => t.readyState === 'live').length);

async function startListening(page) {
  await page.click('[data-action=mic]');
  await waitForStatus(page, 'Listening…');
}

// Records half a second of the stand-in microphone's tone, then presses Stop and send.
async function sendTone(page) {
  await startListening(page);
  await page.waitForFunction(() => listening && listening.seconds > 0.5);
  await page.click('[data-action=mic]');
}

test('a spoken question is recorded, written out by Gemini and asked like a typed one', async () => {
  const { page, seen } = await openGuide();
  await page.click('[data-action=mic]');
  await waitForStatus(page, 'Listening…');
  assert.equal(await page.locator('#chat-form [data-action=mic]').textContent(), 'Stop and send');
  await page.waitForSelector('.voice-meter .voice-time');

  // The pause after the question ends the recording by itself.
  await page.waitForFunction(() => state.messages.length === 2);
  assert.equal(transcriptions(seen).length, 1, 'one transcription request');
  const wav = transcriptionAudio(transcriptions(seen)[0], MODEL);
  assert.ok(Math.abs(wav.seconds - spoken.seconds) < 1.5, `recorded ${wav.seconds} s of a ${spoken.seconds} s file`);
  assert.ok(loudest(wav.samples, wav.rate) > 0.05, 'the recording holds the spoken words');
  assert.deepEqual(questions(seen), [QUESTION], 'the transcript was asked');

  const { messages, settings } = await stored(page);
  assert.deepEqual(messages.map((m) => [m.role, m.text]), [['user', QUESTION], ['guide', 'By the harbour wall.']]);
  assert.equal(settings.voice, true, 'a spoken question turns voice output on');
  assert.equal(await liveTracks(page), 0, 'the microphone is released');
  assert.equal(await page.locator('#chat-form [data-action=mic]').textContent(), 'Speak');
  assert.equal(await page.locator('.voice-meter').count(), 0);
});

test('without the microphone: refused, missing, no key; nothing is sent', async () => {
  const cases = [
    { name: 'permission refused', permissions: [], status: 'Microphone unavailable. Type your question.' },
    {
      name: 'no microphone',
      setups: [() => { navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('Requested device not found', 'NotFoundError')); }],
      status: 'Microphone unavailable. Type your question.',
    },
  ];
  for (const c of cases) {
    const { page, seen } = await openGuide(c);
    await page.click('[data-action=mic]');
    await waitForStatus(page, c.status);
    assert.equal(await page.locator('#chat-form [data-action=mic]').textContent(), 'Speak', c.name);
    assert.deepEqual(transcriptions(seen), [], c.name);
  }

  // Without a key the question could not be understood: the microphone is not even opened.
  const context = await app.context({ permissions: ['microphone'] });
  await context.addInitScript(streamSpy);
  const page = app.watch(await context.newPage());
  await page.goto(app.origin + '/');
  await sidebar(page, 'guide');
  await page.click('[data-action=mic]');
  await waitForStatus(page, 'Connect your personal Gemini key in Profile first.');
  assert.equal(await page.evaluate(() => window.__streams.length), 0);
});

test('canceled, Escape or the page hidden while listening: the microphone stops and nothing is sent', async () => {
  const ends = {
    'the Cancel button': (page) => page.click('[data-action=cancel-voice]'),
    Escape: (page) => page.keyboard.press('Escape'),
    'the page hidden': (page) => page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
      delete document.visibilityState;
    }),
    'mute': (page) => page.click('.page-head [data-action=mute]'),
  };
  const { page, seen } = await openGuide();
  for (const [name, end] of Object.entries(ends)) {
    await startListening(page);
    await page.waitForFunction(() => window.__streams.length && listening);
    await end(page);
    await page.waitForFunction(() => !listening);
    assert.equal(await liveTracks(page), 0, name);
    if (name !== 'the page hidden') assert.equal(await statusLine(page), CANCELED, name);
    if (name === 'mute') await page.click('.page-head [data-action=mute]');
  }
  assert.deepEqual(transcriptions(seen), []);
  assert.equal((await stored(page)).messages.length, 0);
});

test('a microphone lost mid-question stops the recording and sends nothing of it', async () => {
  const { page, seen } = await openGuide();
  await startListening(page);
  await page.waitForFunction(() => listening && listening.seconds > 1.5);  // into the spoken words
  // Unplugged or taken away, a microphone's track ends and says so; a page's own stop() does not.
  await page.evaluate(() => {
    for (const track of window.__streams.flatMap((stream) => stream.getAudioTracks())) {
      track.stop();
      track.dispatchEvent(new Event('ended'));
    }
  });
  await waitForStatus(page, 'The microphone was lost. Nothing was sent.');
  assert.equal(await page.evaluate(() => listening), null);
  assert.equal(await page.locator('#chat-form [data-action=mic]').textContent(), 'Speak');
  await settle(page);
  assert.deepEqual(transcriptions(seen), [], 'no partial question');
  assert.equal(await statusLine(page), 'The microphone was lost. Nothing was sent.');
  assert.equal((await stored(page))?.messages?.length ?? 0, 0);
});

test('silence only is not sent, whether it runs out or is stopped', async () => {
  const { page, seen } = await openGuide({ setups: [microphoneStub] });
  await page.evaluate(() => { window.__microphone.speaking = false; });
  await startListening(page);
  await page.click('[data-action=mic]');
  await waitForStatus(page, 'Voice input unavailable: no speech heard. Type your question.');

  await startListening(page);
  await waitForStatus(page, 'Voice input unavailable: no speech heard. Type your question.');
  assert.ok(await page.evaluate(() => listening === null && window.__microphone.live === 0));
  assert.deepEqual(transcriptions(seen), []);
});

test('a question that never pauses is sent at the 60 s limit', async () => {
  const { page, seen } = await openGuide({ setups: [microphoneStub], clock: true });
  await startListening(page);
  await page.waitForFunction(() => listening && listening.seconds > 0.5);
  await page.clock.fastForward(60000);
  await page.waitForFunction(() => state.messages.length === 2);
  assert.equal(transcriptions(seen).length, 1);
  transcriptionAudio(transcriptions(seen)[0], MODEL);
  assert.equal(await page.evaluate(() => window.__microphone.live), 0);
});

test('a failed transcription says why, keeps the quota wait and adds nothing to the conversation', async () => {
  const failures = [
    { status: 429, headers: { 'Retry-After': '40' }, message: 'Resource has been exhausted', reason: 'Gemini quota limit' },
    { status: 400, message: 'Request contains an invalid argument.', reason: 'HTTP 400' },
    { status: 500, message: 'Internal error encountered.', reason: 'Connection interrupted' },
    { status: 403, message: 'Permission denied.', reason: 'Gemini access needs attention' },
  ];
  for (const f of failures) {
    const { page, seen } = await openGuide({
      setups: [microphoneStub],
      service: () => ({ status: f.status, headers: f.headers, json: { error: { code: f.status, message: f.message, status: 'X' } } }),
    });
    expectServiceErrors(page);
    await sendTone(page);
    await page.waitForFunction(() => !aiBusy && !listening); assert.equal(await statusLine(page), `Voice input unavailable: ${f.reason}. Type your question.`);
    assert.equal(transcriptions(seen).length, 1);
    assert.equal((await stored(page))?.messages?.length ?? 0, 0, f.reason);
    assert.equal(await page.locator('.chat-head .pill').textContent(), f.reason === 'HTTP 400' ? 'Request failed' : f.reason);
    assert.equal(await page.locator('[data-action=retry-question]').count(), 0, 'nothing to retry');
    if (f.status === 429) {
      // The wait holds for voice questions as for typed ones, before anything is recorded.
      await page.click('[data-action=mic]');
      await page.waitForFunction(() => /^Wait (39|40) seconds before retrying\.$/.test(document.getElementById('toast').textContent));
      assert.equal(await page.evaluate(() => window.__microphone.asked.length), 1);
    }
  }
});

test('a transcription can be canceled, and a request running keeps the microphone shut', async () => {
  const hold = gate();
  const { page, seen } = await openGuide({ setups: [microphoneStub], service: async () => { await hold.opened; return reply('Too late'); } });
  await sendTone(page);
  await waitForStatus(page, 'Contacting Gemini…');
  await page.click('[data-action=mic]');
  await expectToast(page, 'A request is running. Wait or cancel it.');
  assert.equal(await page.evaluate(() => window.__microphone.asked.length), 1);
  await page.click('[data-action=cancel-ai]');
  await waitForStatus(page, 'Request canceled.');
  hold.open();
  await settle(page);
  assert.equal(await statusLine(page), 'Request canceled.');
  assert.equal((await stored(page))?.messages?.length ?? 0, 0);
  assert.equal(transcriptions(seen).length, 1);
});
