'use strict';
// Switching views at the large stored record, as a click on the navigation does: from the small
// help page to each view and back, each drawn with the layout it forces, the view left behind
// drawn before the clock starts. A long list draws its first cards with the switch and the rest in
// the frames after (not timed here).

const { VIEW_NAMES } = require('../../tests/support/views');

const SMALL = 'help';
const VIEWS = VIEW_NAMES.filter((name) => name !== SMALL);

async function open(page, fixtures, leave, arrive) {
  await fixtures.seed(page);
  await page.evaluate(([from, to]) => {
    editing = state.plans[0].id;
    window.benchSwitch = { from, to };
    nav(from);
  }, [leave, arrive]);
}

// ---- In the page (these travel as source text) ----

// @page
const timedSwitch = () => {
  nav(window.benchSwitch.from);
  document.body.getBoundingClientRect();
  const begin = performance.now();
  nav(window.benchSwitch.to);
  document.body.getBoundingClientRect();
  return performance.now() - begin;
};

module.exports = VIEWS.flatMap((view) => [[SMALL, view], [view, SMALL]]).map(([leave, arrive]) => ({
  name: `${leave} → ${arrive}, large record`,
  goalMs: 16,
  setup: (page, fixtures) => open(page, fixtures, leave, arrive),
  measure: timedSwitch,
}));
