'use strict';
// Location fixes: the freshness and validity tests, the distance, the location status texts and
// when they are drawn, and the single position request used when the connector is missing.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { openTrips, sendFix, expectToast, sidebar } = require('./support/trips');

const app = useApp();
const T0 = new Date('2026-05-04T09:00:00Z').getTime();

test('fresh and valid fixes: accuracy, age, clock skew and range', async () => {
  const page = await openTrips(app, { clock: T0 });
  const cases = [
    // [what, fix (ageMs is subtracted from now), fresh, valid]
    ['49 m accurate, 19 s old', { accuracy: 49, ageMs: 19000 }, true, true],
    ['exactly 50 m, exactly 20 s old', { accuracy: 50, ageMs: 20000 }, true, true],
    ['51 m accurate', { accuracy: 51, ageMs: 0 }, true, false],
    ['21 s old', { accuracy: 10, ageMs: 21000 }, true, false],
    ['45 s old: context only', { accuracy: 10, ageMs: 45000 }, true, false],
    ['61 s old', { accuracy: 10, ageMs: 61000 }, false, false],
    ['1 s ahead of the clock', { accuracy: 10, ageMs: -1000 }, true, true],
    ['3 s ahead of the clock', { accuracy: 10, ageMs: -3000 }, false, false],
    ['negative accuracy', { accuracy: -1, ageMs: 0 }, true, false],
    ['no accuracy', { accuracy: undefined, ageMs: 0 }, true, false],
    ['latitude beyond 90', { lat: 90.5, accuracy: 10, ageMs: 0 }, false, false],
    ['longitude beyond 180', { lon: -180.1, accuracy: 10, ageMs: 0 }, false, false],
    ['longitude exactly 180', { lon: 180, accuracy: 10, ageMs: 0 }, true, true],
    ['latitude as text', { lat: '37.9', accuracy: 10, ageMs: 0 }, false, false],
    ['no timestamp', { accuracy: 10, ageMs: NaN }, false, false],
  ];
  const results = await page.evaluate((list) => list.map(([what, f]) => {
    const fix = { lat: 'lat' in f ? f.lat : 37.9, lon: 'lon' in f ? f.lon : -122.3, accuracy: f.accuracy, timestamp: Date.now() - f.ageMs };
    return [what, freshLocation(fix), validFix(fix)];
  }), cases);
  assert.deepEqual(results, cases.map(([what, , fresh, valid]) => [what, fresh, valid]));
  assert.deepEqual(await page.evaluate(() => [freshLocation(null), validFix(undefined)]), [false, false]);
});

test('distances on a sphere of 6 371 000 m', async () => {
  const page = await openTrips(app);
  const distances = await page.evaluate(() => [
    metres({ lat: 0, lon: 0 }, { lat: 1, lon: 0 }),
    metres({ lat: 37.9, lon: -122.3 }, { lat: 37.9009, lon: -122.3 }),
    metres({ lat: 0, lon: 179.9995 }, { lat: 0, lon: -179.9995 }),
    metres({ lat: 51.5, lon: -0.12 }, { lat: 51.5, lon: -0.12 }),
  ]);
  assert.deepEqual(distances.map(Math.round), [111195, 100, 111, 0]);
});

test('location reports set the status and the fresh fix, and redraw only the views that show them', async () => {
  const page = await openTrips(app);
  await sidebar(page, 'explore');
  const note = page.locator('#app .status-note');

  const stamp = await page.evaluate(() => Date.now() - 5000);
  await sendFix(page, { lat: 37.912345, lon: -122.35, accuracy: 12.4, timestamp: stamp });
  const time = await page.evaluate((t) => new Date(t).toLocaleTimeString(), stamp);
  assert.match(await note.textContent(), new RegExp(`^Live device location 37\\.9123, -122\\.3500 \\(±12 m\\), ${time}\\.`));
  assert.equal(await page.evaluate(() => liveCoords.lat), 37.912345);

  await sendFix(page, { lat: 37.9, lon: -122.3, ageMs: 90000 });
  assert.match(await note.textContent(), /^Waiting for a fresh location fix\./);
  assert.equal(await page.evaluate(() => liveCoords), null);

  await page.evaluate(() => onNativeLocation('Location unavailable: User denied <Geolocation>'));
  assert.match(await note.textContent(), /^Location unavailable: User denied <Geolocation>\./);

  // The guide view does not show the status: it is left alone, and so is an open dialog.
  await sidebar(page, 'guide');
  await page.evaluate(() => { document.querySelector('#app h1').dataset.kept = 'yes'; });
  await sendFix(page, { lat: 37.9, lon: -122.3 });
  assert.equal(await page.locator('#app h1[data-kept=yes]').count(), 1);
  assert.match(await page.evaluate(() => locationStatus), /^Live device location 37\.9000, -122\.3000/);
  await sidebar(page, 'explore');
  await page.locator('#app [data-action=place]').first().click();
  await page.evaluate(() => { document.querySelector('#app .status-note').dataset.kept = 'yes'; });
  await page.evaluate(() => onNativeLocation('Location unavailable: Timeout expired'));
  assert.equal(await page.locator('#app .status-note[data-kept=yes]').count(), 1);
});

test('"Use my location" starts the watch and shows its position', async () => {
  const page = await openTrips(app, { geolocation: { latitude: 37.91, longitude: -122.35, accuracy: 8 }, permissions: ['geolocation'] });
  await sidebar(page, 'explore');
  await page.click('text=Use my location');
  await page.waitForFunction(() => liveCoords !== null);
  assert.match(await page.locator('#app .status-note').textContent(), /^Live device location 37\.9100, -122\.3500 \(±8 m\)/);
});

test('without the connector one position is asked of the browser, and it is never fresh', async (t) => {
  for (const [what, options, status, message] of [
    ['granted', { geolocation: { latitude: 37.91, longitude: -122.35, accuracy: 7.6 }, permissions: ['geolocation'] },
      /^Device location received \(±8 m\), /, 'Location received. GPS received. Web research has a separate Search setting in Profile.'],
    ['refused', {}, /^Location unavailable or permission denied\./, 'Continue with sample places or add a place manually.'],
    ['no geolocation at all', { noGeolocation: true }, /^Demo location\./, 'Location unavailable. Add a place manually.'],
  ]) {
    await t.test(what, async () => {
      const { noGeolocation, ...contextOptions } = options;
      const context = await app.context(contextOptions);
      if (noGeolocation) await context.addInitScript(() => { delete Navigator.prototype.geolocation; });
      await context.route('**/desktop-bridge.js', (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body: '' }));
      const page = app.watch(await context.newPage());
      await page.goto(app.origin + '/');
      await sidebar(page, 'explore');
      await page.click('text=Use my location');
      await expectToast(page, message);
      assert.match(await page.locator('#app .status-note').textContent(), status);
      assert.equal(await page.evaluate(() => freshLocation(liveCoords) || validFix(liveCoords)), false);
    });
  }
});
