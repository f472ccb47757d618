'use strict';
// The window and the start-up messages of the real program.
const { test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');
const { execFileSync, spawn } = require('node:child_process');
const {
  TITLE, BOX_TITLE, MESSAGES, startDisplay, makeHome, launch, endAll, health, portFree, portHolders, portRefuses, waitFor, findWindow,
  windowsTitled, geometry, minimumSize, screenshot, waitForPage, pressReturn, closeWindow, looks, settledLook, xdotool, sleep, differingPixels, waitForPort,
} = require('./support');

const SHOTS = process.env.KESTRAVA_SHOTS || os.tmpdir();
let screen;
const homes = [];
const newHome = () => { const home = makeHome(); homes.push(home); return home; };

before(async () => { screen = await startDisplay(1600, 1000); });
afterEach(() => {
  endAll();
  for (const home of homes.splice(0)) home.remove();
});
after(() => screen.stop());

async function openWindow(home) {
  const app = launch(screen.display, home);
  await waitForPort(app);
  const id = await findWindow(screen.display, TITLE);
  return { app, id };
}

// Shows the box, checks its text and that the program waits for it, then dismisses it.
async function dismissBox(app, text) {
  const box = await findWindow(screen.display, BOX_TITLE);
  await waitFor('the message on standard error', async () => app.stderr().includes(text));
  assert.equal(app.stderr().trim(), text);
  await pressReturn(screen.display, box);
  const { code, signal } = await app.exit;
  assert.deepEqual({ code, signal }, { code: 0, signal: null });
}

test('the window opens centred at its size, keeps a minimum size, and shows the page', async () => {
  const home = newHome();
  const { app, id } = await openWindow(home);
  assert.deepEqual(await geometry(screen.display, id), { x: 160, y: 75, width: 1280, height: 850 });
  // The minimum size is set once the web view is in place.
  await waitFor('the minimum size', async () => (await minimumSize(screen.display, id))?.width);
  assert.deepEqual(await minimumSize(screen.display, id), { width: 800, height: 600 });
  const shot = path.join(SHOTS, 'kestrava-window.png');
  await waitForPage(screen.display, id, shot);
  console.log(`screenshot: ${shot}`);

  // A right click shows no browser menu: nothing on screen changes. The page's overlay scroll
  // bar at the right edge may flash on any pointer activity, so that strip is left out.
  const page = '1260x850+0+0';
  await xdotool(screen.display, 'mousemove', '--window', id, '700', '60');
  const before = await settledLook(screen.display, id);
  await xdotool(screen.display, 'click', '3');
  await sleep(500);
  assert.equal(await looks(screen.display, id, page), before);

  // The profile lives in the data folder, only its owner can open it, and the web view's cache
  // is kept apart from it, in the cache folder.
  for (const folder of [home.dataFolder, path.dirname(home.dataFolder), home.webCache]) {
    assert.equal(fs.statSync(folder).mode & 0o777, 0o700, folder);
  }
  await waitFor('the web view\'s cache', async () => fs.existsSync(path.join(home.webCache, 'WebKitCache')));
  assert.ok(!fs.existsSync(path.join(home.dataFolder, 'WebKitCache')), 'no cache among the user\'s data');
  assert.ok(!fs.existsSync(path.join(home.cache, 'Kestrava')), 'no profile in the cache folder');
  assert.equal(app.stderr(), '');
});

test('only the program holds its port, which refuses connections once the window has closed', async (t) => {
  const { app, id } = await openWindow(newHome());
  await waitForPage(screen.display, id, path.join(SHOTS, 'kestrava-before-close.png'));
  // The web view's helpers run by now; none of them may have been handed the server's sockets.
  assert.deepEqual(portHolders(), { [app.pid]: 'kestrava' });
  const closed = Date.now();
  await closeWindow(screen.display, id);
  const { code, signal, at } = await app.exit;
  assert.ok(await portRefuses(), 'refused as soon as the program has exited');
  assert.deepEqual({ code, signal }, { code: 0, signal: null });
  t.diagnostic(`the program ended ${at - closed} ms after the window was closed`);
  // Only a hang is caught here: the server's grace is 1 s, and a busy machine may add a lot.
  assert.ok(at - closed < 20000, `took ${at - closed} ms`);
});

test('a second copy shows the port message and the first goes on working', async () => {
  const { id } = await openWindow(newHome());
  const second = launch(screen.display, newHome());
  await dismissBox(second, MESSAGES.portTaken);
  assert.ok(await health());
  assert.deepEqual(await windowsTitled(screen.display, TITLE), [id]);
});

test('start-up failures after the port claim show their message and free the port', async (t) => {
  const cases = [
    ['no data folder', () => MESSAGES.noDataHome, () => ({ XDG_DATA_HOME: undefined, HOME: undefined })],
    ['relative data and cache folders and no home', () => MESSAGES.noDataHome,
      () => ({ XDG_DATA_HOME: 'data', XDG_CACHE_HOME: 'cache', HOME: '' })],
    ['no cache folder', () => MESSAGES.noCacheFolder, () => ({ XDG_CACHE_HOME: undefined, HOME: undefined })],
    ['an empty cache folder variable and no home', () => MESSAGES.noCacheFolder, () => ({ XDG_CACHE_HOME: '', HOME: undefined })],
    ['a file where the data folder belongs', (home) => MESSAGES.noDataFolder(home.dataFolder), (home) => {
      fs.mkdirSync(path.dirname(home.dataFolder), { recursive: true });
      fs.writeFileSync(home.dataFolder, 'not a folder');
      return {};
    }],
  ];
  for (const [name, message, prepare] of cases) {
    await t.test(name, async () => {
      const home = newHome();
      const text = message(home);
      const app = launch(screen.display, home, prepare(home));
      // The server answers while the box is open and is shut down once it is dismissed.
      await waitForPort(app);
      await dismissBox(app, text);
      assert.ok(await portFree());
      assert.deepEqual(await windowsTitled(screen.display, TITLE), []);
    });
  }
});

test('without a display the window cannot open: the message goes to standard error', async () => {
  const app = launch(screen.display, newHome(), { DISPLAY: undefined, WAYLAND_DISPLAY: undefined });
  const { code, signal } = await app.exit;
  assert.deepEqual({ code, signal }, { code: 0, signal: null });
  assert.equal(app.stderr().trim(),
    'The Kestrava window could not open. Check that WebKitGTK is installed and restart the app.');
  assert.ok(await portFree());
});

// What the window shows once the page has stopped changing, the pointer outside it.
async function settledPage(id) {
  await xdotool(screen.display, 'mousemove', '0', '0');
  return settledLook(screen.display, id);
}

test('zoom: Ctrl+Plus, Ctrl+Minus and Ctrl+scroll change the page\'s size, Ctrl+0 restores it', async () => {
  const { id } = await openWindow(newHome());
  await waitForPage(screen.display, id, path.join(SHOTS, 'kestrava-zoom-100.png'));
  const press = async (...keys) => {
    await xdotool(screen.display, 'windowfocus', '--sync', id);
    await xdotool(screen.display, 'key', ...keys);
  };
  const scroll = async (button) => {
    await xdotool(screen.display, 'mousemove', '--window', id, '640', '400');
    await xdotool(screen.display, 'keydown', 'ctrl');
    await xdotool(screen.display, 'click', button);
    await xdotool(screen.display, 'keyup', 'ctrl');
  };
  const picture = async (name) => {
    await settledPage(id);
    const file = path.join(SHOTS, `kestrava-zoom-${name}.png`);
    await screenshot(screen.display, id, file);
    return file;
  };
  await press('ctrl+0');
  const normal = await picture('100');
  const cases = [
    ['Ctrl+Plus', 'in', () => press('ctrl+plus')],
    ['Ctrl+=', 'in', () => press('ctrl+equal')],
    ['Ctrl and the keypad\'s +', 'in', () => press('ctrl+KP_Add')],
    ['Ctrl+Minus', 'out', () => press('ctrl+minus')],
    ['Ctrl and the keypad\'s -', 'out', () => press('ctrl+KP_Subtract')],
    ['Ctrl+scroll up', 'in', () => scroll('4')],
    ['Ctrl+scroll down', 'out', () => scroll('5')],
  ];
  // A step of zoom moves most of the page; redrawing it at the same size moves next to nothing.
  const moved = 100000;
  const same = 1000;
  const first = {};
  for (const [index, [name, direction, zoom]] of cases.entries()) {
    await zoom();
    const zoomed = await picture(`${direction}-${index}`);
    assert.ok(await differingPixels(normal, zoomed) > moved, `${name}: the page is drawn at another size`);
    first[direction] ??= zoomed;
    assert.ok(await differingPixels(first[direction], zoomed) < same, `${name}: one step ${direction}, as the others`);
    await press('ctrl+0');
    assert.ok(await differingPixels(normal, await picture('back')) < same, `${name}, then Ctrl+0: the normal size`);
  }
  assert.ok(await differingPixels(first.in, first.out) > moved);
});

// A window offering one link to drag, as a browser's address bar does, below the Kestrava window.
async function offerLink(address) {
  const program = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'kestrava-drag-')), 'drag-link');
  execFileSync('cc', ['-O2', '-o', program, path.join(__dirname, 'drag-link.c'),
    ...execFileSync('pkg-config', ['--cflags', '--libs', 'gtk+-3.0'], { encoding: 'utf8' }).trim().split(/\s+/)]);
  const child = spawn(program, [address], { env: { ...process.env, ...screen.env }, stdio: 'ignore' });
  const id = await findWindow(screen.display, 'Link to drag');
  await xdotool(screen.display, 'windowmove', '--sync', id, '0', '930');
  return {
    // Drags the link onto the middle of the Kestrava window in small steps, as a hand would.
    async drop() {
      await xdotool(screen.display, 'mousemove', '50', '960');
      await xdotool(screen.display, 'mousedown', '1');
      for (const [x, y] of [[60, 950], [80, 940], [120, 900], [300, 700], [600, 500], [800, 450]]) {
        await xdotool(screen.display, 'mousemove', String(x), String(y));
        await sleep(150);
      }
      await xdotool(screen.display, 'mouseup', '1');
    },
    stop() {
      child.kill();
      fs.rmSync(path.dirname(program), { recursive: true, force: true });
    },
  };
}

test('the window keeps to its own page: a dropped link to another origin is refused', async () => {
  const { id } = await openWindow(newHome());
  await waitForPage(screen.display, id, path.join(SHOTS, 'kestrava-before-drop.png'));
  const page = await settledPage(id);

  const foreign = await offerLink('https://example.org/');
  try {
    await foreign.drop();
    await sleep(2000);
    assert.equal(await settledPage(id), page, 'the page stays');
  } finally {
    foreign.stop();
  }

  // The same drop with an address of the page's own origin goes through: drops do reach the view.
  const own = await offerLink('http://127.0.0.1:18763/THIRD_PARTY_NOTICES.txt');
  try {
    await own.drop();
    await waitFor('the notices to replace the page', async () => (await settledPage(id)) !== page);
  } finally {
    own.stop();
  }
});
