'use strict';
// Helpers for the places and tours tests: seeded records, reading what the page stored, and the
// controls a person uses to reach each view.
const assert = require('node:assert/strict');

const KEY = 'kestrava-windows-v1';

// Storage entries for app.open({ storage }): the page merges the fields over its defaults.
function seeded(fields = {}, trip) {
  const entries = { [KEY]: { version: 1, ...fields } };
  if (trip) entries[`${KEY}:trip`] = trip;
  return entries;
}

// A trip on the Richmond sample plan, as a reload finds it (it comes back paused).
const RICHMOND_TRIP = {
  planId: 'sample-richmond', index: 1, phase: 'NARRATING', state: 'Running', speed: 4000, visited: ['p1'], started: 1765000000000,
};

function personalPlace(id, name, extra = {}) {
  return {
    id, name, category: 'Personal place', region: 'Added by you', emoji: '⌖', x: 50, y: 50,
    story: 'A personal place with no verified guide story yet.',
    past: 'No historical evidence has been added for this personal place.',
    question: 'What would you like to learn about this place?',
    ...extra,
  };
}

async function stored(page) {
  return page.evaluate((key) => JSON.parse(localStorage.getItem(key)), KEY);
}

async function sidebar(page, name) {
  await page.click(`#sidebar [data-action="nav"][data-value="${name}"]`);
}

async function cardNames(page) {
  return page.locator('#app .place-card h3').allTextContents();
}

// The toast line shows one message at a time.
async function expectToast(page, text) {
  await page.waitForFunction((t) => document.getElementById('toast').textContent === t, text);
}

async function dialogOpen(page) {
  return page.evaluate(() => document.getElementById('modal').open);
}

async function openBuilderFor(page, title) {
  await sidebar(page, 'tours');
  await page.locator('.tour-card', { hasText: title }).getByRole('button', { name: 'Edit tour' }).click();
}

async function stopNames(page) {
  return page.locator('#app .plan-stop .info strong').allTextContents();
}

// Hostile texts: if either ever turns into markup, the page sets window.__pwned or grows an element.
const HOSTILE = ['<img src=x onerror="window.__pwned=1">', `"'><svg onload="window.__pwned=1">`];

async function expectNoInjection(page) {
  await page.waitForTimeout(50);
  const found = await page.evaluate(() => ({
    pwned: window.__pwned === 1,
    elements: document.querySelectorAll('img[src="x"], svg[onload], [onerror], [onload]').length,
  }));
  assert.deepEqual(found, { pwned: false, elements: 0 });
}

module.exports = {
  KEY, RICHMOND_TRIP, HOSTILE, seeded, personalPlace, stored, sidebar, cardNames, expectToast, dialogOpen,
  openBuilderFor, stopNames, expectNoInjection,
};
