'use strict';
// The memories view, observations, the trip summary and personal export files read back byte for
// byte, and clearing all local data.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { connect } = require('./support/connector');
const {
  openTrips, deviceLog, downloaded, startTimed, tripRecord, plan, stored, expectToast, sidebar,
} = require('./support/trips');

const app = useApp();
const T0 = new Date('2026-05-04T09:00:00Z').getTime();
const CLOSING = 'Timed trip or personal observation. No precise coordinates included.';
const TRIP_MEMORY = { id: 'm1', title: 'Harbour <i>walk</i>', at: '2026-05-01T10:00:00.000Z', places: ['p1', 'gone', 'p2'], note: 'Low tide & gulls.', sample: true };
const OBSERVATION = { id: 'm2', title: 'Bench', at: '2026-05-02T18:30:00.000Z', places: [], note: '', sample: false };
const PHOTO = { id: 'ph1', data: 'data:image/jpeg;base64,AAAA', caption: 'Pier <3', at: '2026-05-03T08:00:00.000Z' };

const localDate = (page, iso) => page.evaluate((i) => new Date(i).toLocaleDateString(), iso);
const placeName = (page, id) => page.evaluate((i) => place(i).name, id);

test('the memories view: cards, captions, empty texts and escaping', async () => {
  const page = await openTrips(app);
  await sidebar(page, 'memories');
  assert.deepEqual(await page.locator('#app .empty').allTextContents(), [
    'End a sample trip to create a memory, or add a personal observation.',
    'Add a JPEG, PNG or WebP photo to try the memory workflow.',
  ]);

  await page.evaluate(([memories, photos]) => { state.memories = memories; state.photos = photos; render(); }, [[TRIP_MEMORY, OBSERVATION], [PHOTO]]);
  const [trip, note] = await page.locator('#app .memory-card').all();
  assert.equal(await trip.locator('.eyebrow').textContent(), `${await localDate(page, TRIP_MEMORY.at)} · Timed trip`);
  assert.equal(await trip.locator('h2').textContent(), 'Harbour <i>walk</i>');
  assert.equal(await trip.locator('.muted').textContent(), 'Low tide & gulls.');
  assert.deepEqual(await trip.locator('.timeline li').allInnerTexts(), [
    `${await placeName(page, 'p1')}\nVisited during timed playback`, 'gone\nVisited during timed playback',
    `${await placeName(page, 'p2')}\nVisited during timed playback`,
  ]);
  assert.equal(await note.locator('.eyebrow').textContent(), `${await localDate(page, OBSERVATION.at)} · Observation`);
  assert.equal(await note.locator('.muted').textContent(), 'A journey worth remembering.');
  assert.equal(await page.locator('#app i, #app .photo-card strong b').count(), 0);
  assert.equal(await page.locator('#app .photo-card strong').textContent(), 'Pier <3');
});

test('an observation: the dialog, an empty title and the saved record', async () => {
  const page = await openTrips(app, { clock: T0 });
  await sidebar(page, 'memories');
  await page.click('text=Add observation');
  assert.equal(await page.locator('#modal h2').textContent(), 'Save an observation');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('note-title').placeholder, document.getElementById('note-text').placeholder]),
    ['Something I noticed', 'Keep a thought from the journey…']);
  await page.fill('#note-title', '   ');
  await page.fill('#note-text', '  Two herons <by> the pier  ');
  await page.click('text=Save privately');
  await expectToast(page, 'Observation saved.');
  assert.equal(await page.evaluate(() => document.getElementById('modal').open), false);
  const [memory] = (await stored(page)).memories;
  assert.deepEqual({ ...memory, id: typeof memory.id }, {
    id: 'string', title: 'My observation', at: new Date(T0).toISOString(), places: [], note: '  Two herons <by> the pier  ', sample: false,
  });
  assert.equal(await page.locator('#app .memory-card h2').textContent(), 'My observation');
});

test('the trip summary text, with and without places', async () => {
  const page = await openTrips(app, { fields: { memories: [TRIP_MEMORY, { ...OBSERVATION, note: 'Quiet.' }] } });
  await sidebar(page, 'memories');
  const cards = page.locator('#app .memory-card');
  const first = await downloaded(page, () => cards.nth(0).getByRole('button', { name: 'Export summary' }).click());
  assert.equal(first.name, 'Kestrava_Trip_Summary.txt');
  assert.equal(first.text, ['Harbour <i>walk</i>', await localDate(page, TRIP_MEMORY.at), '', 'Low tide & gulls.', '',
    await placeName(page, 'p1'), '', await placeName(page, 'p2'), '', CLOSING].join('\n'));
  const second = await downloaded(page, () => cards.nth(1).getByRole('button', { name: 'Export summary' }).click());
  assert.equal(second.name, 'Kestrava_Trip_Summary.txt');
  assert.equal(second.text, `Bench\n${await localDate(page, OBSERVATION.at)}\n\nQuiet.\n\n\n\n${CLOSING}`);
});

test('the personal export leaves out pictures, pins, coordinates and private records', async (t) => {
  const answer = { role: 'guide', text: 'A shipyard town.', place: 'Question context', era: 'modern', mode: 'live', diagnostic: false, searchRequested: false, sources: [], retrievedAt: '2026-05-03T08:00:00.000Z' };
  const fields = {
    plans: [plan('mine', 'My loop', ['p3', 'gone', 'p1'])],
    favorites: ['p4', 'gone'],
    memories: [TRIP_MEMORY, OBSERVATION],
    photos: [PHOTO],
    savedAnswers: [answer],
    gpsPins: { p1: { lat: 37.9, lon: -122.3, radius: 75 } },
    custom: [{ id: 'c1', name: 'Secret garden', x: 50, y: 50 }],
    messages: [answer],
    logs: [{ at: '10:00:00', text: 'Started simulated trip: My loop' }],
  };
  for (const [what, connector] of [['through the connector', true], ['made in the page without the connector', false]]) {
    await t.test(what, async () => {
      const context = await app.context({ storage: { 'kestrava-windows-v1': { version: 1, ...fields } } });
      if (!connector) {
        await context.route('**/desktop-bridge.js', (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body: '' }));
      }
      const page = app.watch(await context.newPage());
      await page.clock.install({ time: T0 - 60000 });
      await page.goto(app.origin + '/');
      await page.clock.pauseAt(T0);
      await sidebar(page, 'profile');
      const file = await downloaded(page, () => page.click('text=Export text summary'));
      await expectToast(page, 'Export created without photos or exact coordinates.');
      const name = (id) => page.evaluate((i) => place(i).name, id);
      assert.equal(file.name, 'Kestrava_Personal_Export.json');
      assert.equal(file.text, JSON.stringify({
        plans: [{ id: 'mine', title: 'My loop', places: [await name('p3'), null, await name('p1')], duration: 30, mode: 'Walking' }],
        favorites: [await name('p4'), null],
        memories: [
          { id: 'm1', title: TRIP_MEMORY.title, at: TRIP_MEMORY.at, note: TRIP_MEMORY.note },
          { id: 'm2', title: 'Bench', at: OBSERVATION.at, note: '' },
        ],
        savedAnswers: [answer],
        photoManifest: [{ id: 'ph1', imported_at: PHOTO.at, caption: 'Pier <3' }],
        exported_at: new Date(T0).toISOString(),
      }, null, 2));
      assert.doesNotMatch(file.text, /37\.9|base64|Secret garden|radius|settings|logs/);
    });
  }
});

test('removing a memory asks first and leaves the photos alone', async () => {
  const page = await openTrips(app, { fields: { memories: [TRIP_MEMORY, OBSERVATION], photos: [PHOTO] } });
  await sidebar(page, 'memories');
  await page.locator('.memory-card', { hasText: 'Bench' }).getByRole('button', { name: 'Delete' }).click();
  assert.equal(await page.locator('#modal [data-action=confirm-item-delete]').getAttribute('data-value'), 'delete-memory:m2');
  await page.click('#modal >> text=Remove item');
  const kept = await stored(page);
  assert.deepEqual([kept.memories.map((m) => m.id), kept.photos.map((p) => p.id)], [['m1'], ['ph1']]);
  assert.equal(await page.locator('#app .memory-card').count(), 1);
});

test('clearing all local data, and a reload before any change brings the samples back', async () => {
  const page = await openTrips(app, {
    fields: {
      memories: [TRIP_MEMORY], photos: [PHOTO], favorites: ['p2'], savedAnswers: [{ role: 'guide', text: 'x' }],
      gpsPins: { p1: { lat: 37.9, lon: -122.3, radius: 75 } }, plans: [plan('mine', 'My loop', ['p1', 'p2'])],
    },
  });
  await connect(page, 'test-key-123', 'gemini-2.5-flash');
  await startTimed(page, 'My loop');
  await page.click('text=Simulate offline');
  await sidebar(page, 'profile');
  await page.click('text=Clear local data + key');
  assert.equal(await page.locator('#modal h2').textContent(), 'Clear this device?');
  assert.equal(await page.locator('#modal p').textContent(), 'This removes your local tours, memories, photos, stop pins, favorites and the Gemini key for this session. Export first if you want to keep them.');
  await page.click('#modal >> text=Clear local data');
  await expectToast(page, 'Local data cleared.');

  assert.equal(await page.evaluate(() => page), 'home');
  assert.equal(await tripRecord(page), null);
  assert.deepEqual((await deviceLog(page)).slice(-1), ['release'], 'the dropped trip lets the screen sleep');
  assert.deepEqual(JSON.parse(await page.evaluate(() => KestravaNative.getStatus())), { aiConfigured: false, model: '' });
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem('kestrava-windows-v1'), localStorage.getItem('kestrava-windows-v1:trip')]), [null, null]);
  const cleared = await page.evaluate(() => ({ ...state }));
  assert.deepEqual([cleared.plans, cleared.favorites, cleared.memories, cleared.photos, cleared.savedAnswers, cleared.gpsPins],
    [[], [], [], [], undefined, undefined]);
  assert.equal(await page.evaluate(() => offline), true, 'the offline simulation is left as it was');
  await sidebar(page, 'memories');
  assert.equal(await page.locator('#app .empty').count(), 2);

  await page.reload();
  const fresh = await page.evaluate(() => ({ plans: state.plans.map((p) => p.id), favorites: state.favorites, memories: state.memories.length }));
  assert.deepEqual(fresh, { plans: ['sample-richmond', 'sample-delta'], favorites: ['p1', 'p4'], memories: 0 });
});
