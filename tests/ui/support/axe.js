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
const { dialogsWith } = require('../../support/views');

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

// The files that dialogs open from: name, type, and how the page makes one.
const FILES = {
  'a backup file': ['backup.json', 'application/json', () => backupText()],
  'a tour file': ['tour.gpx', 'application/gpx+xml', () => tourFileText(state.plans[0])],
};

// Each dialog opened by its own control, from its view; the models come from a connected service,
// the backup and the tour file from the page itself unless the dialog names another file.
async function openDialog(page, { view, control, needs, file }) {
  if (needs === 'a connected service') {
    await fakeService(page);
    await connectGemini(page);
  } else if (Object.hasOwn(FILES, needs)) {
    const [name, mimeType, made] = FILES[needs];
    await showView(page, view);
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(control)]);
    const text = file ?? await page.evaluate(made);
    await chooser.setFiles({ name, mimeType, buffer: Buffer.from(text) });
    return;
  } else {
    await showView(page, view);
  }
  await page.click(control);
}

// What the page holds and offers in each state: both have a camera (Chromium's fake one) and a
// service; the populated record has user data and a paused trip.
const STATES = [
  ['first run', undefined, ['a camera', 'a connected service', 'a backup file', 'a tour file']],
  ['populated', POPULATED, ['a camera', 'a connected service', 'a backup file', 'a tour file', 'an answer with sources', 'a memory',
    'a trip under way']],
];

// The views of each group; a group's dialogs are those that open from its views.
const GROUPS = {
  places: ['home', 'explore', 'packs', 'favorites'],
  tours: ['tours', 'builder', 'curate'],
  trips: ['family', 'passenger', 'live'],
  guide: ['guide'],
  profile: ['profile', 'help'],
  memories: ['memories'],
};
// A view added to the app without a group would go unaudited.
assert.deepEqual(Object.values(GROUPS).flat().sort(), [...VIEWS].sort());

// Registers the group's audits in the calling test file.
function auditGroup(name) {
  const views = GROUPS[name];
  const app = useApp({ browserArgs: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'] });
  for (const [stateName, storage, has] of STATES) {
    const dialogs = dialogsWith(has).filter((dialog) => views.includes(dialog.view));
    for (const width of [1280, 390]) {
      test(`axe: the ${name} views and dialogs at ${width} px, ${stateName}`, async () => {
        const page = await app.open({ viewport: { width, height: 850 }, storage });
        const found = [];
        for (const view of views) {
          await showView(page, view);
          found.push(...(await seriousViolations(page)).map((v) => `${view}: ${v}`));
        }
        for (const dialog of dialogs) {
          await openDialog(page, dialog);
          await page.waitForSelector('#modal[open]').catch(() => assert.fail(`the ${dialog.name} dialog did not open`));
          found.push(...(await seriousViolations(page)).map((v) => `${dialog.name} dialog: ${v}`));
          await page.keyboard.press('Escape');
          await page.waitForSelector('#modal:not([open])', { state: 'attached' });
        }
        assert.deepEqual(found, []);
      });
    }
  }
}

module.exports = { auditGroup };
