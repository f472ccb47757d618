'use strict';
// The full backup and its restore: a backup made on one profile restores whole on a fresh one,
// Cancel changes nothing, the replaced record stays kept aside for export, and files that are not
// a whole backup of this format change nothing and say why.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { useApp } = require('./harness');
const { connect } = require('./support/connector');
const { openTrips, makePicture, downloaded, stored, expectToast, sidebar, plan, startTimed } = require('./support/trips');

const app = useApp();
const KEY = 'kestrava-windows-v1';
const T0 = new Date('2026-05-04T21:30:00Z').getTime();
const REFUSED = 'This file is not a Kestrava backup that can be restored: ';
const SECRET_KEY = 'AIzaSy-session-key-that-must-stay-in-memory';

// A record with something in every field, and a real picture.
async function fullRecord(page) {
  const picture = await makePicture(page, { width: 320, height: 200, type: 'image/jpeg' });
  const answer = { role: 'guide', text: 'Shipyard workers, mostly.', place: 'Question context', era: 'modern', mode: 'live', sources: [{ title: 'A source', url: 'https://example.org/a' }] };
  return {
    version: 1,
    favorites: ['p2', 'c1'],
    plans: [plan('mine', 'Harbour loop', ['c1', 'p3'])],
    memories: [{ id: 'm1', title: 'Harbour walk', at: '2026-05-01T10:00:00.000Z', places: ['p1'], note: 'Windy.', sample: true },
      { id: 'm2', title: 'Bench', at: '2026-05-02T10:00:00.000Z', places: [], note: '', sample: false }],
    photos: [{ id: 'ph1', data: `data:image/jpeg;base64,${picture.toString('base64')}`, caption: 'Pier', at: '2026-05-03T08:00:00.000Z' }],
    installed: [1],
    settings: { voice: true, search: true, large: true, family: true, age: '10–13', quiet: false },
    messages: [{ role: 'user', text: 'Who worked here?', place: 'Marina', era: 'modern' }, answer],
    custom: [{ id: 'c1', name: 'Secret garden', region: 'Point Richmond', x: 31, y: 44, story: 'Behind the wall.' }],
    logs: [{ at: '10:00:00', text: 'Started simulated trip: Harbour loop' }],
    savedAnswers: [answer],
    gpsPins: { c1: { lat: 37.9123, lon: -122.3811, radius: 75 } },
  };
}

function backupOf(record, fields = {}) {
  return JSON.stringify({ format: 'kestrava-backup', formatVersion: 1, madeAt: new Date(T0).toISOString(), record, ...fields });
}

// Chooses a file through "Restore from backup", as the user does; large files travel on disk.
async function chooseBackup(page, text, name = 'Kestrava_Backup_2026-05-04.json') {
  await sidebar(page, 'profile');
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('text=Restore from backup')]);
  if (Buffer.byteLength(text) < 1024 * 1024) {
    await chooser.setFiles({ name, mimeType: 'application/json', buffer: Buffer.from(text) });
    return;
  }
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrava-backup-'));
  fs.writeFileSync(path.join(folder, name), text);
  await chooser.setFiles(path.join(folder, name));
  fs.rmSync(folder, { recursive: true });
}

const dialogText = (page) => page.locator('#modal').innerText();
const storedText = (page) => page.evaluate((key) => localStorage.getItem(key), KEY);
const keptAside = (page) => page.evaluate(() => Object.keys(localStorage).filter((key) => key.includes(':unread')).sort());

test('a backup made on one profile restores whole on a fresh one, photos included, and survives a reload', async () => {
  const first = await openTrips(app, { clock: T0 });
  const record = await fullRecord(first);
  await first.evaluate((r) => { state = r; persist(); render(); }, record);
  await connect(first, SECRET_KEY);
  await sidebar(first, 'profile');
  const privacy = first.locator('#backup-privacy');
  assert.equal(await privacy.textContent(),
    'Unlike the text summary, a backup holds everything, photos and exact places included: keep the file private.');
  assert.equal(await first.getByRole('button', { name: 'Back up everything' }).getAttribute('aria-describedby'), 'backup-privacy');
  const file = await downloaded(first, () => first.click('text=Back up everything'));
  await expectToast(first, 'Backup created with your photos and exact places. Keep the file private.');

  const localDay = await first.evaluate(() => {
    const now = new Date();
    return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
  });
  assert.equal(file.name, `Kestrava_Backup_${localDay}.json`);
  assert.ok(!file.text.includes(SECRET_KEY), 'the session key is not in the backup');
  const backup = JSON.parse(file.text);
  assert.deepEqual(Object.keys(backup), ['format', 'formatVersion', 'madeAt', 'record']);
  assert.equal(backup.format, 'kestrava-backup');
  assert.equal(backup.formatVersion, 1);
  assert.equal(backup.madeAt, new Date(T0).toISOString());
  assert.deepEqual(backup.record, record);

  // A fresh profile: the dialog says what the file holds and what it replaces.
  const second = await openTrips(app);
  await chooseBackup(second, file.text, file.name);
  await second.waitForSelector('#modal[open]');
  assert.equal(await second.locator('#modal h2').textContent(), 'Restore this backup?');
  const when = await second.evaluate((t) => `${new Date(t).toLocaleDateString()} at ${new Date(t).toLocaleTimeString()}`, T0);
  assert.deepEqual((await second.locator('#modal p').allTextContents()), [
    `This backup was made on ${when}. It holds 1 place of your own, 1 tour, 2 memories and 1 photo.`,
    'Restoring replaces everything Kestrava keeps on this computer: now 0 places of your own, 2 tours, 0 memories and '
      + '0 photos, with your favorites, settings, conversation and log. Your current data is first kept aside on this computer, and the profile page lets you export it.',
  ]);
  assert.deepEqual(await second.locator('#modal .dialog-actions button').allTextContents(), ['Restore', 'Cancel']);
  await second.click('#modal [data-action=confirm-restore]');
  await expectToast(second, 'Backup restored.');
  assert.equal(await second.evaluate(() => document.getElementById('modal').open), false);
  assert.deepEqual(await stored(second), record);
  assert.deepEqual(await keptAside(second), [], 'a profile of nothing but the samples needs no copy');

  // Every view is drawn from the restored record, and it is what a reload finds.
  for (const reloaded of [false, true]) {
    if (reloaded) await second.reload();
    assert.equal(await second.evaluate(() => document.body.classList.contains('large-text')), true);
    await sidebar(second, 'memories');
    assert.deepEqual(await second.locator('#app .memory-card h2').allTextContents(), ['Harbour walk', 'Bench']);
    const picture = second.locator('#app .photo-card img');
    await second.waitForFunction(() => document.querySelector('#app .photo-card img')?.naturalWidth === 320);
    assert.equal(await picture.getAttribute('alt'), 'Pier');
    await sidebar(second, 'explore');
    assert.ok((await second.locator('#app .place-card h3').allTextContents()).includes('Secret garden'));
    assert.deepEqual(await stored(second), record);
  }
});

test('Cancel changes nothing; Restore drops the trip and keeps the replaced record aside for export', async () => {
  const page = await openTrips(app, { fields: { memories: [{ id: 'old', title: 'Old walk', at: '2026-01-01T10:00:00.000Z', places: [], note: 'Before.', sample: false }] } });
  const record = await fullRecord(page);
  const before = await storedText(page);

  await chooseBackup(page, backupOf(record));
  await page.waitForSelector('#modal[open]');
  await page.locator('#modal').getByRole('button', { name: 'Cancel' }).click();
  await page.waitForSelector('#modal:not([open])', { state: 'attached' });
  assert.equal(await storedText(page), before);
  assert.deepEqual(await keptAside(page), []);
  assert.equal(await page.locator('text=Export data kept aside').count(), 0);

  // A running trip belongs to the record that goes: it ends with it.
  await startTimed(page, 'Richmond waterfront discovery');
  assert.equal(await page.evaluate(() => trip.state), 'Running');
  await chooseBackup(page, backupOf(record));
  await page.click('#modal [data-action=confirm-restore]');
  await expectToast(page, 'Backup restored.');
  assert.deepEqual(await stored(page), record);
  assert.equal(await page.evaluate(() => [trip, timer, localStorage.getItem('kestrava-windows-v1:trip')]).then(JSON.stringify), '[null,null,null]');
  assert.equal(await page.locator('.active-trip-bar').count(), 0);

  // The record replaced is kept as it was, and the profile page exports it.
  assert.deepEqual(await keptAside(page), [`${KEY}:unread`]);
  const kept = JSON.parse(await page.evaluate((key) => localStorage.getItem(key), `${KEY}:unread`));
  assert.deepEqual(kept.memories.map((memory) => memory.title), ['Old walk']);
  const file = await downloaded(page, () => page.click('text=Export data kept aside'));
  assert.equal(file.name, 'Kestrava_Unread_Data.txt');
  assert.deepEqual(JSON.parse(file.text), kept);
});

test('files that are not a whole backup of this format change nothing and say why', async () => {
  const page = await openTrips(app, { fields: { favorites: ['p3'] } });
  const record = await fullRecord(page);
  const good = backupOf(record);
  const exportText = await (async () => {
    await sidebar(page, 'profile');
    return (await downloaded(page, () => page.click('text=Export text summary'))).text;
  })();
  const before = await storedText(page);
  const cases = [
    ['not JSON', 'Name,Place\nHarbour,Richmond\n', 'it is not a JSON file'],
    ['empty', '', 'it is empty'],
    ['cut short', good.slice(0, Math.floor(good.length / 2)), 'it is cut short or damaged'],
    ['another program\'s JSON', JSON.stringify({ name: 'kestrava', version: '1.0.0', dependencies: {} }), 'it was not made with Back up everything'],
    ['a JSON list', '[1, 2, 3]', 'it was not made with Back up everything'],
    ['the personal export', exportText, 'it is a text summary export, which leaves out photos and places'],
    ['a later format version', backupOf(record, { formatVersion: 2 }),
      'it was made by a later version of Kestrava; update Kestrava to restore it'],
    ['no format version', backupOf(record, { formatVersion: '1' }), 'its format version is missing or unknown'],
    ['no time', backupOf(record, { madeAt: 'yesterday' }), 'the time it was made is missing or unreadable'],
    ['no record', backupOf(undefined), 'it holds no data that Kestrava can read'],
    ['a record of another version', backupOf({ ...record, version: 2 }), 'it holds no data that Kestrava can read'],
    ['over 32 MB', backupOf(record, { padding: 'x'.repeat(32 * 1024 * 1024) }), 'it is larger than 32 MB, more than any backup holds'],
  ];
  // One page for the whole table: each refusal must leave it as it was for the next.
  for (const [what, text, reason] of cases) {
    await chooseBackup(page, text);
    await page.waitForSelector('#modal[open]');
    assert.equal(await page.locator('#modal h2').textContent(), 'Backup not restored', what);
    assert.deepEqual(await page.locator('#modal p').allTextContents(), [`${REFUSED}${reason}.`, 'Nothing was changed.'], what);
    await page.keyboard.press('Escape');
    await page.waitForSelector('#modal:not([open])', { state: 'attached' });
    assert.equal(await storedText(page), before, what);
    assert.deepEqual(await keptAside(page), [], what);
  }
});

test('a backup with fields of the wrong kind and hostile texts: the fields are dropped, the texts shown as text', async () => {
  const page = await openTrips(app);
  const hostile = '<img src=x onerror="window.__injected = 1">';
  const record = {
    version: 1,
    favorites: 'p1',  // not a list: the default favorites
    memories: [{ id: 'm1', title: hostile, at: '2026-05-01T10:00:00.000Z', places: [], note: 5 }, 'not a memory'],
    photos: [{ id: 'bad', data: 12, caption: 'no picture' }],
    settings: { large: 'yes', family: true },
    custom: [{ id: 'c1', name: `<b>${hostile}</b>`, x: 'far', y: 20 }],
  };
  // A member that would become the record's prototype, bringing fields that no check reads.
  const text = backupOf(record).replace('"record":{', '"record":{"__proto__":{"savedAnswers":"not a list","gpsPins":7},');
  await chooseBackup(page, text);
  await page.waitForSelector('#modal[open]');
  assert.match(await dialogText(page), /It holds 1 place of your own, 2 tours, 1 memory and 0 photos\./);
  assert.match(await dialogText(page), /Parts of the file could not be read; they will be left out\./);
  await page.click('#modal [data-action=confirm-restore]');
  await expectToast(page, 'Backup restored.');

  const restored = await stored(page);
  assert.deepEqual(restored.favorites, ['p1', 'p4']);
  assert.deepEqual(restored.memories, [{ id: 'm1', title: hostile, at: '2026-05-01T10:00:00.000Z', places: [], note: '', sample: false }]);
  assert.deepEqual(restored.photos, []);
  assert.deepEqual(restored.settings, { voice: false, search: false, large: false, family: true, age: '6–9', quiet: false });
  assert.equal(restored.custom[0].x, 50);
  assert.deepEqual(await page.evaluate(() => [Object.getPrototypeOf(state) === Object.prototype, state.savedAnswers, state.gpsPins]),
    [true, undefined, undefined]);

  await sidebar(page, 'memories');
  assert.equal(await page.locator('#app .memory-card h2').textContent(), hostile);
  await sidebar(page, 'explore');
  assert.ok((await page.locator('#app .place-card h3').allTextContents()).includes(`<b>${hostile}</b>`));
  assert.equal(await page.locator('#app img[src=x], #app b').count(), 0);
  assert.equal(await page.evaluate(() => window.__injected), undefined);
});

test('storage that refuses the copy or the restored record: the record in use stays, and the user is told', async () => {
  const mine = { memories: [{ id: 'old', title: 'Old walk', at: '2026-01-01T10:00:00.000Z', places: [], note: '', sample: false }] };
  // [what storage refuses, what the user reads, whether the copy was kept]
  const cases = [
    ['every new entry', (page) => page.locator('#modal p').first().textContent(),
      'There is no room in storage to keep your current data aside first. Export it or remove photos, then try again.', []],
    ['a larger record', (page) => page.evaluate(() => document.getElementById('toast').textContent),
      'The backup was not restored: device storage is full or unavailable.', [`${KEY}:unread`]],
  ];
  for (const [refused, told, text, copies] of cases) {
    const page = await openTrips(app, { fields: mine });
    const record = await fullRecord(page);
    const before = await storedText(page);
    const inUse = await page.evaluate(() => JSON.stringify(state));
    await page.evaluate(([key, what]) => {
      const setItem = Storage.prototype.setItem;
      const limit = localStorage.getItem(key).length;
      Storage.prototype.setItem = function (name, value) {
        const refuse = what === 'every new entry' ? localStorage.getItem(name) === null : name === key && String(value).length > limit;
        if (refuse) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
        return setItem.call(this, name, value);
      };
    }, [KEY, refused]);
    await chooseBackup(page, backupOf(record));
    await page.click('#modal [data-action=confirm-restore]');
    assert.equal(await told(page), text, refused);
    assert.equal(await page.evaluate(() => JSON.stringify(state)), inUse, refused);
    assert.equal(await storedText(page), before, refused);
    assert.deepEqual(await keptAside(page), copies, refused);
  }
});
