'use strict';
// The curate form in its three modes: headings, fields, presets and the passenger notice.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { sidebar } = require('./support/places');

const app = useApp();

const MODES = [
  {
    tile: 'curate', heading: 'Curate your next discovery', subtitle: 'Build an editable experience from your interests and available time.',
    title: 'My curious day', mode: 'Walking', audience: 'Adults', passengerNote: false,
  },
  {
    tile: 'family', heading: 'Small adventures. Big questions.', subtitle: 'An adult chooses the experience. No child account is needed.',
    title: 'Family waterfront adventure', mode: 'Walking', audience: 'Family', passengerNote: false,
  },
  {
    tile: 'passenger', heading: 'Make the ride part of the adventure.', subtitle: 'Build an editable experience from your interests and available time.',
    title: 'Passenger discovery', mode: 'Passenger', audience: 'Adults', passengerNote: true,
  },
];

const FIELDS = [
  ['Tour name', 'plan-title'], ['Place or destination', 'region'], ['Experience length', 'duration'], ['Travel mode', 'mode'],
  ['Primary interest', 'interest'], ['Audience', 'audience'], ['Family age band', 'age'], ['Accessibility requirement', 'access'],
];

const CHOICES = {
  duration: [['15', '15 minutes'], ['30', '30 minutes'], ['45', '45 minutes'], ['60', '60 minutes']],
  mode: [['Walking', 'Walking'], ['Passenger', 'Passenger'], ['Vessel guest', 'Vessel guest']],
  interest: [['all', 'A little of everything'], ['history', 'History and people'], ['nature', 'Nature and observation'], ['boats', 'Boats and waterfronts']],
  audience: [['Adults', 'Adults'], ['Family', 'Family']],
  age: [['3–5', '3–5'], ['6–9', '6–9'], ['10–13', '10–13'], ['Mixed ages', 'Mixed ages']],
  access: [['any', 'Show access status'], ['verified', 'Verified accessible only']],
};

test('each home tile opens its mode with the right heading, presets and notes', async () => {
  const page = await app.open();
  for (const m of MODES) {
    await sidebar(page, 'home');
    await page.click(`.feature[data-value="${m.tile}"]`);
    assert.equal(await page.locator('#app .page-head h1').textContent(), m.heading);
    assert.equal(await page.locator('#app .page-head p').textContent(), m.subtitle);
    assert.equal(await page.locator('#app .page-head .controls').innerHTML(), '');
    assert.equal(await page.locator('#sidebar .active').getAttribute('data-value'), 'tours');

    const labels = await page.locator('#app .form-grid .field label').evaluateAll((all) => all.map((l) => [l.textContent, l.htmlFor]));
    assert.deepEqual(labels, FIELDS, m.tile);
    const values = await page.evaluate(() => Object.fromEntries(
      ['plan-title', 'region', 'duration', 'mode', 'interest', 'audience', 'age', 'access'].map((id) => [id, document.getElementById(id).value])));
    assert.deepEqual(values, {
      'plan-title': m.title, region: '', duration: '30', mode: m.mode, interest: 'all', audience: m.audience, age: '6–9', access: 'any',
    }, m.tile);
    assert.equal(await page.getAttribute('#region', 'placeholder'), 'Use current location, or enter a city/place');
    assert.equal(await page.locator('#app .status-note').count(), m.passengerNote ? 1 : 0, m.tile);
    if (m.passengerNote) {
      assert.equal(await page.locator('#app .status-note').textContent(),
        'Passenger use only. This prototype is not navigation or driving assistance. Configure while stopped.');
    }
  }
});

test('the choices, the right card and the curate button', async () => {
  const page = await app.open();
  await sidebar(page, 'tours');
  await page.getByRole('button', { name: 'Curate a trip' }).click();
  for (const [id, choices] of Object.entries(CHOICES)) {
    const options = await page.locator(`#${id} option`).evaluateAll((all) => all.map((o) => [o.value, o.textContent]));
    assert.deepEqual(options, choices, id);
  }
  const button = page.getByRole('button', { name: 'Create my editable tour →' });
  assert.deepEqual([await button.getAttribute('class'), await button.getAttribute('data-action')], ['primary gold', 'generate-plan']);
  assert.equal(await page.locator('#app .card h2').first().textContent(), 'Your journey');
  const side = page.locator('#app .card').nth(1);
  assert.equal(await side.locator('.eyebrow').textContent(), 'Thoughtfully curated');
  assert.equal(await side.locator('h2').textContent(), 'You set the pace.');
  const entries = await side.locator('.timeline li').evaluateAll((all) =>
    all.map((li) => [li.firstChild.textContent, li.querySelector('small').textContent]));
  assert.deepEqual(entries, [
    ['Stories and questions', 'Saved narration and optional live questions'],
    ['Two perspectives', 'Past and present, without invented eyewitness claims'],
    ['Keep it personal', 'Private favorites and memories on this device'],
  ]);
  assert.match(await side.locator('.notice').textContent(), /^The live planner asks Gemini for current source-backed suggestions\./);

  // The form keeps nothing: a redraw brings the presets back.
  await page.fill('#plan-title', 'Typed and lost');
  await page.selectOption('#duration', '60');
  await page.evaluate(() => render());
  assert.deepEqual([await page.inputValue('#plan-title'), await page.inputValue('#duration')], ['My curious day', '30']);
});
