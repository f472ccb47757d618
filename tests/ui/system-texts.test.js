'use strict';
// The texts that name the system: the Windows program's words in a browser and under a Windows
// host. The Linux window's words are checked in WebKitGTK (tests/webkit/system-texts.test.js).
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { sayEverything, hostScript, expected } = require('./support/system-texts');

const app = useApp();

for (const [what, system] of [['without a host', null], ['under the Windows host', 'windows'], ['under an unknown host', 'plan9']]) {
  test(`${what} the page speaks of Windows`, async () => {
    const context = await app.context();
    if (system) await context.addInitScript(hostScript(system));
    const page = app.watch(await context.newPage());
    await page.goto(app.origin + '/');
    assert.deepEqual(await page.evaluate(sayEverything), expected('windows'));
  });
}
