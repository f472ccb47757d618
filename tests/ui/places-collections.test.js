'use strict';
// The tour packs view, the favorites view and the saved answers.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { seeded, personalPlace, stored, sidebar, cardNames, expectToast } = require('./support/places');

const app = useApp();

test('collections are saved and removed in the order pressed; every sample place stays shown', async () => {
  const page = await app.open();
  await page.click('.feature[data-value="packs"]');
  assert.equal(await page.locator('#app h1').textContent(), 'A collection for every curiosity');
  const packs = page.locator('#app .pack-card');
  assert.deepEqual(await packs.locator('h2').allTextContents(), ['Richmond / Bay Trail', 'California Delta', 'No pack required.']);
  assert.equal(await packs.nth(0).locator('.eyebrow').textContent(), 'Sample collection · Version 1');
  assert.equal(await packs.nth(0).locator('.muted').textContent(), '4 places · Illustrative guide stories · No official partnership claimed');
  const button = (i) => packs.nth(i).locator('[data-action="pack"]');

  await button(1).click();
  await expectToast(page, 'Collection preference saved on this device.');
  await button(0).click();
  assert.deepEqual((await stored(page)).installed, [1, 0]);
  assert.deepEqual([await button(0).textContent(), await button(1).textContent()], ['Remove collection', 'Remove collection']);

  await button(1).click();
  assert.deepEqual((await stored(page)).installed, [0]);
  assert.equal(await button(1).textContent(), 'Save collection on this device');
  assert.equal((await cardNames(page)).length, 0, 'the packs view lists no places itself');
  await sidebar(page, 'explore');
  assert.equal((await cardNames(page)).length, 8);

  await sidebar(page, 'home');
  await page.click('.feature[data-value="packs"]');
  await page.getByRole('button', { name: 'Build my own tour →' }).click();
  assert.equal(await page.locator('#app h1').textContent(), 'Build your own tour');
});

test('the favorites view lists favorites in order, skipping places that are gone', async () => {
  const cases = [
    [['p3', 'gone', 'c1', 'p1'], ['Red Oak Victory area', 'Mill pond', 'Marina Bay waterfront']],
    [[], []],
  ];
  for (const [favorites, names] of cases) {
    const page = await app.open({ storage: seeded({ favorites, custom: [personalPlace('c1', 'Mill pond')] }) });
    await sidebar(page, 'favorites');
    assert.equal(await page.locator('#app h1').textContent(), 'Keep what catches your curiosity');
    assert.deepEqual(await cardNames(page), names);
    const empty = page.locator('#app .cards-grid .empty.full');
    assert.equal(await empty.count(), names.length ? 0 : 1);
    if (!names.length) assert.equal(await empty.textContent(), 'No places saved. Explore a place and tap the heart.');
    assert.equal(await page.locator('#app .saved-answers').count(), 0, 'no saved answers card without answers');
  }
});

test('removing the second of three saved answers keeps the first and third in order, without a toast', async () => {
  const answer = (n) => ({ role: 'guide', text: `Answer ${n}`, place: `Place ${n}`, era: 'modern', mode: 'live' });
  const page = await app.open({ storage: seeded({ savedAnswers: [answer(1), answer(2), answer(3)] }) });
  await sidebar(page, 'favorites');
  const card = page.locator('#app .saved-answers');
  assert.equal(await card.locator('h2').textContent(), 'Saved answers');
  assert.deepEqual(await card.locator('h3').allTextContents(), ['Place 1', 'Place 2', 'Place 3']);

  await card.getByRole('button', { name: 'Remove' }).nth(1).click();
  assert.deepEqual(await card.locator('p').allTextContents(), ['Answer 1', 'Answer 3']);
  assert.deepEqual((await stored(page)).savedAnswers.map((a) => a.text), ['Answer 1', 'Answer 3']);
  assert.equal(await page.locator('#toast').textContent(), '');

  await card.getByRole('button', { name: 'Remove' }).nth(1).click();
  await card.getByRole('button', { name: 'Remove' }).nth(0).click();
  assert.equal(await page.locator('#app .saved-answers').count(), 0);
  assert.deepEqual((await stored(page)).savedAnswers, []);
});
