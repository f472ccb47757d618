'use strict';
// The user's record against a bad day: the host's copy of the web view's store, put back when the
// store comes back missing or damaged, a damaged store set aside when there is no copy, the
// start-up warnings for a full disk and a store or folder that cannot be written, and the move of
// the profile out of the cache folder where earlier versions kept it.
const { test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  APP_ID, TITLE, BOX_TITLE, STORE, readStore, writeStore, privateDisk, regexEscape, startDisplay, makeHome, launch, allEnded, endAll,
  waitFor, findWindow, windowsTitled, waitForPage, pressReturn, closeWindow, waitForPort, copyText,
} = require('./support');

const KEY = 'kestrava-windows-v1';
const SHOTS = process.env.KESTRAVA_SHOTS || os.tmpdir();
const RECORD = JSON.stringify({ version: 1, favorites: ['p2', 'p5'], memories: [{ id: 'm1', title: 'Harbour walk', places: ['p1'] }] });
const COPIES = 'Record copies';

let screen;
const homes = [];
const newHome = () => { const home = makeHome(); homes.push(home); return home; };

before(async () => { screen = await startDisplay(1600, 1000); });
// Subtests share their test's home, so homes go only at the end.
afterEach(() => endAll());
after(() => {
  for (const home of homes.splice(0)) home.remove();
  screen.stop();
});

const restoredText = new RegExp('^Your places, tours and memories were missing or damaged in Kestrava\'s storage, so Kestrava put back '
  + 'the copy it kept on \\d{4}-\\d\\d-\\d\\d at \\d\\d:\\d\\d\\. Changes made after that could not be recovered\\.');

// One run of the program: each box it shows before the window is read and dismissed in turn, and
// each must match the next of `boxes`; then the page is drawn and the window closed.
// `engineWarnings`: the web view's own complaints on standard error are expected too; `shows`:
// texts the page must show.
async function runOnce(home, { boxes = [], disk, engineWarnings = false, env = {}, shows = [] } = {}) {
  const app = launch(screen.display, home, env, disk);
  await waitForPort(app);
  let seen = '';
  for (const expected of boxes) {
    const box = await findWindow(screen.display, BOX_TITLE);
    await waitFor('the box\'s text on standard error', async () => app.stderr().length > seen.length);
    const text = app.stderr().slice(seen.length).trim();
    seen = app.stderr();
    if (expected instanceof RegExp) assert.match(text, expected); else assert.equal(text, expected);
    await pressReturn(screen.display, box);
    await waitFor('the box to close', async () => !(await windowsTitled(screen.display, BOX_TITLE)).includes(box));
  }
  const id = await findWindow(screen.display, TITLE);
  await waitForPage(screen.display, id, path.join(SHOTS, 'kestrava-record.png'));
  if (shows.length) {
    let shown = '';
    await waitFor(`the page to show ${shows.join(', ')}`, async () => {
      shown = await copyText(screen.display, id);
      return shows.every((part) => shown.includes(part));
    }).catch((error) => { throw new Error(`${error.message}; it shows: ${shown}`); });
  }
  assert.deepEqual(await windowsTitled(screen.display, BOX_TITLE), [], 'no other box');
  if (engineWarnings) assert.ok(app.stderr().startsWith(seen)); else assert.equal(app.stderr(), seen, 'no other message');
  await closeWindow(screen.display, id);
  assert.equal((await app.exit).code, 0);
  await waitFor('the web view processes to end', async () => allEnded(app));
}

test('the record is copied at start, and put back when the store comes back missing or damaged', async (t) => {
  const home = newHome();
  const store = path.join(home.dataFolder, STORE);
  const copy = (name) => path.join(home.dataFolder, COPIES, name, path.basename(STORE));
  writeStore(store, { [KEY]: RECORD });
  await runOnce(home);
  assert.equal(readStore(copy('newest'))[KEY], RECORD);
  assert.ok(!fs.existsSync(copy('older')), 'one copy so far');

  const damages = [
    ['deleted, as the web view does on a full disk', () => fs.rmSync(store)],
    ['deleted, its journal left behind', () => {
      fs.rmSync(store);
      fs.writeFileSync(`${store}-wal`, Buffer.alloc(4096, 7));
    }],
    ['emptied to no bytes', () => fs.writeFileSync(store, '')],
    ['overwritten with bytes that are no database', () => fs.writeFileSync(store, 'not a database '.repeat(500))],
  ];
  for (const [name, damage] of damages) {
    await t.test(name, async () => {
      damage();
      const damaged = fs.existsSync(store) && fs.statSync(store).size > 0 ? fs.readFileSync(store) : null;
      const setAside = ` The damaged storage was moved to ${regexEscape(path.join(home.dataFolder, COPIES))}/Set aside [-0-9 ]+\\.`;
      await runOnce(home, { boxes: [new RegExp(`${restoredText.source}${damaged ? setAside : ''}$`)] });
      assert.equal(readStore(store)[KEY], RECORD);
      if (damaged) {
        const aside = fs.readdirSync(path.join(home.dataFolder, COPIES)).filter((entry) => entry.startsWith('Set aside '));
        const kept = aside.map((folder) => path.join(home.dataFolder, COPIES, folder, path.basename(STORE)));
        assert.ok(kept.some((file) => fs.readFileSync(file).equals(damaged)), 'the damaged store is kept');
      }
    });
  }

  await t.test('the next good start copies again, and the earlier copy becomes the older one', async () => {
    const newest = fs.readFileSync(copy('newest'));
    await runOnce(home);
    assert.ok(fs.readFileSync(copy('older')).equals(newest));
    assert.equal(readStore(copy('newest'))[KEY], RECORD);
  });

  await t.test('a record that does not read is neither copied nor replaced', async () => {
    const newest = fs.readFileSync(copy('newest'));
    writeStore(`${store}.torn`, { [KEY]: RECORD.slice(0, 40) });
    fs.renameSync(`${store}.torn`, store);
    await runOnce(home);
    assert.equal(readStore(store)[KEY], RECORD.slice(0, 40), 'left for the page to set aside');
    assert.ok(fs.readFileSync(copy('newest')).equals(newest), 'the good copy stays first');
  });
});

test('a full disk: the warning shows, and the record survives and comes back when space returns', async (t) => {
  const home = newHome();
  const disk = await privateDisk(home, '80m');
  const store = path.join(home.dataFolder, STORE);
  writeStore(store, { [KEY]: RECORD }, disk);
  await runOnce(home, { disk });

  disk.fill();
  assert.equal(disk.available(), 0);
  await runOnce(home, {
    disk,
    boxes: ['The disk that holds Kestrava\'s data is almost full (0 MB free), so your changes may not be saved. '
      + 'Close Kestrava, free at least 64 MB on that disk, then start it again. Until then, export what you add before closing.'],
  });

  disk.free();
  // The web view may have dropped its store on the full disk; then the copy is put back.
  const dropped = !fs.existsSync(disk.path(store)) || fs.statSync(disk.path(store)).size === 0;
  t.diagnostic(`the web view ${dropped ? 'dropped' : 'kept'} its store on the full disk`);
  await runOnce(home, { disk, boxes: dropped ? [new RegExp(`${restoredText.source}$`)] : [] });
  assert.equal(readStore(store, disk)[KEY], RECORD);
  await runOnce(home, { disk });
  assert.equal(readStore(store, disk)[KEY], RECORD);
});

test('a store damaged before any copy was taken is set aside, and the user is told where', async (t) => {
  const damages = [
    ['overwritten with bytes that are no database', (store) => fs.writeFileSync(store, 'not a database '.repeat(500))],
    ['cut short', (store) => {
      writeStore(store, { [KEY]: RECORD, padding: 'x'.repeat(20000) });
      fs.truncateSync(store, fs.statSync(store).size / 2);
    }],
  ];
  for (const [name, damage] of damages) {
    await t.test(name, async () => {
      // A first run wrote the store (the host found nothing to copy), then it was damaged.
      const home = newHome();
      const store = path.join(home.dataFolder, STORE);
      fs.mkdirSync(path.dirname(store), { recursive: true });
      damage(store);
      const damaged = fs.readFileSync(store);
      const copies = path.join(home.dataFolder, COPIES);
      await runOnce(home, {
        boxes: [new RegExp('^Your places, tours and memories were damaged in Kestrava\'s storage, and there was no copy yet to '
          + `put back, so Kestrava starts without them\\. The damaged storage was moved to ${regexEscape(copies)}/Set aside [-0-9 ]+\\.$`)],
      });
      const aside = fs.readdirSync(copies).filter((entry) => entry.startsWith('Set aside '));
      assert.equal(aside.length, 1);
      assert.ok(fs.readFileSync(path.join(copies, aside[0], path.basename(STORE))).equals(damaged), 'the damaged store is kept');
    });
  }
});

test('a data folder, storage folder or store that cannot be written is named at start, and the page still opens', async (t) => {
  // Each place is made read-only on its own (a read-only mount: the tests run as root).
  const places = [
    ['the data folder', (home) => home.dataFolder],
    ['the storage folder inside it', (home) => path.dirname(path.join(home.dataFolder, STORE))],
    ['the store itself', (home) => path.join(home.dataFolder, STORE)],
  ];
  for (const [name, place] of places) {
    await t.test(name, async () => {
      const home = newHome();
      const disk = await privateDisk(home, '80m');
      const store = path.join(home.dataFolder, STORE);
      writeStore(store, { [KEY]: RECORD }, disk);
      disk.run('mount', '--bind', place(home), place(home));
      disk.run('mount', '-o', 'remount,bind,ro', place(home));
      await runOnce(home, {
        disk,
        engineWarnings: true,
        boxes: [`Kestrava cannot save to its data folder (${place(home)}), so your changes will be lost when you close it. `
          + 'Check that the folder and its disk can be written, then start Kestrava again.'],
      });
      assert.equal(readStore(store, disk)[KEY], RECORD);
    });
  }
});

// Every file and folder below `folder`, relative to it.
const entriesBelow = (folder) => (fs.existsSync(folder) ? fs.readdirSync(folder, { recursive: true }).map(String) : []);

test('a record left in the cache folder by an earlier version is in the data folder after the first start', async (t) => {
  // What an earlier version left: the store, the host's copy of it, and the web view's cache.
  const leaveOld = (home) => {
    writeStore(path.join(home.oldDataFolder, STORE), { [KEY]: RECORD });
    writeStore(path.join(home.oldDataFolder, COPIES, 'newest', path.basename(STORE)), { [KEY]: RECORD });
    fs.mkdirSync(path.join(home.oldDataFolder, 'WebKitCache'));
    fs.writeFileSync(path.join(home.oldDataFolder, 'WebKitCache', 'entry'), 'cached');
  };
  const shows = ['Rosie visitor center', '1 trip memories saved'];
  const cases = [
    ['renamed on the same disk', {}],
    ['copied to a data folder on another disk', { disk: true }],
    ['to ~/.local/share when XDG_DATA_HOME is empty', { env: { XDG_DATA_HOME: '' }, dataHome: (home) => path.join(home.home, '.local', 'share') }],
  ];
  for (const [name, { disk: onDisk, env = {}, dataHome = (home) => home.data }] of cases) {
    await t.test(name, async () => {
      const home = newHome();
      const disk = onDisk ? await privateDisk(home, '80m') : undefined;
      const seen = (file) => (disk ? disk.path(file) : file);
      leaveOld(home);
      const folder = path.join(dataHome(home), APP_ID);
      await runOnce(home, { disk, env, shows });
      assert.equal(readStore(path.join(folder, STORE), disk)[KEY], RECORD);
      assert.equal(readStore(path.join(folder, COPIES, 'newest', path.basename(STORE)), disk)[KEY], RECORD);
      assert.equal(fs.statSync(seen(folder)).mode & 0o777, 0o700);
      assert.ok(!fs.existsSync(path.dirname(home.oldDataFolder)), 'nothing is left in ~/.cache/Kestrava');
      const cached = entriesBelow(home.cache);
      assert.ok(!cached.some((entry) => /localstorage|Record copies/.test(entry)), `nothing of the record in the cache folder: ${cached}`);
      assert.deepEqual(fs.readdirSync(seen(dataHome(home))).filter((entry) => entry !== 'filler'), [APP_ID], 'no staging folder left');

      // The next start finds it where it is now.
      await runOnce(home, { disk, env, shows });
      assert.equal(readStore(path.join(folder, STORE), disk)[KEY], RECORD);
    });
  }

  await t.test('a move that fails on a full disk keeps the old folder in use, says so, and is done once there is room', async () => {
    const home = newHome();
    const disk = await privateDisk(home, '80m');
    leaveOld(home);
    const old = entriesBelow(home.oldDataFolder);
    disk.fill();
    await runOnce(home, {
      disk,
      shows,
      boxes: [`Kestrava could not move your places, tours and memories from ${home.oldDataFolder} to ${home.dataFolder} `
        + `(No space left on device), so it goes on using ${home.oldDataFolder} for now and tries again at the next start. `
        + 'Cleaning tools may empty that folder: export your data to keep a copy of it.'],
    });
    assert.equal(readStore(path.join(home.oldDataFolder, STORE))[KEY], RECORD);
    assert.deepEqual(fs.readdirSync(disk.path(home.data)), ['filler'], 'the unfinished copy is gone');

    disk.free();
    await runOnce(home, { disk, shows });
    assert.equal(readStore(path.join(home.dataFolder, STORE), disk)[KEY], RECORD);
    assert.ok(!fs.existsSync(path.dirname(home.oldDataFolder)));
    assert.ok(old.every((entry) => fs.existsSync(disk.path(path.join(home.dataFolder, entry)))), 'every file arrived');
  });

  await t.test('a profile already in the data folder stays in use; the old one is left and named', async () => {
    const home = newHome();
    leaveOld(home);
    const current = JSON.stringify({ version: 1, favorites: ['p3'], memories: [] });
    writeStore(path.join(home.dataFolder, STORE), { [KEY]: current });
    const old = entriesBelow(home.oldDataFolder);
    await runOnce(home, {
      boxes: [`Kestrava keeps your places, tours and memories in ${home.dataFolder}. An older copy from an earlier version is `
        + `still in ${home.oldDataFolder}; Kestrava no longer uses it and has left it as it was. Remove that folder once you `
        + 'know you need nothing from it.'],
    });
    assert.equal(readStore(path.join(home.dataFolder, STORE))[KEY], current);
    assert.equal(readStore(path.join(home.oldDataFolder, STORE))[KEY], RECORD);
    assert.deepEqual(entriesBelow(home.oldDataFolder), old);
  });
});
