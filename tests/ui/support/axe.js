'use strict';
// axe-core audits of the views and dialogs, one group of views per test file so that each file
// stays short: every view and every dialog opened by its own control, at the default width and a
// phone's, for a first-run user and a user with data in every area; no serious or critical
// violation.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { AxeBuilder } = require('@axe-core/playwright');
const { useApp } = require('../harness');
const { VIEWS, POPULATED, showView } = require('./a11y');
const { connectGemini, fakeService } = require('./guide');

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

const fromView = (view, selector) => async (page) => {
  await showView(page, view);
  await page.click(`#app ${selector}`);
};

// Each dialog, opened by its own control, in the state named where only one state offers it.
const GROUPS = {
  places: {
    views: ['home', 'explore', 'packs', 'favorites'],
    dialogs: [
      ['place story', fromView('explore', '[data-action=place]')],
      ['add a place', fromView('explore', '[data-action=manual-place]')],
    ],
  },
  tours: {
    views: ['tours', 'builder', 'curate'],
    dialogs: [
      ['delete a tour', fromView('tours', '[data-action=delete-plan][data-value=sample-delta]')],
      ['GPS stop setup', fromView('tours', '[data-action=gps-setup]'), 'first run'],  // a paused trip refuses it
    ],
  },
  trips: { views: ['family', 'passenger', 'live'], dialogs: [] },
  guide: {
    views: ['guide'],
    dialogs: [
      ['live evidence', fromView('guide', '[data-action=sources]')],
      ['voice options', fromView('guide', '[data-action=voice-options]')],
      ['answer sources', fromView('guide', '[data-action=message-sources]'), 'populated'],
    ],
  },
  profile: {
    views: ['profile', 'help'],
    dialogs: [
      ['connect Gemini', fromView('profile', '[data-action=connect-ai]')],
      ['clear this device', fromView('profile', '[data-action=reset]')],
      ['restore a backup', async (page) => {
        await showView(page, 'profile');
        const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#app [data-action=restore]')]);
        await chooser.setFiles({ name: 'backup.json', mimeType: 'application/json', buffer: Buffer.from(await page.evaluate(() => backupText())) });
      }],
      ['models', async (page) => {
        await fakeService(page);
        await connectGemini(page);
        await page.click('#app [data-action=models]');
      }],
    ],
  },
  memories: {
    views: ['memories'],
    dialogs: [
      ['save an observation', fromView('memories', '[data-action=note]')],
      ['take a photo', fromView('memories', '[data-action=take-photo]')],
      ['remove a memory', fromView('memories', '[data-action=delete-memory]'), 'populated'],
    ],
  },
};
// A view added to the app without a group would go unaudited.
assert.deepEqual(Object.values(GROUPS).flatMap((g) => g.views).sort(), [...VIEWS].sort());

// Registers the group's audits in the calling test file.
function auditGroup(name) {
  const { views, dialogs } = GROUPS[name];
  const app = useApp({ browserArgs: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'] });
  for (const [stateName, storage] of [['first run', undefined], ['populated', POPULATED]]) {
    for (const width of [1280, 390]) {
      test(`axe: the ${name} views and dialogs at ${width} px, ${stateName}`, async () => {
        const page = await app.open({ viewport: { width, height: 850 }, storage });
        const found = [];
        for (const view of views) {
          await showView(page, view);
          found.push(...(await seriousViolations(page)).map((v) => `${view}: ${v}`));
        }
        for (const [dialog, open, only] of dialogs) {
          if (only && only !== stateName) continue;
          await open(page);
          await page.waitForSelector('#modal[open]').catch(() => assert.fail(`the ${dialog} dialog did not open`));
          found.push(...(await seriousViolations(page)).map((v) => `${dialog} dialog: ${v}`));
          await page.keyboard.press('Escape');
          await page.waitForSelector('#modal:not([open])', { state: 'attached' });
        }
        assert.deepEqual(found, []);
      });
    }
  }
}

module.exports = { auditGroup };
