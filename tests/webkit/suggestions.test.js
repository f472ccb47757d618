'use strict';
// Google's search suggestions beside a grounded answer in WebKitGTK, the Linux window's engine:
// shown from the kept record, in the conversation and among the saved answers, as tall as they are;
// the script and the onerror attribute in them never run. WebKitGTK runs no listener of the page in
// a frame without scripts, so a click on a suggestion asks for a window of its own, which the
// window's host opens outside (tests/desktop follows it to xdg-open); here it leaves the page and
// the frame where they are.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { startWebKit } = require('./driver');
const { CHIP, suggestions, noteFrameLoads } = require('../ui/support/gemini-replies');

const KEY = 'kestrava-windows-v1';
const PROBED = suggestions({ probe: true });
const ANSWER = {
  role: 'guide', text: 'The bridge opened in 1932.', place: 'Question context', era: 'modern', mode: 'live', diagnostic: false,
  searchRequested: true, sources: [{ title: 'harbour.example.org', url: 'https://harbour.example.org/bridge' }],
  retrievedAt: '2026-05-01T10:00:00.000Z', searchSuggestions: PROBED,
};
const RECORD = {
  version: 1,
  settings: { search: true },  // the other settings take their defaults
  messages: [{ role: 'user', text: 'Who built the bridge?', place: 'Marina Bay waterfront', era: 'modern', mode: 'live' }, ANSWER],
  savedAnswers: [ANSWER],
};

let webkit;
before(async () => { webkit = await startWebKit(); });
after(async () => { await webkit?.stop(); });

// Clicks the first suggestion as a mouse does: at its place in the window, inside the frame.
async function clickSuggestion(frameSelector) {
  const point = await webkit.script((selector) => {
    const frame = document.querySelector(selector);
    frame.scrollIntoView({ block: 'center' });
    const outer = frame.getBoundingClientRect();
    const chip = frame.contentDocument.querySelector('a.chip').getBoundingClientRect();
    return { x: Math.round(outer.left + chip.left + chip.width / 2), y: Math.round(outer.top + chip.top + chip.height / 2) };
  }, frameSelector);
  await webkit.frame();
  await webkit.request('POST', '/actions', {
    actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', x: point.x, y: point.y, origin: 'viewport' }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }],
    }],
  });
  await webkit.request('DELETE', '/actions');
}

test('the suggestions are shown, run nothing, and their links open outside', async () => {
  // First, the same suggestions outside the app's guard (a page of no origin and no content policy,
  // opened first so that it inherits none, in a frame that may run scripts) do run their script and
  // handler: the probe works.
  await webkit.navigate('data:text/html,<!doctype html><title>bare</title><body></body>');
  const ran = await webkit.script(async (html) => {
    const frame = document.createElement('iframe');
    const loaded = new Promise((resolve) => { frame.onload = resolve; });  // after the picture failed
    frame.srcdoc = html;
    document.body.append(frame);
    await loaded;
    return (window.__ran || []).slice().sort();
  }, PROBED);
  assert.deepEqual(ran, ['onerror', 'script']);

  await webkit.open({ storage: { [KEY]: RECORD } });
  await webkit.script(noteFrameLoads);
  for (const [view, frameSelector] of [['guide', '#messages iframe.search-suggestions'], ['favorites', '.saved-answers iframe.search-suggestions']]) {
    await webkit.click(`#sidebar [data-action=nav][data-value=${view}]`);
    const shown = await webkit.waitFor((selector) => {
      const frame = document.querySelector(selector);
      const content = frame?.contentDocument?.documentElement;
      if (!content || !window.__loadedFrames.has(frame) || !frame.contentDocument.querySelector('a.chip')) return null;
      const fits = Math.abs(frame.getBoundingClientRect().height - content.getBoundingClientRect().height) < 1;
      return fits && {
        sandbox: frame.getAttribute('sandbox'),
        links: [...frame.contentDocument.querySelectorAll('a.chip')].map((a) => [a.textContent, a.href, a.target, a.rel]),
      };
    }, { args: [frameSelector] });
    assert.deepEqual(shown, {
      sandbox: 'allow-same-origin allow-popups',
      links: [
        ['bridge harbour opened', CHIP, '_blank', 'noopener noreferrer'],
        ['harbour bridge engineer', `${CHIP}-2`, '_blank', 'noopener noreferrer'],
      ],
    }, view);
    await clickSuggestion(frameSelector);
    await webkit.frame();
    const outcome = await webkit.script((selector) => {
      const frame = document.querySelector(selector);
      return [window.__ran ?? null, location.pathname, frame.contentDocument.querySelectorAll('a.chip').length];
    }, frameSelector);
    assert.deepEqual(outcome, [null, '/', 2], `${view}: nothing ran, the page and the suggestions stayed`);
  }
  assert.deepEqual(await webkit.problems(), [], 'the page reported errors in WebKitGTK');


});

// Presses and lets go of a mouse button (1 the main one, 2 the middle, 3 the other) at a point of
// the page, through the X server as a person's mouse does: the driver's own pointer actions let
// go of the main button whichever one they pressed.
function clickAt(point, button) {
  const xdotool = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: webkit.display }, encoding: 'utf8' }).trim();
  const [browser] = xdotool('search', '--onlyvisible', '--name', '^webkit-test-browser$').split('\n');
  xdotool('mousemove', '--window', browser, String(point.x), String(point.y), 'click', String(button));
}

test('a link to another site opens outside on a click and a middle click; the other button opens nothing', async () => {
  await webkit.open();
  const point = await webkit.script(() => {
    window.__opened = [];
    window.open = (...args) => { window.__opened.push(args); return null; };
    const link = document.createElement('a');
    link.href = 'https://example.org/history';
    link.textContent = 'History of the harbour';
    link.style.cssText = 'position:fixed;left:200px;top:200px;padding:10px;background:white;z-index:10';
    document.body.append(link);
    // Whatever the engine would do with the link, the page stays.
    for (const type of ['click', 'auxclick']) document.addEventListener(type, (event) => event.preventDefault());
    const box = link.getBoundingClientRect();
    return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
  });
  for (const [name, button] of [['click', 1], ['middle click', 2]]) {
    await webkit.frame();
    clickAt(point, button);
    const opened = await webkit.waitFor(() => window.__opened.length && window.__opened.splice(0));
    assert.deepEqual(opened, [['https://example.org/history', '_blank', 'noopener,noreferrer']], name);
  }
  await webkit.script(() => { window.__menus = 0; document.addEventListener('contextmenu', (event) => { window.__menus += 1; event.preventDefault(); }); });
  clickAt(point, 3);
  await webkit.waitFor(() => window.__menus === 1);
  await webkit.frame();
  assert.deepEqual(await webkit.script(() => window.__opened), [], 'the other button');
  assert.equal(await webkit.script(() => location.pathname), '/');
  assert.deepEqual(await webkit.problems(), [], 'the page reported errors in WebKitGTK');
});
