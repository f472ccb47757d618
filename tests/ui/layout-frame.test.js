'use strict';
// The frame at its width steps, larger text, reduced motion and the keyboard focus ring.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { STATE_KEY, storedRecord } = require('./support/foundation');

const app = useApp();

const TEAL = 'rgb(19, 91, 104)';
const WHITE = 'rgb(255, 255, 255)';

// Figures of the frame at the current width.
const frame = (page) => page.evaluate(() => {
  const box = (selector) => {
    const r = document.querySelector(selector).getBoundingClientRect();
    return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
  };
  const style = (selector) => getComputedStyle(document.querySelector(selector));
  const columns = (selector) => style(selector).gridTemplateColumns.split(' ').length;
  const shown = (selector) => style(selector).display !== 'none';
  const active = style('#sidebar nav button.active');
  return {
    sidebar: box('#sidebar'),
    shellMargin: style('#shell').marginLeft,
    topbar: Math.round(document.getElementById('topbar').getBoundingClientRect().height),
    mainPadding: style('#app').padding,
    brand: shown('#sidebar .brand'),
    titleOrBrand: [shown('.topbar-title'), shown('.mobile-brand')],
    features: columns('.feature-grid'),
    twoCol: columns('.two-col'),
    heroPicture: style('.hero').gridTemplateColumns.split(' ')[0],
    active: [active.backgroundColor, active.color],
  };
});

test('the frame follows its width steps: 220 px sidebar, 180 px, then a bottom bar', async () => {
  const page = await app.open({ viewport: { width: 1600, height: 900 } });
  const cases = [
    [1600, 900, { sidebar: [0, 0, 220, 900], shellMargin: '220px', topbar: 86, mainPadding: '32px 46px', brand: true,
      titleOrBrand: [true, false], features: 6, twoCol: 2, heroPicture: '260px' }],
    [1280, 850, { sidebar: [0, 0, 220, 850], shellMargin: '220px', topbar: 86, mainPadding: '28px 36px 48px', brand: true,
      titleOrBrand: [true, false], features: 6, twoCol: 2, heroPicture: '260px' }],
    [1000, 800, { sidebar: [0, 0, 180, 800], shellMargin: '180px', topbar: 86, mainPadding: '24px', brand: true,
      titleOrBrand: [true, false], features: 3, twoCol: 2, heroPicture: '200px' }],
    [700, 900, { sidebar: [0, 832, 700, 68], shellMargin: '0px', topbar: 74, mainPadding: '18px', brand: false,
      titleOrBrand: [false, true], features: 2, twoCol: 1, heroPicture: '110px' }],
    [390, 844, { sidebar: [0, 776, 390, 68], shellMargin: '0px', topbar: 74, mainPadding: '18px', brand: false,
      titleOrBrand: [false, true], features: 2, twoCol: 1, heroPicture: '110px' }],
  ];
  for (const [width, height, expected] of cases) {
    await page.setViewportSize({ width, height });
    assert.deepEqual(await frame(page), { ...expected, active: [TEAL, WHITE] }, `${width} px`);
  }
  // In the bottom bar the seven entries share the width evenly, icon above label.
  const entries = await page.locator('#sidebar nav button').evaluateAll((list) => list.map((b) => Math.round(b.getBoundingClientRect().width)));
  assert.equal(new Set(entries).size, 1, entries.join());
  assert.equal(await page.locator('#sidebar nav button').first().evaluate((b) => getComputedStyle(b).flexDirection), 'column');
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 390, 'nothing overflows sideways');
});

test('larger text sets reading text to 16 px and the rest to 18 px, while headings keep their sizes', async () => {
  const page = await app.open({ storage: { [STATE_KEY]: storedRecord({ settings: { large: true } }) } });
  const sizes = () => page.evaluate(() => {
    const size = (selector) => getComputedStyle(document.querySelector(selector)).fontSize;
    return {
      body: size('body'), heroParagraph: size('.hero p'), muted: size('.live-strip .muted'), navLabel: size('#sidebar nav button'),
      heading: size('.hero h1'), cardHeading: size('.section-head h2'), eyebrow: size('.eyebrow'),
    };
  });
  assert.equal(await page.evaluate(() => document.body.classList.contains('large-text')), true);
  assert.deepEqual(await sizes(), {
    body: '18px', heroParagraph: '16px', muted: '16px', navLabel: '18px', heading: '34px', cardHeading: '21px', eyebrow: '10px',
  });
  await page.evaluate(() => { state.settings.large = false; render(); });
  assert.deepEqual(await sizes(), {
    body: '16px', heroParagraph: '13px', muted: '13px', navLabel: '16px', heading: '34px', cardHeading: '21px', eyebrow: '10px',
  });
});

test('controls keep their touch sizes, and the keyboard focus ring shows only for keyboard users', async () => {
  const page = await app.open();
  const size = (selector) => page.locator(selector).first().evaluate((e) => {
    const r = e.getBoundingClientRect();
    return [Math.round(r.width), Math.round(r.height)];
  });
  assert.ok((await size('.hero .primary'))[1] >= 44);
  assert.ok((await size('.hero .secondary'))[1] >= 44);
  assert.ok((await size('#sidebar nav button'))[1] >= 48);
  const [textWidth, textHeight] = await size('.favorite-row .text');
  assert.ok(textWidth >= 48 && textHeight >= 48, `${textWidth}×${textHeight}`);
  assert.deepEqual(await size('.icon-btn'), [48, 48]);

  const outline = () => page.evaluate(() => {
    const s = getComputedStyle(document.activeElement);
    return `${s.outlineStyle} ${s.outlineWidth} ${s.outlineColor} ${s.outlineOffset}`;
  });
  await page.getByRole('button', { name: 'Explore', exact: true }).click();
  assert.match(await outline(), /^none /, 'no ring after a mouse click');
  await page.keyboard.press('Tab');
  assert.equal(await outline(), 'solid 3px rgb(177, 111, 0) 3px');

  // A keyboard navigation leads to the new view's heading; the next Tab shows the ring inside it.
  await page.locator('#sidebar button[data-value="favorites"]').focus();
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => [page, document.activeElement.localName].join()), 'favorites,h1');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => Boolean(document.activeElement.closest('#app'))), true);
  assert.equal(await outline(), 'solid 3px rgb(177, 111, 0) 3px');
});

test('feature tiles rise on hover, and without the transition when reduced motion is asked for', async () => {
  for (const [reducedMotion, duration] of [['no-preference', '0.18s, 0.18s'], ['reduce', '0s']]) {
    const page = await app.open({ reducedMotion });
    const tile = page.locator('.feature').first();
    assert.equal(await tile.evaluate((t) => getComputedStyle(t).transitionDuration), duration, reducedMotion);
    await tile.hover();
    await page.waitForFunction(() => getComputedStyle(document.querySelector('.feature')).transform.endsWith('-3)'));
  }
});

test('a dialog taller than 85 % of the window scrolls inside itself', async () => {
  const page = await app.open({ viewport: { width: 500, height: 600 } });
  await page.evaluate(() => openModal('Long', '<p>Line</p>'.repeat(80)));
  const box = await page.locator('#modal').evaluate((d) => ({
    width: Math.round(d.getBoundingClientRect().width), height: Math.round(d.getBoundingClientRect().height),
    scrolls: d.scrollHeight > d.clientHeight, overflow: getComputedStyle(d).overflowY,
  }));
  assert.deepEqual(box, { width: 476, height: 510, scrolls: true, overflow: 'auto' });
});
