'use strict';
// The connector's speech output, its voice options dialog and voice input.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { openWith: openWithin, reports, settle, speechStub, microphoneStub, connect } = require('./support/connector');

const app = useApp();
const PREVIEW = 'Hello, I am your Kestrava guide. Where shall we explore today?';
const VOICES = [
  { voiceURI: 'urn:voice:aria', name: 'Aria', lang: 'en-US' },
  { voiceURI: 'urn:voice:"><b id="pwn-uri">', name: '<img src=x id="pwn-name">', lang: 'en-GB' },
  { voiceURI: 'urn:voice:hedda', name: 'Hedda', lang: 'de-DE' },
];

const openWith = (...setups) => openWithin(app, {}, ...setups);
const spoken = (page) => page.evaluate(() => window.__speech);
const speechStates = async (page) => (await reports(page, 'onNativeSpeechStatus')).map(([, s]) => s);
const useVoices = (page, voices) => page.evaluate((v) => { window.__voices = v; }, voices);
const resetLogs = (page) => page.evaluate(() => { window.__speech = []; window.__reports = []; });

async function speakAndRead(page) {
  await resetLogs(page);
  await page.evaluate(() => KestravaNative.speak('Check'));
  return (await spoken(page)).at(-1);
}

test('each text replaces the one before; the platform events reach onNativeSpeechStatus', async () => {
  const page = await openWith([speechStub]);
  await page.evaluate(() => { KestravaNative.speak('First stop'); KestravaNative.speak('Second stop'); });
  await page.waitForFunction(() => window.__reports.length === 3);
  assert.deepEqual(await spoken(page), [
    'cancel', { text: 'First stop', rate: 1, voiceURI: null },
    'cancel', { text: 'Second stop', rate: 1, voiceURI: null },
  ]);
  assert.deepEqual(await speechStates(page), ['error', 'speaking', 'done'], 'the cut-short utterance reports too');

  await resetLogs(page);
  await page.evaluate(() => { window.__failNextUtterance = true; KestravaNative.speak('Broken'); });
  await page.waitForFunction(() => window.__reports.length === 2);
  assert.deepEqual(await speechStates(page), ['speaking', 'error']);

  await resetLogs(page);
  await page.evaluate(() => KestravaNative.stopSpeaking());
  assert.deepEqual(await spoken(page), ['cancel']);
});

test('without speech synthesis, speak and the voice dialog say so at once', async () => {
  const page = await openWith([/* @page */ () => { delete window.speechSynthesis; }]);
  const sync = await page.evaluate(() => { KestravaNative.speak('Hello'); return window.__reports; });
  assert.deepEqual(sync, [
    ['onNativeVoiceStatus', 'Speech is unavailable. Read the captions.'],
    ['onNativeSpeechStatus', 'error'],
  ]);
  await page.evaluate(() => { KestravaNative.stopSpeaking(); window.__reports = []; KestravaNative.voiceOptions(); });
  assert.deepEqual(await page.locator('#desktop-voice option').allTextContents(), ['System default']);
  await page.click('#desktop-preview-voice');
  assert.deepEqual(await reports(page), [
    ['onNativeVoiceStatus', 'Speech is unavailable. Read the captions.'],
    ['onNativeSpeechStatus', 'error'],
  ]);
});

test('the voice dialog lists the voices safely and its choice serves every later speak', async () => {
  const page = await openWith([speechStub]);
  await useVoices(page, VOICES);
  await page.evaluate(() => KestravaNative.voiceOptions());
  const dialog = page.locator('#modal');
  assert.equal(await dialog.locator('#modal-title').textContent(), 'Windows voice options');
  assert.equal(await dialog.locator('p').first().textContent(),
    'Voices depend on your Windows language packs and WebView2 runtime. A spoken question is recorded in memory, '
    + 'sent to Gemini with your key to be answered, and not kept. Text questions always remain available.');
  const voice = dialog.getByLabel('Narration voice');
  const rate = dialog.getByLabel('Speech speed');
  assert.deepEqual(await voice.locator('option').evaluateAll((options) => options.map((o) => [o.value, o.textContent])), [
    ['', 'System default'],
    ['urn:voice:aria', 'Aria (en-US)'],
    ['urn:voice:"><b id="pwn-uri">', '<img src=x id="pwn-name"> (en-GB)'],
    ['urn:voice:hedda', 'Hedda (de-DE)'],
  ]);
  assert.equal(await page.locator('#pwn-uri, #pwn-name').count(), 0, 'voice names stay text');
  assert.equal(await voice.inputValue(), '');
  assert.deepEqual(await rate.evaluate((f) => [f.id, f.type, f.min, f.max, f.step, f.value]),
    ['desktop-rate', 'number', '0.5', '2', '0.1', '1']);

  await voice.selectOption('urn:voice:"><b id="pwn-uri">');
  await rate.fill('1.25');
  await dialog.getByRole('button', { name: 'Use voice' }).click();
  assert.equal(await dialog.evaluate((d) => d.open), false);
  assert.deepEqual(await speakAndRead(page), { text: 'Check', rate: 1.25, voiceURI: 'urn:voice:"><b id="pwn-uri">' });

  // The dialog opens on the current choice, so Use voice alone keeps it.
  await page.evaluate(() => KestravaNative.voiceOptions());
  assert.equal(await voice.inputValue(), 'urn:voice:"><b id="pwn-uri">');
  assert.equal(await rate.inputValue(), '1.25');
  await page.click('#desktop-save-voice');
  assert.deepEqual(await speakAndRead(page), { text: 'Check', rate: 1.25, voiceURI: 'urn:voice:"><b id="pwn-uri">' });

  // A voice the platform no longer offers: nothing selected, which means the system default.
  await useVoices(page, [VOICES[0]]);
  await page.evaluate(() => KestravaNative.voiceOptions());
  assert.equal(await voice.evaluate((s) => s.selectedIndex), -1);
  await page.click('#desktop-save-voice');
  assert.deepEqual(await speakAndRead(page), { text: 'Check', rate: 1.25, voiceURI: null });
});

test('the speed field reads empty, zero or nonsense as 1 and holds the rest to 0.5-2', async () => {
  const page = await openWith([speechStub]);
  const cases = [['', 1], ['0', 1], ['--', 1], ['-1', 0.5], ['0.2', 0.5], ['0.5', 0.5], ['3', 2], ['2', 2], ['1.25', 1.25], ['1.07', 1.07]];
  for (const [typed, expected] of cases) {
    await page.evaluate(() => KestravaNative.voiceOptions());
    await page.fill('#desktop-rate', '');
    await page.type('#desktop-rate', typed);
    await page.click('#desktop-save-voice');
    assert.equal((await speakAndRead(page)).rate, expected, `typed "${typed}"`);
  }
});

test('Preview applies the choice and speaks the sample while the dialog stays open', async () => {
  const page = await openWith([speechStub]);
  await useVoices(page, VOICES);
  await page.evaluate(() => KestravaNative.voiceOptions());
  await page.selectOption('#desktop-voice', 'urn:voice:hedda');
  await page.fill('#desktop-rate', '0.8');
  await resetLogs(page);
  await page.click('#desktop-preview-voice');
  assert.deepEqual(await spoken(page), ['cancel', { text: PREVIEW, rate: 0.8, voiceURI: 'urn:voice:hedda' }]);
  await page.waitForFunction(() => window.__reports.length === 2);
  assert.deepEqual(await speechStates(page), ['speaking', 'done']);
  assert.equal(await page.evaluate(() => document.getElementById('modal').open), true);

  await page.locator('#modal').getByRole('button', { name: 'Close' }).click();
  assert.equal(await page.evaluate(() => document.getElementById('modal').open), false);
  assert.deepEqual(await speakAndRead(page), { text: 'Check', rate: 0.8, voiceURI: 'urn:voice:hedda' });
});

test('voice input without a key, a model or a recording interface says so at once and opens nothing', async () => {
  const cases = [
    { name: 'no key', status: 'Connect your personal Gemini key in Profile first.' },
    { name: 'no model', key: 'session-key', status: 'Choose a model with Available models in Profile before sending a question.' },
    {
      name: 'no audio worklet',
      key: 'session-key',
      model: 'gemini-2.5-flash',
      setup: /* @page */ () => { delete window.AudioWorkletNode; },
      status: 'Voice input is unavailable in this Windows runtime. Type your question.',
    },
  ];
  for (const c of cases) {
    const page = await openWith([microphoneStub], [c.setup ?? (() => {})]);
    if (c.key) await connect(page, c.key, c.model ?? '');
    const sync = await page.evaluate(() => {
      window.__reports = [];
      KestravaNative.startVoice();
      return window.__reports;
    });
    assert.deepEqual(sync, [['onNativeVoiceStatus', c.status]], c.name);
    await settle(page);
    assert.deepEqual(await page.evaluate(() => window.__microphone.asked), [], c.name);
  }
});

test('voice input asks for the microphone alone, and stopVoice ends it without sending', async () => {
  const page = await openWith([microphoneStub]);
  await connect(page, 'session-key', 'gemini-2.5-flash');
  await page.evaluate(() => { window.__reports = []; KestravaNative.startVoice(); });
  await page.waitForFunction(() => window.__reports.length);
  assert.deepEqual(await reports(page), [['onNativeVoiceStatus', 'Listening…']]);
  assert.deepEqual(await page.evaluate(() => window.__microphone.asked), [{
    audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true }, video: false,
  }]);
  await page.evaluate(() => { window.__reports = []; KestravaNative.stopVoice(); KestravaNative.stopVoice(); });
  await settle(page);
  assert.deepEqual(await reports(page), [['onNativeVoiceStatus', 'Voice question canceled. Nothing was sent.']], 'said once');
  assert.equal(await page.evaluate(() => window.__microphone.live), 0);

  // Pressed again before the microphone is even open: nothing heard, and the microphone that
  // arrives late is given back.
  await page.evaluate(() => { window.__reports = []; KestravaNative.startVoice(); KestravaNative.startVoice(); });
  assert.deepEqual(await reports(page), [['onNativeVoiceStatus', 'Voice input unavailable: no speech heard. Type your question.']]);
  await page.waitForFunction(() => window.__microphone.asked.length === 2 && window.__microphone.live === 0);
  await settle(page);
  assert.equal(await page.evaluate(() => window.__reports.length), 1, 'nothing more');
});
