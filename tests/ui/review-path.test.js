'use strict';
// The review path that the capabilities page suggests, walked end to end as a person would, with
// the Gemini service faked: curate a family tour, reorder it, play it, ask the guide, switch era,
// save the answer, end the trip, add a photo, and find everything again after a reload.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { MODEL, reply, fakeService, userTurn, askGuide } = require('./support/guide');
const { openTrips, makePicture, endSpeech, stored, expectToast, sidebar } = require('./support/trips');

const app = useApp();

const CURATED = {
  title: 'Little harbour explorers',
  duration: 30,
  places: [
    { name: 'Tide pool steps', category: 'Nature', region: 'Richmond', summary: 'Crabs hide under the rocks at low tide.' },
    { name: 'Old ferry slip', category: 'Maritime heritage', region: 'Richmond', summary: 'Ferries once carried workers across the bay.' },
    { name: 'Lighthouse lookout', category: 'Viewpoint', region: 'Richmond', summary: 'A tall light that guided ships home.' },
  ],
};
const ANSWER = 'Shipyard workers crossed here by ferry every morning.';

test('review path: curate, reorder, play, ask, switch era, save, end, add a photo, reload', async () => {
  const page = await openTrips(app);
  const service = await fakeService(page, (body) => (userTurn(body).includes('Curate a')
    ? reply(JSON.stringify(CURATED), [{ title: 'Harbour trust', url: 'https://harbour.example.org/' }])
    : reply(ANSWER)));

  // Set-up on the profile page: the session key, a model, and web search for curation.
  await sidebar(page, 'profile');
  await page.click('#app [data-action=connect-ai]');
  await page.fill('#desktop-key', 'test-key-123');
  await page.fill('#desktop-model', MODEL);
  await page.click('#desktop-connect button[type=submit]');
  await page.check('#setting-search');

  // Home → Curate My Trip → a 30-minute family tour.
  await sidebar(page, 'home');
  await page.click('#app .feature >> text=Curate My Trip');
  await page.fill('#region', 'Richmond waterfront');
  await page.selectOption('#duration', '30');
  await page.selectOption('#audience', 'Family');
  await page.click('text=Create my editable tour →');
  await expectToast(page, 'Live suggestions saved. Verify access before traveling.');
  assert.equal(await page.evaluate(() => page), 'builder');
  assert.match(userTurn(service.bodies()[0]), /Curate a 30 minute educational experience .*audience Family/);

  // Reorder a stop: the first goes one down.
  await page.locator('.plan-stop').first().getByRole('button', { name: 'Move stop down' }).click();
  assert.deepEqual(await page.locator('.plan-stop .info strong').allTextContents(), ['Old ferry slip', 'Tide pool steps', 'Lighthouse lookout']);

  // Start playback and let the announcement end.
  await page.click('text=Play saved tour');
  assert.equal(await page.locator('#app h1').textContent(), 'Trip playback');
  await endSpeech(page);

  // Ask a guide question from the trip, switch the era, save the answer.
  await page.click('#app .live-strip >> text=Ask your guide →');
  await askGuide(page, 'Who used the ferry slip?');
  await page.waitForFunction((text) => state.messages.some((m) => m.text === text), ANSWER);
  await page.selectOption('#era', 'past');
  await page.locator('#messages .message', { hasText: ANSWER }).getByRole('button', { name: 'Save answer' }).click();

  // End the trip from its controls: a memory, and the memories view.
  await page.click('.active-trip-bar >> text=Trip controls');
  await page.click('text=End and save memory');
  await expectToast(page, 'Trip memory saved.');
  assert.equal(await page.evaluate(() => page), 'memories');

  // Add a photo through the file picker.
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#app .page-head >> text=Choose photo')]);
  await chooser.setFiles({ name: 'ferry-slip.png', mimeType: 'image/png', buffer: await makePicture(page, { width: 1200, height: 800 }) });
  await expectToast(page, 'Photo saved privately, without EXIF or location.');

  // Reload: everything is still there.
  await page.reload();
  const kept = await stored(page);
  const tour = kept.plans.find((p) => p.title === 'Little harbour explorers');
  const names = (ids) => ids.map((id) => kept.custom.find((p) => p.id === id).name);
  assert.deepEqual(names(tour.stops), ['Old ferry slip', 'Tide pool steps', 'Lighthouse lookout']);
  assert.equal(tour.audience, 'Family');
  assert.deepEqual(kept.memories.map((m) => [m.title, m.sample]), [['Little harbour explorers', true]]);
  assert.deepEqual(kept.savedAnswers.map((m) => m.text), [ANSWER]);
  assert.deepEqual(kept.photos.map((p) => p.caption), ['ferry-slip']);

  await sidebar(page, 'memories');
  assert.deepEqual(await page.locator('#app .memory-card h2').allTextContents(), ['Little harbour explorers']);
  assert.deepEqual(await page.locator('#app .photo-card strong').allTextContents(), ['ferry-slip']);
  await sidebar(page, 'favorites');
  assert.match(await page.locator('#app').textContent(), /Shipyard workers crossed here by ferry every morning\./);
  await sidebar(page, 'tours');
  assert.equal(await page.locator('.tour-card', { hasText: 'Little harbour explorers' }).count(), 1);
});
