'use strict';
// The tour list: cards, new tours, copies and deletion.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { RICHMOND_TRIP, seeded, stored, sidebar, expectToast, dialogOpen, stopNames } = require('./support/places');

const app = useApp();

const tourCard = (page, title) => page.locator('#app .tour-card', { has: page.locator('h2', { hasText: new RegExp(`^${title}$`) }) });

test('each plan is a card with its kind, title, summary, full progress bar and buttons', async () => {
  const page = await app.open();
  await sidebar(page, 'tours');
  assert.equal(await page.locator('#app h1').textContent(), 'Your journeys');
  const cards = page.locator('#app .tour-card');
  assert.deepEqual(await cards.locator('h2').allTextContents(), ['Richmond waterfront discovery', 'Delta places and stories']);
  assert.deepEqual(await cards.locator('.eyebrow').allTextContents(), ['Sample experience', 'Sample experience']);
  assert.deepEqual(await cards.locator('.muted').allTextContents(),
    ['4 stops · 45 min content · Walking', '4 stops · 60 min content · Passenger']);
  assert.equal(await cards.first().locator('.progress > *').getAttribute('style'), 'width:100%');
  const buttons = await cards.first().locator('.memory-actions button').evaluateAll((all) =>
    all.map((b) => [b.textContent, b.className, b.dataset.action, b.dataset.value]));
  assert.deepEqual(buttons, [
    ['Edit tour', 'primary', 'edit-plan', 'sample-richmond'],
    ['Timed playback', 'secondary', 'start', 'sample-richmond'],
    ['GPS setup / start', 'primary', 'gps-setup', 'sample-richmond'],
    ['Duplicate', 'text', 'duplicate', 'sample-richmond'],
    ['Save as GPX', 'text', 'export-tour', 'sample-richmond'],
    ['Delete', 'text', 'delete-plan', 'sample-richmond'],
  ]);

  await page.getByRole('button', { name: 'Curate a trip' }).click();
  assert.equal(await page.locator('#app h1').textContent(), 'Curate your next discovery');
});

test('"New tour" twice, leaving the builder each time, stores two empty tours', async () => {
  const page = await app.open();
  for (let i = 0; i < 2; i += 1) {
    await sidebar(page, 'tours');
    await page.getByRole('button', { name: 'New tour' }).click();
    assert.equal(await page.locator('#app h1').textContent(), 'Build your own tour');
    assert.equal(await page.inputValue('#edit-title'), 'My own tour');
  }
  await sidebar(page, 'home');
  const plans = (await stored(page)).plans;
  assert.equal(plans.length, 4);
  for (const plan of plans.slice(2)) {
    const { id, ...fields } = plan;
    assert.ok(id);
    assert.deepEqual(fields, { title: 'My own tour', stops: [], duration: 30, mode: 'Walking', audience: 'Adults', sample: false });
  }
  await sidebar(page, 'tours');
  assert.deepEqual(await page.locator('.tour-card .eyebrow').allTextContents(),
    ['Sample experience', 'Sample experience', 'Your personal tour', 'Your personal tour']);
  assert.deepEqual(await page.locator('.tour-card .muted').allTextContents().then((t) => t.slice(2)),
    ['0 stops · 30 min content · Walking', '0 stops · 30 min content · Walking']);
});

test('a copy is a personal tour with its own stops; editing it leaves the original alone', async () => {
  const page = await app.open();
  await sidebar(page, 'tours');
  await tourCard(page, 'Delta places and stories').getByRole('button', { name: 'Duplicate' }).click();
  await expectToast(page, 'Tour duplicated.');
  const copyCard = tourCard(page, 'Delta places and stories copy');
  assert.equal(await copyCard.locator('.eyebrow').textContent(), 'Your personal tour');

  const [, delta, copy] = (await stored(page)).plans;
  assert.notEqual(copy.id, delta.id);
  const { id: _a, title: _b, sample: _c, ...kept } = copy;
  const { id: _d, title: _e, sample: _f, ...original } = delta;
  assert.deepEqual(kept, original);
  assert.deepEqual([copy.title, copy.sample], ['Delta places and stories copy', false]);

  await copyCard.getByRole('button', { name: 'Edit tour' }).click();
  await page.getByRole('button', { name: 'Remove stop' }).first().click();
  await page.getByRole('button', { name: 'Move stop down' }).first().click();
  assert.deepEqual(await stopNames(page), ['Isleton discovery stop', 'Walnut Grove riverfront', 'Rio Vista river view']);
  const plans = (await stored(page)).plans;
  assert.deepEqual(plans[1].stops, ['p5', 'p6', 'p7', 'p8']);
  assert.deepEqual(plans[2].stops, ['p7', 'p6', 'p8']);
  assert.deepEqual(await page.evaluate(() => state.plans[1].interests !== state.plans[2].interests), true);
});

test('a plan being played may be copied but not deleted; another plan is deleted after asking, without a toast', async () => {
  const page = await app.open({ storage: seeded({}, RICHMOND_TRIP) });
  await sidebar(page, 'tours');
  const richmond = tourCard(page, 'Richmond waterfront discovery');

  await richmond.getByRole('button', { name: 'Delete' }).click();
  await expectToast(page, 'End this trip before deleting its plan.');
  assert.equal(await dialogOpen(page), false);
  await richmond.getByRole('button', { name: 'Duplicate' }).click();
  await expectToast(page, 'Tour duplicated.');

  await tourCard(page, 'Delta places and stories').getByRole('button', { name: 'Delete' }).click();
  const dialog = page.locator('#modal');
  assert.equal(await dialog.locator('h2').first().textContent(), 'Delete tour?');
  assert.equal(await dialog.locator('p').textContent(), 'Delete this tour plan? Independent favorites and photos are retained.');
  await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
  await dialog.getByRole('button', { name: 'Delete tour' }).click();
  assert.equal(await dialogOpen(page), false);
  assert.deepEqual(await page.locator('.tour-card h2').allTextContents(), ['Richmond waterfront discovery', 'Richmond waterfront discovery copy']);
  assert.deepEqual((await stored(page)).plans.map((p) => p.id).includes('sample-delta'), false);
  assert.deepEqual((await stored(page)).favorites, ['p1', 'p4'], 'favorites stay');
  assert.equal(await page.locator('#toast').textContent(), '');
});

test('closing the delete dialog keeps the plan; with no plans the list says so', async () => {
  const page = await app.open({ storage: seeded({ plans: [{ id: 'only', title: 'Only tour', stops: ['p1'], duration: 15, mode: 'Vessel guest', audience: 'Adults', sample: false }] }) });
  await sidebar(page, 'tours');
  await page.getByRole('button', { name: 'Delete' }).click();
  await page.click('#modal [data-action="close"]');
  assert.equal((await stored(page))?.plans?.length ?? 1, 1);
  assert.equal(await page.locator('.tour-card').count(), 1);

  await page.getByRole('button', { name: 'Delete' }).click();
  await page.getByRole('button', { name: 'Delete tour' }).click();
  assert.equal(await page.locator('#app .empty').textContent(), 'No tours yet. Build or curate one.');
  assert.deepEqual((await stored(page)).plans, []);
});
