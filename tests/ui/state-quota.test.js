'use strict';
// Storage that refuses a save: the failure is what the user reads, the refused item is taken back
// out so that the record saves again, and nothing typed is lost.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { STATE_KEY, storedRecord, savedRecord, pageState } = require('./support/foundation');

const app = useApp();
const STORAGE_FAILED = 'Device storage is full or unavailable. Export before closing.';
const answer = { role: 'guide', text: 'The pier was built in 1921.', place: 'Question context', era: 'modern', mode: 'live', diagnostic: false, searchRequested: false, sources: [] };

// A quota at the stored record's present size: anything that grows the record is refused, a
// change that keeps it as large or smaller is stored.
function quotaAtPresentSize(page) {
  return page.evaluate((key) => {
    const limit = localStorage.getItem(key).length;
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (name, value) {
      if (name === key && String(value).length > limit) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      return setItem.call(this, name, value);
    };
  }, STATE_KEY);
}

const openDialog = (page, view, action) => async () => {
  await page.evaluate((v) => nav(v), view);
  await page.locator(`#app [data-action="${action}"]`).first().click();
};

// [success toast, how to reach the action, the action, what the refused change was]
const ACTIONS = [
  ['Saved to favorites.', (page) => page.evaluate(() => nav('explore')),
    (page) => page.locator('#app [data-action=favorite][data-value=p2]').click(),
    (state) => state.favorites.includes('p2')],
  ['Observation saved.', (page) => openDialog(page, 'memories', 'note')(),
    async (page) => {
      await page.locator('#note-title').fill('Heron');
      await page.locator('#note-text').fill('A heron on the pilings at low tide.');
      await page.locator('[data-action=save-note]').click();
    },
    (state) => state.memories.length > 0],
  ['Personal place saved.', (page) => openDialog(page, 'explore', 'manual-place')(),
    async (page) => {
      await page.locator('#place-name').fill('Old ferry slip');
      await page.locator('#place-notes').fill('Where the ferry used to land.');
      await page.locator('[data-action=save-place]').click();
    },
    (state) => state.custom.length > 0],
  ['Tour duplicated.', (page) => page.evaluate(() => nav('tours')),
    (page) => page.locator('#app [data-action=duplicate]').first().click(),
    (state) => state.plans.length > 2],
  ['Answer saved to Favorites.', (page) => page.evaluate(() => nav('guide')),
    (page) => page.locator('#app [data-action=save-answer]').first().click(),
    (state) => (state.savedAnswers || []).length > 0],
];

test('a refused save shows the storage message, takes the change back, and the next change saves', async () => {
  for (const [success, reach, act, changed] of ACTIONS) {
    const page = await app.open({ storage: { [STATE_KEY]: storedRecord({ messages: [answer] }) } });
    // Stored as the page itself writes it, so the quota is the record's own size.
    await page.evaluate(() => persist());
    const before = await savedRecord(page);
    await reach(page);
    await quotaAtPresentSize(page);
    await act(page);

    assert.equal(await page.locator('#toast').textContent(), STORAGE_FAILED, `${success}: the failure is the last word`);
    assert.equal(changed(await pageState(page)), false, `${success}: the refused change is taken back`);
    assert.deepEqual(await savedRecord(page), before);

    // Turning on the voice setting shortens the record by a character: it fits, and is stored.
    await page.evaluate(() => { closeModal(); nav('profile'); });
    await page.locator('#setting-voice').check();
    assert.equal((await savedRecord(page)).settings.voice, true, `${success}: the record saves again`);
    await page.context().close();
  }
});

test('a refused observation or place keeps its dialog open with what was typed', async () => {
  const page = await app.open({ storage: { [STATE_KEY]: storedRecord() } });
  await page.evaluate(() => persist());
  for (const [open, fields, save] of [
    ['note', { '#note-title': 'Heron', '#note-text': 'On the pilings.' }, 'save-note'],
    ['manual-place', { '#place-name': 'Ferry slip', '#place-notes': 'Where it landed.' }, 'save-place'],
  ]) {
    await openDialog(page, open === 'note' ? 'memories' : 'explore', open)();
    await quotaAtPresentSize(page);
    for (const [selector, text] of Object.entries(fields)) await page.locator(selector).fill(text);
    await page.locator(`[data-action=${save}]`).click();
    assert.equal(await page.locator('#modal').isVisible(), true, `${open}: the dialog stays`);
    for (const [selector, text] of Object.entries(fields)) assert.equal(await page.locator(selector).inputValue(), text);
    await page.evaluate(() => closeModal());
  }
});

test('other saves that report success say nothing of it when storage refuses them', async () => {
  const page = await app.open({ storage: { [STATE_KEY]: storedRecord() } });
  await page.evaluate(() => { start('sample-richmond'); pause(); });
  await page.evaluate(() => {
    Storage.prototype.setItem = () => { throw new DOMException('The quota has been exceeded.', 'QuotaExceededError'); };
  });
  for (const [view, action] of [['packs', 'pack'], ['builder', 'save-plan'], ['live', 'end']]) {
    await page.evaluate((v) => nav(v), view);
    await page.locator(`#app [data-action=${action}]`).first().click();
    assert.equal(await page.locator('#toast').textContent(), STORAGE_FAILED, action);
  }
});
