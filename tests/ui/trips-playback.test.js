'use strict';
// Timed playback driven through the trip controls, with the fake clock standing in for the
// playback interval and speech that ends when the test says so.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const {
  openTrips, deviceLog, spoken, endSpeech, tripRecord, logTexts, metrics, startTimed, settle, plan, stored,
  expectToast, sidebar,
} = require('./support/trips');

const app = useApp();
const T0 = new Date('2026-05-04T09:00:00Z').getTime();
const ONE_STOP = plan('one', 'Harbour <b>walk</b>', ['p2']);

async function placeText(page, id, field) {
  return page.evaluate(([i, f]) => place(i)[f], [id, field]);
}

// Starts the tour and silences the guide (quiet zone), so that every interval is one step.
async function startSilent(page, title) {
  await startTimed(page, title);
  await page.check('#quiet');
}

async function phaseAfter(page, ms) {
  await page.clock.runFor(ms);
  return (await tripRecord(page)).phase;
}

test('starting shows the live view, logs, holds the screen awake and announces the tour', async () => {
  const page = await openTrips(app, { clock: T0, fields: { plans: [ONE_STOP], settings: { quiet: true } } });
  await page.evaluate(() => { muted = true; });
  await startTimed(page, 'Harbour <b>walk</b>');

  assert.equal(await page.evaluate(() => page), 'live');
  assert.equal(await page.locator('#app h1').textContent(), 'Trip playback');
  assert.deepEqual(await metrics(page), ['1/1', 'PREFETCH', 'Timed', 'Ready']);
  assert.equal(await page.locator('#app .live-strip h2').textContent(), await placeText(page, 'p2', 'name'));
  // Starting turns speech on for the user: unmuted, voice on, quiet zone off.
  assert.deepEqual(await spoken(page), ['Trip playback started. Harbour <b>walk</b>. Timed playback is simulated.']);
  assert.deepEqual((await stored(page)).settings, { voice: true, search: false, large: false, family: false, age: '6–9', quiet: false });
  assert.deepEqual(await deviceLog(page), ['wake']);
  // Titles are shown as text, never as markup.
  assert.match(await page.locator('#log').textContent(), / {2}Started simulated trip: Harbour <b>walk<\/b>$/);
  assert.equal(await page.locator('#log b').count(), 0);
  const record = await tripRecord(page);
  assert.deepEqual(Object.keys(record), ['planId', 'index', 'phase', 'state', 'speed', 'visited', 'started']);
  assert.equal(record.started, T0);
});

test('a tour with no stops, or a second trip, is refused', async () => {
  const page = await openTrips(app, { clock: T0, fields: { plans: [plan('empty', 'Nothing yet', []), ONE_STOP] } });
  await startTimed(page, 'Nothing yet');
  await expectToast(page, 'Add at least one stop before starting.');
  assert.equal(await tripRecord(page), null);

  await startSilent(page, 'Harbour');
  for (let i = 0; i < 6; i += 1) await page.click('[data-action=step]');
  assert.equal((await tripRecord(page)).state, 'Complete');
  await startTimed(page, 'Harbour');
  await expectToast(page, 'End the active trip before starting another.');
  assert.equal(await page.evaluate(() => page), 'live');
});

test('pacing: one stop completes after 6 steps; four stops at Fast after 24 steps of 1.5 s', async () => {
  const page = await openTrips(app, { clock: T0, fields: { plans: [ONE_STOP, plan('four', 'Four stops', ['p1', 'p2', 'p3', 'p4'])] } });
  await startSilent(page, 'Harbour');
  const phases = [];
  for (let step = 1; step <= 5; step += 1) phases.push(await phaseAfter(page, 4000));
  assert.deepEqual(phases, ['APPROACHING', 'INTERPRETATION', 'ALONGSIDE', 'DEPARTING', 'COMPLETED']);
  assert.equal((await tripRecord(page)).state, 'Running');
  await page.clock.runFor(4000);
  assert.equal((await tripRecord(page)).state, 'Complete');
  await expectToast(page, 'Sample journey complete. End the trip to save your memory.');
  assert.deepEqual(await deviceLog(page), ['wake', 'release']);
  assert.equal(await page.locator('[data-action=pause]').textContent(), 'Play playback');
  // The stop counted as visited although nothing was spoken.
  assert.deepEqual((await tripRecord(page)).visited, ['p2']);

  await page.click('[data-action=end]');
  await startSilent(page, 'Four stops');
  await page.selectOption('#speed', '1500');
  await page.clock.runFor(1500 * 23);
  assert.equal((await tripRecord(page)).state, 'Running');
  assert.equal((await tripRecord(page)).index, 3);
  await page.clock.runFor(1500);
  assert.equal((await tripRecord(page)).state, 'Complete');
  assert.deepEqual((await tripRecord(page)).visited, ['p1', 'p2', 'p3', 'p4']);
});

test('steps hold while the guide speaks and move on at the first interval after it ends', async () => {
  const page = await openTrips(app, { clock: T0 });
  await startTimed(page, 'Richmond waterfront discovery');
  assert.equal(await phaseAfter(page, 12000), 'PREFETCH', 'the start announcement holds the first step');
  await endSpeech(page);
  assert.equal(await phaseAfter(page, 4000), 'APPROACHING');
  assert.equal(await phaseAfter(page, 4000), 'INTERPRETATION');
  assert.equal((await spoken(page)).at(-1), await placeText(page, 'p1', 'story'));
  assert.equal(await phaseAfter(page, 16000), 'INTERPRETATION');
  await endSpeech(page, 'error');  // a failed narration releases the trip just the same
  assert.equal(await phaseAfter(page, 4000), 'ALONGSIDE');
});

test('the historical perspective narrates the past text', async () => {
  const page = await openTrips(app, { clock: T0 });
  await sidebar(page, 'guide');
  await page.selectOption('#era', 'past');
  await startTimed(page, 'Richmond waterfront discovery');
  await endSpeech(page);
  await page.clock.runFor(8000);
  assert.equal((await spoken(page)).at(-1), await placeText(page, 'p1', 'past'));
});

test('pause holds the trip; play gives a fresh full interval', async () => {
  const page = await openTrips(app, { clock: T0 });
  await startSilent(page, 'Richmond waterfront discovery');
  await page.clock.runFor(3000);
  await page.click('text=Pause playback');
  assert.equal(await phaseAfter(page, 20000), 'PREFETCH');
  assert.equal((await tripRecord(page)).state, 'Paused');
  await page.click('text=Play playback');
  assert.equal(await phaseAfter(page, 3999), 'PREFETCH');
  assert.equal(await phaseAfter(page, 1), 'APPROACHING');
  assert.deepEqual(await deviceLog(page), ['wake', 'release', 'wake']);
});

test('next stage on a paused trip moves one phase and stays paused, or completes for good', async () => {
  const page = await openTrips(app, { clock: T0, fields: { plans: [ONE_STOP] } });
  await startSilent(page, 'Harbour');
  await page.click('text=Pause playback');
  await page.click('[data-action=step]');
  assert.deepEqual(await metrics(page), ['1/1', 'APPROACHING', 'Timed', 'Ready']);
  assert.equal(await phaseAfter(page, 20000), 'APPROACHING', 'no interval starts');
  assert.equal((await tripRecord(page)).state, 'Paused');
  for (let i = 0; i < 5; i += 1) await page.click('[data-action=step]');
  assert.equal((await tripRecord(page)).state, 'Complete');
  await page.click('text=Play playback');
  assert.equal((await tripRecord(page)).state, 'Complete', 'Play does nothing on a complete trip');
});

test('next place wraps to the first stop, whose narration is then suppressed', async () => {
  const page = await openTrips(app, { clock: T0 });
  await startTimed(page, 'Richmond waterfront discovery');
  await endSpeech(page);
  await page.clock.runFor(8000);  // p1 narrated
  await endSpeech(page);
  for (let i = 0; i < 4; i += 1) await page.click('text=Next place');
  const record = await tripRecord(page);
  assert.deepEqual([record.index, record.phase, record.state], [0, 'PREFETCH', 'Running']);
  const before = (await spoken(page)).length;
  await page.clock.runFor(8000);
  assert.equal((await tripRecord(page)).phase, 'INTERPRETATION');
  assert.equal((await spoken(page)).length, before, 'nothing is spoken again');
  assert.deepEqual((await logTexts(page)).slice(0, 2), ['Duplicate highlight suppressed.', `${await placeText(page, 'p1', 'name')} → INTERPRETATION`]);
  assert.ok((await logTexts(page)).includes('Moved to next simulated place.'));
});

test('reverse order changes the stored tour; the memory keeps the order of narration', async () => {
  const page = await openTrips(app, { clock: T0 });
  await startSilent(page, 'Richmond waterfront discovery');
  await page.click('[data-action=step]');
  await page.click('[data-action=step]');  // p1 reaches INTERPRETATION
  await page.click('text=Reverse order');
  assert.deepEqual((await stored(page)).plans[0].stops, ['p4', 'p3', 'p2', 'p1']);
  const record = await tripRecord(page);
  assert.deepEqual([record.index, record.phase, record.visited], [0, 'PREFETCH', ['p1']]);
  assert.equal(await page.evaluate(() => currentPlace), 'p4');
  assert.equal((await logTexts(page))[0], 'Reversed sample sequence; completed places remain suppressed.');
  for (let i = 0; i < 24; i += 1) await page.click('[data-action=step]');
  assert.equal((await tripRecord(page)).state, 'Complete');
  assert.equal((await logTexts(page)).filter((t) => t === 'Duplicate highlight suppressed.').length, 1);

  await page.click('text=End and save memory');
  await expectToast(page, 'Trip memory saved.');
  assert.equal(await page.evaluate(() => page), 'memories');
  const [memory] = (await stored(page)).memories;
  assert.deepEqual(Object.keys(memory), ['id', 'title', 'at', 'places', 'note', 'sample']);
  assert.deepEqual({ ...memory, id: undefined }, {
    id: undefined, title: 'Richmond waterfront discovery', at: new Date(T0).toISOString(),
    places: ['p1', 'p4', 'p3', 'p2'], note: 'A private memory from simulated playback.', sample: true,
  });
  assert.deepEqual((await stored(page)).plans[0].stops, ['p4', 'p3', 'p2', 'p1'], 'the tour stays reversed');
  assert.equal(await page.evaluate(() => localStorage.getItem('kestrava-windows-v1:trip')), null);
});

test('a slower speed times the next step from the change', async () => {
  const page = await openTrips(app, { clock: T0 });
  await startSilent(page, 'Richmond waterfront discovery');
  await page.clock.runFor(3000);
  await page.selectOption('#speed', '8000');
  assert.equal(await phaseAfter(page, 7999), 'PREFETCH');
  assert.equal(await phaseAfter(page, 1), 'APPROACHING');
  assert.equal(await page.locator('#speed').inputValue(), '8000');
});

test('on another view only the trip bar follows the steps', async () => {
  const page = await openTrips(app, { clock: T0 });
  await startSilent(page, 'Richmond waterfront discovery');
  await sidebar(page, 'explore');
  await page.evaluate(() => { document.querySelector('#app .place-card').dataset.kept = 'yes'; });
  await page.clock.runFor(4000);
  const name = await placeText(page, 'p1', 'name');
  assert.equal(await page.locator('#trip-bar-text').textContent(), `Timed trip running · ${name} · APPROACHING`);
  assert.equal(await page.locator('#app .place-card[data-kept=yes]').count(), 1, 'the explore view was not redrawn');
});

test('a reloaded running trip comes back paused and waits for Play', async () => {
  const trip = { planId: 'sample-richmond', index: 2, phase: 'ALONGSIDE', state: 'Running', speed: 1500, visited: ['p1', 'p2', 'p3'], started: T0 };
  const page = await openTrips(app, { clock: T0, trip });
  await sidebar(page, 'home');
  await page.click('text=Open live trip');
  assert.equal(await page.locator('[data-action=pause]').textContent(), 'Play playback');
  assert.deepEqual(await metrics(page), ['3/4', 'ALONGSIDE', 'Timed', 'Ready']);
  assert.equal(await page.locator('#speed').inputValue(), '1500');
  assert.equal(await phaseAfter(page, 30000), 'ALONGSIDE');
  await page.click('text=Play playback');
  assert.equal(await phaseAfter(page, 1500), 'DEPARTING');
});

test('offline simulation, the poor sample and clearing the log', async () => {
  const page = await openTrips(app, { clock: T0 });
  await startSilent(page, 'Richmond waterfront discovery');
  const before = await tripRecord(page);

  await page.click('text=Inject poor GPS sample');
  await expectToast(page, 'Poor sample rejected; location state unchanged.');
  assert.equal((await logTexts(page))[0], 'Rejected injected poor-accuracy sample; no state or highlight change.');
  assert.deepEqual(await tripRecord(page), before);
  assert.equal(await page.evaluate(() => liveCoords), null);

  await page.click('text=Simulate offline');
  assert.equal((await metrics(page))[2], 'Offline');
  assert.match(await page.locator('#topbar .pill').textContent(), /Offline simulation/);
  assert.equal((await logTexts(page))[0], 'Offline simulation: sample cached content only.');
  await page.click('text=End and save memory');
  assert.match(await page.locator('#topbar .pill').textContent(), /Offline simulation/, 'it outlasts the trip');
  await sidebar(page, 'home');
  await page.click('text=Play saved tour');
  await page.click('text=Reconnect demo');
  assert.equal((await metrics(page))[2], 'Timed');
  assert.equal((await logTexts(page))[0], 'Demo reconnected: local state preserved.');

  await page.click('#app [data-action=clear-log]');
  assert.equal(await page.locator('#log').textContent(), 'Start a sample trip to see state events.');
  assert.deepEqual((await stored(page)).logs, []);
});

test('mute from the trip view and the speech it cuts off', async () => {
  const page = await openTrips(app, { clock: T0 });
  await startTimed(page, 'Richmond waterfront discovery');
  await page.click('text=Mute all guide output');
  await settle(page);
  assert.equal((await metrics(page))[3], 'Muted');
  assert.equal(await page.locator('#app [data-action=mute]').textContent(), 'Unmute output');
  assert.equal(await phaseAfter(page, 4000), 'APPROACHING', 'the cut-off announcement no longer holds the steps');
});
