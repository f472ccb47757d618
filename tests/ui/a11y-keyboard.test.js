'use strict';
// The keyboard alone: the review path walked with Tab, Shift+Tab, Enter, Space and Escape,
// checking after every step where the focus is; scroll positions across redraws; headings.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { STATE_KEY, storedRecord } = require('./support/foundation');
const { VIEWS, POPULATED, showView } = require('./support/a11y');
const { connectGemini, fakeService, askGuide, reply, conversation } = require('./support/guide');
const { walkReviewPath } = require('./support/keyboard');

const app = useApp();

// In the window's default size and at its minimum.
for (const [width, height] of [[1280, 850], [800, 600]]) {
  test(`review path by keyboard at ${width} x ${height}: the focus lands where the next key press expects it`, async () => {
    const page = await app.open({ viewport: { width, height } });
    await walkReviewPath({
      press: (key) => page.keyboard.press(key),
      type: (text) => page.keyboard.type(text),
      run: (fn, arg) => page.evaluate(fn, arg),
      until: (fn, arg) => page.waitForFunction(fn, arg),
    });
  });
}

test('a redraw for another reason leaves the page where the user scrolled it, away from the focused control', async () => {
  const page = await app.open({ viewport: { width: 800, height: 600 } });
  await page.evaluate(() => nav('builder'));
  await page.focus('#add-stop');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  const scrolled = await page.evaluate(() => scrollY);
  assert.ok(scrolled > 0, 'the stops pushed the focused button down and the page followed it');
  await page.mouse.wheel(0, -scrolled);
  await page.waitForFunction(() => scrollY === 0);
  await page.evaluate(() => render());  // as a trip's next step does
  assert.deepEqual(await page.evaluate(() => [scrollY, document.activeElement.dataset.action]), [0, 'add-stop']);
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
