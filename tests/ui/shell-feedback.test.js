'use strict';
// The shell's helpers: toast, dialog, busy state, escaping and icons.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { stoppedClock } = require('./support/foundation');

const app = useApp();

const toastLine = (page) => page.evaluate(() => {
  const line = document.getElementById('toast');
  return line.classList.contains('show') ? line.textContent : null;
});

test('a toast lasts 3.2 s; a second one replaces it and lasts a full 3.2 s from its own start', async () => {
  const page = await app.open();
  await stoppedClock(page);
  await page.evaluate(() => toast('First'));
  assert.equal(await toastLine(page), 'First');
  await page.clock.runFor(3000);
  await page.evaluate(() => toast('<b>Second</b>'));
  assert.equal(await toastLine(page), '<b>Second</b>', 'replaced at once, shown as plain text');
  assert.equal(await page.locator('#toast b').count(), 0);
  await page.clock.runFor(3100);
  assert.equal(await toastLine(page), '<b>Second</b>', 'the first timer no longer hides it');
  await page.clock.runFor(150);
  assert.equal(await toastLine(page), null);
  await page.locator('#toast').waitFor({ state: 'hidden' });
});

test('the dialog opens with its escaped title and Close, and is replaced in place while open', async () => {
  const page = await app.open();
  await page.evaluate(() => {
    window.dialogEvents = [];
    const modal = document.getElementById('modal');
    modal.addEventListener('close', () => window.dialogEvents.push('close'));
    openModal('<i>Marina</i> & "bay"', '<p id="first">First body</p>');
  });
  const dialog = page.getByRole('dialog');
  assert.equal(await dialog.locator('h2').textContent(), '<i>Marina</i> & "bay"');
  assert.equal(await page.evaluate(() => document.getElementById('modal').matches(':modal')), true);
  assert.equal(await dialog.getAttribute('aria-labelledby'), 'modal-title');

  await page.evaluate(() => openModal('Second', '<p id="second">Second body</p>'));
  assert.deepEqual(await page.evaluate(() => [document.getElementById('modal').open, window.dialogEvents]), [true, []]);
  assert.equal(await dialog.locator('#first').count(), 0);
  assert.equal(await dialog.locator('#second').textContent(), 'Second body');

  await dialog.getByRole('button', { name: 'Close' }).click();
  assert.equal(await page.evaluate(() => document.getElementById('modal').open), false);

  await page.evaluate(() => openModal('Third', '<p>Body</p>'));
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.getElementById('modal').open), false, 'Escape closes it');
});

test('while a request runs, the AI controls are disabled in the view and the open dialog alike', async () => {
  const page = await app.open();
  const AI_ACTIONS = ['test-ai', 'ask', 'discover-live', 'generate-plan', 'models'];
  await page.evaluate((actions) => {
    const markup = actions.map((a) => `<button class="probe" data-action="${a}">${a}</button>`).join('');
    VIEWS.probe = () => `${markup}<form id="chat-form"><button class="probe" type="submit">Ask →</button>`
      + '<button class="probe" type="button">Speak</button></form>';
    nav('probe');
    openModal('Place', markup);
  }, AI_ACTIONS);
  const states = () => page.evaluate(() => [...document.querySelectorAll('.probe')].map((b) => [
    b.closest('dialog') ? 'dialog' : 'view', b.dataset.action || b.type, b.disabled, b.getAttribute('aria-disabled')]));
  const expected = (busy) => [
    ...AI_ACTIONS.map((a) => ['view', a, busy, String(busy)]),
    ['view', 'submit', busy, String(busy)],
    ['view', 'button', false, null],
    ...AI_ACTIONS.map((a) => ['dialog', a, busy, String(busy)]),
  ];

  await page.evaluate(() => { aiBusy = true; render(); });
  assert.deepEqual(await states(), expected(true));
  await page.evaluate(() => { aiBusy = false; render(); });
  assert.deepEqual(await states(), expected(false));
});

test('escapeHTML makes any value safe in markup and attributes', async () => {
  const page = await app.open();
  const cases = [
    [null, ''], [undefined, ''], [5, '5'], [0, '0'], [false, 'false'],
    [`It's <b>"bold"</b> & more`, 'It&#39;s &lt;b&gt;&quot;bold&quot;&lt;/b&gt; &amp; more'],
    ['&amp;', '&amp;amp;'],
    ['Plain text', 'Plain text'],
  ];
  for (const [value, expected] of cases) {
    assert.equal(await page.evaluate((v) => escapeHTML(v), value), expected, String(value));
  }
});

test('icons are hidden line drawings on a 24 grid; an unknown name draws the explore pin', async () => {
  const page = await app.open();
  const names = ['home', 'explore', 'guide', 'tours', 'memories', 'favorites', 'profile', 'car', 'family', 'curate', 'pack'];
  const drawings = await page.evaluate((list) => list.map((n) => icon(n)), names);
  assert.equal(new Set(drawings).size, 11, 'eleven different drawings');
  for (const svg of drawings) {
    assert.match(svg, /^<svg [^>]*viewBox="0 0 24 24"[^>]*aria-hidden="true"/);
  }
  assert.equal(await page.evaluate(() => icon('nowhere')), drawings[1]);
  assert.equal(await page.evaluate(() => icon('toString')), drawings[1]);
});
