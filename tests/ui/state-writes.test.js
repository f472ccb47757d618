'use strict';
// One write of the record per user action or arriving result, and what a save stores: exactly the
// record's JSON text, photos included, at the moment persist() returns.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { STATE_KEY, storedRecord, readStorage, stoppedClock } = require('./support/foundation');

const app = useApp();
const PHOTO = 'data:image/jpeg;base64,' + 'A'.repeat(4000);

// Counts the writes of the record from here on.
const countWrites = (page) => page.evaluate((key) => {
  window.writes = 0;
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (name, value) {
    if (name === key) window.writes += 1;
    return setItem.call(this, name, value);
  };
}, STATE_KEY);
const writes = (page) => page.evaluate(() => window.writes);

const pendingAnswer = (kind) => ({ kind, version: -1, meta: {}, question: 'Bench', era: 'modern', searchRequested: true });
const places = JSON.stringify({ places: Array.from({ length: 8 }, (_, i) => ({ name: `Found ${i + 1}`, summary: 'Short.' })) });

// [action, how to get there, the action itself]
const ACTIONS = [
  ['favourite toggle', (page) => page.evaluate(() => nav('explore')),
    (page) => page.locator('#app [data-action=favorite][data-value=p2]').click()],
  ['stop added in the builder', (page) => page.evaluate(() => { editing = 'sample-richmond'; nav('builder'); }),
    (page) => page.locator('#app [data-action=add-stop]').click()],
  ['tour played from the builder', (page) => page.evaluate(() => { editing = 'sample-richmond'; nav('builder'); }),
    (page) => page.locator('#app [data-action=start]').click()],
  ['answer arrived', (page) => page.evaluate((p) => { nav('guide'); aiPending.set('r1', p); }, pendingAnswer('answer')),
    (page) => page.evaluate(() => onLiveAIResult({ id: 'r1', text: 'Built in 1921.', sources: [], retrievedAt: new Date().toISOString() }))],
  ['discovery of 8 places arrived', (page) => page.evaluate((p) => aiPending.set('r2', p), pendingAnswer('discover')),
    (page) => page.evaluate((text) => onLiveAIResult({ id: 'r2', text, sources: [], retrievedAt: new Date().toISOString() }), places)],
  ['spoken question', (page) => page.evaluate(() => nav('guide')),
    (page) => page.evaluate(() => onNativeVoice('What is this place?'))],
  ['mute', null, (page) => page.evaluate(() => GENERAL_ACTIONS.mute())],
];

test('each action or arriving result writes the record once', async () => {
  for (const [name, reach, act] of ACTIONS) {
    const page = await app.open({ storage: { [STATE_KEY]: storedRecord() } });
    await reach?.(page);
    await countWrites(page);
    await act(page);
    assert.equal(await writes(page), 1, name);
    await page.context().close();
  }
});

test('a redraw during a trip writes the trip entry only when the trip changed', async () => {
  const page = await app.open({ storage: { [STATE_KEY]: storedRecord() } });
  await page.evaluate(() => { start('sample-richmond'); pause(); nav('explore'); });
  await page.evaluate(() => {
    window.tripWrites = 0;
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (name, value) {
      if (name === TRIP_KEY) window.tripWrites += 1;
      return setItem.call(this, name, value);
    };
  });
  await page.locator('#app [data-action=favorite][data-value=p2]').click();
  assert.equal(await page.evaluate(() => window.tripWrites), 0, 'a favourite leaves the trip entry alone');
  await page.evaluate(() => { trip.speed = 1500; render(); });
  assert.equal(await page.evaluate(() => window.tripWrites), 1);
  assert.equal(JSON.parse(await readStorage(page, `${STATE_KEY}:trip`)).speed, 1500);
});

test('each step of a timed trip, with its log lines, writes the record once', async () => {
  const page = await app.open({ storage: { [STATE_KEY]: storedRecord() } });
  await stoppedClock(page);
  await page.evaluate(() => { start('sample-richmond'); speaking = false; });
  await countWrites(page);
  for (let step = 1; step <= 3; step += 1) {
    await page.evaluate(() => { speaking = false; });
    await page.clock.runFor(4000);
    assert.equal(await writes(page), step, `step ${step}`);
  }
  // A stop already narrated logs two lines in one step.
  await page.evaluate(() => { trip.visited.push(state.plans[0].stops[0]); trip.index = 0; trip.phase = 'APPROACHING'; speaking = false; });
  const logs = await page.evaluate(() => state.logs.length);
  await page.clock.runFor(4000);
  assert.equal(await page.evaluate(() => state.logs[0].text), 'Duplicate highlight suppressed.');
  assert.equal(await page.evaluate(() => state.logs.length), logs + 2);
  assert.equal(await writes(page), 4);
});

test('a save stores exactly the record as JSON, photos included, and a changed photo is stored changed', async () => {
  const page = await app.open({
    storage: { [STATE_KEY]: storedRecord({ photos: [{ id: 'f1', data: PHOTO, caption: 'Pier', at: '2026-06-14T09:30:00.000Z' }] }) },
  });
  const same = () => page.evaluate(() => { persist(); return localStorage.getItem(KEY) === JSON.stringify(state); });
  assert.equal(await same(), true);
  assert.equal(await same(), true, 'again, from the kept photo text');
  await page.evaluate(() => { state.photos[0].caption = 'Pier at dusk'; });
  assert.equal(await same(), true, 'a photo changed in place');
  await page.evaluate(() => { state.photos.push({ id: 'f2', data: 'data:image/jpeg;base64,BBBB', caption: 'Gull', at: '2026-06-14T10:00:00.000Z' }); });
  assert.equal(await same(), true, 'a photo added');
  await page.evaluate(() => { state.photos.shift(); state.extra = undefined; });
  assert.equal(await same(), true, 'a photo removed, a field without a value');
  assert.equal(JSON.parse(await readStorage(page, STATE_KEY)).photos[0].caption, 'Gull');
});
