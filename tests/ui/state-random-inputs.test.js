'use strict';
// Random inputs (fast-check) for the page's readers of what comes from outside it: the stored
// record read at start and a chosen backup file. Whatever the text, nothing throws, every field
// comes out in its expected shape, and nothing is taken in half-read: a stored text that is not
// taken whole is kept aside unchanged, and a backup that is refused changes nothing. The inputs are
// made here and read by the real page, one page for all the runs; the seed is fixed, so every run
// of the file tries the same inputs.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fc = require('fast-check');
const { useApp } = require('./harness');
const { STATE_KEY } = require('./support/foundation');
const { VIEW_NAMES } = require('../support/views');

const app = useApp();
const UNREAD_KEY = `${STATE_KEY}:unread`;
const RUNS = { seed: 40_2026, numRuns: 250, includeErrorInReport: true };

// ---- Inputs ----

// Any JSON value, with the member names that could do harm where a record is copied field by field.
const KEYS = fc.oneof(fc.string({ maxLength: 8 }), fc.constantFrom('__proto__', 'constructor', 'toString', 'version', 'id'));
const ANY = fc.jsonValue({ maxDepth: 3 }).chain((value) => fc.oneof(
  { weight: 4, arbitrary: fc.constant(value) },
  { weight: 1, arbitrary: fc.dictionary(KEYS, fc.constant(value), { maxKeys: 3 }) },
));
// A field that is mostly right and sometimes anything at all.
const mostly = (right) => fc.oneof({ weight: 4, arbitrary: right }, { weight: 1, arbitrary: ANY });
const shortText = fc.string({ maxLength: 12 });
const texts = fc.array(shortText, { maxLength: 4 });
const entry = (fields) => mostly(fc.record(Object.fromEntries(Object.entries(fields).map(([k, v]) => [k, mostly(v)])),
  { requiredKeys: [] }));
const flag = fc.boolean();
const number = fc.oneof(fc.integer({ min: -200, max: 200 }), fc.double({ noNaN: true }));
const source = fc.record({ url: shortText, title: shortText }, { requiredKeys: ['url'] });
const message = entry({
  role: fc.constantFrom('user', 'guide'), text: shortText, place: shortText, era: shortText, mode: shortText, diagnostic: flag,
  searchRequested: flag, sources: fc.array(mostly(source), { maxLength: 2 }), retrievedAt: shortText, error: flag,
});
const list = (item) => mostly(fc.array(item, { maxLength: 3 }));

// A record of this version (or close to it) with every field sometimes of the wrong kind, the
// samples' ids mixed in, and members the page does not know (some with names that do harm).
const RECORD = fc.record({
  version: fc.oneof({ weight: 9, arbitrary: fc.constant(1) }, { weight: 1, arbitrary: ANY }),
  favorites: list(mostly(fc.oneof(shortText, fc.constantFrom('p1', 'p2', 'c1')))),
  plans: list(entry({
    id: shortText, title: shortText, stops: list(mostly(fc.constantFrom('p1', 'p5', 'c1', 'gone'))), duration: mostly(number),
    mode: shortText, audience: shortText, interests: texts, sample: flag, live: flag,
  })),
  memories: list(entry({ id: shortText, title: shortText, at: shortText, places: texts, note: shortText, sample: flag })),
  photos: list(entry({ id: shortText, data: fc.constantFrom('data:image/png;base64,iVBORw0KGgo=', ''), caption: shortText, at: shortText })),
  installed: list(mostly(fc.constantFrom(0, 1))),
  settings: mostly(fc.record({ voice: flag, search: flag, large: flag, family: flag, age: shortText, quiet: flag, extra: ANY },
    { requiredKeys: [] })),
  messages: list(message),
  custom: list(entry({
    id: fc.constantFrom('c1', 'c2'), name: shortText, region: shortText, x: number, y: number, story: shortText, live: flag,
    sourceIds: fc.array(source, { maxLength: 2 }),
  })),
  logs: list(entry({ at: shortText, text: shortText })),
  savedAnswers: list(message),
  gpsPins: mostly(fc.dictionary(fc.constantFrom('p1', 'c1', 'x'), mostly(fc.record({ lat: number, lon: number, radius: number })),
    { maxKeys: 2 })),
}, { requiredKeys: ['version'] }).chain((record) => fc.dictionary(KEYS, ANY, { maxKeys: 2 })
  .map((others) => ({ ...others, ...record })));

// Texts as they could lie in storage or in a file: a record, the record cut short anywhere, any
// JSON, any text at all.
const cutShort = (whole) => fc.nat({ max: Math.max(0, whole.length - 1) }).map((at) => whole.slice(0, at));
const TEXT_OF = (value) => fc.oneof(
  { weight: 6, arbitrary: fc.constant(JSON.stringify(value)) },
  { weight: 1, arbitrary: cutShort(JSON.stringify(value)) },
);
const STORED = fc.oneof(
  { weight: 8, arbitrary: RECORD.chain(TEXT_OF) },
  { weight: 1, arbitrary: fc.json({ maxDepth: 2 }) },
  { weight: 1, arbitrary: fc.string({ unit: 'binary', maxLength: 40 }) },
);
const BACKUP = fc.record({
  format: fc.oneof({ weight: 9, arbitrary: fc.constant('kestrava-backup') }, { weight: 1, arbitrary: ANY }),
  formatVersion: fc.oneof({ weight: 8, arbitrary: fc.constant(1) }, { weight: 1, arbitrary: fc.constantFrom(2, 1.5, '1') },
    { weight: 1, arbitrary: ANY }),
  madeAt: fc.oneof({ weight: 8, arbitrary: fc.constant('2026-05-04T21:30:00.000Z') }, { weight: 1, arbitrary: ANY }),
  record: fc.oneof({ weight: 9, arbitrary: RECORD }, { weight: 1, arbitrary: ANY }),
}, { requiredKeys: [] });
const BACKUP_FILE = fc.oneof(
  { weight: 8, arbitrary: BACKUP.chain(TEXT_OF) },
  { weight: 1, arbitrary: fc.json({ maxDepth: 2 }) },
  { weight: 1, arbitrary: fc.string({ unit: 'binary', maxLength: 40 }) },
);

// ---- The shape every record the page holds must have ----

const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isText = (v) => typeof v === 'string';
const isFlag = (v) => typeof v === 'boolean';
const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);
const isTexts = (v) => Array.isArray(v) && v.every(isText);
const isSources = (v) => Array.isArray(v) && v.every((s) => isRecord(s) && isText(s.url) && (s.title === undefined || isText(s.title)));
// [check, required] by field of each kind of entry.
const MESSAGE_FIELDS = {
  role: [isText, true], text: [isText, true], place: [isText], era: [isText], mode: [isText], diagnostic: [isFlag],
  searchRequested: [isFlag], sources: [isSources], retrievedAt: [isText], error: [isFlag],
};
const ENTRIES = {
  plans: { id: [isText, true], title: [isText, true], stops: [isTexts, true], duration: [(v) => isText(v) || isNumber(v), true],
    mode: [isText, true], audience: [isText], interests: [isTexts], sample: [isFlag, true], live: [isFlag] },
  memories: { id: [isText, true], title: [isText, true], at: [isText], places: [isTexts, true], note: [isText, true], sample: [isFlag, true] },
  photos: { id: [isText, true], data: [isText, true], caption: [isText, true], at: [isText] },
  messages: MESSAGE_FIELDS,
  savedAnswers: MESSAGE_FIELDS,
  custom: { id: [isText, true], name: [isText, true], region: [isText], x: [isNumber, true], y: [isNumber, true], story: [isText],
    live: [isFlag], sourceIds: [isSources] },
  logs: { at: [isText, true], text: [isText, true] },
};
const SETTINGS = { voice: isFlag, search: isFlag, large: isFlag, family: isFlag, age: isText, quiet: isFlag };

function assertShaped(record, what) {
  assert.ok(isRecord(record), `${what}: a record`);
  assert.equal(record.version, 1, `${what}: version`);
  assert.ok(isTexts(record.favorites), `${what}: favorites`);
  assert.ok(Array.isArray(record.installed) && record.installed.every((v) => v === 0 || v === 1), `${what}: installed`);
  for (const [name, fields] of Object.entries(ENTRIES)) {
    if (name === 'savedAnswers' && record[name] === undefined) continue;
    assert.ok(Array.isArray(record[name]), `${what}: ${name} is a list`);
    for (const item of record[name]) {
      assert.ok(isRecord(item), `${what}: an entry of ${name}`);
      for (const [field, [ok, required]] of Object.entries(fields)) {
        if (required || item[field] !== undefined) assert.ok(ok(item[field]), `${what}: ${name}.${field} = ${JSON.stringify(item[field])}`);
      }
    }
  }
  assert.ok(isRecord(record.settings), `${what}: settings`);
  for (const [name, ok] of Object.entries(SETTINGS)) assert.ok(ok(record.settings[name]), `${what}: settings.${name}`);
  if (record.gpsPins !== undefined) {
    assert.ok(isRecord(record.gpsPins), `${what}: gpsPins`);
    for (const pin of Object.values(record.gpsPins)) assert.ok(isRecord(pin) && [pin.lat, pin.lon, pin.radius].every(isNumber), `${what}: a pin`);
  }
}

// Every member of the stored record is in the one taken in, as it was (settings may gain defaults).
function assertWhole(stored, record, what) {
  for (const [name, value] of Object.entries(stored)) {
    if (name === 'settings') assert.deepEqual({ ...record.settings, ...value }, record.settings, `${what}: settings kept`);
    else assert.deepEqual(record[name], value, `${what}: ${name} kept as it was`);
  }
}

const parsed = (text) => { try { return JSON.parse(text); } catch { return undefined; } };

// The page's start-up reading of `stored`, each run on a storage of its own, then every view drawn
// from what was read: { record, plain, unread, told, problems }.
function readAtStart(page, stored) {
  return page.evaluate(({ stored: storedText, key, unreadKey, views }) => {
    localStorage.clear();
    localStorage.setItem(key, storedText);
    unreadText = null;
    unreadNotice = null;
    const record = load();
    const told = unreadNotice !== null;
    const problems = [];
    state = record;
    for (const view of views) {
      try { nav(view); } catch (e) { problems.push(`${view}: ${e.message}`); }
    }
    nav('home');
    return {
      record: JSON.parse(JSON.stringify(record)),
      plain: Object.getPrototypeOf(record) === Object.prototype,
      unread: localStorage.getItem(unreadKey),
      told,
      problems,
    };
  }, { stored, key: STATE_KEY, unreadKey: UNREAD_KEY, views: VIEW_NAMES });
}

test('any stored text starts a usable app, and a text not taken whole is kept aside unchanged', async () => {
  const page = await app.open();
  await fc.assert(fc.asyncProperty(STORED, async (stored) => {
    const { record, plain, unread, told, problems } = await readAtStart(page, stored);
    assert.deepEqual(problems, [], 'every view draws');
    assert.ok(plain, 'the record is a plain one (no member became its prototype)');
    assertShaped(record, 'the record taken in');
    if (unread === null) {
      // Taken whole: so the text was a record of this version, and nothing of it was left out.
      const value = parsed(stored);
      assert.ok(isRecord(value) && value.version === 1, 'only a record of this version is taken in without keeping the text');
      assertWhole(value, record, 'taken whole');
      assert.equal(told, false);
    } else {
      assert.equal(unread, stored, 'the stored text is kept aside whole');
      assert.equal(told, true, 'the user is told');
    }
  }), RUNS);
  await page.evaluate(() => { localStorage.clear(); });
});

// Chooses `text` as the backup file through the page's own file field, and answers the dialog
// that the choice opens: { title, body }.
function chooseFile(page, fileText) {
  return page.evaluate(async (chosen) => {
    const modal = document.getElementById('modal');
    const input = document.getElementById('backup-input');
    const files = new DataTransfer();
    files.items.add(new File([chosen], 'Kestrava_Backup_2026-05-04.json', { type: 'application/json' }));
    input.files = files.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
    while (!modal.open) await new Promise((resolve) => requestAnimationFrame(resolve));
    return { title: document.getElementById('modal-title').textContent, body: modal.querySelector('p')?.textContent ?? '' };
  }, fileText);
}

const everything = (page) => page.evaluate(() => ({
  state: JSON.stringify(state),
  storage: Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)])),
}));

test('any backup file is refused changing nothing, or restored whole unless the user is told', async () => {
  const page = await app.open();
  // Each run waits until the page has seen its dialog close, so that no run's dialog closes into
  // the next one.
  await page.evaluate(() => {
    window.__closes = 0;
    document.getElementById('modal').addEventListener('close', () => { window.__closes += 1; });
  });
  let closes = 0;
  const closed = () => page.waitForFunction((n) => window.__closes === n, ++closes);
  await fc.assert(fc.asyncProperty(BACKUP_FILE, async (file) => {
    // A record of the user's in use, saved, with nothing kept aside.
    await page.evaluate((favorites) => {
      localStorage.clear();
      state = initial();
      state.favorites = favorites;
      persist();
      render();
    }, ['p2', 'p7']);
    const before = await everything(page);
    const { title, body } = await chooseFile(page, file);
    if (title === 'Backup not restored') {
      assert.match(body, /^This file is not a Kestrava backup that can be restored: .+\.$/);
      await page.locator('#modal [data-action=close]').click();
      await closed();
      assert.deepEqual(await everything(page), before, 'a refused file changes nothing');
      return;
    }
    assert.equal(title, 'Restore this backup?');
    const told = await page.locator('#modal').getByText('Parts of the file could not be read').count() > 0;
    await page.locator('#modal [data-action=confirm-restore]').click();
    await closed();
    const after = await everything(page);
    const restored = JSON.parse(after.state);
    assert.ok(await page.evaluate(() => Object.getPrototypeOf(state) === Object.prototype), 'a plain record');
    assertShaped(restored, 'the restored record');
    assert.equal(after.storage[STATE_KEY], after.state, 'the restored record is saved');
    assert.equal(after.storage[UNREAD_KEY], before.storage[STATE_KEY], 'the replaced record is kept aside');
    if (!told) assertWhole(JSON.parse(file).record, restored, 'restored without a word');
  }), { ...RUNS, numRuns: 120 });
});
