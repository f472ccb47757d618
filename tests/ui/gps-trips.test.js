'use strict';
// GPS trips: pinning stops, starting, judging fixes, narration and its interruptions, completion.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const {
  openTrips, deviceLog, spoken, endSpeech, tripRecord, logTexts, metrics, settle, sendFix, plan, stored,
  expectToast, sidebar,
} = require('./support/trips');

const app = useApp();
const RICHMOND = 'Richmond waterfront discovery';
// Pins about 1.1 km apart, 50 m radius.
const PINS = {
  p1: { lat: 37.90, lon: -122.30, radius: 50 },
  p2: { lat: 37.91, lon: -122.30, radius: 50 },
  p3: { lat: 37.92, lon: -122.30, radius: 50 },
  p4: { lat: 37.93, lon: -122.30, radius: 50 },
};

async function openSetup(page, title = RICHMOND) {
  await sidebar(page, 'tours');
  await page.locator('.tour-card', { hasText: title }).getByRole('button', { name: 'GPS setup / start' }).click();
}

async function startGPSTrip(page, title) {
  await openSetup(page, title);
  await page.click('#modal [data-action=gps-start]');
}

const names = (page) => page.evaluate(() => Object.fromEntries(['p1', 'p2', 'p3', 'p4'].map((id) => [id, place(id).name])));
const story = (page, id) => page.evaluate((i) => place(i).story, id);

// Fixes with strictly rising timestamps, so that none is taken for a repeat.
function fixer(page) {
  let last = 0;
  return async (where, { accuracy = 10, repeat = false } = {}) => {
    const now = await page.evaluate(() => Date.now());
    if (!repeat) last = Math.max(last + 1, now);
    await sendFix(page, { lat: where.lat, lon: where.lon, accuracy, timestamp: last });
  };
}
// Starts the GPS trip of the Richmond tour and confirms the arrival at its first stop.
async function arriveAtFirstStop(page) {
  await startGPSTrip(page);
  const send = fixer(page);
  await send(PINS.p1);
  await send(PINS.p1);
  return send;
}

const outside = (pin) => ({ lat: pin.lat - 0.001, lon: pin.lon });  // about 111 m south

test('pinning stops: the table of refusals, the rebuilt dialog and pins shared between tours', async () => {
  const page = await openTrips(app, { fields: { plans: [plan('sample-richmond', RICHMOND, ['p1', 'p2', 'p3', 'p4']), plan('mine', 'My loop', ['p3', 'p1'])] } });
  const n = await names(page);
  await openSetup(page);
  assert.equal(await page.locator('#modal h2').textContent(), 'GPS stop setup');
  assert.deepEqual(await page.locator('#gps-stop option').allTextContents(), [n.p1, n.p2, n.p3, n.p4]);

  const refused = 'Enter valid latitude, longitude and a 25–500 metre radius.';
  for (const [what, lat, lon, radius, accepted] of [
    ['radius 24', '37.9', '-122.3', '24', false],
    ['radius 501', '37.9', '-122.3', '501', false],
    ['empty latitude', '', '-122.3', '75', false],
    ['latitude 90.5', '90.5', '-122.3', '75', false],
    ['longitude -180.5', '37.9', '-180.5', '75', false],
    ['empty radius', '37.9', '-122.3', '', false],
    ['radius 500', '37.9', '-122.3', '500', true],
    ['radius 25', '-90', '180', '25', true],
  ]) {
    await page.selectOption('#gps-stop', 'p2');
    await page.fill('#gps-lat', lat);
    await page.fill('#gps-lon', lon);
    await page.fill('#gps-radius', radius);
    await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
    await page.click('#modal [data-action=gps-save]');
    if (accepted) {
      assert.deepEqual((await stored(page)).gpsPins.p2, { lat: Number(lat), lon: Number(lon), radius: Number(radius) }, what);
      // The dialog comes back on the first stop, with empty fields and the radius at 75.
      assert.deepEqual(await page.evaluate(() => ['gps-stop', 'gps-lat', 'gps-lon', 'gps-radius'].map((id) => document.getElementById(id).value)),
        ['p1', '', '', '75'], what);
    } else {
      await expectToast(page, refused);
      assert.equal(await page.inputValue('#gps-lat'), lat, `${what}: the fields stay`);
      assert.equal(await page.inputValue('#gps-stop'), 'p2', what);
      assert.equal((await stored(page)).gpsPins, undefined, what);
    }
  }
  assert.deepEqual(await page.locator('#gps-stop option').allTextContents(), [n.p1, `${n.p2} — pinned`, n.p3, n.p4]);
  assert.equal(await page.locator('#modal .pin-list').innerText(),
    `${n.p1}: not pinned\n${n.p2}: -90, 180 / 25 m\n${n.p3}: not pinned\n${n.p4}: not pinned`);

  await page.click('#modal [data-action=gps-start]');
  await expectToast(page, 'Pin every stop first.');

  // "Use my fresh location" fills the fields only from a valid fix, at full precision.
  await page.click('#modal [data-action=gps-here]');
  await expectToast(page, 'Get a fresh accurate location in Explore first.');
  await sendFix(page, { lat: 37.9012345678, lon: -122.3098765432, accuracy: 60 });
  await page.click('#modal [data-action=gps-here]');
  assert.equal(await page.inputValue('#gps-lat'), '');
  await sendFix(page, { lat: 37.9012345678, lon: -122.3098765432, accuracy: 20 });
  await page.click('#modal [data-action=gps-here]');
  assert.deepEqual([await page.inputValue('#gps-lat'), await page.inputValue('#gps-lon')], ['37.9012345678', '-122.3098765432']);
  await page.click('#modal [data-action=gps-save]');
  await page.click('#modal [data-action=close]');

  await openSetup(page, 'My loop');
  assert.deepEqual(await page.locator('#gps-stop option').allTextContents(), [n.p3, `${n.p1} — pinned`]);
});

test('starting a GPS trip, the GPS live view and the stop-control guard', async () => {
  const page = await openTrips(app, { fields: { gpsPins: PINS, settings: { quiet: true } } });
  await startGPSTrip(page);
  const record = await tripRecord(page);
  assert.deepEqual(record, { ...record, planId: 'sample-richmond', index: 0, phase: 'WAITING FOR GPS', state: 'Running', gps: true, targetIndex: 0, awaitingSpeech: false, visited: [], speed: 4000 });
  assert.deepEqual(Object.keys(record), ['planId', 'index', 'phase', 'state', 'gps', 'targetIndex', 'awaitingSpeech', 'visited', 'started', 'speed']);
  assert.equal(await page.evaluate(() => document.getElementById('modal').open), false);
  assert.deepEqual(await deviceLog(page), ['wake', 'watch']);
  assert.deepEqual(await logTexts(page), [], 'no log entry at the start');
  assert.equal((await stored(page)).settings.quiet, false);

  const n = await names(page);
  assert.equal(await page.locator('#app .page-head p').textContent(), 'GPS-triggered narration · keep app open');
  assert.deepEqual(await metrics(page), ['0/4', 'WAITING FOR GPS', 'GPS', 'Ready']);
  const [status, target] = await page.locator('#app .live-columns .card').first().locator('.notice').allInnerTexts();
  // The browser refuses the location here, so the watch reports its error as the status.
  assert.match(status, /^Schematic stop diagram, not a navigation map\. Location unavailable: .+\nWaiting for GPS$/);
  assert.equal(target, `Next target: ${n.p1} · Last arrived: None`);
  assert.deepEqual(await page.evaluate(() => ['step', 'next-place', 'reverse'].map((a) => document.querySelector(`[data-action=${a}]`).disabled)),
    [true, true, false]);
  await page.click('text=Reverse order');
  await expectToast(page, 'GPS mode waits for location. End the trip to edit stops.');
  assert.deepEqual((await stored(page)).plans[0].stops, ['p1', 'p2', 'p3', 'p4']);

  await openSetup(page);
  await expectToast(page, 'End the active trip before configuring GPS.');
  assert.equal(await page.evaluate(() => document.getElementById('modal').open), false);
});

test('arrival needs two accepted fixes in a row inside the radius', async () => {
  const page = await openTrips(app, { fields: { gpsPins: PINS } });
  await startGPSTrip(page);
  await endSpeech(page);  // nothing is said at the start of a GPS trip; this is harmless
  const n = await names(page);
  const send = fixer(page);
  const phase = async () => { const t = await tripRecord(page); return [t.phase, t.hits]; };

  await send(PINS.p1);
  assert.deepEqual(await phase(), ['CONFIRMING ARRIVAL', 1]);
  assert.equal((await tripRecord(page)).gpsStatus, `0 m to ${n.p1} · radius 50 m`);
  await send(outside(PINS.p1));
  assert.deepEqual(await phase(), ['APPROACHING', 0]);
  assert.equal((await tripRecord(page)).gpsStatus, `111 m to ${n.p1} · radius 50 m`);
  await send(PINS.p1);
  assert.deepEqual(await phase(), ['CONFIRMING ARRIVAL', 1], 'inside, outside, inside: no arrival');
  await send(PINS.p1, { accuracy: 80 });
  assert.deepEqual(await phase(), ['CONFIRMING ARRIVAL', 0], 'an inaccurate fix resets the count, not the phase');
  assert.equal((await tripRecord(page)).gpsStatus, 'Waiting for a fresh fix with accuracy 50 m or better');
  await send(PINS.p1);
  assert.deepEqual(await phase(), ['CONFIRMING ARRIVAL', 1]);
  await send(PINS.p1, { repeat: true });
  assert.deepEqual(await phase(), ['CONFIRMING ARRIVAL', 1], 'a repeated timestamp is ignored');

  await send({ lat: PINS.p1.lat + 0.0004, lon: PINS.p1.lon });  // 44 m north: still inside
  const arrived = await tripRecord(page);
  assert.deepEqual([arrived.phase, arrived.hits, arrived.visited, arrived.index, arrived.lastArrived, arrived.awaitingSpeech],
    ['NARRATING', 0, ['p1'], 0, 'p1', true]);
  assert.equal((await logTexts(page))[0], `GPS arrival: ${n.p1}`);
  assert.equal((await spoken(page)).at(-1), `${n.p1}. ${await story(page, 'p1')}`);

  // Fixes that arrive while the guide speaks are used up without being judged.
  await send(PINS.p2);
  await send(PINS.p2);
  assert.deepEqual(await phase(), ['NARRATING', 0]);
  await endSpeech(page);
  const next = await tripRecord(page);
  assert.deepEqual([next.phase, next.hits, next.targetIndex, next.awaitingSpeech], ['APPROACHING', 0, 1, false]);
  assert.equal(await page.locator('#app .live-columns .notice').nth(1).innerText(), `Next target: ${n.p2} · Last arrived: ${n.p1}`);
  assert.deepEqual(await metrics(page), ['1/4', 'APPROACHING', 'GPS', 'Ready']);
  await send(PINS.p2);
  await send(PINS.p2);
  assert.deepEqual((await tripRecord(page)).visited, ['p1', 'p2']);
});

test('navigation pauses a narration; Play asks for the location and reads the stop again', async () => {
  const page = await openTrips(app, { fields: { gpsPins: PINS } });
  const send = await arriveAtFirstStop(page);
  await sidebar(page, 'guide');
  await page.selectOption('#era', 'past');  // the resumed narration still reads the present-day story
  const paused = await tripRecord(page);
  assert.deepEqual([paused.state, paused.resumeNarration, paused.awaitingSpeech], ['Paused', true, false]);
  await send(PINS.p2);
  assert.equal((await tripRecord(page)).lastFix, paused.lastFix, 'a paused trip judges nothing');

  await page.click('text=Trip controls');
  await page.click('text=Play playback');
  const n = await names(page);
  assert.equal((await spoken(page)).at(-1), `${n.p1}. ${await story(page, 'p1')}`);
  assert.deepEqual(await deviceLog(page), ['wake', 'watch', 'release', 'wake', 'clear', 'watch']);
  const playing = await tripRecord(page);
  assert.deepEqual([playing.state, playing.resumeNarration, playing.awaitingSpeech, playing.targetIndex], ['Running', false, true, 0]);
  await endSpeech(page);
  assert.equal((await tripRecord(page)).targetIndex, 1);
});

// A narration held by Pause stays waiting through a change of view, but a change of perspective
// hands it over to Play as well.
test('a paused narration: leaving the view keeps it waiting, a new perspective sets it to be read again', async () => {
  const page = await openTrips(app, { fields: { gpsPins: PINS } });
  await arriveAtFirstStop(page);
  await page.click('text=Pause playback');
  const fields = async () => {
    const record = await tripRecord(page);
    return [record.state, record.resumeNarration, record.awaitingSpeech];
  };
  assert.deepEqual(await fields(), ['Paused', true, true]);
  await sidebar(page, 'guide');
  assert.deepEqual(await fields(), ['Paused', true, true], 'navigation pauses only a running trip');
  await page.selectOption('#era', 'past');
  assert.deepEqual(await fields(), ['Paused', true, false]);
});

test('muted, every confirmed arrival moves straight on; the last one completes the trip', async () => {
  const page = await openTrips(app, { fields: { gpsPins: PINS } });
  await startGPSTrip(page);
  await page.click('text=Mute all guide output');
  const n = await names(page);
  const send = fixer(page);
  for (const id of ['p1', 'p2', 'p3']) {
    await send(PINS[id]);
    await send(PINS[id]);
  }
  assert.deepEqual((await logTexts(page)).slice(0, 3), [`GPS arrival: ${n.p3}`, `GPS arrival: ${n.p2}`, `GPS arrival: ${n.p1}`]);
  assert.equal((await tripRecord(page)).targetIndex, 3);
  assert.deepEqual(await spoken(page), []);
  await send(PINS.p4);
  await send(PINS.p4);
  const done = await tripRecord(page);
  assert.deepEqual([done.state, done.phase, done.visited], ['Complete', 'COMPLETED', ['p1', 'p2', 'p3', 'p4']]);
  assert.deepEqual((await deviceLog(page)).slice(-2), ['release', 'clear'], 'the wake lock and the watch are let go');

  await page.click('text=End and save memory');
  const [memory] = (await stored(page)).memories;
  assert.deepEqual([memory.note, memory.sample, memory.places], ['A private memory from GPS-triggered stops.', false, ['p1', 'p2', 'p3', 'p4']]);
  assert.equal(await page.locator('#app .memory-card .eyebrow').textContent().then((t) => t.split(' · ')[1]), 'Observation');
  assert.deepEqual(await page.locator('#app .memory-card .timeline small').allTextContents(), Array(4).fill('Recorded during this trip'));
});

test('"Read this stop aloud" counts as the narration of the stop arrived at last', async () => {
  const page = await openTrips(app, { fields: { gpsPins: PINS } });
  await startGPSTrip(page);
  const n = await names(page);
  await page.click('text=Read this stop aloud');  // before any arrival: the first stop
  assert.equal((await spoken(page)).at(-1), `${n.p1}. ${await story(page, 'p1')}`);
  assert.equal((await tripRecord(page)).awaitingSpeech, true);
  await endSpeech(page);
  assert.equal((await tripRecord(page)).targetIndex, 1);
});

test('without speech synthesis an arrival counts as narrated at once', async () => {
  const page = await openTrips(app, { speech: false, fields: { gpsPins: PINS } });
  const send = await arriveAtFirstStop(page);
  const record = await tripRecord(page);
  assert.deepEqual([record.visited, record.targetIndex, record.phase, record.awaitingSpeech], [['p1'], 1, 'APPROACHING', false]);
  await send(PINS.p2);
  assert.equal((await tripRecord(page)).phase, 'CONFIRMING ARRIVAL', 'the next stop is judged');
  // Play after an interrupted narration moves on in the same way.
  await page.evaluate(() => { trip.state = 'Paused'; trip.resumeNarration = true; render(); });
  await page.click('text=Play playback');
  assert.deepEqual([(await tripRecord(page)).targetIndex, (await tripRecord(page)).resumeNarration], [2, false]);
});

test('hiding the window pauses the trip, drops the fix and keeps the narration for Play', async () => {
  const page = await openTrips(app, { fields: { gpsPins: PINS } });
  await arriveAtFirstStop(page);
  await page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await settle(page);
  const record = await tripRecord(page);
  assert.deepEqual([record.state, record.awaitingSpeech, record.resumeNarration], ['Paused', false, true]);
  assert.equal(await page.evaluate(() => liveCoords), null);
  assert.equal(await page.evaluate(() => locationStatus), 'Location paused while app is inactive');
  assert.match(await page.locator('#app .notice').first().innerText(), /Location paused while app is inactive/);
  assert.equal(await page.locator('[data-action=pause]').textContent(), 'Play playback');
});

test('hiding the window stops a running timed trip', async () => {
  const page = await openTrips(app, { clock: Date.now() });
  await sidebar(page, 'tours');
  await page.locator('.tour-card', { hasText: RICHMOND }).getByRole('button', { name: 'Timed playback' }).click();
  await endSpeech(page);
  await page.evaluate(() => onNativePause());
  assert.equal((await tripRecord(page)).state, 'Paused');
  await page.clock.runFor(20000);
  assert.equal((await tripRecord(page)).phase, 'PREFETCH');
});
