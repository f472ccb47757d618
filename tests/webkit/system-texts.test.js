'use strict';
// The Linux window's words in WebKitGTK, its engine: with the host's word for the system in place
// at document start, every text that names the system speaks of Linux, and no view says "Windows".
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startWebKit } = require('./driver');
const { sayEverything, hostScript, expected } = require('../ui/support/system-texts');

let webkit;

before(async () => { webkit = await startWebKit({ hostScript: hostScript('linux') }); });
after(async () => { await webkit?.stop(); });

test('each text that names the system says the true thing for Linux', async () => {
  await webkit.open();
  assert.deepEqual(await webkit.script(sayEverything), expected('linux'));
  assert.deepEqual(await webkit.problems(), []);
});

test('no view of the Linux window, nor the notices it links to, says "Windows"', async () => {
  await webkit.open();
  const views = ['home', 'explore', 'guide', 'tours', 'memories', 'favorites', 'profile', 'live', 'help'];
  const mentions = await webkit.script((names) => names.flatMap((name) => {
    nav(name);
    return [document.title, document.body.innerText].filter((text) => /windows/i.test(text)).map((text) => `${name}: ${text}`);
  }), views);
  assert.deepEqual(mentions, []);
  const notices = await webkit.script(() => fetch('THIRD_PARTY_NOTICES.txt').then((response) => response.text()));
  assert.equal(notices.split('\n')[0], 'Kestrava Linux 0.1.0 — Third-party notices');
  assert.doesNotMatch(notices, /windows|mingw/i);
  assert.match(notices, /^Boost C\+\+ Libraries/m, 'the components the Linux program is built from stay');
});
