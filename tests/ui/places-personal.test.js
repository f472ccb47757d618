'use strict';
// Personal places: the add dialog, its rules, and the stored record.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { stored, sidebar, cardNames, expectToast, dialogOpen } = require('./support/places');

const app = useApp();

async function addPlace(page, name, notes) {
  await page.click('#app [data-action="manual-place"]');
  await page.fill('#place-name', name);
  await page.fill('#place-notes', notes);
  await page.click('#modal [data-action="save-place"]');
}

test('the add dialog offers a name, notes and the fixed notice', async () => {
  const page = await app.open();
  await sidebar(page, 'explore');
  await page.getByRole('button', { name: 'Choose a place' }).click();
  const dialog = page.locator('#modal');
  assert.equal(await dialog.locator('h2').first().textContent(), 'Add your own place');
  assert.equal(await dialog.getByLabel('Place name').getAttribute('placeholder'), 'Name a place you want to explore');
  assert.equal(await dialog.getByLabel('Notes').getAttribute('placeholder'), 'What sparks your curiosity here?');
  assert.equal(await dialog.locator('.notice').textContent(), 'This stores a personal place without guessed coordinates or a fabricated guide story.');
  assert.equal(await dialog.getByRole('button', { name: 'Save place' }).count(), 1);
});

test('a saved place is stored with its fixed fields, listed last, and does not become the current place', async () => {
  const page = await app.open();
  await sidebar(page, 'explore');
  await page.fill('#search', 'zzz');
  await page.click('[data-action="search"]');

  await addPlace(page, '   Old ferry slip  ', '  Why is the slip angled?\nAsk Dad.  ');
  await expectToast(page, 'Personal place saved.');
  assert.equal(await dialogOpen(page), false);
  // Saving goes back to the explore view with the search cleared.
  assert.equal(await page.inputValue('#search'), '');
  const names = await cardNames(page);
  assert.equal(names.length, 9);
  assert.equal(names[8], 'Old ferry slip');
  assert.equal(await page.locator('.place-card').nth(8).locator('.pill').textContent(), 'Your place');

  const [saved] = (await stored(page)).custom;
  assert.ok(typeof saved.id === 'string' && saved.id.length > 0);
  const { id, ...fields } = saved;
  assert.deepEqual(fields, {
    name: 'Old ferry slip', category: 'Personal place', region: 'Added by you', emoji: '⌖', x: 50, y: 50,
    story: '  Why is the slip angled?\nAsk Dad.  ',
    past: 'No historical evidence has been added for this personal place.',
    question: 'What would you like to learn about this place?',
  });
  assert.equal(await page.evaluate(() => currentPlace), 'p1');
});

test('notes decide the story: empty gives the fixed text, a single space is kept', async () => {
  const page = await app.open();
  await sidebar(page, 'explore');
  const cases = [
    ['Empty notes', '', 'A personal place with no verified guide story yet.'],
    ['One space', ' ', ' '],
  ];
  for (const [name, notes, story] of cases) {
    await addPlace(page, name, notes);
    const custom = (await stored(page)).custom;
    assert.equal(custom.at(-1).story, story, name);
  }
});

test('a name of spaces is refused and the dialog keeps what was typed; equal names are both kept', async () => {
  const page = await app.open();
  await sidebar(page, 'explore');
  await addPlace(page, '    ', 'Notes worth keeping');
  await expectToast(page, 'Please enter a place name.');
  assert.equal(await dialogOpen(page), true);
  assert.equal(await page.inputValue('#place-name'), '    ');
  assert.equal(await page.inputValue('#place-notes'), 'Notes worth keeping');
  assert.deepEqual((await stored(page))?.custom ?? [], []);

  await page.fill('#place-name', 'Harbor steps');
  await page.click('#modal [data-action="save-place"]');
  await addPlace(page, 'Harbor steps', '');
  const custom = (await stored(page)).custom;
  assert.deepEqual(custom.map((p) => p.name), ['Harbor steps', 'Harbor steps']);
  assert.notEqual(custom[0].id, custom[1].id);
  assert.equal(custom[0].story, 'Notes worth keeping');
});
