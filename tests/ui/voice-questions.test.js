'use strict';
// Voice questions: recorded in the page from Chromium's fake microphone, which plays a question
// spoken by espeak-ng, and asked as they are in the streamed request that answers them; the reply
// brings the words heard on its first line. The error cases use the same microphone, a refused
// permission, a page without a microphone, and a stand-in microphone for silence and for a
// question that never pauses.
const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { fakeGemini, gate, settle, speechStub, microphoneStub } = require('./support/connector');
const {
  MODEL, connectGemini, reply, sidebar, waitForStatus, statusLine, stored, expectToast, expectServiceErrors, askGuide,
} = require('./support/guide');
const { spokenQuestion, spokenQuestionAudio, isSpoken, speechShift } = require('./support/voice');

const QUESTION = 'Where is the lighthouse?';
// The fake microphone plays from the moment it opens; the page records once it has set up its
// capture, which on a busy machine takes a while: the words come after two seconds of the room.
const spoken = spokenQuestion(QUESTION, { before: 2 });
after(() => spoken.remove());
const app = useApp({
  browserArgs: ['--use-fake-device-for-media-stream', `--use-file-for-fake-audio-capture=${spoken.file}%noloop`],
});

const CANCELED = 'Voice question canceled. Nothing was sent.';
const ANSWER = 'By the harbour wall.';
const heardReply = (words = QUESTION) => reply(`Heard: ${words}\n\n${ANSWER}`);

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
async function openGuide({ permissions = ['microphone'], setups = [], clock = false, service } = {}) {
  const context = await app.context({ permissions });
  for (const setup of [speechStub, ...setups, streamSpy]) await context.addInitScript(setup);
  const page = app.watch(await context.newPage());
  if (clock) await page.clock.install();
  const seen = await fakeGemini(page, service ?? ((request) => (isSpoken(request) ? heardReply() : reply(ANSWER))));
  await page.goto(app.origin + '/');
  await connectGemini(page);
  await sidebar(page, 'guide');
  return { page, seen };
}

const spokenQuestions = (seen) => seen.filter(isSpoken);
const conversation = async (page) => ((await stored(page))?.messages ?? []).map((m) => [m.role, m.text]);
const bubble = (page) => page.locator('#messages .message.user').last().textContent();
const liveTracks = (page) => page.evaluate(() => window.__streams.flatMap((s) => s.getTracks()).filter((t) => t.readyState === 'live').length);

async function startListening(page) {
  await page.click('[data-action=mic]');
  await waitForStatus(page, 'Listening…');
}

// Records a second of the stand-in microphone's syllables, then presses Stop and send.
async function sendTone(page) {
  await startListening(page);
  await page.waitForFunction(() => listening && listening.seconds > 1);
  await page.click('[data-action=mic]');
}

test('a spoken question is asked as its recording in one request; its bubble shows at once and fills in with the words', async () => {
  const hold = gate();
  const { page, seen } = await openGuide({ service: async () => { await hold.opened; return heardReply(); } });
  await page.evaluate(() => { state.settings.search = true; });
  await page.click('[data-action=mic]');
  await waitForStatus(page, 'Listening…');
  assert.equal(await page.locator('#chat-form [data-action=mic]').textContent(), 'Stop and send');
  await page.waitForSelector('.voice-meter .voice-time');

  // The pause after the question ends the recording by itself, and the question is on its way.
  await page.waitForFunction(() => document.querySelector('#messages .message.user'));
  assert.equal(await bubble(page), 'Spoken question…');
  assert.deepEqual(await conversation(page), [['user', 'Spoken question']], 'the question is kept from the start');
  while (!seen.length) await settle(page);  // on its way to the service
  assert.equal(seen.length, 1, 'one request');
  const wav = spokenQuestionAudio(seen[0], MODEL);
  // The whole question is in the recording, which ended by itself soon after its last word.
  const shift = speechShift(wav, spoken.sound);
  assert.ok(spoken.sound.firstWord + shift > 0, `the recording begins ${(spoken.sound.firstWord + shift).toFixed(2)} s before the words`);
  const tail = wav.seconds - (spoken.sound.lastWord + shift);
  assert.ok(tail > 0.3 && tail < 1, `the recording ends ${tail.toFixed(2)} s after the last word`);
  assert.deepEqual(JSON.parse(seen[0].body).tools, [{ google_search: {} }], 'with the Search setting, as a typed question');

  hold.open();
  await page.waitForFunction(() => state.messages.length === 2);
  assert.equal(await bubble(page), QUESTION);
  assert.deepEqual(await conversation(page), [['user', QUESTION], ['guide', ANSWER]]);
  assert.equal((await stored(page)).settings.voice, true, 'a spoken question turns voice output on');
  assert.equal(await liveTracks(page), 0, 'the microphone is released');
  assert.equal(await page.locator('#chat-form [data-action=mic]').textContent(), 'Speak');
  assert.equal(await page.locator('.voice-meter').count(), 0);

  // Its words are the question from now on: the next question sends them as text.
  await askGuide(page, 'And who built it?');
  await page.waitForFunction(() => state.messages.length === 4);
  const next = JSON.parse(seen[1].body);
  assert.deepEqual(next.contents.map((turn) => [turn.role, turn.parts.map((part) => part.text)]), [
    ['user', [QUESTION]], ['model', [ANSWER]], ['user', ['And who built it?']],
  ]);
});

test('the words heard are read from the first line however the model dresses it; without them the question stays a spoken one', async () => {
  const replies = [
    { text: `**Heard:** "${QUESTION}"\n\n${ANSWER}`, question: QUESTION },
    { text: `## Heard: ${QUESTION}\n${ANSWER}`, question: QUESTION },
    { text: ANSWER, question: 'Spoken question' },
  ];
  for (const r of replies) {
    const { page } = await openGuide({ setups: [microphoneStub], service: () => reply(r.text) });
    await sendTone(page);
    await page.waitForFunction(() => state.messages.length === 2);
    assert.deepEqual(await conversation(page), [['user', r.question], ['guide', ANSWER]], r.text);
    assert.equal(await bubble(page), r.question);
  }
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
    assert.deepEqual(spokenQuestions(seen), [], c.name);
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
  assert.deepEqual(spokenQuestions(seen), []);
  assert.equal((await stored(page)).messages.length, 0);
});

test('a microphone lost mid-question stops the recording and sends nothing of it', async () => {
  const { page, seen } = await openGuide({ setups: [microphoneStub] });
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
  assert.deepEqual(spokenQuestions(seen), [], 'no partial question');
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
  assert.deepEqual(spokenQuestions(seen), []);
});

test('a question that never pauses is sent at the 60 s limit', async () => {
  const { page, seen } = await openGuide({ setups: [microphoneStub], clock: true });
  await startListening(page);
  await page.waitForFunction(() => listening && listening.seconds > 0.5);
  await page.clock.fastForward(60000);
  await page.waitForFunction(() => state.messages.length === 2);
  assert.equal(spokenQuestions(seen).length, 1);
  spokenQuestionAudio(spokenQuestions(seen)[0], MODEL);
  assert.equal(await page.evaluate(() => window.__microphone.live), 0);
});

test('a spoken question that fails says why as a typed one does, keeps the quota wait and can be sent again', async () => {
  const failures = [
    { status: 429, headers: { 'Retry-After': '40' }, message: 'Resource has been exhausted', label: 'Gemini quota limit' },
    { status: 400, message: 'API key not valid. Please pass a valid API key.', label: 'Gemini access needs attention', reason: 'API_KEY_INVALID' },
    { status: 500, message: 'Internal error encountered.', label: 'Connection interrupted' },
    { status: 403, message: 'Permission denied.', label: 'Gemini access needs attention' },
  ];
  for (const f of failures) {
    let refuse = true;
    const error = { code: f.status, message: f.message, status: 'X' };
    if (f.reason) error.details = [{ '@type': 'type.googleapis.com/google.rpc.ErrorInfo', reason: f.reason }];
    const { page, seen } = await openGuide({
      setups: [microphoneStub],
      service: () => (refuse ? { status: f.status, headers: f.headers, json: { error } } : heardReply()),
    });
    expectServiceErrors(page);
    await sendTone(page);
    await page.waitForFunction(() => !aiBusy && !listening && state.messages.length === 2);
    const text = `HTTP ${f.status}: ${f.message}`;
    assert.equal(await statusLine(page), text);
    assert.deepEqual(await conversation(page), [['user', 'Spoken question'], ['guide', text]], f.label);
    assert.equal(await page.locator('.chat-head .pill').textContent(), f.label);
    if (f.status === 429) {
      // The wait holds for voice questions as for typed ones, before anything is recorded.
      await page.click('[data-action=mic]');
      await page.waitForFunction(() => /^Wait (39|40) seconds before retrying\.$/.test(document.getElementById('toast').textContent));
      assert.equal(await page.evaluate(() => window.__microphone.asked.length), 1);
      continue;
    }
    // The recording is kept for a retry, which sends it again and fills the question in.
    refuse = false;
    await page.click('[data-action=retry-question]');
    await page.waitForFunction(() => state.messages.length === 3);
    assert.equal(spokenQuestions(seen).length, 2);
    assert.equal(JSON.parse(seen[1].body).contents.at(-1).parts[1].inline_data.data,
      JSON.parse(seen[0].body).contents.at(-1).parts[1].inline_data.data, 'the same recording');
    assert.deepEqual(await conversation(page), [['user', QUESTION], ['guide', text], ['guide', ANSWER]]);
  }
});

test('a recording in which the model heard no words leaves nothing in the conversation and says so', async () => {
  const { page, seen } = await openGuide({ setups: [microphoneStub], service: () => reply('Heard:') });
  await sendTone(page);
  await waitForStatus(page, 'Voice input unavailable: no words recognised. Type your question.');
  assert.equal(spokenQuestions(seen).length, 1);
  assert.deepEqual(await conversation(page), []);
  assert.equal(await page.locator('#messages .message.user').count(), 0);
  assert.equal(await page.locator('[data-action=retry-question]').count(), 0, 'nothing to retry');
});

test('a spoken question can be canceled, and a request running keeps the microphone shut', async () => {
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
  assert.deepEqual(await conversation(page), [['user', 'Spoken question']], 'kept as a typed question is');
  assert.equal(await bubble(page), 'Spoken question');
  assert.equal(spokenQuestions(seen).length, 1);
});

test('pressing the microphone silences the guide at once, and nothing is said while it records', async () => {
  const { page } = await openGuide({ setups: [microphoneStub] });
  await page.evaluate(() => { state.settings.voice = true; });
  await askGuide(page, 'Where is the lighthouse?');
  await page.waitForFunction(() => state.messages.length === 2);
  const said = (text) => window.__speech.some((entry) => entry.text === text);
  await page.waitForFunction(said, ANSWER);
  await page.evaluate(() => { window.__speech = []; });
  await page.click('[data-action=mic]');
  const atPress = await page.evaluate(() => window.__speech);
  assert.ok(atPress.length && atPress.every((entry) => entry === 'cancel'), 'stopped at the press, before the microphone opens');
  await waitForStatus(page, 'Listening…');
  await page.click('[data-action=replay-answer]');
  assert.equal(await page.evaluate(() => speak('A stop narration')), false);
  assert.deepEqual(await page.evaluate(() => window.__speech.filter((entry) => entry !== 'cancel')), [], 'nothing spoken into the microphone');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !listening);
  await page.click('[data-action=replay-answer]');
  await page.waitForFunction(said, ANSWER);
});
