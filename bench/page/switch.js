'use strict';
// Switching views at the large stored record, as a click on the navigation does: from the small
// help page to each view and back, each drawn with the layout it forces, the view left behind
// drawn before the clock starts. A long list draws its first cards with the switch and the rest in
// the frames after (not timed here).

const VIEWS = ['home', 'explore', 'guide', 'tours', 'builder', 'packs', 'curate', 'memories', 'favorites', 'profile'];
const SMALL = 'help';

async function open(page, fixtures, view) {
  await fixtures.seed(page);
  await page.evaluate(([name, small]) => {
    editing = state.plans[0].id;
    window.benchSwitch = { from: small, to: name };
    nav(small);
  }, [view, SMALL]);
}

// ---- In the page (these travel as source text) ----

const switchThere = () => {
  nav(window.benchSwitch.from);
  document.body.getBoundingClientRect();
  const begin = performance.now();
  nav(window.benchSwitch.to);
  document.body.getBoundingClientRect();
  return performance.now() - begin;
};

const switchBack = () => {
  nav(window.benchSwitch.to);
  document.body.getBoundingClientRect();
  const begin = performance.now();
  nav(window.benchSwitch.from);
  document.body.getBoundingClientRect();
  return performance.now() - begin;
};

module.exports = VIEWS.flatMap((view) => [
  {
    name: `${SMALL} → ${view}, large record`,
    goalMs: 16,
    setup: (page, fixtures) => open(page, fixtures, view),
    measure: switchThere,
  },
  {
    name: `${view} → ${SMALL}, large record`,
    goalMs: 16,
    setup: (page, fixtures) => open(page, fixtures, view),
    measure: switchBack,
  },
]);
