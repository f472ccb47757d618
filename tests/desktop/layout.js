'use strict';
// Where the page's controls are drawn. The window has no automation interface, so the same page
// is laid out in Chromium at the window's size, and the window is then clicked at those points.
const { launchChromium } = require('../support/chromium');
const { hostScript } = require('../ui/support/system-texts');

let browser;

async function closeLayout() {
  await browser?.close();
  browser = undefined;
}

// A page of one headless Chromium, shared by the file's measurements, that says what the Linux
// window says: the window's host gives the page its system at document start, and the texts
// that name the system take their room. `keyring` ({ available, reason, saved }) is what the
// window's keyring answers, for the connect dialog's keyring controls; the key itself is never
// read here.
async function windowContext(viewport, keyring) {
  // With its own network services left on, as the window tests were written with: with them off,
  // the window beside it did not ask for the microphone (twice in a row on a busy machine).
  browser ??= await launchChromium([], { services: true });
  const context = await browser.newContext({ viewport });
  await context.addInitScript({ content: hostScript('linux') });
  if (keyring) {
    await context.addInitScript((state) => {
      const answer = (value) => () => Promise.resolve(value);
      Object.defineProperty(window, 'desktopKeyring', {
        value: Object.freeze({ status: answer(state), read: answer(null), save: answer(null), forget: answer(null) }),
      });
    }, keyring);
  }
  return context;
}

// Follows `path` (selectors clicked in turn, as the user would in the window) and answers the
// centre of each control, measured before it is clicked. The last one is not clicked. A pair
// [frame, selector] names a control inside a frame of the page.
// `storage` seeds the page's local storage the way the window's own profile holds it.
async function centres(origin, path, { storage = {}, viewport = { width: 1280, height: 850 }, keyring } = {}) {
  const context = await windowContext(viewport, keyring);
  try {
    await context.addInitScript((entries) => {
      if (sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
    const page = await context.newPage();
    await page.goto(`${origin}/`);
    const points = [];
    for (const [index, selector] of path.entries()) {
      const control = (Array.isArray(selector) ? page.frameLocator(selector[0]).locator(selector[1]) : page.locator(selector)).first();
      await control.scrollIntoViewIfNeeded();
      const scrolled = await page.evaluate(() => window.scrollY);
      if (scrolled) throw new Error(`${selector} lies below the first screen; the window test cannot scroll to it`);
      const box = await control.boundingBox();
      points.push({ x: box.x + box.width / 2, y: box.y + box.height / 2 });
      if (index < path.length - 1) await control.click();
    }
    return points;
  } finally {
    await context.close();
  }
}

// How many presses of Tab take the focus from `from` (clicked first, as in the window) to
// `target`, where the engines draw the page differently but walk it in the same order.
async function tabsTo(origin, from, target, { viewport = { width: 1280, height: 850 } } = {}) {
  const context = await windowContext(viewport);
  try {
    const page = await context.newPage();
    await page.goto(`${origin}/`);
    await page.click(from);
    for (let presses = 1; presses <= 60; presses += 1) {
      await page.keyboard.press('Tab');
      if (await page.evaluate((t) => document.activeElement?.matches(t), target)) return presses;
    }
    throw new Error(`Tab never reaches ${target}`);
  } finally {
    await context.close();
  }
}

module.exports = { centres, tabsTo, closeLayout };
