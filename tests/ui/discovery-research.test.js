'use strict';
// Live discovery and curation: the prompts, and how replies become places, a tour or prose.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const {
  openApp, connectGemini, reply, fakeService, expectServiceErrors, userTurn, shownMessages, pageVariables,
  stored, sidebar, expectToast,
} = require('./support/guide');

const app = useApp();

const RESEARCH_PROMPT = 'Research interesting places near my supplied current location. Return ONLY JSON '
  + '{"places":[{"name":"place","category":"type","region":"city","summary":"short source-backed description"}]}'
  + '. Use Google Search. Do not invent access, opening hours or precision coordinates. If GPS is missing, ask for a location instead.';
const SAVED = 'Live suggestions saved. Verify access before traveling.';
const PROSE = 'Gemini returned prose; read the live answer and sources.';
const SOURCES = [{ title: 'Harbour trust', url: 'https://harbour.example.org/' }, { title: 'Ferry notes', url: 'https://ferry.example.org/' }];

const named = (count, from = 1) => Array.from({ length: count }, (_, i) => ({ name: `Place ${from + i}`, category: 'Pier', region: 'Bay', summary: `Story ${from + i}` }));

async function researchPage(options = {}) {
  const replies = [];
  const page = await openApp(app, { fields: { settings: { search: true } }, ...options });
  const service = await fakeService(page, () => replies.shift());
  await connectGemini(page);
  return { page, service, replies };
}

async function research(page, replies, answer) {
  replies.push(answer);
  const before = await page.evaluate(() => state.messages.length + state.custom.length);
  await sidebar(page, 'explore');
  await page.click('[data-action=discover-live]');
  await page.waitForFunction((n) => !aiBusy && state.messages.length + state.custom.length !== n, before);
}

async function openFeature(page, title) {
  await sidebar(page, 'home');
  await page.locator('.feature', { hasText: title }).click();
}

function added(page, count) {
  return page.evaluate((n) => state.custom.slice(-n), count);
}

test('research sends its fixed prompt with search and keeps the first eight named places', async () => {
  const { page, service, replies } = await researchPage();
  const entries = [{ category: 'no name' }, ...named(3), { name: 42 }, ...named(7, 4)];
  const text = '```json\n' + JSON.stringify({ places: entries }) + '\n```';
  await research(page, replies, reply(text, SOURCES));
  await expectToast(page, SAVED);

  const [body] = service.bodies();
  assert.equal(userTurn(body), RESEARCH_PROMPT);
  assert.equal(body.contents.length, 1, 'no history');
  assert.deepEqual(body.tools, [{ google_search: {} }]);
  assert.equal((await pageVariables(page)).page, 'explore');

  const places = await added(page, 8);
  assert.equal((await stored(page)).custom.length, 8);
  assert.deepEqual(places.map((p) => p.name), named(8).map((p) => p.name));
  assert.deepEqual(places.map((p) => [p.x, p.y]), [[15, 35], [24, 47], [33, 59], [42, 35], [51, 47], [60, 59], [69, 35], [78, 47]]);
  const { id, retrievedAt, ...first } = places[0];
  assert.equal(typeof id, 'string');
  assert.match(retrievedAt, /Z$/);
  assert.deepEqual(Object.keys(places[0]), ['id', 'name', 'category', 'region', 'emoji', 'x', 'y', 'story', 'past', 'question', 'source', 'live', 'sourceIds', 'retrievedAt']);
  assert.deepEqual(first, {
    name: 'Place 1', category: 'Pier', region: 'Bay', emoji: '⌖', x: 15, y: 35, story: 'Story 1',
    past: 'Ask the live guide for historical interpretation.', question: 'What would you like to learn here?',
    source: 'https://harbour.example.org/', live: true, sourceIds: SOURCES,
  });
  const pills = await page.locator('.place-card', { hasText: 'Place 1' }).locator('.pill').allTextContents();
  assert.ok(pills.includes('Gemini discovery'));
  assert.equal((await stored(page)).messages.length, 0, 'nothing enters the conversation');
});

test('fields are cut and defaulted; a reply without sources leaves them empty; words around the JSON are ignored', async () => {
  const { page, replies } = await researchPage();
  const entries = [
    { name: 'N'.repeat(250), category: 'C'.repeat(150), region: 'R'.repeat(250), summary: 'S'.repeat(6000) },
    { name: '<img src=x onerror="window.__pwned=1">', category: 7, summary: null },
  ];
  await research(page, replies, reply(`Here you go: ${JSON.stringify({ places: entries })} Enjoy the trip.`));
  const [long, hostile] = await added(page, 2);
  assert.deepEqual([long.name.length, long.category.length, long.region.length, long.story.length], [200, 100, 200, 5000]);
  assert.deepEqual([hostile.category, hostile.region, hostile.story, hostile.source, hostile.sourceIds], ['Live discovery', 'Gemini suggestion', '', '', []]);
  assert.equal(await page.locator('.place-card', { hasText: '<img src=x' }).count(), 1, 'the name shows as text');
  await page.locator('.place-card', { hasText: '<img src=x' }).getByRole('button', { name: 'Explore story' }).click();
  assert.equal(await page.locator('#modal p').first().textContent(), 'A place you added. No verified guide story yet.');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test('replies without usable places become prose in the conversation', async () => {
  const { page, replies } = await researchPage();
  const cases = [
    '{"places":[]}',
    'Please share your location first.',
    '{"title":"No places here"}',
    '{"places":[{"name":"Pier"}, null]}',
    '{"places":{"name":"Pier"}}',
    '{"places":[{"name":"Pier",}]}',
    '{"places":[{"title":"Pier"}]}',
  ];
  for (const text of cases) {
    await research(page, replies, reply(text));
    await expectToast(page, PROSE);
    assert.equal((await pageVariables(page)).page, 'guide', text);
    const last = (await shownMessages(page)).at(-1);
    assert.deepEqual(last, { user: false, text, caption: 'Live research · Contemporary · Search requested · no citations returned' });
  }
  const { messages, custom } = await stored(page);
  assert.equal(custom.length, 0);
  assert.deepEqual(Object.keys(messages[0]), ['role', 'text', 'place', 'era', 'mode', 'searchRequested', 'sources']);
  assert.deepEqual(messages[0], { role: 'guide', text: '{"places":[]}', place: 'Live research', era: 'modern', mode: 'live', searchRequested: true, sources: [] });
});

test('without Search, research and curation send nothing and open the profile; curation keeps the audience choice', async () => {
  const page = await openApp(app);
  const service = await fakeService(page);
  await connectGemini(page);
  await sidebar(page, 'explore');
  await page.click('[data-action=discover-live]');
  await expectToast(page, 'Research requires Search access. Enable Search in Profile, or build a tour from your own saved places.');
  assert.equal((await pageVariables(page)).page, 'profile');

  await openFeature(page, 'Curate My Trip');
  await page.selectOption('#audience', 'Family');
  await page.selectOption('#age', '10–13');
  await page.click('[data-action=generate-plan]');
  await expectToast(page, 'Research requires Search access. Enable Search in Profile, or build a tour from your own saved places.');
  assert.equal((await pageVariables(page)).page, 'profile');
  const { settings } = await stored(page);
  assert.deepEqual([settings.family, settings.age], [true, '10–13']);
  assert.equal(service.seen.length, 0);
});

test('curation sends the form as its prompt and opens the builder on the new tour', async () => {
  const { page, service, replies } = await researchPage();
  replies.push(reply('```json\n' + JSON.stringify({ duration: 90, places: named(3) }) + '\n```', SOURCES));
  await openFeature(page, 'Curate My Trip');
  await page.selectOption('#duration', '45');
  await page.selectOption('#mode', 'Vessel guest');
  await page.selectOption('#interest', 'history');
  await page.selectOption('#access', 'verified');
  await page.fill('#region', '   ');
  await page.click('[data-action=generate-plan]');
  await expectToast(page, SAVED);

  assert.equal(userTurn(service.bodies()[0]),
    'Curate a 45 minute educational experience (not guaranteed travel time), destination current GPS location'
    + ', interest history, audience Adults, access requirement verified'
    + '. Use current Google Search evidence. Return ONLY JSON '
    + '{"title":"tour title","duration":45,"places":[{"name":"place","category":"type","region":"city","summary":"short source-backed explanation"}]}'
    + '. Include 2 to 6 relevant places. Do not invent safe access or verified accessibility. If required access or location cannot be established, explain rather than invent a plan.');

  const { plans, custom, settings } = await stored(page);
  const plan = plans.at(-1);
  assert.deepEqual(Object.keys(plan), ['id', 'title', 'stops', 'duration', 'mode', 'audience', 'sample', 'live']);
  assert.deepEqual({ ...plan, id: undefined }, {
    id: undefined, title: 'My discovery tour', stops: custom.map((p) => p.id), duration: 45, mode: 'Vessel guest', audience: 'Adults', sample: false, live: true,
  });
  assert.deepEqual([settings.family, settings.age], [false, '6–9']);
  const { page: shownPage } = await pageVariables(page);
  assert.equal(shownPage, 'builder');
  assert.equal(await page.locator('#edit-title').inputValue(), 'My discovery tour');
  assert.equal(await page.evaluate(() => editing), plan.id);
});

test('a named destination and a titled reply make the tour; a failed curation retries the same request', async () => {
  const { page, service, replies } = await researchPage();
  expectServiceErrors(page);
  replies.push({ status: 500, json: { error: { message: 'Internal error.' } } });
  replies.push(reply(JSON.stringify({ title: 'Delta <b>ferries</b>', places: named(2) })));
  await openFeature(page, 'Kids & Family');
  await page.fill('#region', '  Walnut Grove ');
  await page.click('[data-action=generate-plan]');
  await page.waitForFunction(() => !aiBusy);
  assert.equal((await shownMessages(page)).at(-1).text, 'HTTP 500: Internal error.');
  await page.click('[data-action=retry-question]');
  await expectToast(page, SAVED);
  const [failed, retried] = service.bodies().map(userTurn);
  assert.equal(retried, failed);
  assert.match(failed, /^Curate a 30 minute educational experience \(not guaranteed travel time\), destination Walnut Grove, interest all, audience Family, access requirement any\. /);
  const plan = (await stored(page)).plans.at(-1);
  assert.deepEqual([plan.title, plan.duration, plan.mode, plan.audience], ['Delta <b>ferries</b>', 30, 'Walking', 'Family']);
  assert.equal(await page.locator('#edit-title').inputValue(), 'Delta <b>ferries</b>');
});

test('a discovery keeps the explore search, so new places that do not match stay hidden', async () => {
  const { page, replies } = await researchPage({ fields: { settings: { search: true } } });
  await sidebar(page, 'explore');
  await page.fill('#search', 'Locke');
  await page.click('[data-action=search]');
  replies.push(reply(JSON.stringify({ places: named(2) })));
  await page.click('[data-action=discover-live]');
  await expectToast(page, SAVED);
  assert.equal(await page.locator('#search').inputValue(), 'Locke');
  assert.deepEqual(await page.locator('#app .place-card h3').allTextContents(), ['Locke streetscape']);
});
