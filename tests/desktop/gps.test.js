'use strict';
// Location in the real window: positions from a GPS receiver reach the page through GeoClue on a
// system bus and drive a GPS trip to its next stop; with no GeoClue the page tells a Linux user
// what to do, at once.
const { test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  ORIGIN, TITLE, STORE, startDisplay, makeHome, launch, endAll, waitFor, findWindow, windowsTitled, waitForPage,
  click, closeWindow, xdotool, looks, settledLook, readStore, writeStore, waitForPort, copyText, screenshot, allEnded,
} = require('./support');
const { centres, closeLayout } = require('./layout');
const { systemBus, geoClue, gpsReceiver, walk, north, stopAll } = require('./location');

const KEY = 'kestrava-windows-v1';
const TRIP_KEY = `${KEY}:trip`;
const SHOTS = process.env.KESTRAVA_SHOTS || os.tmpdir();
// The id the program gives GeoClue, from the build's settings.
const APP_ID = fs.readFileSync(path.join(path.dirname(process.env.KESTRAVA_APP), 'CMakeCache.txt'), 'utf8')
  .match(/^KESTRAVA_APP_ID:STRING=(.*)$/m)[1];

// The sample tour's first two stops on the shore, 220 m apart, pinned as an earlier session left
// them; the other two lie far off.
const MARINA = { lat: 37.9136, lon: -122.3496 };
const VISITOR_CENTER = { lat: MARINA.lat - north(220), lon: MARINA.lon };
const PINS = {
  p1: { ...MARINA, radius: 40 },
  p2: { ...VISITOR_CENTER, radius: 40 },
  p3: { lat: 37.92, lon: -122.37, radius: 75 },
  p4: { lat: 37.93, lon: -122.38, radius: 75 },
};
const STORAGE = { [KEY]: JSON.stringify({ version: 1, gpsPins: PINS }) };
const LINUX_ADVICE = 'Turn on Location Services in your desktop\'s privacy settings, or install the location service (geoclue-2.0).';

let screen;
const homes = [];
const folders = [];

before(async () => { screen = await startDisplay(1600, 1200); });
afterEach(() => {
  endAll();
  stopAll();
  for (const home of homes.splice(0)) home.remove();
  for (const folder of folders.splice(0)) fs.rmSync(folder, { recursive: true, force: true });
});
after(async () => {
  await closeLayout();
  screen.stop();
});

function scratch() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrava-location-'));
  folders.push(folder);
  return folder;
}

// Starts the program with the pinned tour and the system bus, then starts the GPS trip of the
// sample tour as a user does: Tours, GPS setup / start, Start GPS trip, and Allow when the window
// asks for the location.
async function startTrip(bus) {
  const home = makeHome();
  homes.push(home);
  writeStore(path.join(home.dataFolder, STORE), STORAGE);
  const app = launch(screen.display, home, { DBUS_SYSTEM_BUS_ADDRESS: bus.address });
  await waitForPort(app);
  const id = await findWindow(screen.display, TITLE);
  await waitForPage(screen.display, id, path.join(SHOTS, 'kestrava-gps.png'));

  const steps = ['[data-action="nav"][data-value="tours"]', '[data-action="gps-setup"][data-value="sample-richmond"]',
    '[data-action="gps-start"]'];
  const points = await centres(ORIGIN, steps, { storage: STORAGE });
  for (const point of points) {
    const before = await looks(screen.display, id);
    await click(screen.display, id, point);
    await waitFor('the click to change the view', async () => (await looks(screen.display, id)) !== before);
    await settledLook(screen.display, id);
  }
  const question = await findWindow(screen.display, 'Kestrava');
  await xdotool(screen.display, 'windowfocus', '--sync', question);
  await xdotool(screen.display, 'key', 'alt+a');
  await waitFor('the question to close', async () => (await windowsTitled(screen.display, 'Kestrava')).length === 0);
  return { home, app, id };
}

const stored = (home) => readStore(path.join(home.dataFolder, STORE));

// Closes the window as its close button does; the program ends with status 0, and the web view's
// processes (which share its port's socket until they end) after it.
async function close({ app, id }) {
  await closeWindow(screen.display, id);
  assert.equal((await app.exit).code, 0);
  await waitFor('the web view processes to end', async () => allEnded(app));
}

test('a GPS trip arrives at the next stop from positions that come through GeoClue', async () => {
  const folder = scratch();
  const bus = await systemBus(folder);
  const socket = path.join(folder, 'nmea.socket');
  // At the first stop long enough to arrive there, then a walk to the second, where it stays.
  const receiver = gpsReceiver(socket, walk(MARINA, VISITOR_CENTER, { speed: 5, wait: 8 }));
  await receiver.listening;
  const { service } = await geoClue(bus, folder, { nmeaSocket: socket, appId: APP_ID });

  const { home, app, id } = await startTrip(bus);
  // The page keeps the trip session in its storage as it goes; its log names each arrival.
  const trip = await waitFor('the arrival at the second stop', async () => {
    const entries = stored(home);
    const session = entries[TRIP_KEY] && JSON.parse(entries[TRIP_KEY]);
    return session?.lastArrived === 'p2' && session;
  }, 240000).catch(async (error) => {
    const shown = await copyText(screen.display, id).catch((e) => e.message);
    throw new Error(`${error.message}; the receiver ${receiver.connected ? 'was' : 'was not'} connected\n`
      + `the window shows:\n${shown}\nGeoClue said:\n${service.output()}`);
  });
  assert.ok(receiver.connected);
  assert.deepEqual(trip.visited, ['p1', 'p2']);
  assert.equal(trip.gps, true);
  const logged = JSON.parse(stored(home)[KEY]).logs.map((entry) => entry.text);
  assert.deepEqual(logged.filter((text) => text.startsWith('GPS arrival')),
    ['GPS arrival: Rosie visitor center', 'GPS arrival: Marina Bay waterfront']);
  await screenshot(screen.display, id, path.join(SHOTS, 'kestrava-gps-arrived.png'));
  // The window shows it too, with the fix GeoClue gave (HDOP 0.9: accuracy 0 m).
  const shown = await copyText(screen.display, id);
  assert.match(shown, /Last arrived: Rosie visitor center/);
  assert.match(shown, /Live device location 37\.91\d\d, -122\.349\d \(±0 m\)/);
  await close({ app, id });
});

test('with no GeoClue on the bus the trip says at once what to do on Linux', async () => {
  const bus = await systemBus(scratch());
  const { app, id } = await startTrip(bus);
  const shown = await waitFor('the location failure', async () => {
    const text = await copyText(screen.display, id);
    return text.includes('Location unavailable: ') && text;
  }, 60000);
  assert.ok(shown.includes(LINUX_ADVICE), shown);
  assert.doesNotMatch(shown, /Windows/);
  await close({ app, id });
});
