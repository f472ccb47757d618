'use strict';
// The keyboard alone: the review path walked with Tab, Shift+Tab, Enter, Space and Escape,
// checking after every step where the focus is; the conversation's scroll position; headings.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { STATE_KEY, storedRecord } = require('./support/foundation');
const { VIEWS, POPULATED, showView } = require('./support/a11y');
const { connectGemini, fakeService, askGuide, reply, conversation } = require('./support/guide');

const app = useApp();

// What has the focus: the element's tag, its action and value or id, and its visible text.
const focus = (page) => page.evaluate(() => {
  const e = document.activeElement;
  const inside = e.closest('#modal') ? 'dialog' : e.closest('#sidebar') ? 'sidebar' : e.closest('#app') ? 'app' : 'page';
  return { inside, tag: e.localName, action: e.dataset.action ?? null, value: e.dataset.value ?? e.id ?? null,
    text: e.innerText?.replace(/\s+/g, ' ').trim() ?? '' };
});

// Presses Tab (or Shift+Tab) until the focused element matches `selector`; a user would see it.
async function tabTo(page, selector, { back = false, limit = 80 } = {}) {
  for (let i = 0; i < limit; i += 1) {
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    if (await page.evaluate((s) => document.activeElement.matches(s), selector)) return;
  }
  assert.fail(`Tab never reached ${selector}`);
}

async function expectHeading(page, text) {
  assert.deepEqual(await focus(page), { inside: 'app', tag: 'h1', action: null, value: '', text });
  await page.waitForFunction((t) => document.getElementById('announcer').textContent === t, text);
}

async function expectControl(page, expected) {
  const got = await focus(page);
  assert.deepEqual(Object.fromEntries(Object.keys(expected).map((k) => [k, got[k]])), expected);
}

// The dialog's close event, which hands the focus back, comes a moment after it closes.
const closedDialog = (page) => page.waitForFunction(() => !document.getElementById('modal').open
  && !document.getElementById('modal').contains(document.activeElement) && document.activeElement !== document.body);

const stopNames = (page) => page.locator('#app .plan-stop .info strong').allTextContents();

test('review path by keyboard: the focus lands where the next key press expects it', async () => {
  const page = await app.open();

  // The first Tab offers the skip link, which leads past the navigation.
  await page.keyboard.press('Tab');
  await expectControl(page, { tag: 'a', text: 'Skip to main content' });
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'app');

  // Explore: the new view's heading takes the focus and is announced.
  await tabTo(page, '#sidebar [data-value=explore]', { back: true });
  await page.keyboard.press('Enter');
  await expectHeading(page, 'Explore anywhere');

  // Search keeps the focus on its button across the redraw.
  await tabTo(page, '#search');
  await page.keyboard.type('Rosie');
  await tabTo(page, '[data-action=search]');
  await page.keyboard.press('Enter');
  await expectControl(page, { inside: 'app', action: 'search' });
  assert.deepEqual(await page.locator('#app .place-card h3').allTextContents(), ['Rosie visitor center']);

  // Open the place; favourite it inside the dialog: the focus stays on that button.
  await tabTo(page, '.place-card [data-action=place]');
  await page.keyboard.press('Enter');
  assert.equal((await focus(page)).inside, 'dialog');
  await tabTo(page, '#modal [data-action=favorite]');
  await page.keyboard.press('Enter');
  await expectControl(page, { inside: 'dialog', action: 'favorite', text: 'Remove favorite' });
  assert.equal(await page.locator('#modal [data-action=favorite]').getAttribute('aria-pressed'), 'true');

  // Escape closes it and hands the focus back to the redrawn opener.
  await page.keyboard.press('Escape');
  await closedDialog(page);
  await expectControl(page, { inside: 'app', action: 'place', value: 'p2' });

  // A new tour of two stops.
  await tabTo(page, '#sidebar [data-value=tours]', { back: true });
  await page.keyboard.press('Enter');
  await expectHeading(page, 'Your journeys');
  await tabTo(page, '[data-action=new-plan]');
  await page.keyboard.press('Enter');
  await expectHeading(page, 'Build your own tour');
  await tabTo(page, '[data-action=add-stop]');
  await page.keyboard.press('Enter');
  await expectControl(page, { action: 'add-stop' });
  await page.keyboard.press('Enter');
  assert.deepEqual(await stopNames(page), ['Marina Bay waterfront', 'Rosie visitor center']);
  const arrows = await page.locator('#app [data-action=move-stop]').evaluateAll((list) => list.map((b) => [b.dataset.value, b.disabled]));
  assert.deepEqual(arrows, [['0:-1', true], ['0:1', false], ['1:-1', false], ['1:1', true]], 'no arrow leads off the list');

  // Moving a stop keeps the focus on that stop: a second Enter moves it on, never back.
  await tabTo(page, '[data-action=move-stop][data-value="0:1"]', { back: true });
  await page.keyboard.press('Enter');
  assert.deepEqual(await stopNames(page), ['Rosie visitor center', 'Marina Bay waterfront']);
  await expectControl(page, { action: 'move-stop', value: '1:-1' });  // its "↓" is disabled at the end
  await page.keyboard.press('Enter');
  assert.deepEqual(await stopNames(page), ['Marina Bay waterfront', 'Rosie visitor center']);
  await expectControl(page, { action: 'move-stop', value: '0:1' });

  // Play, pause, end.
  await tabTo(page, '[data-action=start]');
  await page.keyboard.press('Enter');
  await expectHeading(page, 'Trip playback');
  await tabTo(page, '[data-action=pause]');
  await page.keyboard.press('Enter');
  await expectControl(page, { action: 'pause', text: 'Play playback' });
  await tabTo(page, '[data-action=end]');
  await page.keyboard.press('Enter');
  await expectHeading(page, 'The moments you keep');

  // A setting: Space toggles it and the focus stays on the redrawn switch.
  await tabTo(page, '#sidebar [data-value=profile]', { back: true });
  await page.keyboard.press('Enter');
  await expectHeading(page, 'Make Kestrava yours');
  await tabTo(page, '#setting-large');
  await page.keyboard.press('Space');
  await expectControl(page, { inside: 'app', value: 'setting-large' });
  assert.equal(await page.evaluate(() => document.body.classList.contains('large-text')), true);

  // A confirmed delete removes the opener: the focus goes to the view's heading, not the page.
  await tabTo(page, '#sidebar [data-value=tours]', { back: true });
  await page.keyboard.press('Enter');
  await tabTo(page, '[data-action=delete-plan]:not([data-value^=sample])');
  await page.keyboard.press('Enter');
  await tabTo(page, '#modal [data-action=confirm-delete-plan]');
  await page.keyboard.press('Enter');
  await closedDialog(page);
  await expectControl(page, { inside: 'app', tag: 'h1', text: 'Your journeys' });
});

test('the conversation shows a new question and answer, and keeps its place on other redraws', async () => {
  const page = await app.open({ storage: { [STATE_KEY]: storedRecord({ messages: conversation(8) }) } });
  await fakeService(page, () => reply('The newest answer of all.'));
  await connectGemini(page);
  await page.click('#sidebar [data-value=guide]');
  const position = () => page.locator('#messages').evaluate((list) => ({
    top: Math.round(list.scrollTop), bottom: Math.round(list.scrollHeight - list.clientHeight) }));
  let place = await position();
  assert.ok(place.bottom > 0, 'the list scrolls');
  assert.equal(place.top, place.bottom, 'the view opens on the newest message');

  await page.locator('#messages').evaluate((list) => { list.scrollTop = 40; });
  await page.click('#app [data-action=mute]');
  assert.equal((await position()).top, 40, 'a redraw for another reason keeps the place');

  await askGuide(page, 'And the newest question?');
  await page.waitForFunction(() => state.messages.at(-1).text === 'The newest answer of all.');
  place = await position();
  assert.equal(place.top, place.bottom);
  const last = await page.locator('#messages .message').last().evaluate((m) => {
    const list = m.parentElement.getBoundingClientRect();
    const r = m.getBoundingClientRect();
    return r.top >= list.top && r.bottom <= list.bottom + 1;
  });
  assert.equal(last, true, 'the newest answer is in view');
});

test('headings step down one level at a time in every view', async () => {
  const page = await app.open({ storage: POPULATED });
  const skips = [];
  for (const view of VIEWS) {
    await showView(page, view);
    const levels = await page.evaluate(() => [...document.querySelectorAll('#app :is(h1, h2, h3, h4)')].map((h) => [Number(h.localName[1]), h.textContent]));
    levels.forEach(([level, text], i) => {
      if (level > (i ? levels[i - 1][0] : 0) + 1) skips.push(`${view}: h${level} "${text}" after h${i ? levels[i - 1][0] : 0}`);
    });
  }
  assert.deepEqual(skips, []);
});
