'use strict';
// The connector's devices: location watch, screen wake lock, camera, photo picking and the key page.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { openWith: openWithin, reports, settle, geolocationSpy, cameraSpy } = require('./support/connector');

const app = useApp({ browserArgs: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'] });
const API_KEY_PAGE = 'https://aistudio.google.com/apikey';

const openWith = (...args) => openWithin(app, ...args);
const clearReports = (page) => page.evaluate(() => { window.__reports = []; });
const isOpen = (page) => page.evaluate(() => document.getElementById('modal').open);

// ---- Location ----

test('one location watch at a time, asking for fresh precise fixes and passing them on unchanged', async () => {
  const context = { geolocation: { latitude: 59.329323, longitude: 18.068581, accuracy: 12.5 }, permissions: ['geolocation'] };
  const page = await openWith(context, [geolocationSpy]);
  await page.evaluate(() => { KestravaNative.requestLocation(); KestravaNative.requestLocation(); });
  const watches = await page.evaluate(() => window.__watches);
  assert.equal(watches.started.length, 2);
  assert.deepEqual(watches.cleared, [watches.started[0].id], 'the first watch was replaced');
  assert.deepEqual(watches.started[1].options, { enableHighAccuracy: true, maximumAge: 0, timeout: 15000 });

  // On a busy machine the watch may also report its 15 s timeout between fixes; only fixes count here.
  const fixes = async () => {
    await page.waitForFunction(() => window.__reports.some(([, error]) => error === null));
    return (await reports(page)).filter(([, error]) => error === null);
  };
  const [[name, , fix]] = await fixes();
  assert.equal(name, 'onNativeLocation');
  assert.deepEqual(Object.keys(fix), ['lat', 'lon', 'accuracy', 'timestamp']);
  assert.deepEqual([fix.lat, fix.lon, fix.accuracy], [59.329323, 18.068581, 12.5]);
  assert.ok(Math.abs(fix.timestamp - Date.now()) < 60000, 'a timestamp in epoch milliseconds');

  await clearReports(page);
  await page.context().setGeolocation({ latitude: -33.856784, longitude: 151.215297, accuracy: 1800 });
  const [[, , moved]] = await fixes();
  assert.deepEqual([moved.lat, moved.lon, moved.accuracy], [-33.856784, 151.215297, 1800]);

  await page.evaluate(() => KestravaNative.stopLocation());
  assert.deepEqual((await page.evaluate(() => window.__watches.cleared)).at(-1), watches.started[1].id);
  await clearReports(page);
  await page.context().setGeolocation({ latitude: 1, longitude: 2 });
  await settle(page);
  assert.deepEqual(await reports(page), [], 'no reports after stopLocation');
  await page.evaluate(() => KestravaNative.stopLocation());  // nothing left to stop
});

test('a refused location reports the platform message; a page without geolocation says so at once', async () => {
  const refused = await openWith({});
  const platformMessage = await refused.evaluate(() => new Promise((resolve) => {
    navigator.geolocation.getCurrentPosition(() => resolve('granted?'), (e) => resolve(e.message));
  }));
  await refused.evaluate(() => KestravaNative.requestLocation());
  await refused.waitForFunction(() => window.__reports.length > 0);
  assert.deepEqual(await reports(refused), [['onNativeLocation', `Location unavailable: ${platformMessage}`]]);

  const missing = await openWith({}, [() => {
    Object.defineProperty(Navigator.prototype, 'geolocation', { get: () => undefined, configurable: true });
  }]);
  const sync = await missing.evaluate(() => {
    KestravaNative.requestLocation();
    KestravaNative.stopLocation();
    return window.__reports;
  });
  assert.deepEqual(sync, [['onNativeLocation', 'Location is unavailable on this computer.']]);
});

// ---- Screen wake lock ----

// Counts the page's wake lock requests and releases on top of the real API. __wakeRefuses makes a
// request fail; __wakeHold (a promise) delays the grant until it settles.
// @page
function wakeLockSpy() {
  window.__wake = { requests: [], released: 0 };
  const wakeLock = navigator.wakeLock;
  const request = wakeLock.request.bind(wakeLock);
  wakeLock.request = async (type) => {
    window.__wake.requests.push(type);
    if (window.__wakeRefuses) throw new DOMException('Wake lock refused', 'NotAllowedError');
    await window.__wakeHold;
    const lock = await request(type);
    lock.addEventListener('release', () => { window.__wake.released += 1; });
    return lock;
  };
}

test('a running trip holds one screen wake lock while visible and gives it back when it ends', async () => {
  const page = await openWith({}, [wakeLockSpy]);
  const wake = () => page.evaluate(() => window.__wake);
  const setTrip = (value) => page.evaluate((v) => KestravaNative.setTripActive(v), value);

  await setTrip(false);
  assert.deepEqual(await wake(), { requests: [], released: 0 }, 'false with no lock only records the flag');
  await setTrip(true);
  await setTrip(1);
  assert.deepEqual(await wake(), { requests: ['screen'], released: 0 }, 'one lock for a trip, however often told');
  await setTrip(0);
  assert.deepEqual(await wake(), { requests: ['screen'], released: 1 }, 'released before setTripActive completes');

  // A grant that arrives after the trip has already ended is handed back at once.
  await page.evaluate(() => {
    let grant;
    window.__wakeHold = new Promise((resolve) => { grant = resolve; });
    window.__grant = grant;
    window.__pending = KestravaNative.setTripActive(true);
  });
  await setTrip(false);
  await page.evaluate(() => { window.__grant(); return window.__pending; });
  assert.deepEqual(await wake(), { requests: ['screen', 'screen'], released: 2 });
  assert.deepEqual(await reports(page), []);
});

test('no wake lock while hidden or without the interface; a refusal is explained', async () => {
  const hidden = await openWith({}, [wakeLockSpy]);
  await hidden.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    return KestravaNative.setTripActive(true);
  });
  assert.deepEqual(await hidden.evaluate(() => window.__wake.requests), []);
  assert.deepEqual(await reports(hidden), []);

  await hidden.evaluate(() => {
    delete document.visibilityState;
    window.__wakeRefuses = true;
    return KestravaNative.setTripActive(true);
  });
  assert.deepEqual(await reports(hidden), [['onNativeVoiceStatus', 'Keep the app open and prevent Windows sleep during trips.']]);

  const without = await openWith({}, [() => {
    Object.defineProperty(Navigator.prototype, 'wakeLock', { get: () => undefined, configurable: true });
  }]);
  await without.evaluate(() => KestravaNative.setTripActive(true));
  assert.deepEqual(await reports(without), []);
});

// ---- Camera ----

async function openCamera(page, size) {
  await page.evaluate((s) => { window.__cameraSize = s; return KestravaNative.takePhoto(); }, size);
  await page.waitForFunction(() => document.getElementById('desktop-camera')?.videoWidth > 0);
}

async function pictureSize(page, data) {
  return page.evaluate(async (src) => {
    const image = new Image();
    image.src = src;
    await image.decode();
    return [image.naturalWidth, image.naturalHeight];
  }, data);
}

// The first quantisation value of a JPEG: 10 for quality 0.7 with the standard tables.
function firstQuantisationValue(dataUrl) {
  const bytes = Buffer.from(dataUrl.split(',')[1], 'base64');
  const table = bytes.indexOf(Buffer.from([0xff, 0xdb]));
  return bytes[table + 5];
}

test('Save photo hands over one JPEG of at most 900 px and stops the camera', async () => {
  const page = await openWith({}, [cameraSpy]);
  const cases = [[[1920, 1080], [900, 506]], [[1080, 1920], [506, 900]], [null, [640, 480]]];
  for (const [size, expected] of cases) {
    await clearReports(page);
    await openCamera(page, size);
    const dialog = page.locator('#modal');
    assert.equal(await dialog.locator('#modal-title').textContent(), 'Take a photo');
    assert.deepEqual(await page.locator('#desktop-camera').evaluate((v) => [v.autoplay, v.playsInline]), [true, true]);
    const before = Date.now();
    await dialog.getByRole('button', { name: 'Save photo' }).click();
    assert.equal(await isOpen(page), false);

    const [[name, photo]] = await reports(page);
    assert.equal(name, 'onNativePhoto');
    assert.deepEqual(Object.keys(photo), ['data', 'captured', 'timestamp']);
    assert.match(photo.data, /^data:image\/jpeg;base64,/);
    assert.equal(photo.captured, true);
    assert.ok(photo.timestamp >= before - 1000 && photo.timestamp <= Date.now() + 1000);
    assert.deepEqual(await pictureSize(page, photo.data), expected, `frame ${size ?? 'default'}`);
    assert.equal(firstQuantisationValue(photo.data), 10, 'JPEG quality 0.7');
    assert.deepEqual(await page.evaluate(() => window.__streams.at(-1).getTracks().map((t) => t.readyState)), ['ended']);
  }
  assert.deepEqual(await page.evaluate(() => window.__cameraRequests), Array(3).fill({ video: true, audio: false }));
});

test('closing the camera dialog any way stops the camera and sends nothing', async () => {
  const page = await openWith({}, [cameraSpy]);
  const closes = {
    'Close button': () => page.locator('#modal').getByRole('button', { name: 'Close' }).click(),
    'Escape key': () => page.keyboard.press('Escape'),
  };
  for (const [how, close] of Object.entries(closes)) {
    await openCamera(page, null);
    await close();
    assert.equal(await isOpen(page), false, how);
    // The dialog's close event, which stops the camera, is delivered in a later task.
    await page.waitForFunction(() => window.__streams.at(-1).getTracks().every((t) => t.readyState === 'ended'));
    assert.deepEqual(await page.evaluate(() => window.__streams.at(-1).getTracks().map((t) => t.readyState)), ['ended'], how);
  }
  assert.deepEqual(await reports(page), []);
});

test('Save photo before the first frame does nothing and the dialog stays open', async () => {
  const page = await openWith({}, [cameraSpy]);
  await page.evaluate(() => { window.__cameraSize = 'no frames'; return KestravaNative.takePhoto(); });
  await page.click('#desktop-capture');
  await settle(page);
  assert.equal(await isOpen(page), true);
  assert.deepEqual(await reports(page), []);
  assert.deepEqual(await page.evaluate(() => window.__streams[0].getTracks().map((t) => t.readyState)), ['live']);
});

test('a refused or missing camera is explained', async () => {
  const refused = await openWith({}, [cameraSpy]);
  await refused.evaluate(() => { window.__cameraRefuses = true; return KestravaNative.takePhoto(); });
  assert.deepEqual(await reports(refused), [['onNativeVoiceStatus', 'Camera unavailable or permission denied. Use Choose photo instead.']]);
  assert.equal(await isOpen(refused), false);

  const missing = await openWith({}, [() => {
    Object.defineProperty(Navigator.prototype, 'mediaDevices', { get: () => undefined, configurable: true });
  }]);
  const sync = await missing.evaluate(() => { KestravaNative.takePhoto(); return window.__reports; });
  assert.deepEqual(sync, [['onNativeVoiceStatus', 'Camera unavailable. Use Choose photo to import a picture.']]);
});

// ---- Photo picking and the key page ----

test('choosePhoto opens the file picker of the page photo input', async () => {
  const page = await openWith({});
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    page.evaluate(() => KestravaNative.choosePhoto()),
  ]);
  assert.equal(await chooser.element().getAttribute('id'), 'photo-input');
  assert.equal(chooser.isMultiple(), false);
});

test('openAPIKeys opens the provider key page through the host, or in a new browsing context', async () => {
  const viaHost = await openWith({}, [/* @page */ () => {
    window.__opened = [];
    window.desktopOpenExternal = (url) => { window.__opened.push(url); return Promise.resolve(null); };
  }]);
  assert.equal(await viaHost.evaluate(() => KestravaNative.openAPIKeys()), null, 'the host outcome is returned');
  assert.deepEqual(await viaHost.evaluate(() => window.__opened), [API_KEY_PAGE]);

  const viaBrowser = await openWith({});
  await viaBrowser.evaluate(() => {
    window.__opened = [];
    window.open = (...args) => { window.__opened.push(args); return null; };
    KestravaNative.openAPIKeys();
  });
  assert.deepEqual(await viaBrowser.evaluate(() => window.__opened), [[API_KEY_PAGE, '_blank', 'noopener,noreferrer']]);
  assert.equal(new URL(API_KEY_PAGE).pathname, '/apikey');
});
