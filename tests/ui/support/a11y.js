'use strict';
// Fixtures and probes shared by the accessibility, layout and keyboard tests.
const { STATE_KEY, TRIP_KEY, storedRecord, storedTrip } = require('./foundation');

const { VIEW_NAMES: VIEWS } = require('../../support/views');

const SOURCED_ANSWER = {
  role: 'guide', text: 'Workshops, a ferry slip and a row of boat sheds once lined this shore.',
  place: 'Marina Bay waterfront', era: 'modern', mode: 'live',
  sources: [{ title: 'Harbour trust', url: 'https://harbour.example.org/' }], retrievedAt: '2026-12-01T10:00:00.000Z',
};

// A user who has used every area: favourites, a place of their own, a memory, a conversation with a
// sourced answer, a saved collection, and a paused trip at its longest phase name.
const POPULATED = {
  [STATE_KEY]: storedRecord({
    installed: [0],
    custom: [{ id: 'c1', name: 'Grandmother’s bakery corner', category: 'Personal place', region: 'Added by you',
      emoji: '⌖', x: 50, y: 50, story: 'Bread at dawn.', past: 'No historical evidence has been added.' }],
    favorites: ['p1', 'p4', 'c1'],
    memories: [{ id: 'm1', title: 'Harbour morning', at: '2026-12-01T10:00:00.000Z', places: ['p1', 'p2'],
      note: 'Fog over the water.', sample: true }],
    messages: [{ role: 'user', text: 'What stood on this waterfront?' }, SOURCED_ANSWER],
  }),
  [TRIP_KEY]: storedTrip({ state: 'Paused', phase: 'INTERPRETATION' }),
};

// Shows a view the way its own control does; the builder opens the first saved tour.
async function showView(page, name) {
  if (name === 'builder' && await page.evaluate(() => state.plans.length)) {
    await page.evaluate(() => nav('tours'));
    await page.click('#app [data-action=edit-plan]');
    return;
  }
  await page.evaluate((view) => nav(view), name);
}

// Words of the page's text split across two lines inside the word (a break after a hyphen, a dash
// or a slash is a line break between words).
// @page
function brokenWords() {
  const broken = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (!parent || parent.closest('script, style, svg, .visually-hidden') || !parent.getClientRects().length) continue;
    for (const match of node.data.matchAll(/[^\s\-‐–—/]+/g)) {
      const range = document.createRange();
      range.setStart(node, match.index);
      range.setEnd(node, match.index + match[0].length);
      const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.bottom)));
      if (lines.size > 1) broken.push(`${match[0]} (${parent.localName}.${parent.className})`);
    }
  }
  return broken;
}

// Runs in the guide view: the question field keeps room for a question of 24 characters, and the
// perspective list shows each of its choices whole.
// @page
function questionBarFaults() {
  const textWidth = (element, text) => {
    const probe = document.createElement('span');
    probe.style.cssText = 'position: absolute; visibility: hidden; white-space: pre';
    probe.style.font = getComputedStyle(element).font;
    probe.textContent = text;
    document.body.append(probe);
    const width = probe.getBoundingClientRect().width;
    probe.remove();
    return width;
  };
  const room = (element) => {
    const style = getComputedStyle(element);
    return element.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  };
  const faults = [];
  const field = document.getElementById('question');
  if (room(field) < textWidth(field, 'Who built the old bridge')) faults.push(`question field shows ${Math.round(room(field))} px`);
  const list = document.getElementById('era');
  for (const option of list.options) {
    if (room(list) < textWidth(list, option.text)) faults.push(`perspective list cuts "${option.text}"`);
  }
  return faults;
}

module.exports = { VIEWS, POPULATED, SOURCED_ANSWER, showView, brokenWords, questionBarFaults };
