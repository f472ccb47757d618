'use strict';
// The review path walked by the keyboard alone, checking after every step where the focus is. The
// same walk runs in each engine through a small set of keys and probes:
//   press(key)        a key or chord ('Tab', 'Shift+Tab', 'Enter', 'Space', 'Escape')
//   type(text)        characters typed into whatever has the focus
//   run(fn, arg)      a function run in the page, its result
//   until(fn, arg)    waits until a function run in the page returns something truthy
const assert = require('node:assert/strict');

// What has the focus: the element's tag, its action and value or id, and its visible text.
function focused() {
  const e = document.activeElement;
  const inside = e.closest('#modal') ? 'dialog' : e.closest('#sidebar') ? 'sidebar' : e.closest('#app') ? 'app' : 'page';
  return { inside, tag: e.localName, action: e.dataset.action ?? null, value: e.dataset.value ?? e.id ?? null,
    text: e.innerText?.replace(/\s+/g, ' ').trim() ?? '' };
}

// A control the keyboard reached draws its focus ring, and lies inside the window.
function shown() {
  const e = document.activeElement;
  const box = e.getBoundingClientRect();
  return { ring: getComputedStyle(e).outlineStyle !== 'none', inView: Math.round(box.top) >= 0 && Math.round(box.bottom) <= innerHeight };
}

const texts = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent);
const stopNames = (keys) => keys.run(texts, '#app .plan-stop .info strong');

// Presses Tab (or Shift+Tab) until the focused element matches `selector`; a user would see it.
async function tabTo(keys, selector, { back = false, limit = 80 } = {}) {
  for (let i = 0; i < limit; i += 1) {
    await keys.press(back ? 'Shift+Tab' : 'Tab');
    if (await keys.run((s) => document.activeElement.matches(s), selector)) return;
  }
  assert.fail(`Tab never reached ${selector}`);
}

// The view's heading has the focus (a landmark: it draws no ring) and, after a view change, is announced.
async function expectHeading(keys, text, { announced = true } = {}) {
  assert.deepEqual(await keys.run(focused), { inside: 'app', tag: 'h1', action: null, value: '', text });
  if (announced) await keys.until((t) => document.getElementById('announcer').textContent === t, text);
}

async function expectControl(keys, expected) {
  const got = await keys.run(focused);
  assert.deepEqual(Object.fromEntries(Object.keys(expected).map((k) => [k, got[k]])), expected);
  assert.deepEqual(await keys.run(shown), { ring: true, inView: true }, `the focus shows on ${got.tag} "${got.text}"`);
}

// Goes back to the navigation and opens a view from it; checks the heading that takes the focus, when given.
async function openView(keys, view, heading) {
  await tabTo(keys, `#sidebar [data-value=${view}]`, { back: true });
  await keys.press('Enter');
  if (heading) await expectHeading(keys, heading);
}

// The dialog's close event, which hands the focus back, comes a moment after it closes.
const closedDialog = (keys) => keys.until(() => !document.getElementById('modal').open
  && !document.getElementById('modal').contains(document.activeElement) && document.activeElement !== document.body);

// From a first run: find a place, favourite it in its dialog, build a tour of two stops and
// reorder it, play it, change a setting, delete the tour.
async function walkReviewPath(keys) {
  // The first Tab offers the skip link, which leads past the navigation.
  await keys.press('Tab');
  await expectControl(keys, { tag: 'a', text: 'Skip to main content' });
  await keys.press('Enter');
  assert.equal(await keys.run(() => document.activeElement.id), 'app');

  // Explore: the new view's heading takes the focus and is announced.
  await openView(keys, 'explore', 'Explore anywhere');

  // Search keeps the focus on its button across the redraw.
  await tabTo(keys, '#search');
  await keys.type('Rosie');
  await tabTo(keys, '[data-action=search]');
  await keys.press('Enter');
  await expectControl(keys, { inside: 'app', action: 'search' });
  assert.deepEqual(await keys.run(texts, '#app .place-card h3'), ['Rosie visitor center']);

  // Open the place; favourite it inside the dialog: the focus stays on that button.
  await tabTo(keys, '.place-card [data-action=place]');
  await keys.press('Enter');
  assert.equal((await keys.run(focused)).inside, 'dialog');
  await tabTo(keys, '#modal [data-action=favorite]');
  await keys.press('Enter');
  await expectControl(keys, { inside: 'dialog', action: 'favorite', text: 'Remove favorite' });
  assert.equal(await keys.run(() => document.querySelector('#modal [data-action=favorite]').getAttribute('aria-pressed')), 'true');

  // Escape closes it and hands the focus back to the redrawn opener.
  await keys.press('Escape');
  await closedDialog(keys);
  await expectControl(keys, { inside: 'app', action: 'place', value: 'p2' });

  // A new tour of two stops.
  await openView(keys, 'tours', 'Your journeys');
  await tabTo(keys, '[data-action=new-plan]');
  await keys.press('Enter');
  await expectHeading(keys, 'Build your own tour');
  await tabTo(keys, '[data-action=add-stop]');
  await keys.press('Enter');
  await expectControl(keys, { action: 'add-stop' });
  await keys.press('Enter');
  assert.deepEqual(await stopNames(keys), ['Marina Bay waterfront', 'Rosie visitor center']);
  const arrows = await keys.run(() => [...document.querySelectorAll('#app [data-action=move-stop]')].map((b) => [b.dataset.value, b.disabled]));
  assert.deepEqual(arrows, [['0:-1', true], ['0:1', false], ['1:-1', false], ['1:1', true]], 'no arrow leads off the list');

  // Moving a stop keeps the focus on that stop: a second Enter moves it on, never back.
  await tabTo(keys, '[data-action=move-stop][data-value="0:1"]', { back: true });
  await keys.press('Enter');
  assert.deepEqual(await stopNames(keys), ['Rosie visitor center', 'Marina Bay waterfront']);
  await expectControl(keys, { action: 'move-stop', value: '1:-1' });  // its "↓" is disabled at the end
  await keys.press('Enter');
  assert.deepEqual(await stopNames(keys), ['Marina Bay waterfront', 'Rosie visitor center']);
  await expectControl(keys, { action: 'move-stop', value: '0:1' });

  // Play, pause, end.
  await tabTo(keys, '[data-action=start]');
  await keys.press('Enter');
  await expectHeading(keys, 'Trip playback');
  await tabTo(keys, '[data-action=pause]');
  await keys.press('Enter');
  await expectControl(keys, { action: 'pause', text: 'Play playback' });
  await tabTo(keys, '[data-action=end]');
  await keys.press('Enter');
  await expectHeading(keys, 'The moments you keep');

  // Removing a photo far down the view: its button is gone, and the focus lands where the user
  // sees it, never on the heading scrolled out of the window.
  await keys.run(() => {
    const pixel = 'data:image/gif;base64,R0lGODlhAQABAAAAACH5BAEKAAEALAAAAAABAAEAAAICTAEAOw==';
    for (let n = 1; n <= 8; n += 1) state.photos.push({ id: `f${n}`, data: pixel, caption: `Photo ${n}`, at: new Date().toISOString() });
    persist();
    render();
  });
  await tabTo(keys, '[data-action=delete-photo][data-value=f8]');
  await keys.press('Enter');
  await tabTo(keys, '#modal [data-action=confirm-item-delete]');
  await keys.press('Enter');
  await closedDialog(keys);
  assert.equal(await keys.run(() => state.photos.length), 7);
  await expectFocusInSight(keys);

  // A setting: Space toggles it and the focus stays on the redrawn switch.
  await openView(keys, 'profile', 'Make Kestrava yours');
  await tabTo(keys, '#setting-large');
  await keys.press('Space');
  await expectControl(keys, { inside: 'app', value: 'setting-large' });
  assert.equal(await keys.run(() => document.body.classList.contains('large-text')), true);

  // A confirmed delete removes the opener: the focus goes to the view's heading, not the page, or
  // to the nearest control in the window when the heading is scrolled out of it.
  await openView(keys, 'tours');
  await tabTo(keys, '[data-action=delete-plan]:not([data-value^=sample])');
  await keys.press('Enter');
  await tabTo(keys, '#modal [data-action=confirm-delete-plan]');
  await keys.press('Enter');
  await closedDialog(keys);
  const heading = await expectFocusInSight(keys);
  if (heading) await expectHeading(keys, 'Your journeys', { announced: false });
}

// After the focused control was removed: the focus is in the view and inside the window, on the
// heading (answers true) or on a control that shows its ring.
async function expectFocusInSight(keys) {
  const now = await keys.run(focused);
  assert.equal(now.inside, 'app');
  const { ring, inView } = await keys.run(shown);
  assert.equal(inView, true, `the focus on ${now.tag} "${now.text}" is in the window`);
  if (now.tag === 'h1') return true;
  assert.equal(ring, true, `the focus shows on ${now.tag} "${now.text}"`);
  return false;
}

module.exports = { walkReviewPath };
