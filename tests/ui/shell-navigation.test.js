'use strict';
// The frame: sidebar, top bar and navigation between views.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { STATE_KEY, TRIP_KEY, storedRecord, storedTrip, markedNavEntry } = require('./support/foundation');

const app = useApp();

test('the sidebar, top bar and footer carry their fixed texts and controls', async () => {
  const page = await app.open();
  assert.equal(await page.title(), 'Kestrava Windows — Your Personal Guide');
  assert.equal(await page.locator('meta[name=description]').getAttribute('content'),
    'Interactive Kestrava prototype for discovery, editable tours, two-era guides and private memories.');
  assert.equal(await page.locator('#sidebar .brand').textContent(), '✧KESTRAVA');
  assert.equal(await page.locator('#sidebar .tagline').textContent(), 'Your Personal Guide, Anywhere.');
  const nav = page.getByRole('navigation', { name: 'Main navigation' });
  assert.deepEqual(await nav.locator('button').allTextContents(),
    ['Home', 'Explore', 'Guide', 'Tours', 'Memories', 'Favorites', 'Profile']);
  assert.equal(await nav.locator('button svg[viewBox="0 0 24 24"][aria-hidden="true"]').count(), 7);
  assert.equal(await page.locator('.side-bottom').innerText(),
    'Good stories travel far.\nStandalone Windows beta 0.1.0.\nCapabilities and review guide →');

  assert.equal(await page.locator('.topbar-title').innerText(), 'DISCOVER A RICHER WORLD\nHistory. Nature. People. Places. You.');
  assert.equal(await page.locator('.mobile-brand').textContent(), 'KESTRAVA');
  const profile = page.getByRole('button', { name: 'Profile', exact: true }).and(page.locator('.icon-btn'));
  assert.deepEqual([await profile.textContent(), await profile.getAttribute('data-value')], ['◉', 'profile']);

  assert.equal(await page.locator('footer').innerText().then((t) => t.replace(/\s+/g, ' ')),
    'KESTRAVA Explore • Learn • Experience • Remember • Share App capabilities');
  assert.equal(await page.locator('#toast').getAttribute('role'), 'status');
  assert.equal(await page.locator('#toast').getAttribute('aria-live'), 'polite');
  assert.equal(await page.locator('#photo-input').getAttribute('accept'), 'image/jpeg,image/png,image/webp');
  assert.equal(await page.locator('#photo-input').isHidden(), true);
});

test('the status pill shows the connection label, or the offline simulation while it is on', async () => {
  const page = await app.open();
  const pill = page.locator('.top-status .pill.demo');
  assert.equal(await pill.textContent(), 'Connect Gemini');
  assert.equal(await pill.locator('.dot').count(), 1);
  await page.evaluate(() => { offline = true; render(); });
  assert.equal(await pill.textContent(), 'Offline simulation');
});

test('each page marks its sidebar entry; pages outside the sidebar and unknown names mark none', async () => {
  const page = await app.open();
  const cases = [
    ['home', 'home'], ['explore', 'explore'], ['guide', 'guide'], ['tours', 'tours'], ['builder', 'tours'],
    ['packs', 'tours'], ['curate', 'tours'], ['family', 'tours'], ['passenger', 'tours'], ['memories', 'memories'],
    ['favorites', 'favorites'], ['profile', 'profile'], ['live', null], ['help', null], ['nowhere', null],
    ['constructor', null],
  ];
  for (const [name, marked] of cases) {
    await page.evaluate((n) => nav(n), name);
    assert.deepEqual(await markedNavEntry(page), marked ? [[marked, 'page']] : [], name);
  }
  // A name without a view draws the home dashboard.
  assert.equal(await page.locator('#app .hero h1').innerText(), 'More curious\ndays ahead.');
});

test('the sidebar navigates, also when the click lands on the icon, and the page returns to the top', async () => {
  const page = await app.open({ viewport: { width: 1280, height: 500 } });
  await page.evaluate(() => { filter = 'delta'; window.scrollTo(0, 600); });
  await page.locator('#sidebar button[data-value="memories"] svg').click();
  assert.deepEqual(await page.evaluate(() => [page, filter, window.scrollY]), ['memories', '', 0]);
  assert.deepEqual(await markedNavEntry(page), [['memories', 'page']]);

  await page.getByRole('button', { name: 'Home', exact: true }).click();
  await page.getByRole('button', { name: /Kids & Family/ }).click();
  assert.deepEqual(await markedNavEntry(page), [['tours', 'page']]);
  assert.equal(await page.evaluate(() => page), 'family');
});

test('navigation stops speech and pauses a GPS trip whose narration it cuts short', async () => {
  const page = await app.open({ storage: { [TRIP_KEY]: storedTrip({ gps: true, phase: 'ARRIVAL' }) } });
  await page.evaluate(() => { trip.state = 'Running'; trip.awaitingSpeech = true; });
  const before = await page.evaluate(() => chatVersion);
  await page.getByRole('button', { name: 'Explore', exact: true }).click();
  const after = await page.evaluate(() => ({ trip, chatVersion }));
  assert.equal(after.trip.state, 'Paused');
  assert.deepEqual([after.trip.resumeNarration, after.trip.awaitingSpeech], [true, false]);
  assert.ok(after.chatVersion > before, 'speech was stopped');
  assert.equal(await page.locator('#trip-bar-text').textContent(), 'GPS trip paused · Red Oak Victory area · ARRIVAL');

  // A timed trip, or a GPS trip not waiting for narration, keeps running.
  await page.evaluate(() => { trip.state = 'Running'; trip.awaitingSpeech = false; });
  await page.getByRole('button', { name: 'Tours', exact: true }).click();
  assert.equal(await page.evaluate(() => trip.state), 'Running');
});

test('the trip bar leads every view but the live one, with Mute or Unmute', async () => {
  const page = await app.open({ storage: { [STATE_KEY]: storedRecord(), [TRIP_KEY]: storedTrip() } });
  const bar = page.locator('.active-trip-bar');
  assert.deepEqual(await bar.locator('button').allTextContents(), ['Trip controls', 'Mute']);
  await page.evaluate(() => { muted = true; nav('favorites'); });
  assert.deepEqual(await bar.locator('button').allTextContents(), ['Trip controls', 'Unmute']);
  await bar.getByRole('button', { name: 'Trip controls' }).click();
  assert.equal(await page.evaluate(() => page), 'live');
  assert.equal(await bar.count(), 0);
});

test('a place name in the trip bar is escaped', async () => {
  const custom = [{ id: 'c1', name: '<b>Dock</b> & "yard"', region: 'Added by you', category: 'Personal place', emoji: '⌖', x: 50, y: 50 }];
  const plans = [{ id: 'mine', title: 'Mine', stops: ['c1'], duration: 30, mode: 'Walking', audience: 'Adults', sample: false }];
  const page = await app.open({
    storage: { [STATE_KEY]: storedRecord({ custom, plans }), [TRIP_KEY]: storedTrip({ planId: 'mine', index: 0 }) },
  });
  assert.equal(await page.locator('#trip-bar-text').textContent(), 'Timed trip paused · <b>Dock</b> & "yard" · STORY');
  assert.equal(await page.locator('#trip-bar-text b').count(), 0);
});
