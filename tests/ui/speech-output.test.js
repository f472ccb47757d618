'use strict';
// Speech output: the gate in front of every spoken word, mute, the quiet zone, voice options, the
// status reports of the platform and the page's own speech when the connector is missing.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const {
  openApp, connectGemini, fakeService, askGuide, waitForStatus, statusLine, spoken, pageVariables,
  conversation, stored, sidebar, expectToast,
} = require('./support/guide');

const app = useApp();

const SPEECH_FAILED = 'Speech could not complete. Read the captions or use Read this stop aloud.';

test('answers stay silent while voice is off or the quiet zone is on', async () => {
  for (const settings of [{ voice: false }, { voice: true, quiet: true }]) {
    const page = await openApp(app, { fields: { settings } });
    await fakeService(page);
    await connectGemini(page);
    await sidebar(page, 'guide');
    await askGuide(page, 'Quietly?');
    await waitForStatus(page, 'Gemini replied. No search citations were returned.');
    assert.deepEqual(await spoken(page), [], JSON.stringify(settings));
    assert.equal((await pageVariables(page)).speaking, false);
  }
});

test('mute silences output and voice input, logs and toasts; unmuting says nothing', async () => {
  const page = await openApp(app, { fields: { settings: { voice: true }, messages: conversation(1) }, microphone: true });
  await fakeService(page);
  await connectGemini(page);
  await sidebar(page, 'guide');
  await page.click('[data-action=mic]');
  await page.waitForFunction(() => listening);
  const before = (await pageVariables(page)).chatVersion;
  await page.click('.page-head [data-action=mute]');
  await expectToast(page, 'Guide output muted.');
  assert.equal(await page.locator('.page-head [data-action=mute]').textContent(), 'Unmute');
  assert.equal(await page.evaluate(() => window.__microphone.live), 0, 'the recording stopped');
  assert.equal((await pageVariables(page)).chatVersion, before + 1);
  assert.ok((await page.evaluate(() => window.__speech)).includes('cancel'));

  await askGuide(page, 'Muted answer?');
  await waitForStatus(page, 'Gemini replied. No search citations were returned.');
  assert.deepEqual(await spoken(page), [], 'nothing is said while muted');

  await page.click('.page-head [data-action=mute]');
  await expectToast(page, 'Guide output unmuted.');
  assert.deepEqual(await spoken(page), [], 'unmuting replays nothing');
  const logs = (await stored(page)).logs.map((entry) => entry.text);
  assert.deepEqual(logs, ['Local output unmuted', 'Local output muted']);
});

test('a failed utterance changes the status line at the next redraw, not at once', async () => {
  const page = await openApp(app, { fields: { settings: { voice: true }, messages: conversation(1) } });
  await sidebar(page, 'guide');
  await page.evaluate(() => { window.__failNextUtterance = true; });
  await page.click('[data-action=replay-answer]');
  await page.waitForFunction(() => voiceStatusText.startsWith('Speech could not'));
  assert.equal(await statusLine(page), 'Microphone ready');
  assert.equal((await pageVariables(page)).speaking, false);
  await page.selectOption('#era', 'past');
  assert.equal(await statusLine(page), SPEECH_FAILED);
});

test('the quiet zone cuts off speech when switched either way and is remembered', async () => {
  const page = await openApp(app);
  await page.click('[data-action=start]');  // "Play saved tour" on the home dashboard turns voice on
  await page.waitForFunction(() => window.__speech.some((e) => e.text));
  await sidebar(page, 'home');
  await page.getByRole('button', { name: 'Open live trip' }).click();
  for (const quiet of [true, false]) {
    const cancels = await page.evaluate(() => window.__speech.filter((e) => e === 'cancel').length);
    await page.setChecked('#quiet', quiet);
    await page.waitForFunction((n) => window.__speech.filter((e) => e === 'cancel').length > n, cancels);
    assert.equal((await stored(page)).settings.quiet, quiet);
    assert.equal(await page.locator('#quiet').isChecked(), quiet, 'redrawn');
  }
});

test('a GPS narration that ends moves the trip to its next target', async () => {
  const pins = { p1: { lat: 37.9, lon: -122.35, radius: 75 }, p2: { lat: 37.91, lon: -122.36, radius: 75 } };
  const gpsTrip = {
    planId: 'sample-richmond', index: 0, phase: 'NARRATING', state: 'Running', gps: true, targetIndex: 0, awaitingSpeech: true,
    visited: ['p1'], started: 1765000000000, speed: 4000, lastArrived: 'p1',
  };
  const page = await openApp(app, { storage: { 'kestrava-windows-v1': { version: 1, settings: { voice: true }, gpsPins: pins }, 'kestrava-windows-v1:trip': gpsTrip } });
  await page.getByRole('button', { name: 'Trip controls' }).click();
  await page.click('[data-action=pause]');  // Play resumes the interrupted narration
  await page.waitForFunction(() => trip.phase === 'APPROACHING');
  assert.deepEqual(await spoken(page), [`Marina Bay waterfront. ${await page.evaluate(() => place('p1').story)}`]);
  assert.deepEqual(await page.evaluate(() => [trip.targetIndex, trip.awaitingSpeech, speaking]), [1, false, false]);
});

test('voice options open the connector\'s dialog', async () => {
  const page = await openApp(app);
  await sidebar(page, 'guide');
  await page.click('.page-head [data-action=voice-options]');
  assert.equal(await page.locator('#modal h2').textContent(), 'Windows voice options');
});

test('without the connector the page speaks for itself, and says what else is unavailable', async () => {
  const page = await openApp(app, { fields: { settings: { voice: true }, messages: conversation(1) }, bridge: '' });
  assert.equal(await page.evaluate(() => typeof window.KestravaNative), 'undefined');
  await sidebar(page, 'guide');
  await page.selectOption('#era', 'past');
  await page.click('[data-action=replay-answer]');
  await page.waitForFunction(() => window.__speech.some((e) => e.text) && !speaking);
  assert.deepEqual(await page.evaluate(() => window.__speech.filter((e) => e.text)), [{ text: 'Answer 1', rate: 0.92, voiceURI: null }]);

  await page.click('.page-head [data-action=voice-options]');
  await expectToast(page, 'Voice options are unavailable on this computer.');
  await page.click('[data-action=mic]');
  assert.equal(await statusLine(page), 'Voice input unavailable. Type your question.');
  await expectToast(page, 'Voice input unavailable. Type your question.');
  await askGuide(page, 'Anyone there?');
  await waitForStatus(page, 'Windows connector is unavailable. Restart Kestrava.');
  assert.deepEqual((await stored(page)).messages.map((m) => m.text), ['Question 1', 'Answer 1', 'Anyone there?']);
  assert.equal((await pageVariables(page)).aiBusy, false);
});

test('without the connector and without speech synthesis, captions remain', async () => {
  const page = await openApp(app, { fields: { messages: conversation(1) }, bridge: '', speech: false });
  await sidebar(page, 'guide');
  await page.click('[data-action=replay-answer]');
  await expectToast(page, 'Speech is unavailable. Captions remain available.');
  assert.equal((await pageVariables(page)).speaking, false);
});
