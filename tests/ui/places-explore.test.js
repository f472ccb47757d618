'use strict';
// The explore view: the catalogue, personal and discovered places on cards, and the search.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { seeded, personalPlace, sidebar, cardNames } = require('./support/places');

const app = useApp();

const SAMPLE_NAMES = [
  'Marina Bay waterfront', 'Rosie visitor center', 'Red Oak Victory area', 'Point Isabel shoreline',
  'Locke streetscape', 'Walnut Grove riverfront', 'Isleton discovery stop', 'Rio Vista river view',
];
const DISCOVERED = {
  id: 'live-1', name: 'Ferry Point pier', category: 'Live discovery', region: 'Added by you', emoji: '⌖', x: 15, y: 35,
  story: 'A pier found by research.', live: true,
};

async function search(page, text) {
  await page.fill('#search', text);
  await page.click('[data-action="search"]');
}

test('the catalogue comes first, then the places added, each card with its pill, texts and buttons', async () => {
  const page = await app.open({ storage: seeded({ custom: [personalPlace('c1', 'Grandma’s porch'), DISCOVERED] }) });
  await sidebar(page, 'explore');

  assert.equal(await page.locator('#app h1').textContent(), 'Explore anywhere');
  assert.deepEqual(await cardNames(page), [...SAMPLE_NAMES, 'Grandma’s porch', 'Ferry Point pier']);
  const pills = await page.locator('.place-card .place-art .pill').allTextContents();
  assert.deepEqual(pills, [...Array(8).fill('Optional reference'), 'Your place', 'Gemini discovery']);

  const first = page.locator('.place-card').first();
  assert.equal(await first.locator('.eyebrow').textContent(), 'Working waterfront');
  assert.equal(await first.locator('.place-content p').textContent(), 'Richmond / Bay Trail · Access not verified');
  assert.equal(await first.locator('.place-art').innerText().then((t) => t.includes('⚓')), true);
  assert.equal(await first.getByRole('button', { name: 'Explore story' }).getAttribute('data-value'), 'p1');
  // p1 is a default favorite; p2 is not.
  assert.equal(await first.locator('[data-action="favorite"]').textContent(), '♥');
  assert.equal(await first.locator('[data-action="favorite"]').getAttribute('aria-label'), 'Remove favorite');
  const second = page.locator('.place-card').nth(1).locator('[data-action="favorite"]');
  assert.deepEqual([await second.textContent(), await second.getAttribute('aria-label')], ['♡', 'Save favorite']);

  const note = await page.locator('#app .status-note').textContent();
  assert.equal(note, 'Demo location. Research around me requests web sources when Search is enabled and supported by your Google project. Optional sample places are kept as reference packs; access is not verified.');
  const field = page.locator('#search');
  assert.equal(await field.getAttribute('placeholder'), 'Find a sample place or your saved place');
  assert.equal(await field.getAttribute('aria-label'), 'Search places');
});

test('the search matches name, category and region in any case, without trimming', async () => {
  const page = await app.open({ storage: seeded({ custom: [personalPlace('c1', 'Delta pie shop')] }) });
  await sidebar(page, 'explore');
  const cases = [
    ['DELTA', ['Locke streetscape', 'Walnut Grove riverfront', 'Isleton discovery stop', 'Rio Vista river view', 'Delta pie shop']],
    ['bay trail', SAMPLE_NAMES.slice(0, 4)],
    ['heritage', ['Red Oak Victory area', 'Locke streetscape']],
    ['personal place', ['Delta pie shop']],
    ['streetscape heritage', ['Locke streetscape']],  // name and category joined by one space
    ['delta ', ['Delta pie shop']],                   // kept untrimmed: the regions end in "Delta" 
    ['ships', []],
    ['', [...SAMPLE_NAMES, 'Delta pie shop']],
  ];
  for (const [text, expected] of cases) {
    await search(page, text);
    assert.deepEqual(await cardNames(page), expected, `search for ${JSON.stringify(text)}`);
    assert.equal(await page.inputValue('#search'), text, 'the field keeps the text as typed');
    const empty = page.locator('#app .cards-grid .empty.full');
    if (expected.length) assert.equal(await empty.count(), 0);
    else assert.equal(await empty.textContent(), 'No matching places. Choose a place to add your own.');
  }
});

test('typing and Enter do not filter; leaving the view clears the search', async () => {
  const page = await app.open();
  await sidebar(page, 'explore');
  await page.fill('#search', 'delta');
  await page.press('#search', 'Enter');
  assert.equal((await cardNames(page)).length, 8);

  await page.click('[data-action="search"]');
  assert.equal((await cardNames(page)).length, 4);
  await sidebar(page, 'home');
  await sidebar(page, 'explore');
  assert.equal((await cardNames(page)).length, 8);
  assert.equal(await page.inputValue('#search'), '');
});
