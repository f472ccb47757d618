'use strict';
// The shell over the large stored record: the home dashboard and profile page redraws, one save of
// the whole record, and the start-up path (reading the stored record back and drawing the first view).

const { redraw, STORAGE_FLOOR } = require('./fixtures');

module.exports = [
  {
    name: 'home dashboard render, large record',
    goalMs: 4,
    setup: (page, fixtures) => fixtures.seed(page),
    measure: redraw,
  },
  {
    // The same without photos: shows how much of a redraw goes into the three pictures' data.
    name: 'home dashboard render, large record without photos',
    goalMs: 4,
    setup: (page, fixtures) => fixtures.seed(page, { photos: [] }),
    measure: redraw,
  },
  {
    name: 'profile page render, large record',
    goalMs: 4,
    async setup(page, fixtures) {
      await fixtures.seed(page);
      await page.evaluate(() => nav('profile'));
    },
    measure: redraw,
  },
  {
    name: 'persist(), large record with 8 photos',
    floor: STORAGE_FLOOR,
    goalMs: 16,
    setup: (page, fixtures) => fixtures.seed(page),
    measure: () => persist(),
  },
  {
    name: 'start-up: load() the stored record and draw the first view',
    goalMs: 50,
    setup: (page, fixtures) => fixtures.seed(page),
    measure: () => {
      state = load();
      trip = restoreTripSession();
      page = 'home';
      render();
    },
  },
];
