'use strict';
// Damaged stored records: every one starts a usable app, the user is told once, and the stored
// text that could not be read is kept beside the record until the user exports it.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { VIEW_NAMES } = require('../support/views');
const {
  STATE_KEY, SAMPLE_PLANS, storedRecord, readStorage, savedRecord, pageState,
} = require('./support/foundation');

const app = useApp();
const UNREAD_KEY = `${STATE_KEY}:unread`;
const NOTICE = 'Saved data could not be read';
// The controls that a start stopped half-way used to leave dead, by the view that shows them.
const SERVICE_BUTTONS = [
  ['home', 'take-photo'], ['home', 'photo'], ['memories', 'take-photo'], ['memories', 'photo'],
  ['guide', 'mic'], ['guide', 'sources'], ['profile', 'test-ai'], ['profile', 'models'],
];

const record = (fields) => JSON.stringify(storedRecord(fields));
const memory = { id: 'm1', title: 'Pier walk', at: '2026-06-14T09:30:00.000Z', places: ['p1'], note: 'Gulls.', sample: false };
const answer = { role: 'guide', text: 'Built in 1921.', place: 'Question context', era: 'modern', mode: 'live', sources: [] };
const bigNote = 'Low tide, long shadows. '.repeat(90000);  // about 2 million characters

// [name, stored text, what the loaded record must hold (beside the record of a first start), whether the
// text is set aside]
const CASES = [
  ['torn JSON', record({ favorites: ['p7'] }).slice(0, 90), (s, first) => assert.deepEqual(s.favorites, first.favorites), true],
  ['version 2', record({ version: 2, favorites: ['p7'] }), (s, first) => assert.deepEqual(s.favorites, first.favorites), true],
  ['not a record', '[1,2]', (s, first) => assert.deepEqual(s.plans, first.plans), true],
  ['plans as a record', record({ plans: { a: 1 }, favorites: ['p7'] }), (s, first) => {
    assert.deepEqual(s.plans, first.plans);
    assert.deepEqual(s.favorites, ['p7'], 'the readable fields are kept');
  }, true],
  ['photos null', record({ photos: null, memories: [memory] }), (s) => {
    assert.deepEqual(s.photos, []);
    assert.deepEqual(s.memories, [memory]);
  }, true],
  ['favorites as text', record({ favorites: 'p1,p2' }), (s, first) => assert.deepEqual(s.favorites, first.favorites), true],
  ['custom null', record({ custom: null }), (s) => assert.deepEqual(s.custom, []), true],
  ['a memory whose places is text', record({ memories: [{ ...memory, places: 'p1' }] }),
    (s) => assert.deepEqual(s.memories, [{ ...memory, places: [] }]), true],
  ['messages as a record, saved answers as text', record({ messages: { 0: answer }, savedAnswers: 'none' }), (s) => {
    assert.deepEqual(s.messages, []);
    assert.equal('savedAnswers' in s, false);
  }, true],
  ['entries of the wrong kind inside lists', record({
    favorites: ['p2', 7, null], installed: ['0', 1], logs: [{ at: '9:00', text: 'Started' }, 'x'],
    messages: [answer, null, { ...answer, sources: 'web', text: 5 }],
  }), (s) => {
    assert.deepEqual(s.favorites, ['p2']);
    assert.deepEqual(s.installed, [1]);
    assert.deepEqual(s.logs, [{ at: '9:00', text: 'Started' }]);
    assert.deepEqual(s.messages, [answer, { ...answer, text: '' }].map(({ sources, ...m }, i) => (i ? m : { ...m, sources })));
  }, true],
  ['plan and place fields of the wrong kind', record({
    plans: [{ ...SAMPLE_PLANS[0], stops: 'p1', title: 5, duration: null }],
    custom: [{ id: 'c1', name: null, x: 'left', y: 20, story: 'Old mill.' }, 'c2'],
    photos: [{ id: 'f1', data: 42, caption: 'Broken' }],
  }), (s) => {
    assert.deepEqual(s.plans, [{ ...SAMPLE_PLANS[0], stops: [], title: 'My own tour', duration: 30 }]);
    assert.deepEqual(s.custom, [{ id: 'c1', name: 'Unnamed place', x: 50, y: 20, story: 'Old mill.' }]);
    assert.deepEqual(s.photos, []);
  }, true],
  ['settings and pins of the wrong kind', record({
    settings: { voice: 'yes', large: true, age: 9 }, gpsPins: { p1: { lat: 37.9, lon: -122.3, radius: 60 }, p2: 'here' },
  }), (s, first) => {
    assert.deepEqual(s.settings, { ...first.settings, large: true });
    assert.deepEqual(s.gpsPins, { p1: { lat: 37.9, lon: -122.3, radius: 60 } });
  }, true],
  ['a huge value', record({ memories: [{ ...memory, note: bigNote }], plans: [{ ...SAMPLE_PLANS[0], duration: 1e300 }] }),
    (s) => assert.equal(s.memories[0].note.length, bigNote.length), false],
];

async function closeNotice(page) {
  await page.locator('#modal [data-action=close]').click();
  await page.locator('#modal').waitFor({ state: 'hidden' });
}

// Every view draws, and each service control reaches its handler.
async function assertUsable(page, name) {
  for (const view of VIEW_NAMES) {
    const drawn = await page.evaluate((v) => { nav(v); return document.getElementById('app').children.length; }, view);
    assert.ok(drawn > 0, `${name}: ${view} draws`);
  }
  await page.evaluate((actions) => {
    window.reached = [];
    for (const action of actions) SERVICE_ACTIONS[action] = () => window.reached.push(action);
  }, [...new Set(SERVICE_BUTTONS.map(([, action]) => action))]);
  for (const [view, action] of SERVICE_BUTTONS) {
    await page.evaluate((v) => nav(v), view);
    await page.locator(`#app [data-action="${action}"]`).first().click();
  }
  assert.deepEqual(await page.evaluate(() => window.reached), SERVICE_BUTTONS.map(([, action]) => action), `${name}: service controls`);
}

test('a damaged record starts a usable app, tells the user and keeps the stored text aside', async () => {
  for (const [name, text, check, setAside] of CASES) {
    const page = await app.open({ storage: { [STATE_KEY]: text } });
    check(await pageState(page), await page.evaluate(() => initial()));
    if (setAside) {
      assert.equal(await page.locator('#modal-title').textContent(), NOTICE, `${name}: told`);
      assert.match(await page.locator('#modal').textContent(), /kestrava-windows-v1:unread/);
      await closeNotice(page);
      assert.equal(await readStorage(page, UNREAD_KEY), text, `${name}: the stored text is kept aside`);
    } else {
      assert.equal(await page.locator('#modal').isVisible(), false, `${name}: nothing to tell`);
      assert.equal(await readStorage(page, UNREAD_KEY), null);
    }
    await assertUsable(page, name);
    await page.evaluate(() => { state.favorites.push('p3'); persist(); });
    assert.ok((await savedRecord(page)).favorites.includes('p3'), `${name}: saves again`);
    if (setAside) assert.equal(await readStorage(page, UNREAD_KEY), text, `${name}: still kept after the save`);
    await page.context().close();
  }
});

test('the user is told once per unread text, and each unread text keeps an entry of its own', async () => {
  const first = '{"version":1,"plans":';
  const second = record({ version: 3 });
  const context = await app.context({ storage: { [STATE_KEY]: first } });
  const page = app.watch(await context.newPage());
  await page.goto(`${app.origin}/`);
  await closeNotice(page);

  await page.reload();
  assert.equal(await page.locator('#modal').isVisible(), false, 'the same text is not told again');
  assert.equal(await readStorage(page, UNREAD_KEY), first);

  await page.evaluate((text) => localStorage.setItem('kestrava-windows-v1', text), second);
  await page.reload();
  assert.match(await page.locator('#modal').textContent(), /“kestrava-windows-v1:unread-2”/);
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem(`${KEY}:unread`), localStorage.getItem(`${KEY}:unread-2`)]),
    [first, second]);

  // Clearing all data clears what was kept aside too.
  await closeNotice(page);
  await page.evaluate(() => nav('profile'));
  await page.locator('[data-action=reset]').click();
  await page.locator('[data-action=confirm-reset]').click();
  assert.deepEqual(await page.evaluate(() => Object.keys(localStorage).sort()), []);
});

test('the unread text exports as a file; when storage cannot keep a copy, nothing saves over it until then', async () => {
  const torn = '{"version":1,"favorites":["p7"';
  const context = await app.context({ storage: { [STATE_KEY]: torn } });
  // Storage too full for the copy.
  await context.addInitScript((key) => {
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (name, value) {
      if (name === key) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      return setItem.call(this, name, value);
    };
  }, UNREAD_KEY);
  const page = app.watch(await context.newPage());
  await page.goto(`${app.origin}/`);
  assert.match(await page.locator('#modal').textContent(), /will not save over it until it is exported/);

  assert.equal(await page.evaluate(() => { state.favorites.push('p2'); return persist(); }), false);
  assert.equal(await page.locator('#toast').textContent(), 'Device storage is full or unavailable. Export before closing.');
  assert.equal(await readStorage(page, STATE_KEY), torn, 'the unread text is not saved over');

  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.locator('#modal [data-action=export-unread]').click(),
  ]);
  assert.equal(download.suggestedFilename(), 'Kestrava_Unread_Data.txt');
  const chunks = [];
  for await (const chunk of await download.createReadStream()) chunks.push(chunk);
  assert.equal(Buffer.concat(chunks).toString(), torn);

  assert.equal(await page.evaluate(() => persist()), true, 'exported, the record saves again');
  const first = await page.evaluate(() => initial());
  assert.deepEqual((await savedRecord(page)).favorites, [...first.favorites, 'p2']);
});

test('a view that fails to draw at start leaves the later start-up steps done, and is reported', async () => {
  const context = await app.context();
  // The first drawing of the view region fails.
  await context.addInitScript(() => {
    let failures = 1;
    const inner = Object.getOwnPropertyDescriptor(Element.prototype, 'innerHTML');
    Object.defineProperty(Element.prototype, 'innerHTML', {
      ...inner,
      set(markup) {
        // The view's markup is parsed in a template before it reaches the view region.
        if (this.localName === 'template' && failures > 0) {
          failures -= 1;
          throw new Error('probe: the view failed');
        }
        inner.set.call(this, markup);
      },
    });
  });
  const page = app.watch(await context.newPage());
  app.allowProblems(page);
  await page.goto(`${app.origin}/`);
  assert.ok(page.problems.some((p) => p.includes('probe: the view failed')), 'the failure is reported');
  assert.ok(await page.locator('#app .hero').count(), 'the second redraw drew the view');
  await page.evaluate(() => nav('guide'));
  await page.evaluate(() => { window.reached = []; SERVICE_ACTIONS.mic = () => window.reached.push('mic'); });
  await page.locator('#app [data-action=mic]').click();
  assert.deepEqual(await page.evaluate(() => window.reached), ['mic'], 'the service listener was registered');
});
