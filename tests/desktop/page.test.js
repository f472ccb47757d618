'use strict';
// The real page in the real window: the user's data kept across restarts, and links that leave
// the app going through the host to xdg-open.
const { test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  ORIGIN, TITLE, startDisplay, makeHome, launch, allEnded, zombies, endAll, waitFor, findWindow, windowsTitled, waitForPage,
  click, closeWindow, sleep, xdotool, screenshot, looks, pressReturn, STORE, readStore, writeStore, waitForPort,
} = require('./support');
const { centres, closeLayout } = require('./layout');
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

async function openPage(home) {
  const app = launch(screen.display, home);
  await waitForPort();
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
// Every click but the last leads to another view; the next waits until it is drawn.
async function clickThrough(id, selectors, layout) {
  const points = await centres(ORIGIN, selectors, layout);
  for (const [index, point] of points.entries()) {
    const before = await looks(screen.display, id);
    await click(screen.display, id, point);
    if (index < points.length - 1) {
      await waitFor(`${selectors[index]} to change the view`, async () => (await looks(screen.display, id)) !== before);
      await sleep(500);
    }
  }
}

const explore = '[data-action="nav"][data-value="explore"]';
const profile = '[data-action="nav"][data-value="profile"]';
const memories = '[data-action="nav"][data-value="memories"]';
const favorite = (place) => `[data-action="favorite"][data-value="${place}"]`;

test('the user\'s data survives a restart, and the key page opens through xdg-open', async () => {
  const home = makeHome();
  homes.push(home);

  let window = await openPage(home);
  await clickThrough(window.id, [explore, favorite('p2')]);
  await sleep(1000);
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

test('a search suggestion beside a kept answer opens through xdg-open', async () => {
  const home = makeHome();
  homes.push(home);
  const record = { version: 1 };
  record.messages = [
    { role: 'user', text: 'Who built the bridge?', place: 'Marina Bay waterfront', era: 'modern', mode: 'live' },
    { role: 'guide', text: 'A local engineer.', place: 'Question context', era: 'modern', mode: 'live', diagnostic: false,
      searchRequested: true, sources: [], searchSuggestions: suggestions({ probe: true }) },
  ];
  const storage = { [KEY]: JSON.stringify(record) };
  storeEntries(home, storage);

  const window = await openPage(home);
  // The frame runs no script, not even the page's listener in WebKitGTK: the link asks for a
  // window of its own, and the host opens it outside instead.
  await clickThrough(window.id, ['[data-action="nav"][data-value="guide"]', ['#messages iframe.search-suggestions', 'a.chip']], { storage });
  await waitFor('xdg-open to be started', async () => home.opened().length);
  assert.deepEqual(home.opened(), [CHIP]);
  await close(window);
});

test('the notices link opens in a window of its own; a taller window shows more of the page', async () => {
  const home = makeHome();
  homes.push(home);
  const window = await openPage(home);
  await xdotool(screen.display, 'windowmove', '--sync', window.id, '0', '0');
  await xdotool(screen.display, 'windowsize', '--sync', window.id, '1280', '1150');
  await sleep(500);
  const viewport = { width: 1280, height: 1150 };
  await clickThrough(window.id, ['[data-action="nav"][data-value="help"]', 'a[href="THIRD_PARTY_NOTICES.txt"]'], { viewport });
  const notices = await waitFor('a second window', async () => {
    const shown = (await xdotool(screen.display, 'search', '--onlyvisible', '--name', '.').catch(() => '')).split('\n');
    return shown.find((id) => id && id !== window.id);
  });
  await waitFor('the notices to be drawn',
    async () => (await screenshot(screen.display, notices, path.join(SHOTS, 'kestrava-notices.png'))) > 8);
  assert.equal(await xdotool(screen.display, 'getwindowname', notices), 'Kestrava');
  assert.equal(home.opened().length, 0);
  await close(window);
});
