'use strict';
// The real page in the real window: the user's data kept across restarts, links that leave the
// app going through the host to xdg-open, and the microphone granted by the user alone.
const { test, before, after, afterEach } = require('node:test');
const { spawn, execFileSync } = require('node:child_process');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  ORIGIN, TITLE, startDisplay, makeHome, launch, allEnded, zombies, endAll, waitFor, findWindow, windowsTitled, waitForPage,
  click, closeWindow, xdotool, screenshot, looks, settledLook, pressReturn, STORE, readStore, writeStore, waitForPort,
} = require('./support');
const { centres, tabsTo, closeLayout } = require('./layout');
const { CHIP, suggestions } = require('../ui/support/gemini-replies');

const KEY = 'kestrava-windows-v1';
const SHOTS = process.env.KESTRAVA_SHOTS || os.tmpdir();
let screen;
const homes = [];

before(async () => { screen = await startDisplay(1600, 1200); });
afterEach(() => {
  endAll();
  for (const home of homes.splice(0)) home.remove();
});
after(async () => {
  await closeLayout();
  screen.stop();
});

async function openPage(home, env = {}) {
  const app = launch(screen.display, home, env);
  await waitForPort(app);
  const id = await findWindow(screen.display, TITLE);
  await waitForPage(screen.display, id, path.join(SHOTS, 'kestrava-page.png'));
  return { app, id };
}

async function close({ app, id }) {
  await closeWindow(screen.display, id);
  const { code } = await app.exit;
  assert.equal(code, 0);
  // The web view's helper processes finish writing the profile after the program has gone.
  await waitFor('the web view processes to end', async () => allEnded(app));
}

// The page's local storage as the window left it in the profile.
const storedEntries = (home) => readStore(path.join(home.dataFolder, STORE));

// Clicks through the page: each selector is found where Chromium draws it for the same data.
// Every click but the last (and the last too when `lastChanges`) changes what the window shows;
// the next click waits until the change is drawn in full.
async function clickThrough(id, selectors, layout, { lastChanges = false } = {}) {
  const points = await centres(ORIGIN, selectors, layout);
  for (const [index, point] of points.entries()) {
    const before = await looks(screen.display, id);
    await click(screen.display, id, point);
    if (index < points.length - 1 || lastChanges) {
      await waitFor(`${selectors[index]} to change the view`, async () => (await looks(screen.display, id)) !== before);
      await settledLook(screen.display, id);
    }
  }
}

const explore = '[data-action="nav"][data-value="explore"]';
const profile = '[data-action="nav"][data-value="profile"]';
const memories = '[data-action="nav"][data-value="memories"]';
const tours = '[data-action="nav"][data-value="tours"]';
const favorite = (place) => `[data-action="favorite"][data-value="${place}"]`;

test('the user\'s data survives a restart, and the key page opens through xdg-open', async () => {
  const home = makeHome();
  homes.push(home);

  let window = await openPage(home);
  await clickThrough(window.id, [explore, favorite('p2')], undefined, { lastChanges: true });
  await close(window);
  const first = storedEntries(home);
  assert.ok(first[KEY], `nothing stored: ${JSON.stringify(Object.keys(first))}`);
  assert.ok(JSON.parse(first[KEY]).favorites.includes('p2'));

  // The second run starts from the stored record: its own change is added to the first one's.
  window = await openPage(home);
  await clickThrough(window.id, [explore, favorite('p3')], { storage: first });

  // Asking for the location puts the question to the user; Return keeps the default, Deny.
  const [useLocation] = await centres(ORIGIN, [explore, '[data-action="location"]'], { storage: first }).then((p) => p.slice(1));
  await click(screen.display, window.id, useLocation);
  const question = await findWindow(screen.display, 'Kestrava');
  await pressReturn(screen.display, question);
  await waitFor('the question to close', async () => (await windowsTitled(screen.display, 'Kestrava')).length === 0);
  await clickThrough(window.id, [profile, '[data-action="get-api-key"]'], { storage: first });
  await waitFor('xdg-open to be started', async () => home.opened().length);
  assert.deepEqual(home.opened(), ['https://aistudio.google.com/apikey']);
  assert.deepEqual(zombies(window.app), [], 'the finished xdg-open was reaped');
  await close(window);
  const favorites = JSON.parse(storedEntries(home)[KEY]).favorites;
  assert.ok(favorites.includes('p2') && favorites.includes('p3'), JSON.stringify(favorites));
});

// Writes the page's local storage before the program starts, as an earlier session left it.
const storeEntries = (home, entries) => writeStore(path.join(home.dataFolder, STORE), entries);

test('from stored data: answer links go to xdg-open (https only), exports land in Downloads', async () => {
  const home = makeHome();
  homes.push(home);
  const record = { version: 1 };
  record.memories = [{ id: 'm1', title: 'Harbour walk', at: '2026-05-01T10:00:00.000Z', note: 'Windy.', places: ['p1'] }];
  record.messages = [
    { role: 'user', text: 'Who worked here?', place: 'Marina Bay waterfront', era: 'present' },
    { role: 'guide', text: 'Shipyard workers, mostly.', place: 'Marina Bay waterfront', era: 'present',
      sources: [{ title: 'Plain source', url: 'http://example.org/plain' },
        { title: 'Secure source', url: 'HTTPS://Example.org/yards and ships?q=1#top' }] },
  ];
  const storage = { [KEY]: JSON.stringify(record) };
  storeEntries(home, storage);

  const window = await openPage(home);
  const guide = '[data-action="nav"][data-value="guide"]';
  const sources = '[data-action="message-sources"]';
  await clickThrough(window.id, [guide, sources, 'a[href^="http://"]'], { storage });
  await clickThrough(window.id, [guide, sources, 'a[href^="HTTPS://"]'], { storage });
  await waitFor('xdg-open to be started', async () => home.opened().length);
  assert.deepEqual(home.opened(), ['https://example.org/yards%20and%20ships?q=1#top']);

  // Saving the same export twice keeps both files.
  await xdotool(screen.display, 'key', 'Escape');
  const [, exportButton] = await centres(ORIGIN, [memories, '[data-action="export-memory"]'], { storage });
  await clickThrough(window.id, [memories, '[data-action="export-memory"]'], { storage });
  const downloads = path.join(home.home, 'Downloads');
  const saved = (name) => path.join(downloads, name);
  await waitFor('the first export', async () => fs.existsSync(saved('Kestrava_Trip_Summary.txt')));
  await click(screen.display, window.id, exportButton);
  await waitFor('the second export', async () => fs.existsSync(saved('Kestrava_Trip_Summary (2).txt')));
  await close(window);
  assert.deepEqual(fs.readdirSync(downloads).sort(), ['Kestrava_Trip_Summary (2).txt', 'Kestrava_Trip_Summary.txt']);
  assert.match(fs.readFileSync(saved('Kestrava_Trip_Summary.txt'), 'utf8'), /^Harbour walk\n/);
});

test('a backup made in one profile lands in Downloads and restores whole in a fresh one', async () => {
  const first = makeHome();
  const second = makeHome();
  homes.push(first, second);
  const picture = execFileSync('convert', ['-size', '160x120', 'gradient:#3a6f8f-#e5c583', 'jpg:-']).toString('base64');
  const record = {
    version: 1,
    favorites: ['c1'],
    memories: [{ id: 'm1', title: 'Harbour walk', at: '2026-05-01T10:00:00.000Z', places: ['p1'], note: 'Windy.', sample: true }],
    photos: [{ id: 'ph1', data: `data:image/jpeg;base64,${picture}`, caption: 'Pier', at: '2026-05-03T08:00:00.000Z' }],
    custom: [{ id: 'c1', name: 'Secret garden', x: 31, y: 44 }],
    gpsPins: { c1: { lat: 37.9123, lon: -122.3811, radius: 75 } },
  };
  const storage = { [KEY]: JSON.stringify(record) };
  storeEntries(first, storage);
  let window = await openPage(first);
  const day = (time) => `${time.getFullYear()}-${String(time.getMonth() + 1).padStart(2, '0')}-${String(time.getDate()).padStart(2, '0')}`;
  const clicked = day(new Date());
  await clickThrough(window.id, [profile, '[data-action="backup"]'], { storage });
  const downloads = path.join(first.home, 'Downloads');
  // The web view writes the download under a temporary name and renames it when complete.
  const names = new Set([clicked, day(new Date())].map((date) => `Kestrava_Backup_${date}.json`));
  const name = await waitFor('the backup in Downloads', async () => fs.readdirSync(downloads).find((entry) => names.has(entry)));
  const file = path.join(downloads, name);
  await close(window);
  // The whole record as the page holds it: the stored fields, and the defaults of the others.
  const backup = JSON.parse(fs.readFileSync(file, 'utf8'));
  for (const [field, value] of Object.entries(record)) assert.deepEqual(backup.record[field], value, field);

  // The fresh profile: the button opens the system's file chooser, where the file is typed in;
  // the dialog that follows is answered with the keyboard (its first control, Close, has the focus).
  window = await openPage(second);
  await clickThrough(window.id, [profile, '[data-action="restore"]'], {});
  await chooseInFileChooser(file);
  await xdotool(screen.display, 'windowfocus', '--sync', window.id);
  // The page reads the file before it asks; its dialog dims the page behind it.
  await waitFor('the restore dialog', async () => dimmed(window.id));
  const asked = await settledLook(screen.display, window.id);
  await xdotool(screen.display, 'key', '--delay', '100', 'Tab', 'Return');
  await waitFor('the restored page', async () => (await settledLook(screen.display, window.id)) !== asked);
  await close(window);
  const restored = storedEntries(second);
  assert.deepEqual(JSON.parse(restored[KEY]), backup.record);
  assert.deepEqual(Object.keys(restored).filter((key) => key.includes(':unread')), []);
});

test('a tour saved as GPX lands in Downloads, and opens whole in a fresh profile through the file chooser', async () => {
  const first = makeHome();
  const second = makeHome();
  homes.push(first, second);
  const record = {
    version: 1,
    plans: [{ id: 'mine', title: 'Harbour loop', stops: ['c1', 'p3'], duration: 45, mode: 'Walking', audience: 'Family', sample: false }],
    custom: [{ id: 'c1', name: 'Secret garden', region: 'Added by you', category: 'Personal place', emoji: '⌖', x: 50, y: 50,
      story: 'Behind the wall.', past: 'No historical evidence has been added for this personal place.' }],
    gpsPins: { c1: { lat: 37.9123, lon: -122.3811, radius: 75 }, p3: { lat: 37.9065, lon: -122.3652, radius: 120 } },
  };
  const storage = { [KEY]: JSON.stringify(record) };
  storeEntries(first, storage);
  let window = await openPage(first);
  await clickThrough(window.id, [tours, '[data-action="export-tour"][data-value="mine"]'], { storage });
  const file = path.join(first.home, 'Downloads', 'Harbour loop.gpx');
  await waitFor('the tour file in Downloads', async () => fs.existsSync(file));
  await close(window);
  assert.match(fs.readFileSync(file, 'utf8'), /<wpt lat="37\.9123" lon="-122\.3811"><name>Secret garden<\/name>/);

  window = await openPage(second);
  await clickThrough(window.id, [tours, '[data-action="import-tour"]'], {});
  await chooseInFileChooser(file);
  await xdotool(screen.display, 'windowfocus', '--sync', window.id);
  await waitFor('the tour dialog', async () => dimmed(window.id));
  const asked = await settledLook(screen.display, window.id);
  await screenshot(screen.display, window.id, path.join(SHOTS, 'kestrava-tour-file-dialog.png'));
  // Close has the focus; the next control is "Add tour".
  await xdotool(screen.display, 'key', '--delay', '100', 'Tab', 'Return');
  await waitFor('the builder with the new tour', async () => (await settledLook(screen.display, window.id)) !== asked);
  await screenshot(screen.display, window.id, path.join(SHOTS, 'kestrava-tour-file-opened.png'));
  await close(window);
  const opened = JSON.parse(storedEntries(second)[KEY]);
  const tour = opened.plans.at(-1);
  assert.equal(tour.title, 'Harbour loop');
  assert.equal(tour.stops[1], 'p3');
  const garden = opened.custom.find((p) => p.id === tour.stops[0]);
  assert.deepEqual([garden.name, garden.story], ['Secret garden', 'Behind the wall.']);
  assert.deepEqual(tour.stops.map((id) => opened.gpsPins[id]), [record.gpsPins.c1, record.gpsPins.p3]);
});

// Chooses `file` in the system's file chooser that the page opened. The chooser takes keys once it
// has drawn itself and listed the folder; the typed address is pressed once the chooser shows it
// (a location field opened and filled).
async function chooseInFileChooser(file) {
  const chooser = await findWindow(screen.display, 'Select File');
  const listed = await settledLook(screen.display, chooser);
  await xdotool(screen.display, 'windowfocus', '--sync', chooser);
  await xdotool(screen.display, 'key', 'ctrl+l');
  await xdotool(screen.display, 'type', '--delay', '20', file);
  await waitFor('the typed address', async () => (await settledLook(screen.display, chooser)) !== listed);
  await screenshot(screen.display, chooser, path.join(SHOTS, 'kestrava-file-chooser.png'));
  await xdotool(screen.display, 'key', 'Return');
  await waitFor('the chooser to close', async () => (await windowsTitled(screen.display, 'Select File')).length === 0);
}

// Whether the page is dimmed behind a dialog: the white of its top bar has gone dark.
function dimmed(id) {
  const brightness = execFileSync('import', ['-window', id, '-crop', '1x1+700+20', '-format', '%[fx:mean]', 'info:'],
    { env: { ...process.env, DISPLAY: screen.display }, encoding: 'utf8' });
  return Number(brightness) < 0.8;
}

// The windows shown beside the app's own.
async function otherWindows(id) {
  const shown = (await xdotool(screen.display, 'search', '--onlyvisible', '--name', '.').catch(() => '')).split('\n');
  return shown.filter((other) => other && other !== id);
}

test('search suggestions: an https link opens through xdg-open, the notices in a window, the app itself nowhere', async () => {
  const home = makeHome();
  homes.push(home);
  // Besides Google's own links, a link to the app's page and one to its notices, both relative.
  const chips = suggestions({ probe: true }).replace(`<a class="chip" href="${CHIP}-2">harbour bridge engineer</a>`,
    '<a class="chip" href="/">home</a><a class="chip" href="THIRD_PARTY_NOTICES.txt">notices</a>');
  const record = { version: 1 };
  record.messages = [
    { role: 'user', text: 'Who built the bridge?', place: 'Marina Bay waterfront', era: 'modern', mode: 'live' },
    { role: 'guide', text: 'A local engineer.', place: 'Question context', era: 'modern', mode: 'live', diagnostic: false,
      searchRequested: true, sources: [], searchSuggestions: chips },
  ];
  const storage = { [KEY]: JSON.stringify(record) };
  storeEntries(home, storage);

  const window = await openPage(home);
  const guide = '[data-action="nav"][data-value="guide"]';
  const chip = (href) => ['#messages iframe.search-suggestions', `a.chip[href${href}]`];
  const where = async (href) => (await centres(ORIGIN, [guide, chip(href)], { storage }))[1];
  const outside = await where(`="${CHIP}"`);
  const notices = await where('="THIRD_PARTY_NOTICES.txt"');
  // The frame runs no script, not even the page's listener in WebKitGTK: each link asks for a
  // window of its own. A second window of the app's page, on the same storage, would undo the
  // first one's changes: that one opens nowhere.
  await clickThrough(window.id, [guide, chip('="/"')], { storage });
  await click(screen.display, window.id, outside);
  await waitFor('xdg-open to be started', async () => home.opened().length);
  assert.deepEqual(home.opened(), [CHIP]);
  await click(screen.display, window.id, notices);
  const shown = await waitFor('the notices window', async () => {
    const others = await otherWindows(window.id);
    return others.length && others;
  });
  assert.equal(shown.length, 1, 'one window besides the app: the notices');
  assert.equal(await xdotool(screen.display, 'getwindowname', shown[0]), 'Kestrava');
  assert.deepEqual(home.opened(), [CHIP]);
  await close(window);
});

test('the notices link opens in a window of its own; a taller window shows more of the page', async () => {
  const home = makeHome();
  homes.push(home);
  const window = await openPage(home);
  await xdotool(screen.display, 'windowmove', '--sync', window.id, '0', '0');
  await xdotool(screen.display, 'windowsize', '--sync', window.id, '1280', '1150');
  await settledLook(screen.display, window.id);
  const viewport = { width: 1280, height: 1150 };
  // The link lies below the capabilities table, whose rows wrap differently in the two engines:
  // reached with Tab from the navigation instead, then pressed.
  const help = '[data-action="nav"][data-value="help"]';
  const presses = await tabsTo(ORIGIN, help, 'a[href="THIRD_PARTY_NOTICES.txt"]', { viewport });
  const [toHelp] = await centres(ORIGIN, [help], { viewport });
  await clickAndWait(window.id, toHelp, 'the capabilities page');
  await xdotool(screen.display, 'key', '--delay', '50', ...Array(presses).fill('Tab'));
  await xdotool(screen.display, 'key', 'Return');
  const notices = await waitFor('a second window', async () => (await otherWindows(window.id))[0]);
  await waitFor('the notices to be drawn',
    async () => (await screenshot(screen.display, notices, path.join(SHOTS, 'kestrava-notices.png'))) > 8);
  assert.equal(await xdotool(screen.display, 'getwindowname', notices), 'Kestrava');
  assert.equal(home.opened().length, 0);
  await close(window);
});

// A sound server of the test's own with a silent microphone, so that the web view has a device to
// ask for, and silent speakers for the page's audio. Ended by its process id.
async function startSoundServer(home) {
  const socket = path.join(home.home, 'sound-server');
  const runtime = fs.mkdtempSync(path.join(home.home, 'sound-runtime-'));
  const server = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--disallow-exit',
    '-L', `module-native-protocol-unix socket=${socket} auth-anonymous=1`, '-L', 'module-null-source source_name=microphone', '-L', 'module-null-sink sink_name=speakers'],
  { env: { ...process.env, HOME: home.home, XDG_RUNTIME_DIR: runtime }, stdio: 'ignore' });
  const exited = new Promise((resolve) => server.on('exit', resolve));
  await waitFor('the sound server', async () => fs.existsSync(socket));
  return {
    address: `unix:${socket}`,
    async stop() {
      server.kill();
      await exited;
    },
  };
}

// Clicks a point of the page and waits until the window shows the change.
async function clickAndWait(id, point, what) {
  const before = await looks(screen.display, id);
  await click(screen.display, id, point);
  await waitFor(what, async () => (await looks(screen.display, id)) !== before);
}

test('a voice question asks the user for the microphone first; Return keeps the default, Deny', async () => {
  const home = makeHome();
  homes.push(home);
  const sound = await startSoundServer(home);
  try {
    const window = await openPage(home, { PULSE_SERVER: sound.address });
    // A voice question needs a key and a model: connected as a person does. The window's dialog
    // also holds the keyring's option (off here: no keyring on this bus), so Chromium lays it out
    // with the same answer; past the key field the keyboard alone moves on.
    const noKeyring = { available: false, reason: 'No system keyring is running (no Secret Service on the session bus).', saved: false };
    const connect = ['[data-action="nav"][data-value="profile"]', '[data-action="connect-ai"]', '#desktop-key'];
    const [toProfile, openDialog, keyField] = await centres(ORIGIN, connect, { keyring: noKeyring });
    await clickAndWait(window.id, toProfile, 'the profile');
    await clickAndWait(window.id, openDialog, 'the connect dialog');
    await click(screen.display, window.id, keyField);
    await xdotool(screen.display, 'type', '--delay', '20', 'test-key-123');
    await xdotool(screen.display, 'key', 'Tab');
    await xdotool(screen.display, 'type', '--delay', '20', 'gemini-2.5-flash');
    const earlier = await looks(screen.display, window.id);
    await xdotool(screen.display, 'key', 'Return');
    await waitFor('the dialog to close', async () => (await looks(screen.display, window.id)) !== earlier);

    assert.deepEqual(await windowsTitled(screen.display, 'Kestrava'), [], 'nothing asked yet');
    // Speak lies lower in the window than in Chromium's layout: reached with Tab from the
    // navigation instead, then pressed.
    const guide = '#sidebar [data-action="nav"][data-value="guide"]';
    const presses = await tabsTo(ORIGIN, guide, '[data-action="mic"]');
    const [toGuide] = await centres(ORIGIN, [guide]);
    await clickAndWait(window.id, toGuide, 'the guide view');
    await xdotool(screen.display, 'key', '--delay', '50', ...Array(presses).fill('Tab'));
    await xdotool(screen.display, 'key', 'Return');
    // The web view looks for capture devices first, which a busy machine may take a while over.
    const question = await waitFor('the question about the microphone', async () => (await windowsTitled(screen.display, 'Kestrava'))[0], 90000);
    await pressReturn(screen.display, question);
    await waitFor('the question to close', async () => (await windowsTitled(screen.display, 'Kestrava')).length === 0);
    await close(window);
  } finally {
    await sound.stop();
  }
});

