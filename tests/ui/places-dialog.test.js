'use strict';
// The place dialog and favorites: what opening a place changes, and the order of marking.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { seeded, personalPlace, stored, sidebar, expectToast, dialogOpen } = require('./support/places');

const app = useApp();

const card = (page, name) => page.locator('.place-card', { hasText: name });

test('opening a place shows its story and makes it the guide’s place, even when closed at once', async () => {
  const page = await app.open();
  assert.deepEqual(await page.evaluate(() => [currentPlace, locationChosen]), ['p1', false]);
  await sidebar(page, 'explore');
  await card(page, 'Locke streetscape').getByRole('button', { name: 'Explore story' }).click();

  const dialog = page.locator('#modal');
  assert.equal(await dialog.locator('h2').first().textContent(), 'Locke streetscape');
  assert.equal(await dialog.locator('.pill').textContent(), 'Illustrative sample');
  assert.match(await dialog.locator('p').first().textContent(), /^A streetscape offers clues about the people who have used it\. /);
  assert.equal(await dialog.locator('.notice').textContent(), 'Sample stories are not verified current travel guidance. Source links are research leads.');
  const ask = dialog.getByRole('button', { name: 'Ask your guide' });
  assert.deepEqual([await ask.getAttribute('data-action'), await ask.getAttribute('data-value')], ['ask', 'Tell me about this place']);
  assert.equal(await dialog.getByRole('button', { name: 'Save favorite' }).count(), 1);
  assert.equal(await dialog.getByRole('button', { name: 'Source details' }).getAttribute('data-action'), 'sources');

  await dialog.getByRole('button', { name: 'Close' }).click();
  assert.equal(await dialogOpen(page), false);
  assert.deepEqual(await page.evaluate(() => [currentPlace, locationChosen]), ['p5', true]);

  // From the home dashboard's favorites card as well.
  await sidebar(page, 'home');
  await page.getByRole('button', { name: 'Open Point Isabel shoreline' }).click();
  assert.equal(await page.locator('#modal h2').first().textContent(), 'Point Isabel shoreline');
  assert.equal(await page.evaluate(() => currentPlace), 'p4');
});

test('every sample place has a story and a past text that begin with their fixed words', async () => {
  const page = await app.open();
  const openings = {
    p1: ['Imagine the changing life of a working waterfront', 'A historical interpretation would examine the people and trades'],
    p2: ['This sample invites you to ask about community stories', 'The historical lens asks whose voices appear'],
    p3: ['A preserved vessel can be a starting point for questions', 'A historical guide can explore the skills'],
    p4: ['Take a quiet moment to notice colors, shapes and movement', 'The historical perspective asks how people’s relationship with a shoreline changes over generations.'],
    p5: ['A streetscape offers clues about the people who have used it.', 'This historical perspective considers how streets and gathering places shape everyday life'],
    p6: ['Riverfront places connect movement, trade and community.', 'A historical guide can compare traveling by river with traveling by road'],
    p7: ['Try collecting a question rather than rushing to an answer', 'Historical interpretation begins with records and community voices'],
    p8: ['A river view can help you compare a landscape at different times.', 'The historical guide asks what has changed and what has endured in a river landscape'],
  };
  const texts = await page.evaluate(() => PLACES.map((p) => [p.id, p.story, p.past]));
  for (const [id, story, past] of texts) {
    const [storyStart, pastStart] = openings[id];
    assert.ok(story.startsWith(storyStart) && story.length > storyStart.length + 40, `${id} story`);
    assert.ok(past.startsWith(pastStart) && past.length > pastStart.length, `${id} past`);
  }
});

test('a place without a story shows the personal fallback text; an unknown id opens nothing', async () => {
  const page = await app.open({ storage: seeded({ custom: [personalPlace('c1', 'Quiet bench', { story: '' })] }) });
  await sidebar(page, 'explore');
  await card(page, 'Quiet bench').getByRole('button', { name: 'Explore story' }).click();
  assert.equal(await page.locator('#modal p').first().textContent(), 'A place you added. No verified guide story yet.');
  await page.click('#modal [data-action="close"]');

  await page.evaluate(() => showPlace('no-such-place'));
  assert.equal(await dialogOpen(page), false);
  assert.equal(await page.evaluate(() => currentPlace), 'c1');
});

test('favorites keep the order of marking; cards, toasts and storage follow each toggle', async () => {
  const page = await app.open();
  await sidebar(page, 'explore');
  const heart = (name) => card(page, name).locator('[data-action="favorite"]');

  await heart('Rosie visitor center').click();
  await expectToast(page, 'Saved to favorites.');
  assert.deepEqual((await stored(page)).favorites, ['p1', 'p4', 'p2']);
  assert.deepEqual([await heart('Rosie visitor center').textContent(), await heart('Rosie visitor center').getAttribute('aria-label')], ['♥', 'Remove favorite']);

  await heart('Marina Bay waterfront').click();
  await expectToast(page, 'Favorite removed.');
  assert.equal(await heart('Marina Bay waterfront').textContent(), '♡');
  await heart('Marina Bay waterfront').click();
  assert.deepEqual((await stored(page)).favorites, ['p4', 'p2', 'p1']);

  await sidebar(page, 'favorites');
  assert.deepEqual(await page.locator('#app .place-card h3').allTextContents(),
    ['Point Isabel shoreline', 'Rosie visitor center', 'Marina Bay waterfront']);
});

test('the favorite button inside the dialog flips in place without closing it', async () => {
  const page = await app.open();
  await sidebar(page, 'explore');
  await card(page, 'Red Oak Victory area').getByRole('button', { name: 'Explore story' }).click();
  const dialog = page.locator('#modal');

  await dialog.getByRole('button', { name: 'Save favorite' }).click();
  await expectToast(page, 'Saved to favorites.');
  assert.equal(await dialogOpen(page), true);
  assert.equal(await dialog.getByRole('button', { name: 'Remove favorite' }).count(), 1);
  // The view behind the dialog is redrawn too.
  assert.equal(await card(page, 'Red Oak Victory area').locator('[data-action="favorite"]').textContent(), '♥');

  await dialog.getByRole('button', { name: 'Remove favorite' }).click();
  await expectToast(page, 'Favorite removed.');
  assert.equal(await dialogOpen(page), true);
  assert.equal(await dialog.getByRole('button', { name: 'Save favorite' }).count(), 1);
  assert.deepEqual((await stored(page)).favorites, ['p1', 'p4']);
});

test('while a request runs, a place dialog opens with its ask button disabled', async () => {
  const page = await app.open();
  await sidebar(page, 'explore');
  await page.evaluate(() => { aiBusy = true; });
  await card(page, 'Marina Bay waterfront').getByRole('button', { name: 'Explore story' }).click();
  const ask = page.locator('#modal [data-action="ask"]');
  assert.equal(await ask.isDisabled(), true);
  assert.equal(await ask.getAttribute('aria-disabled'), 'true');
});
