'use strict';
// The keyboard alone in WebKitGTK, the Linux window's engine: the review path walked with Tab,
// Shift+Tab, Enter, Space and Escape, with the same expectations at every step as in Chromium, in
// the window's default size and at its minimum.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { walkReviewPath } = require('../ui/support/keyboard');
const { startWebKit } = require('./driver');

let webkit;

before(async () => { webkit = await startWebKit(); });
after(async () => { await webkit?.stop(); });

for (const [width, height] of [[1280, 850], [800, 600]]) {
  test(`review path by keyboard at ${width} x ${height}: the focus lands where the next key press expects it`, async () => {
    await webkit.setSize(width, height);
    await webkit.open();
    await walkReviewPath({
      press: (key) => webkit.press(key),
      type: (text) => webkit.press(...text),
      run: (fn, arg) => webkit.script(fn, arg),
      until: (fn, arg) => webkit.waitFor(fn, { args: [arg] }),
    });
    assert.deepEqual(await webkit.problems(), []);
  });
}
