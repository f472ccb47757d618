'use strict';
// The builder: the tour name, stop edits, the refusal during a trip, and which plan it shows.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const {
  RICHMOND_TRIP, seeded, personalPlace, stored, sidebar, expectToast, openBuilderFor, stopNames,
} = require('./support/places');

const app = useApp();

const planNamed = async (page, id) => (await stored(page)).plans.find((p) => p.id === id);

test('the builder shows the plan’s name, numbered stops, add list, map and notices', async () => {
  const page = await app.open({ storage: seeded({ custom: [personalPlace('c1', 'Kite hill')] }) });
  await openBuilderFor(page, 'Richmond waterfront discovery');
  assert.equal(await page.inputValue('#edit-title'), 'Richmond waterfront discovery');
  assert.equal(await page.locator('.stops-head .muted').textContent(), '4 places');
  const rows = page.locator('#app .plan-stop');
  assert.deepEqual(await rows.locator('.number').allTextContents(), ['1', '2', '3', '4']);
  assert.deepEqual(await rows.first().locator('.info').innerText().then((t) => t.split('\n')), ['Marina Bay waterfront', 'Richmond / Bay Trail']);
  const controls = await rows.nth(2).locator('button').evaluateAll((all) =>
    all.map((b) => [b.textContent, b.dataset.action, b.dataset.value, b.getAttribute('aria-label')]));
  assert.deepEqual(controls, [
    ['↑', 'move-stop', '2:-1', 'Move stop up'],
    ['↓', 'move-stop', '2:1', 'Move stop down'],
    ['×', 'remove-stop', '2', 'Remove stop'],
  ]);
  const options = await page.locator('#add-stop option').evaluateAll((all) => all.map((o) => [o.value, o.textContent]));
  assert.deepEqual(options, [
    ['p5', 'Locke streetscape'], ['p6', 'Walnut Grove riverfront'], ['p7', 'Isleton discovery stop'],
    ['p8', 'Rio Vista river view'], ['c1', 'Kite hill'],
  ]);
  assert.equal(await page.getByRole('button', { name: 'Play saved tour' }).getAttribute('data-value'), 'sample-richmond');
  assert.equal(await page.locator('#app .live-map circle[r="2.6"]').count(), 4);
  assert.match(await page.locator('#app .notice').last().textContent(), /^Changes save in this browser\./);
});

test('the name is taken on leaving the field, on Enter and on "Save tour"; empty or spaces give "My own tour"', async () => {
  const page = await app.open();
  await openBuilderFor(page, 'Delta places and stories');
  const cases = [
    ['  River morning  ', 'blur', 'River morning'],
    ['', 'blur', 'My own tour'],
    ['     ', 'Enter', 'My own tour'],
    ['Levee walk', 'Enter', 'Levee walk'],
  ];
  for (const [typed, how, title] of cases) {
    await page.fill('#edit-title', typed);
    if (how === 'Enter') await page.press('#edit-title', 'Enter');
    else await page.click('#app .stops-head h3');
    assert.equal((await planNamed(page, 'sample-delta')).title, title, JSON.stringify(typed));
  }
  await page.fill('#edit-title', 'Saved by button');
  await page.getByRole('button', { name: 'Save tour' }).click();
  await expectToast(page, 'Tour saved on this device.');
  assert.equal((await planNamed(page, 'sample-delta')).title, 'Saved by button');
  // A redraw shows the stored name; a sample plan edited in place keeps its id and kind.
  await page.getByRole('button', { name: 'Remove stop' }).first().click();
  assert.equal(await page.inputValue('#edit-title'), 'Saved by button');
  assert.equal((await planNamed(page, 'sample-delta')).sample, true);
});

test('adding, removing and moving stops, with the edges that change nothing', async () => {
  const page = await app.open();
  await sidebar(page, 'tours');
  await page.getByRole('button', { name: 'New tour' }).click();
  assert.equal(await page.locator('#app .empty').textContent(), 'Add a place from the selection to begin.');
  assert.equal(await page.locator('#app .live-map text').count(), 0);

  for (const id of ['p1', 'p3', 'p5', 'p7']) {
    await page.selectOption('#add-stop', id);
    await page.getByRole('button', { name: 'Add selected stop' }).click();
  }
  assert.deepEqual(await stopNames(page), ['Marina Bay waterfront', 'Red Oak Victory area', 'Locke streetscape', 'Isleton discovery stop']);
  const stops = async () => (await stored(page)).plans[2].stops;

  // The first stop cannot move up, nor the last down: their arrows are disabled.
  const ends = page.locator('#app .plan-stop');
  assert.equal(await ends.first().getByRole('button', { name: 'Move stop up' }).isDisabled(), true);
  assert.equal(await ends.last().getByRole('button', { name: 'Move stop down' }).isDisabled(), true);
  const moves = [
    ['Move stop down', 1, ['p1', 'p5', 'p3', 'p7']],  // second of four down: second and third swap
    ['Move stop up', 3, ['p1', 'p5', 'p7', 'p3']],
  ];
  for (const [name, row, expected] of moves) {
    await page.locator('#app .plan-stop').nth(row).getByRole('button', { name }).click();
    assert.deepEqual(await stops(), expected, `${name} on row ${row + 1}`);
  }
  await page.locator('#app .plan-stop').nth(1).getByRole('button', { name: 'Remove stop' }).click();
  assert.deepEqual(await stops(), ['p1', 'p7', 'p3']);
  assert.equal(await page.locator('.stops-head .muted').textContent(), '3 places');
  assert.equal(await page.locator('#add-stop option[value="p5"]').count(), 1, 'a removed stop can be added again');
});

test('with every place a stop, the add list is empty and adding changes nothing; unknown stops stay listed', async () => {
  const all = ['p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'p7', 'p8', 'c1'];
  const plan = { id: 'full', title: 'Everything', stops: [...all, 'vanished'], duration: 30, mode: 'Walking', audience: 'Adults', sample: false };
  const page = await app.open({ storage: seeded({ plans: [plan], custom: [personalPlace('c1', 'Kite hill')] }) });
  await openBuilderFor(page, 'Everything');
  assert.equal(await page.locator('#add-stop option').count(), 0);
  await page.getByRole('button', { name: 'Add selected stop' }).click();
  assert.deepEqual((await planNamed(page, 'full')).stops, [...all, 'vanished']);
  const last = page.locator('#app .plan-stop').last().locator('.info');
  assert.deepEqual(await last.innerText().then((t) => t.split('\n')), ['Unknown place', 'Your place']);
  assert.equal(await page.locator('#app .live-map circle[r="2.6"]').count(), 9, 'the map leaves the unknown stop out');
});

test('stop edits on the plan of a trip are refused, but the name typed before is kept', async () => {
  const page = await app.open({ storage: seeded({}, RICHMOND_TRIP) });
  await openBuilderFor(page, 'Richmond waterfront discovery');
  const edits = [
    () => page.getByRole('button', { name: 'Add selected stop' }).click(),
    () => page.getByRole('button', { name: 'Remove stop' }).first().click(),
    () => page.getByRole('button', { name: 'Move stop down' }).first().click(),
  ];
  for (const [n, edit] of edits.entries()) {
    await page.fill('#edit-title', `Renamed ${n}`);
    await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
    await edit();
    await expectToast(page, 'End the active trip before editing its stops.');
    const plan = await planNamed(page, 'sample-richmond');
    assert.deepEqual([plan.title, plan.stops], [`Renamed ${n}`, ['p1', 'p2', 'p3', 'p4']]);
  }
  // Other plans stay editable during the trip.
  await openBuilderFor(page, 'Delta places and stories');
  await page.getByRole('button', { name: 'Remove stop' }).first().click();
  assert.deepEqual((await planNamed(page, 'sample-delta')).stops, ['p6', 'p7', 'p8']);
});

test('the builder keeps its plan between visits and makes a new one once that plan is deleted', async () => {
  const page = await app.open();
  await openBuilderFor(page, 'Delta places and stories');
  await sidebar(page, 'home');
  await page.click('.feature[data-value="builder"]');
  assert.equal(await page.inputValue('#edit-title'), 'Delta places and stories');

  await sidebar(page, 'tours');
  await page.locator('.tour-card', { hasText: 'Delta places and stories' }).getByRole('button', { name: 'Delete' }).click();
  await page.getByRole('button', { name: 'Delete tour' }).click();
  await sidebar(page, 'home');
  await page.click('.feature[data-value="builder"]');
  assert.equal(await page.inputValue('#edit-title'), 'My own tour');
  assert.deepEqual((await stored(page)).plans.map((p) => p.title), ['Richmond waterfront discovery', 'My own tour']);
});

test('"Play saved tour" in the builder keeps the typed name before the trip starts', async () => {
  const page = await app.open();
  await openBuilderFor(page, 'Delta places and stories');
  await page.fill('#edit-title', 'Delta at dusk');
  await page.getByRole('button', { name: 'Play saved tour' }).click();
  await page.waitForFunction(() => trip !== null);
  assert.equal((await planNamed(page, 'sample-delta')).title, 'Delta at dusk');

  await page.evaluate(() => { editing = 'sample-delta'; nav('builder'); });
  await page.getByRole('button', { name: 'Remove stop' }).first().click();
  await expectToast(page, 'End the active trip before editing its stops.');
  assert.deepEqual((await planNamed(page, 'sample-delta')).stops, ['p5', 'p6', 'p7', 'p8']);
});
