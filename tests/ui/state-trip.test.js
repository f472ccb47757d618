'use strict';
// The trip session: restored paused at load, normalised, and written back (or removed) by the first redraw.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { STATE_KEY, TRIP_KEY, SAMPLE_PLANS, storedRecord, storedTrip, readStorage } = require('./support/foundation');

const app = useApp();

const restored = (page) => page.evaluate(() => ({ trip, currentPlace }));
const storedSession = async (page) => JSON.parse(await readStorage(page, TRIP_KEY));

test('a running trip comes back paused at its stop, and the trip bar and trip card show it at once', async () => {
  const page = await app.open({ storage: { [TRIP_KEY]: storedTrip() } });
  const { trip, currentPlace } = await restored(page);
  assert.equal(trip.state, 'Paused');
  assert.deepEqual([trip.index, trip.phase, trip.speed, trip.started], [2, 'STORY', 1500, '2026-12-16T10:00:00.000Z']);
  assert.equal(currentPlace, 'p3');
  assert.deepEqual(await storedSession(page), trip, 'the first redraw writes the normalised trip back');

  assert.equal(await page.locator('#trip-bar-text').textContent(), 'Timed trip paused · Red Oak Victory area · STORY');
  assert.equal(await page.locator('.trip-card h2').textContent(), 'Your live trip');
  assert.equal(await page.locator('.trip-card .section-head .pill').textContent(), 'Paused');
  assert.equal(await page.locator('.live-strip h3').textContent(), 'Red Oak Victory area');
  assert.equal(await page.locator('.live-strip p').textContent(), 'Simulated movement · STORY');
  assert.equal(await page.locator('.live-strip button').textContent(), 'Open live trip');
  assert.equal(await page.evaluate(() => timer), null, 'nothing starts by itself');
});

test('a completed trip comes back completed, and a GPS trip reads as one', async () => {
  const page = await app.open({
    storage: { [TRIP_KEY]: storedTrip({ state: 'Complete', gps: true, index: 3, phase: 'WAITING FOR GPS' }) },
  });
  assert.equal((await restored(page)).trip.state, 'Complete');
  assert.equal(await page.locator('#trip-bar-text').textContent(), 'GPS trip complete · Point Isabel shoreline · WAITING FOR GPS');
  assert.equal(await page.locator('.live-strip p').textContent(), 'GPS · WAITING FOR GPS');
});

test('a trip that no longer fits its plan is dropped, and its entry is gone after the first redraw', async () => {
  const emptyPlan = { ...SAMPLE_PLANS[0], stops: [] };
  const cases = [
    ['its plan was deleted', storedTrip({ planId: 'gone' }), storedRecord()],
    ['its plan has no stops', storedTrip({ index: 0 }), storedRecord({ plans: [emptyPlan] })],
    ['index equals the number of stops', storedTrip({ index: 4 }), storedRecord()],
    ['index below zero', storedTrip({ index: -1 }), storedRecord()],
    ['index not whole', storedTrip({ index: 1.5 }), storedRecord()],
    ['index as text', storedTrip({ index: '1' }), storedRecord()],
    ['unparseable session', '{"planId":', storedRecord()],
    ['a session that is not a record', '"sample-richmond"', storedRecord()],
  ];
  for (const [name, session, record] of cases) {
    const page = await app.open({ storage: { [STATE_KEY]: record, [TRIP_KEY]: session } });
    assert.deepEqual(await restored(page), { trip: null, currentPlace: 'p1' }, name);
    assert.equal(await readStorage(page, TRIP_KEY), null, name);
    assert.equal(await page.locator('.active-trip-bar').count(), 0, name);
  }
});

test('restored fields are normalised: target clamped, visited cut to the plan, narration to be resumed', async () => {
  const cases = [
    ['target beyond the last stop', { targetIndex: 9 }, { targetIndex: 3 }],
    ['target below zero', { targetIndex: -2 }, { targetIndex: 0 }],
    ['no target', {}, { targetIndex: 2 }],
    ['target not whole', { targetIndex: 2.5 }, { targetIndex: 2 }],
    ['visited outside the plan', { visited: ['p1', 'p9', 'p2'] }, { visited: ['p1', 'p2'] }],
    ['visited not a list', { visited: 'p1' }, { visited: [] }],
    ['waiting for narration', { gps: true, awaitingSpeech: true, hits: 1, lastFix: 1765879200000 },
      { resumeNarration: true, awaitingSpeech: false, hits: 0, lastFix: 0 }],
    ['narration already to resume', { gps: true, resumeNarration: true }, { resumeNarration: true, awaitingSpeech: false }],
    ['nothing to resume', { gps: true, awaitingSpeech: false }, { resumeNarration: false, awaitingSpeech: false }],
  ];
  for (const [name, fields, expected] of cases) {
    const page = await app.open({ storage: { [TRIP_KEY]: storedTrip(fields) } });
    const { trip } = await restored(page);
    for (const [field, value] of Object.entries(expected)) assert.deepEqual(trip[field], value, `${name}: ${field}`);
  }
});

test('fields that need no normalising come back as stored', async () => {
  const stored = storedTrip({ gps: true, lastArrived: 'p2', gpsStatus: 'Waiting for a fix', targetIndex: 2 });
  const page = await app.open({ storage: { [TRIP_KEY]: stored } });
  const { trip } = await restored(page);
  for (const field of ['planId', 'index', 'phase', 'speed', 'gps', 'started', 'lastArrived', 'gpsStatus']) {
    assert.deepEqual(trip[field], stored[field], field);
  }
});
