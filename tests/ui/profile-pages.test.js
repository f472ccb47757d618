'use strict';
// The profile page (key actions, settings switches, data controls) and the capabilities page.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp, GEMINI } = require('./harness');
const { openTrips, tripRecord, stored, expectToast, sidebar, sendFix } = require('./support/trips');

const app = useApp();
const MODEL = 'gemini-2.5-flash';

const texts = (page, selector) => page.locator(selector).allInnerTexts();

test('the profile page in its order, with the model and status escaped', async () => {
  const page = await openTrips(app);
  await sidebar(page, 'profile');
  assert.equal(await page.locator('#app h1').textContent(), 'Make Kestrava yours');
  const [setup, data] = await page.locator('#app .profile-columns > .card').all();
  assert.deepEqual(await setup.locator('ol li').allTextContents(), [
    'Save your personal key with Connect Gemini.', 'Use Available models to confirm a generation-capable model.',
    'Test connection once. Ordinary chat does not require Search.',
  ]);
  assert.equal(await setup.locator('p', { hasText: 'Selected model:' }).innerText(), 'Selected model: Open Connect Gemini to view');
  assert.equal(await setup.locator('p[role=status]').textContent(), 'Microphone ready');
  assert.equal(await setup.locator('p.notice').nth(1).textContent(), 'Connect Gemini · Web research off · model knowledge');
  assert.deepEqual(await setup.locator('.memory-actions button').allTextContents(),
    ['Find / create Gemini key', 'Connect Gemini', 'Test connection', 'Available models', 'Remove key']);
  assert.equal(await page.locator('[data-action=cancel-ai]').count(), 0);
  assert.deepEqual(await setup.locator('.toggle-row').allInnerTexts(), [
    'Read responses aloud\nWindows / WebView2 speech synthesis. Starting a trip enables spoken stop narration.',
    'Larger text\nIncrease reading size across the interface.',
    'Family stories\nAge-appropriate live answers and safe observation prompts.',
    'Use Google Search\nRequests web research from Google. Availability depends on your model and project. Basic chat works with this off. Citations indicate returned web sources.',
    'Guide perspective\nSwitch between historical and contemporary interpretation.\nChoose',
  ]);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#app .toggle-row input')].map((box) => [box.id, box.checked, box.labels[0].textContent.length > 0])),
    [['setting-voice', false, true], ['setting-large', false, true], ['setting-family', false, true], ['setting-search', false, true]]);
  assert.equal(await data.locator('h2').textContent(), 'Your data and device');
  assert.deepEqual(await data.locator('button').allTextContents(),
    ['Export text summary', 'Back up everything', 'Restore from backup', 'Clear local data + key']);

  await page.evaluate(() => { selectedModel = 'gemini-<b>x</b>'; voiceStatusText = '<i>status</i>'; render(); });
  assert.equal(await setup.locator('p strong').textContent(), 'gemini-<b>x</b>');
  assert.equal(await setup.locator('p[role=status]').textContent(), '<i>status</i>');

  await page.click('text=Choose');
  assert.equal(await page.evaluate(() => page), 'guide');
});

test('the switches: larger text lasts, search resets its evidence, family is stored', async () => {
  const page = await openTrips(app);
  await sidebar(page, 'profile');
  await page.check('#setting-large');
  assert.equal(await page.evaluate(() => document.body.classList.contains('large-text')), true);
  await page.evaluate(() => { researchEvidence = 'Web sources returned'; });
  await page.check('#setting-search');
  assert.match(await page.locator('#app p.notice').nth(1).textContent(), / · Search enabled · not checked this session$/);
  await page.evaluate(() => { researchEvidence = 'Web sources returned'; });
  await page.uncheck('#setting-search');
  await page.check('#setting-search');
  assert.match(await page.locator('#app p.notice').nth(1).textContent(), / · Search enabled · not checked this session$/);
  await page.check('#setting-family');
  assert.deepEqual((await stored(page)).settings, { voice: false, search: true, large: true, family: true, age: '6–9', quiet: false });

  await page.reload();
  assert.equal(await page.evaluate(() => document.body.classList.contains('large-text')), true);
  await sidebar(page, 'profile');
  assert.equal(await page.isChecked('#setting-large'), true);
});

test('switching voice off during a GPS narration stops it and moves the trip on', async () => {
  const pins = { p5: { lat: 38.1, lon: -121.6, radius: 60 } };
  const page = await openTrips(app, { fields: { gpsPins: pins, plans: [{ id: 'one', title: 'One pin', stops: ['p5'], duration: 10, mode: 'Walking', audience: 'Adults', interests: [], sample: false }] } });
  await sidebar(page, 'tours');
  await page.locator('.tour-card', { hasText: 'One pin' }).getByRole('button', { name: 'GPS setup / start' }).click();
  await page.click('#modal [data-action=gps-start]');
  // Fixes are judged on every view: the stop is reached while the profile is open.
  await sidebar(page, 'profile');
  const now = await page.evaluate(() => Date.now());
  await sendFix(page, { lat: 38.1, lon: -121.6, timestamp: now });
  await sendFix(page, { lat: 38.1, lon: -121.6, timestamp: now + 1 });
  assert.equal((await tripRecord(page)).awaitingSpeech, true);
  await page.uncheck('#setting-voice');
  const record = await tripRecord(page);
  assert.deepEqual([record.state, record.phase, record.awaitingSpeech], ['Complete', 'COMPLETED', false]);
  assert.equal(await page.evaluate(() => speaking), false);
  assert.equal(await page.evaluate(() => window.__speech.length), 1, 'nothing more is said');
});

test('connect, remove key and the busy state of the request buttons', async () => {
  const page = await openTrips(app);
  await sidebar(page, 'profile');
  await page.click('#app [data-action=connect-ai]');
  assert.equal(await page.locator('#modal h2').textContent(), 'Connect Gemini for this session');
  await page.fill('#desktop-key', 'test-key-123');
  await page.fill('#desktop-model', MODEL);
  await page.click('#desktop-connect button[type=submit]');
  await page.waitForFunction((m) => selectedModel === m, MODEL);
  assert.equal(await page.locator('#app p strong').first().textContent(), MODEL);

  await page.route(`${GEMINI}/**`, () => {});  // the service never answers
  await page.click('#app [data-action=test-ai]');  // the test opens the guide view; the request runs on
  await page.waitForFunction(() => aiBusy);
  await sidebar(page, 'profile');
  assert.equal(await page.locator('#app [data-action=cancel-ai]').textContent(), 'Cancel request');
  const disabled = await page.evaluate(() => Object.fromEntries(['get-api-key', 'connect-ai', 'test-ai', 'models', 'clear-ai']
    .map((action) => [action, document.querySelector(`#app [data-action=${action}]`).disabled])));
  assert.deepEqual(disabled, { 'get-api-key': false, 'connect-ai': false, 'test-ai': true, models: true, 'clear-ai': false });

  await page.click('#app [data-action=clear-ai]');
  assert.equal(await page.locator('#app p', { hasText: 'Selected model:' }).innerText(), 'Selected model: Open Connect Gemini to view');
  assert.equal(await page.locator('#app p[role=status]').textContent(), 'Key removed.');
  assert.equal(await page.locator('[data-action=cancel-ai]').count(), 0);
  assert.deepEqual(JSON.parse(await page.evaluate(() => KestravaNative.getStatus())), { aiConfigured: false, model: '' });
});

test('"Find / create Gemini key" opens the key page outside the app', async () => {
  const page = await openTrips(app);
  await sidebar(page, 'profile');
  // The page opens in its own window (here the browser's, whose request the tests stop).
  const [request] = await Promise.all([
    page.context().waitForEvent('request', (r) => r.url().endsWith('/apikey')),
    page.click('#app [data-action=get-api-key]'),
  ]);
  assert.match(request.url(), /^https:\/\/[^/]+\/apikey$/);
});

test('without the connector the key actions fall back', async () => {
  const context = await app.context();
  await context.route('**/desktop-bridge.js', (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body: '' }));
  const page = app.watch(await context.newPage());
  await page.goto(app.origin + '/');
  await sidebar(page, 'profile');
  await page.click('#app [data-action=connect-ai]');
  await expectToast(page, 'Restart Kestrava to configure Gemini.');
  assert.equal(await page.evaluate(() => document.getElementById('modal').open), false);
  await page.click('#app [data-action=clear-ai]');
  assert.equal(await page.locator('#app p[role=status]').textContent(), 'Key removed.');
  await page.click('#app [data-action=get-api-key]');
  assert.equal(context.pages().length, 1);
});

test('the capabilities page: 13 rows, the notices link and the review path', async () => {
  const page = await openTrips(app);
  await page.click('text=Capabilities and review guide →');
  assert.equal(await page.locator('#app h1').textContent(), 'Capabilities and setup');
  assert.deepEqual(await texts(page, '#app .support-table th'), ['Capability', 'Current prototype']);
  const rows = await page.$$eval('#app .support-table tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.equal(rows.length, 13);
  assert.deepEqual(rows[0], ['Dashboard and navigation', 'Functional; responsive layouts implemented']);
  assert.deepEqual(rows[5], ['Location', 'Foreground Windows location and saved stop arrival triggers; computer location may be too imprecise for arrivals']);
  assert.deepEqual(rows[12], ['Windows verification', 'Cross-compiled Windows x64 beta. Windows device testing, live Gemini, camera, microphone and location acceptance remain pending.']);
  assert.deepEqual(rows.map(([capability]) => capability).slice(1, 12), [
    'Tour creation, editing and curation', 'Trip movement and state log', 'Guide and era switching',
    'Favorites, notes, memories and photos', 'Location', 'Tour packs', 'AI and web research', 'Photoreal digital-human avatar',
    'Login, accounts, cloud sync and fleet permissions', 'Companion joining, kiosk handoff and revocable public shares', 'Windows application',
  ]);
  assert.equal(await page.locator('#app .review-path p').textContent(), 'Home → Curate My Trip → create a 30-minute family tour → reorder a stop → start playback → ask a guide question → switch era → save an answer → end the trip → open Memories → add a photo → reload and confirm your items remain.');

  // The notices file lies on the app's own origin: it opens in a new window of the app itself.
  const [notices] = await Promise.all([page.context().waitForEvent('page'), page.click('text=Third-party software notices')]);
  assert.equal(notices.url(), `${app.origin}/THIRD_PARTY_NOTICES.txt`);

  await page.click('text=Review trip controls');
  assert.equal(await page.locator('#app h1').textContent(), 'Your next journey awaits');
  await page.click('text=Choose a tour →');
  assert.equal(await page.evaluate(() => page), 'tours');
});
