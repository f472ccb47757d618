'use strict';
// The layout at the widths people use: words of the app stay whole, nothing spills sideways,
// controls keep their minimum heights, the guide's question bar keeps its field and choices readable,
// the bottom bar never hides the focused control, the toast stays above it, and controls and text
// keep their contrast. Screenshots of every view go to
// $KESTRAVA_BUILD/layout-shots for review.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { useApp, BUILD } = require('./harness');
const { VIEWS, POPULATED, showView, brokenWords, questionBarFaults } = require('./support/a11y');

const app = useApp();
const SHOTS = path.join(BUILD, 'layout-shots');

// Buttons below 48 px need a class that allows it, at the widths where it does.
function shortControls() {
  const narrow = innerWidth <= 760;
  const allowed = (button) => {
    if (button.closest('.prompt-chips') || button.classList.contains('chip')) return 36;
    if (narrow && button.closest('.hero-actions')) return 40;
    if (button.matches('.primary, .secondary')) return 44;
    return 48;
  };
  return [...document.querySelectorAll('button, input[type=checkbox]')]
    .filter((b) => b.getClientRects().length && getComputedStyle(b).visibility === 'visible')
    .map((b) => [b, Math.round(b.getBoundingClientRect().height)])
    .filter(([b, height]) => height < allowed(b))
    .map(([b, height]) => `${(b.getAttribute('aria-label') || b.textContent).trim()} ${height} px`);
}

for (const width of [390, 700, 800, 1000, 1280]) {
  test(`layout at ${width} px: whole words, nothing sideways, controls at their heights`, async () => {
    const page = await app.open({ viewport: { width, height: 850 }, storage: POPULATED });
    fs.mkdirSync(SHOTS, { recursive: true });
    const faults = [];
    for (const view of VIEWS) {
      await showView(page, view);
      const wide = await page.evaluate(() => document.documentElement.scrollWidth);
      if (wide > width) faults.push(`${view}: page ${wide} px wide`);
      faults.push(...(await page.evaluate(brokenWords)).map((w) => `${view}: word broken: ${w}`));
      faults.push(...(await page.evaluate(shortControls)).map((c) => `${view}: short control: ${c}`));
      // The window is never narrower than 800 px.
      if (view === 'guide' && width >= 800) faults.push(...await page.evaluate(questionBarFaults));
      await page.screenshot({ path: path.join(SHOTS, `${view}-${width}.png`), fullPage: true });
    }
    // The guide with a key saved and not yet tested shows the longest connection label.
    await page.evaluate(() => {
      KestravaNative.configureAI();
      document.getElementById('desktop-key').value = 'layout-key';
      document.getElementById('desktop-model').value = 'gemini-2.5-flash';
      document.getElementById('desktop-connect').requestSubmit();
      nav('guide');
    });
    const label = await page.evaluate(() => document.querySelector('.chat-head .pill').textContent);
    assert.equal(label, 'Gemini key saved · not verified');
    const wide = await page.evaluate(() => document.documentElement.scrollWidth);
    if (wide > width) faults.push(`guide with a key saved: page ${wide} px wide`);
    await page.screenshot({ path: path.join(SHOTS, `guide-key-saved-${width}.png`), fullPage: true });
    // The dialog's heading row: a long title of the user's wraps, its Close button never does.
    await page.evaluate(() => openModal('Grandmother’s bakery corner by the old harbour steps', '<p>Bread at dawn.</p>'));
    faults.push(...(await page.evaluate(brokenWords)).map((w) => `dialog: word broken: ${w}`));
    const close = await page.locator('#modal [data-action=close]').boundingBox();
    if (close.height > 48) faults.push(`dialog: Close is ${close.height} px high`);
    await page.screenshot({ path: path.join(SHOTS, `dialog-${width}.png`) });
    assert.deepEqual(faults, []);
  });
}

test('a long word of the user breaks inside its box and pushes nothing sideways', async () => {
  const name = 'Superlongharbourviewpointwithoutanyspacesatallbeyondthewindow';
  const storage = structuredClone(POPULATED);
  const record = JSON.parse(JSON.stringify(storage['kestrava-windows-v1']));
  record.custom[0].name = name;
  record.plans[0].stops.push('c1');
  storage['kestrava-windows-v1'] = record;
  const page = await app.open({ viewport: { width: 390, height: 850 }, storage });
  for (const view of ['home', 'explore', 'favorites', 'builder']) {
    await showView(page, view);
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 390, view);
  }
});

// At 760 px and below the navigation is a bar along the bottom of the window.
for (const width of [390, 700]) {
  test(`at ${width} px no control reached with Tab hides behind the bottom bar`, async () => {
    const page = await app.open({ viewport: { width, height: 700 }, storage: POPULATED });
    const hidden = [];
    for (const view of VIEWS) {
      await showView(page, view);
      await page.evaluate(() => { document.activeElement?.blur(); window.scrollTo(0, 0); });
      for (let step = 0; step < 120; step += 1) {
        await page.keyboard.press('Tab');
        const where = await page.evaluate(() => {
          const element = document.activeElement;
          if (!element || element === document.body) return null;
          if (element.closest('#sidebar')) return { bar: true };
          const r = element.getBoundingClientRect();
          const barTop = document.getElementById('sidebar').getBoundingClientRect().top;
          return { name: (element.getAttribute('aria-label') || element.textContent || element.id).trim().slice(0, 30), bottom: r.bottom, barTop };
        });
        if (!where || where.bar) break;  // past the view: the bar itself comes last
        if (where.bottom > where.barTop) hidden.push(`${view}: ${where.name} ends at ${Math.round(where.bottom)}, bar at ${Math.round(where.barTop)}`);
      }
    }
    assert.deepEqual(hidden, []);
  });
}

test('on a phone the toast sits above the bottom bar on one line', async () => {
  const page = await app.open({ viewport: { width: 390, height: 844 } });
  await page.evaluate(() => nav('explore'));
  await page.click('#app .place-card [data-action=favorite][aria-pressed=false]');
  const toast = await page.evaluate(() => {
    const line = document.getElementById('toast');
    const r = line.getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(line);
    return { text: line.textContent, bottom: r.bottom, lines: new Set([...range.getClientRects()].map((x) => Math.round(x.top))).size,
      barTop: document.getElementById('sidebar').getBoundingClientRect().top };
  });
  assert.equal(toast.text, 'Saved to favorites.');
  assert.equal(toast.lines, 1);
  assert.ok(toast.bottom <= toast.barTop, `toast ends at ${toast.bottom}, bar at ${toast.barTop}`);
});

// WCAG contrast of two colours given as rgb() texts, for the page's own measuring functions: it
// travels as text and is kept as window.contrastRatio.
// @page
function contrastRatio(a, b) {
  const luminance = (text) => {
    const [r, g, bl] = text.match(/\d+(\.\d+)?/g).slice(0, 3).map((v) => Number(v) / 255)
      .map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}
const addContrastRatio = (page) => page.evaluate(`window.contrastRatio = ${contrastRatio};`);

test('controls and their states stand out from their ground by at least 3:1', async () => {
  const page = await app.open({ viewport: { width: 1280, height: 850 }, storage: POPULATED });
  await addContrastRatio(page);
  await page.evaluate(() => nav('profile'));
  const profile = await page.evaluate(() => {
    const ratio = window.contrastRatio;
    const card = getComputedStyle(document.querySelector('#app .card')).backgroundColor;
    const off = document.querySelector('.toggle-row input[type=checkbox]:not(:checked)');
    return {
      'switch off': ratio(getComputedStyle(off, '::before').backgroundColor, card),
      'switch knob on its track': ratio(getComputedStyle(off, '::after').backgroundColor, getComputedStyle(off, '::before').backgroundColor),
    };
  });
  await page.evaluate(() => nav('explore'));
  const field = await page.evaluate(() => {
    const ratio = window.contrastRatio;
    const search = document.getElementById('search');
    return { 'field edge': ratio(getComputedStyle(search).borderTopColor, getComputedStyle(document.body).backgroundColor) };
  });
  await page.evaluate(() => nav('tours'));
  const progress = await page.evaluate(() => {
    const ratio = window.contrastRatio;
    const bar = document.querySelector('.progress > *');
    return { 'progress bar edge': ratio(getComputedStyle(bar).boxShadow, getComputedStyle(bar.parentElement).backgroundColor) };
  });
  for (const [name, value] of Object.entries({ ...profile, ...field, ...progress })) {
    assert.ok(value >= 3, `${name}: ${value.toFixed(2)}:1`);
  }
});

// The hero's texts lie over a photograph: each is measured against the lightest pixel of the
// picture behind it, with the text itself hidden.
for (const width of [390, 1280]) {
  test(`hero text over the picture keeps 4.5:1 at ${width} px`, async () => {
    const page = await app.open({ viewport: { width, height: 850 } });
    // The boxes of the text's lines, not of its block, which reaches over the lighter right side.
    const boxes = await page.evaluate(() => [...document.querySelectorAll('.hero-copy :is(.eyebrow, h1, p)')].flatMap((e) => {
      const range = document.createRange();
      range.selectNodeContents(e);
      const name = e.localName + (e.className ? `.${e.className}` : '');
      return [...range.getClientRects()].filter((r) => r.width > 1)
        .map((r) => ({ name, color: getComputedStyle(e).color, x: r.left, y: r.top, width: r.width, height: r.height }));
    }));
    await page.addStyleTag({ content: '.hero-copy * { color: transparent !important; } .hero-actions { visibility: hidden; }' });
    const shot = (await page.screenshot()).toString('base64');
    await addContrastRatio(page);
    const ratios = await page.evaluate(async ({ shot, boxes }) => {
      const ratio = window.contrastRatio;
      const image = new Image();
      image.src = `data:image/png;base64,${shot}`;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      return boxes.map(({ name, color, x, y, width, height }) => {
        const { data } = context.getImageData(Math.round(x), Math.round(y), Math.round(width), Math.round(height));
        let worst = Infinity;
        for (let i = 0; i < data.length; i += 4) worst = Math.min(worst, ratio(color, `rgb(${data[i]}, ${data[i + 1]}, ${data[i + 2]})`));
        return [name, Number(worst.toFixed(2))];
      });
    }, { shot, boxes });
    for (const [name, value] of ratios) assert.ok(value >= 4.5, `${name}: ${value}:1`);
  });
}

test('the page brings its own icon, so the browser asks the server for none', async () => {
  const context = await app.context();
  const asked = [];
  context.on('request', (request) => asked.push(new URL(request.url()).pathname));
  const page = app.watch(await context.newPage());
  await page.goto(`${app.origin}/`);
  assert.match(await page.locator('link[rel=icon]').getAttribute('href'), /^data:image\/svg\+xml,/);
  assert.deepEqual(asked.filter((p) => /icon/i.test(p)), []);
});
