'use strict';
// Every text field has a length limit, counted in characters (code points, as the question's),
// both on the field and where the text is taken in.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');

const app = useApp();

const open = (view, action) => async (page) => {
  await page.evaluate((v) => { editing = 'sample-richmond'; nav(v); }, view);
  if (action) await page.locator(`#app [data-action="${action}"]`).first().click();
};
const click = (action) => (page) => page.locator(`[data-action="${action}"]`).first().click();

// [field, limit, how to show it, how to take it in, where the taken text lands]
// @page
const FIELDS = [
  ['#place-name', 120, open('explore', 'manual-place'), click('save-place'), () => state.custom.at(-1).name],
  ['#place-notes', 5000, open('explore', 'manual-place'), click('save-place'), () => state.custom.at(-1).story],
  ['#note-title', 120, open('memories', 'note'), click('save-note'), () => state.memories.at(-1).title],
  ['#note-text', 5000, open('memories', 'note'), click('save-note'), () => state.memories.at(-1).note],
  ['#edit-title', 120, open('builder'), click('save-plan'), () => state.plans[0].title],
  ['#search', 200, open('explore'), click('search'), () => filter],
  ['#region', 200, open('curate'), null, null],
  ['#plan-title', 120, open('curate'), null, null],
  ['#question', 500, open('guide'), null, null],
];

test('each text field carries its limit, and a longer text is cut to it where it is taken in', async () => {
  const page = await app.open();
  for (const [field, limit, show, take, landed] of FIELDS) {
    await show(page);
    assert.equal(await page.locator(field).getAttribute('maxlength'), String(limit), field);
    if (!take) continue;
    // Owls lie outside the basic plane: two code units, one character. A pasted text can pass the
    // field's own limit when a script sets it, so the taking in must cut it too.
    await page.locator(field).evaluate((element, n) => { element.value = '🦉'.repeat(n); }, limit + 40);
    if (field === '#place-notes') await page.locator('#place-name').fill('Owl roost');
    if (field === '#place-name') await page.locator('#place-notes').fill('');
    await take(page);
    const text = await page.evaluate(`(${landed})()`);
    assert.equal(Array.from(text).length, limit, `${field}: cut to ${limit} characters`);
    assert.equal(text, '🦉'.repeat(limit), `${field}: whole characters only`);
    await page.evaluate(() => closeModal());
  }
});

test('typing into a field stops at its limit', async () => {
  const page = await app.open();
  await open('explore', 'manual-place')(page);
  await page.locator('#place-name').pressSequentially('x'.repeat(130));
  assert.equal((await page.locator('#place-name').inputValue()).length, 120);
});
