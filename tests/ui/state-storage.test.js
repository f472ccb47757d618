'use strict';
// The persisted state record: defaults, loading and merging, saving, the event log and identifiers.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const {
  STATE_KEY, SAMPLE_PLANS, DEFAULT_SETTINGS, storedRecord, readStorage, savedRecord, pageState, breakStorage,
} = require('./support/foundation');

const app = useApp();

// The record of a first start, as the defaults give it.
const DEFAULTS = {
  version: 1, favorites: ['p1', 'p4'], plans: SAMPLE_PLANS, memories: [], photos: [], installed: [],
  settings: DEFAULT_SETTINGS, messages: [], custom: [], logs: [],
};

test('a first start shows the defaults, and every page variable starts at its initial value', async () => {
  const page = await app.open();
  assert.deepEqual(await pageState(page), DEFAULTS);
  assert.deepEqual(Object.keys(await pageState(page)), Object.keys(DEFAULTS), 'fields in the order of the defaults');
  assert.equal(await readStorage(page, STATE_KEY), null, 'nothing is written until something changes');

  const variables = await page.evaluate(() => ({
    page, filter, editing, currentPlace, locationChosen, era, trip, timer, offline, locationStatus, liveCoords,
    gpsPlan, muted, speaking, chatVersion, aiConfigured, aiVerified, aiBusy, aiPending: aiPending.size,
    lastSources, requestDeadline, retryAt, selectedModel, connectionIssue, lastFailedRequest, researchEvidence,
    voiceStatusText, KEY,
  }));
  assert.deepEqual(variables, {
    page: 'home', filter: '', editing: null, currentPlace: 'p1', locationChosen: false, era: 'modern', trip: null,
    timer: null, offline: false, locationStatus: 'Demo location', liveCoords: null, gpsPlan: null, muted: false,
    speaking: false, chatVersion: 0, aiConfigured: false, aiVerified: false, aiBusy: false, aiPending: 0,
    lastSources: [], requestDeadline: null, retryAt: 0, selectedModel: '', connectionIssue: '',
    lastFailedRequest: null, researchEvidence: 'Not checked this session', voiceStatusText: 'Microphone ready',
    KEY: 'kestrava-windows-v1',
  });

  const fresh = await page.evaluate(() => { const a = initial(); a.plans[0].stops.push('p9'); return initial(); });
  assert.deepEqual(fresh.plans[0].stops, ['p1', 'p2', 'p3', 'p4'], 'initial() gives fresh lists every call');
});

test('a stored record of another version, or one that does not parse, is set aside until the next save', async () => {
  const cases = [
    ['version 2', JSON.stringify(storedRecord({ version: 2, favorites: ['p7'] }))],
    ['version as text', JSON.stringify(storedRecord({ version: '1', favorites: ['p7'] }))],
    ['the text "1"', '"1"'],
    ['the number 1', '1'],
    ['null', 'null'],
    ['a list', '[]'],
    ['broken JSON', '{"version":1,'],
  ];
  for (const [name, text] of cases) {
    const page = await app.open({ storage: { [STATE_KEY]: text } });
    const first = await page.evaluate(() => initial());
    assert.deepEqual(await pageState(page), first, `${name}: loads as a first start does`);
    assert.equal(await readStorage(page, STATE_KEY), text, `${name}: left alone at load`);
    await page.evaluate(() => { state.favorites.push('p2'); persist(); });
    assert.deepEqual((await savedRecord(page)).favorites, [...first.favorites, 'p2'], `${name}: replaced at the first change`);
  }
});

test('a stored record replaces the defaults field by field and keeps fields the defaults do not know', async () => {
  const savedAnswers = [{ role: 'guide', text: 'The pier dates from the 1920s.', place: 'Question context' }];
  const gpsPins = { p1: { lat: 37.91, lon: -122.35, radius: 60 } };
  const page = await app.open({
    storage: {
      [STATE_KEY]: storedRecord({
        favorites: [], plans: [], settings: { voice: true }, savedAnswers, gpsPins, logs: [{ at: '9:00', text: 'Started' }],
      }),
    },
  });
  const loaded = await pageState(page);
  const defaults = (await page.evaluate(() => initial())).settings;
  assert.deepEqual(loaded.favorites, [], 'an empty favorites list stays empty');
  assert.deepEqual(loaded.plans, [], 'the sample plans do not come back');
  assert.deepEqual(loaded.settings, { ...defaults, voice: true }, 'missing settings take their defaults');
  assert.deepEqual(loaded.savedAnswers, savedAnswers);
  assert.deepEqual(loaded.gpsPins, gpsPins);

  await page.evaluate(() => persist());
  const saved = await savedRecord(page);
  assert.deepEqual([saved.savedAnswers, saved.gpsPins], [savedAnswers, gpsPins], 'unknown fields survive the next save');
  assert.deepEqual(saved.settings, { ...defaults, voice: true });

  // What the empty lists look like on the home dashboard.
  assert.equal(await page.locator('.live-strip h3').textContent(), 'Build your first tour');
  assert.equal(await page.locator('.favorite-row').count(), 0);
  assert.equal(await page.locator('.two-col .empty').textContent(), 'Save a place or story to bring it back here.');
  assert.equal(await page.locator('.trip-row').count(), 0);
});

test('settings that are not a record fall back to the defaults whole', async () => {
  for (const settings of [null, 'voice', [true]]) {
    const page = await app.open({ storage: { [STATE_KEY]: storedRecord({ settings }) } });
    assert.deepEqual((await pageState(page)).settings, await page.evaluate(() => initial().settings), JSON.stringify(settings));
  }
});

test('the event log keeps the newest 60 entries, newest first, and saves each one', async () => {
  const page = await app.open();
  const logs = await page.evaluate(() => {
    for (let n = 1; n <= 61; n += 1) log(`Event ${n}`);
    return state.logs;
  });
  assert.equal(logs.length, 60);
  assert.equal(logs[0].text, 'Event 61');
  assert.equal(logs[59].text, 'Event 2', 'the oldest entry was pushed out');
  assert.deepEqual(Object.keys(logs[0]), ['at', 'text']);
  assert.equal(typeof logs[0].at, 'string');
  assert.ok(logs[0].at.length > 0);
  assert.deepEqual((await savedRecord(page)).logs, logs);
});

test('identifiers are random UUIDs, with a base-36 time-and-random text where UUIDs are missing', async () => {
  const page = await app.open();
  const uuids = await page.evaluate(() => [ids(), ids()]);
  for (const id of uuids) assert.match(id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.notEqual(uuids[0], uuids[1]);

  const context = await app.context();
  await context.addInitScript(() => { Object.defineProperty(Crypto.prototype, 'randomUUID', { value: undefined }); });
  const bare = app.watch(await context.newPage());
  await bare.goto(app.origin + '/');
  const [before, fallback, fallback2, after] = await bare.evaluate(() => [Date.now(), ids(), ids(), Date.now()]);
  assert.match(fallback, /^[0-9a-z]+$/);
  assert.notEqual(fallback, fallback2);
  const time = parseInt(fallback.slice(0, before.toString(36).length), 36);
  assert.ok(time >= before && time <= after, 'begins with the time in base 36');
});

test('a failed save shows the storage toast, answers false and keeps the change in memory', async () => {
  const page = await app.open();
  await breakStorage(page);
  const result = await page.evaluate(() => { state.favorites.push('p3'); return persist(); });
  assert.equal(result, false);
  await page.locator('#toast.show').waitFor();
  assert.equal(await page.locator('#toast').textContent(), 'Device storage is full or unavailable. Export before closing.');
  assert.deepEqual((await pageState(page)).favorites, ['p1', 'p4', 'p3']);
  assert.equal(await readStorage(page, STATE_KEY), null);

  // The trip session is written at every redraw; its failure goes unreported and the trip goes on.
  await page.evaluate(() => {
    trip = { planId: 'sample-richmond', index: 0, phase: 'ARRIVAL', state: 'Paused', speed: 4000, visited: [] };
    render();
  });
  assert.equal(await page.locator('.active-trip-bar').count(), 1);
  assert.equal(await page.evaluate(() => persist()), false);
});
