'use strict';
// The home dashboard: hero, feature tiles and the four cards, drawn from the stored record.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { STATE_KEY, storedRecord } = require('./support/foundation');

const app = useApp();

const TINY_JPEG = 'data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAACf/EABQQAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQEAAD8AKp//2Q==';
const photo = (n, caption) => ({ id: `ph${n}`, data: `${TINY_JPEG}#${n}`, caption, at: '2026-12-16T10:00:00.000Z' });

test('the hero and the feature tiles lead to their pages', async () => {
  const page = await app.open();
  const hero = page.locator('.hero');
  assert.equal(await hero.locator('img.guide-img').getAttribute('src'), 'assets/guide.jpg');
  assert.equal(await hero.locator('img.guide-img').getAttribute('alt'), 'Illustrated Kestrava guide from your supplied reference');
  assert.deepEqual(await hero.locator('.hero-copy > *').allInnerTexts(), [
    'PLACES HAVE STORIES. NOW YOU HAVE A GUIDE.', 'More curious\ndays ahead.',
    'Explore a place. Follow a question. Turn the journey into something worth remembering.', 'Ask your guide →\nExplore anywhere',
  ]);
  assert.equal(await hero.locator('.eyebrow').evaluate((e) => getComputedStyle(e).color), 'rgb(243, 219, 168)');
  assert.equal(await hero.evaluate(() => document.querySelector('.guide-img').naturalWidth), 480, 'the portrait loads');

  const tiles = page.locator('.feature-grid .feature');
  const rows = await tiles.evaluateAll((list) => list.map((t) => [t.querySelector('strong').textContent, t.querySelector('span').textContent, t.dataset.value]));
  assert.deepEqual(rows, [
    ['Explore Anywhere', 'Discover what’s around you', 'explore'],
    ['Curate My Trip', 'Let curiosity shape your journey', 'curate'],
    ['Kids & Family', 'Stories, questions and discovery', 'family'],
    ['Road Trip', 'Make the ride part of the adventure', 'passenger'],
    ['Build My Own Tour', 'Choose places. Create your route.', 'builder'],
    ['Tour Packs', 'Optional collections to explore', 'packs'],
  ]);
  assert.equal(await tiles.locator('svg').count(), 6);

  await page.getByRole('button', { name: 'Ask your guide →' }).click();
  assert.equal(await page.evaluate(() => page), 'guide');
  await page.getByRole('button', { name: 'Home', exact: true }).click();
  await page.getByRole('button', { name: 'Explore anywhere', exact: true }).click();
  assert.equal(await page.evaluate(() => page), 'explore');
});

test('without a trip the trip card offers the first plan; with no plan at all, the first tour to build', async () => {
  const page = await app.open();
  const card = page.locator('.trip-card');
  assert.equal(await card.locator('h2').textContent(), 'A little curiosity goes a long way');
  assert.equal(await card.locator('.pill.demo').textContent(), 'Try the demo');
  assert.deepEqual(await card.locator('.live-strip > div > *').allTextContents(),
    ['Sample experience', 'Richmond waterfront discovery', 'Editable stops · Two guide perspectives']);
  const play = card.getByRole('button', { name: 'Play saved tour' });
  assert.deepEqual([await play.getAttribute('data-action'), await play.getAttribute('data-value')], ['start', 'sample-richmond']);

  const empty = await app.open({ storage: { [STATE_KEY]: storedRecord({ plans: [] }) } });
  assert.equal(await empty.locator('.live-strip h3').textContent(), 'Build your first tour');
  assert.equal(await empty.locator('.live-strip button').getAttribute('data-value'), null);
  assert.equal(await empty.locator('.trip-card .live-map').count(), 1, 'the default route is drawn');
  await empty.getByRole('button', { name: 'Play saved tour' }).click();
  assert.equal(await empty.locator('#toast').textContent(), 'Add at least one stop before starting.');
});

test('favorites: the first three entries, a missing place leaving its slot empty', async () => {
  const custom = [{ id: 'c1', name: 'Grandma’s <porch>', region: 'Added by you', category: '', emoji: '', x: 50, y: 50 }];
  const page = await app.open({ storage: { [STATE_KEY]: storedRecord({ favorites: ['gone', 'p3', 'c1', 'p5'], custom }) } });
  const rows = page.locator('.favorite-row');
  assert.deepEqual(await rows.evaluateAll((list) => list.map((r) => [
    r.querySelector('.place-thumb').textContent, r.querySelector('strong').textContent, r.querySelector('small').textContent,
    r.querySelector('button').dataset.value, r.querySelector('button').getAttribute('aria-label'), r.querySelector('button').textContent,
  ])), [
    ['⛵', 'Red Oak Victory area', 'Maritime heritage', 'p3', 'Open Red Oak Victory area', '→'],
    ['⌖', 'Grandma’s <porch>', 'Saved place', 'c1', 'Open Grandma’s <porch>', '→'],
  ]);
  assert.equal(await page.locator('.two-col .notice').textContent(), 'Your saved items stay on this device.');
  const seeAll = page.locator('.two-col .section-head button');
  assert.deepEqual([await seeAll.textContent(), await seeAll.getAttribute('data-value')], ['See all →', 'favorites']);
});

test('tours: the first three plans with their stops, length and kind', async () => {
  const mine = { id: 'mine', title: 'Ferry & <friends>', stops: ['p1'], duration: 30, mode: 'Walking', audience: 'Adults', sample: false };
  const record = storedRecord();
  const page = await app.open({ storage: { [STATE_KEY]: { ...record, plans: [mine, ...record.plans] } } });
  const rows = await page.locator('.trip-row').evaluateAll((list) => list.map((r) => r.innerText.split('\n')));
  assert.deepEqual(rows, [
    ['Ferry & <friends>', '1 stops · 30 min experience · Your plan', 'Open →'],
    ['Richmond waterfront discovery', '4 stops · 45 min experience · Sample plan', 'Open →'],
    ['Delta places and stories', '4 stops · 60 min experience · Sample plan', 'Open →'],
  ]);
  assert.equal(await page.locator('.trip-row button').first().getAttribute('data-action'), 'edit-plan');
  assert.equal(await page.locator('.trip-row button').first().getAttribute('data-value'), 'mine');
});

test('photos: the last three in list order, or three placeholders; memories counted', async () => {
  const page = await app.open({
    storage: {
      [STATE_KEY]: storedRecord({
        photos: [photo(1, 'One'), photo(2, 'Two'), photo(3, 'Three'), photo(4, ''), photo(5, 'Five "quoted"')],
        memories: [{ id: 'm1', title: 'Bay walk', text: 'Windy', at: '2026-12-16T10:00:00.000Z' }],
      }),
    },
  });
  const images = await page.locator('.memory-photos img').evaluateAll((list) => list.map((i) => [i.getAttribute('src').split('#')[1], i.alt]));
  assert.deepEqual(images, [['3', 'Three'], ['4', 'Your saved photo'], ['5', 'Five "quoted"']]);
  assert.equal(await page.locator('.bottom-grid p.muted').textContent(), '1 trip memories saved');
  const buttons = await page.locator('.memory-actions button').evaluateAll((list) => list.map((b) => [b.textContent, b.dataset.action]));
  assert.deepEqual(buttons, [['Take photo →', 'take-photo'], ['Choose photo →', 'photo']]);

  const empty = await app.open();
  assert.deepEqual(await empty.locator('.memory-photos .placeholder').allTextContents(), ['◉', '☀', '✧']);
  assert.equal(await empty.locator('.bottom-grid p.muted').textContent(), 'Capture a moment. Keep a story.');
});
