'use strict';
// Drawing the places and tours views over a large store: the explore view with 200 places of the
// user's, the tour list with 50 tours, and the builder on a 12-stop tour whose add list offers
// every other place. Each measure is one whole redraw of the current view.

const CUSTOM_PLACES = 200;
const PLANS = 50;

function customPlaces() {
  return Array.from({ length: CUSTOM_PLACES }, (_, i) => ({
    id: `bench-place-${i}`,
    name: `Harbor lookout ${i + 1}`,
    category: i % 3 ? 'Personal place' : 'Live discovery',
    region: i % 3 ? 'Added by you' : 'Richmond',
    emoji: '⌖',
    x: 15 + (i % 9) * 9,
    y: 35 + (i % 3) * 12,
    story: 'A place worth a second look, with questions about who built it and why. '.repeat(3),
    past: 'No historical evidence has been added for this personal place.',
    question: 'What would you like to learn about this place?',
    ...(i % 3 ? {} : { live: true }),
  }));
}

function plans(places) {
  return Array.from({ length: PLANS }, (_, i) => ({
    id: `bench-plan-${i}`,
    title: `Weekend walk ${i + 1}`,
    stops: ['p1', 'p2', 'p3', 'p4', ...places.slice(i, i + 8).map((p) => p.id)],
    duration: [15, 30, 45, 60][i % 4],
    mode: ['Walking', 'Passenger', 'Vessel guest'][i % 3],
    audience: 'Adults',
    sample: false,
  }));
}

// Stores the large record and opens the view the way the app does.
async function openWith(page, show) {
  const places = customPlaces();
  await page.evaluate(({ custom, tours, view }) => {
    state.custom = custom;
    state.plans = tours;
    persist();
    if (view === 'builder') editing = tours[0].id;
    nav(view);
  }, { custom: places, tours: plans(places), view: show });
}

const redraw = () => render();

module.exports = [
  {
    name: `explore view, ${CUSTOM_PLACES} custom places`,
    goalMs: 4,
    setup: (page) => openWith(page, 'explore'),
    measure: redraw,
  },
  {
    name: `tour list, ${PLANS} tours`,
    goalMs: 4,
    setup: (page) => openWith(page, 'tours'),
    measure: redraw,
  },
  {
    name: `builder, 12 stops and ${CUSTOM_PLACES} places to add`,
    goalMs: 4,
    setup: (page) => openWith(page, 'builder'),
    measure: redraw,
  },
];
