'use strict';
// Drawing the places and tours views over the large stored record (200 places of the user's,
// 50 tours): the explore view, the tour list, the builder on a 12-stop tour whose add list offers
// every other place, and the favorites. Each measure is one whole redraw of the current view, one of
// them after a change to a single card.

async function open(page, fixtures, view) {
  await fixtures.seed(page);
  await page.evaluate((name) => {
    if (name === 'builder') editing = state.plans[0].id;
    nav(name);
  }, view);
}

const { redraw } = require('./fixtures');

module.exports = [
  {
    name: 'explore view, 208 places',
    goalMs: 4,
    setup: (page, fixtures) => open(page, fixtures, 'explore'),
    measure: redraw,
  },
  {
    // A favourite toggled on one card: that card is drawn anew, the other 207 are kept.
    name: 'explore view, 208 places, one favourite toggled',
    goalMs: 4,
    setup: (page, fixtures) => open(page, fixtures, 'explore'),
    measure() {
      const at = state.favorites.indexOf('bench-place-100');
      if (at < 0) state.favorites.push('bench-place-100');
      else state.favorites.splice(at, 1);
      render();
      document.body.getBoundingClientRect();
    },
  },
  {
    name: 'tour list, 50 tours',
    goalMs: 4,
    setup: (page, fixtures) => open(page, fixtures, 'tours'),
    measure: redraw,
  },
  {
    name: 'builder, 12 stops and 196 places to add',
    goalMs: 4,
    setup: (page, fixtures) => open(page, fixtures, 'builder'),
    measure: redraw,
  },
  {
    name: 'favorites, 3 places and 10 saved answers',
    goalMs: 4,
    setup: (page, fixtures) => open(page, fixtures, 'favorites'),
    measure: redraw,
  },
];
