'use strict';
// The layout in WebKitGTK, the Linux window's engine, at the window's default width and its
// minimum: every view's own words stay whole, nothing spills sideways, and the guide's question bar
// keeps its field and choices readable. Screenshots go to
// $KESTRAVA_BUILD/layout-shots beside Chromium's.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { BUILD } = require('../ui/harness');
const { VIEWS, POPULATED, brokenWords, questionBarFaults } = require('../ui/support/a11y');
const { startWebKit } = require('./driver');

const SHOTS = path.join(BUILD, 'layout-shots');
let webkit;

before(async () => { webkit = await startWebKit(); });
after(async () => { await webkit?.stop(); });

for (const width of [800, 1280]) {
  test(`WebKitGTK at ${width} px: whole words, nothing sideways`, async () => {
    await webkit.setSize(width, 850);
    await webkit.open({ storage: POPULATED });
    fs.mkdirSync(SHOTS, { recursive: true });
    const faults = [];
    for (const view of VIEWS) {
      await webkit.script((name) => {
        if (name === 'builder') editing = 'sample-richmond';
        nav(name);
      }, view);
      const { wide, inner } = await webkit.script(() => ({ wide: document.documentElement.scrollWidth, inner: innerWidth }));
      if (wide > inner) faults.push(`${view}: page ${wide} px wide in a ${inner} px window`);
      faults.push(...(await webkit.script(brokenWords)).map((w) => `${view}: word broken: ${w}`));
      if (view === 'guide') faults.push(...await webkit.script(questionBarFaults));
      await webkit.screenshot(path.join(SHOTS, `webkit-${view}-${width}.png`));
    }
    assert.deepEqual(faults, []);
    assert.deepEqual(await webkit.problems(), []);
  });
}
