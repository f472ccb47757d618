'use strict';
// Names, notes, titles and regions typed by the user or returned by the model show as plain text in
// every view, dialog, list and map of places and tours.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { HOSTILE, seeded, personalPlace, sidebar, cardNames, expectNoInjection, openBuilderFor, stopNames } = require('./support/places');

const app = useApp();
const [TAG, QUOTES] = HOSTILE;

const HOSTILE_PLACE = personalPlace('h1', TAG, { category: QUOTES, region: QUOTES, story: `${TAG} ${QUOTES}`, live: true, emoji: TAG });
const HOSTILE_PLAN = { id: 'h-plan', title: QUOTES, stops: ['h1', 'p2'], duration: `${TAG}`, mode: QUOTES, audience: 'Adults', sample: false };

function hostileState() {
  return seeded({
    custom: [HOSTILE_PLACE],
    plans: [HOSTILE_PLAN],
    favorites: ['h1'],
    savedAnswers: [{ role: 'guide', text: TAG, place: QUOTES, era: 'modern', mode: 'live' }],
  });
}

test('stored hostile texts stay text on cards, in the dialog, on favorites and in saved answers', async () => {
  const page = await app.open({ storage: hostileState() });
  await sidebar(page, 'explore');
  assert.equal((await cardNames(page)).at(-1), TAG);
  const card = page.locator('.place-card').last();
  assert.equal(await card.locator('.eyebrow').textContent(), QUOTES);
  assert.equal(await card.locator('.place-content p').textContent(), `${QUOTES} · Access not verified`);
  assert.ok((await card.locator('.place-art').textContent()).includes(TAG));

  await card.getByRole('button', { name: 'Explore story' }).click();
  assert.equal(await page.locator('#modal h2').first().textContent(), TAG);
  assert.equal(await page.locator('#modal p').first().textContent(), `${TAG} ${QUOTES}`);
  await expectNoInjection(page);
  await page.click('#modal [data-action="close"]');

  await page.fill('#search', QUOTES);
  await page.click('[data-action="search"]');
  assert.deepEqual(await cardNames(page), [TAG]);
  assert.equal(await page.inputValue('#search'), QUOTES);

  await sidebar(page, 'favorites');
  assert.deepEqual(await cardNames(page), [TAG]);
  assert.equal(await page.locator('.saved-answers h3').textContent(), QUOTES);
  assert.equal(await page.locator('.saved-answers p').textContent(), TAG);
  await expectNoInjection(page);
});

test('hostile plan titles, modes, stop names and regions stay text in the tour list, builder and map', async () => {
  const page = await app.open({ storage: hostileState() });
  await sidebar(page, 'tours');
  assert.equal(await page.locator('.tour-card h2').textContent(), QUOTES);
  assert.equal(await page.locator('.tour-card .muted').textContent(), `2 stops · ${TAG} min content · ${QUOTES}`);

  await openBuilderFor(page, QUOTES);
  assert.equal(await page.inputValue('#edit-title'), QUOTES);
  assert.deepEqual(await stopNames(page), [TAG, 'Rosie visitor center']);
  assert.equal(await page.locator('.plan-stop small').first().textContent(), QUOTES);
  assert.equal(await page.locator('#app .live-map circle title').first().textContent(), `1. ${TAG}`);
  await expectNoInjection(page);

  await page.fill('#edit-title', TAG);
  await page.getByRole('button', { name: 'Remove stop' }).nth(1).click();
  assert.equal(await page.inputValue('#edit-title'), TAG);
  await page.selectOption('#add-stop', 'p1');
  assert.equal(await page.locator('#add-stop option').count(), 8);
  await expectNoInjection(page);
});

test('a personal place typed with hostile name and notes shows as typed, also in the add list', async () => {
  const page = await app.open();
  await sidebar(page, 'explore');
  await page.click('#app [data-action="manual-place"]');
  await page.fill('#place-name', QUOTES);
  await page.fill('#place-notes', TAG);
  await page.click('#modal [data-action="save-place"]');
  assert.equal((await cardNames(page)).at(-1), QUOTES);
  await page.locator('.place-card').last().getByRole('button', { name: 'Explore story' }).click();
  assert.equal(await page.locator('#modal p').first().textContent(), TAG);
  await page.click('#modal [data-action="close"]');

  await sidebar(page, 'tours');
  await page.getByRole('button', { name: 'New tour' }).click();
  assert.equal(await page.locator('#add-stop option').last().textContent(), QUOTES);
  await page.selectOption('#add-stop', { label: QUOTES });
  await page.getByRole('button', { name: 'Add selected stop' }).click();
  assert.deepEqual(await stopNames(page), [QUOTES]);
  await expectNoInjection(page);
});
