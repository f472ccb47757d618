'use strict';
// axe-core on every view and every dialog, at the default width and a phone's, for a first-run
// user and a user with data in every area: no serious or critical violation.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { AxeBuilder } = require('@axe-core/playwright');
const { useApp } = require('./harness');
const { VIEWS, POPULATED, showView } = require('./support/a11y');
const { connectGemini, fakeService } = require('./support/guide');

const app = useApp({ browserArgs: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'] });

// The microphone button reads "Speak" but its fixed accessible name is "Start microphone".
const FIXED_LABELS = [['label-content-name-mismatch', '[data-action="mic"]']];

async function seriousViolations(page) {
  const { violations } = await new AxeBuilder({ page }).analyze();
  return violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .flatMap((v) => v.nodes.map((n) => [v.id, n.target.join(' ')]))
    .filter(([id, target]) => !FIXED_LABELS.some(([rule, at]) => rule === id && target.includes(at)))
    .map(([id, target]) => `${id} at ${target}`);
}

const click = (selector) => (page) => page.click(selector);
const fromView = (view, selector) => async (page) => {
  await showView(page, view);
  await page.click(`#app ${selector}`);
};

// Every dialog, opened by its own control, in the state named where only one state offers it.
const DIALOGS = [
  ['place story', fromView('explore', '[data-action=place]')],
  ['add a place', fromView('explore', '[data-action=manual-place]')],
  ['delete a tour', fromView('tours', '[data-action=delete-plan][data-value=sample-delta]')],
  ['GPS stop setup', fromView('tours', '[data-action=gps-setup]'), 'first run'],  // a paused trip refuses it
  ['live evidence', fromView('guide', '[data-action=sources]')],
  ['voice options', fromView('guide', '[data-action=voice-options]')],
  ['save an observation', fromView('memories', '[data-action=note]')],
  ['take a photo', fromView('memories', '[data-action=take-photo]')],
  ['connect Gemini', fromView('profile', '[data-action=connect-ai]')],
  ['clear this device', fromView('profile', '[data-action=reset]')],
  ['models', async (page) => {
    await fakeService(page);
    await connectGemini(page);
    await page.click('#app [data-action=models]');
  }],
  ['remove a memory', fromView('memories', '[data-action=delete-memory]'), 'populated'],
  ['answer sources', fromView('guide', '[data-action=message-sources]'), 'populated'],
];

for (const [stateName, storage] of [['first run', undefined], ['populated', POPULATED]]) {
  for (const width of [1280, 390]) {
    test(`axe: every view and dialog at ${width} px, ${stateName}`, async () => {
      const page = await app.open({ viewport: { width, height: 850 }, storage });
      const found = [];
      for (const view of VIEWS) {
        await showView(page, view);
        found.push(...(await seriousViolations(page)).map((v) => `${view}: ${v}`));
      }
      for (const [name, open, only] of DIALOGS) {
        if (only && only !== stateName) continue;
        await open(page);
        await page.waitForSelector('#modal[open]', { timeout: 5000 }).catch(() => assert.fail(`the ${name} dialog did not open`));
        found.push(...(await seriousViolations(page)).map((v) => `${name} dialog: ${v}`));
        await page.keyboard.press('Escape');
        await page.waitForSelector('#modal:not([open])', { state: 'attached' });
      }
      assert.deepEqual(found, []);
    });
  }
}
