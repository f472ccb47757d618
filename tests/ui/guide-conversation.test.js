'use strict';
// Conversing with the guide: the view, asking, what a request carries, answers and their voice.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const {
  MODEL, openApp, connectGemini, reply, fakeService, userTurn, askGuide, shownMessages, waitForStatus,
  spoken, pageVariables, conversation, stored, sidebar, expectToast, gate,
} = require('./support/guide');

const app = useApp();

const PREFERENCES = ' When the question explicitly names a place, that place is the subject even when GPS shows somewhere else. GPS is physical context only. Audience: ';
const PREFERENCES_END = '. Use age-appropriate explanations; never claim accessibility has been verified without evidence.';
const INSTRUCTION_START = 'You are Kestrava, a clear, curious travel and local-history guide.';

test('the guide view greets an empty conversation and shows its parts in order', async () => {
  const page = await openApp(app);
  await sidebar(page, 'guide');
  assert.equal(await page.locator('#app h1').textContent(), 'A guide for your curiosity');
  const head = await page.locator('.page-head .controls button').allTextContents();
  assert.deepEqual(head, ['Sources', 'Voice options', 'Mute']);
  assert.equal(await page.locator('.page-head [data-action=sources]').getAttribute('data-value'), 'p1');
  assert.equal(await page.locator('.guide-panel img').getAttribute('alt'), 'Illustrated Kestrava guide');
  assert.equal(await page.locator('.guide-panel .eyebrow').textContent(), 'Contemporary guide');
  assert.equal(await page.locator('.guide-panel h2').textContent(), 'Hello, curious traveler.');
  assert.deepEqual(await page.locator('#era option').allTextContents(), ['Today’s perspective', 'Historical perspective']);
  assert.equal(await page.locator('#era').inputValue(), 'modern');
  assert.equal(await page.locator('.guide-panel small').textContent(), 'Illustrated portrait · Gemini connector · Text and captions');
  assert.equal(await page.locator('.chat-head h2').textContent(), 'Location not set');
  assert.equal(await page.locator('.chat-head .pill').textContent(), 'Connect Gemini');

  assert.deepEqual(await shownMessages(page), [{
    user: false,
    text: 'Hi! I’m your Kestrava guide. Ask me about this sample place, or try a question below.',
    caption: 'Connect your Gemini account in Profile, then ask any question. Camera, voice input and location work independently of AI access.',
  }]);
  const chips = page.locator('.prompt-chips [data-action=ask]');
  assert.deepEqual(await chips.allTextContents(), ['Tell me about this place', 'What might we notice?', 'How has this place changed?', 'Is it open today?']);
  assert.equal(await page.locator('[data-action=cancel-ai], [data-action=retry-question]').count(), 0);

  const status = page.locator('#voice-status');
  assert.deepEqual([await status.getAttribute('role'), await status.getAttribute('aria-live'), await status.textContent()], ['status', 'polite', 'Microphone ready']);
  assert.equal(await page.locator('.chat .status-note').textContent(), 'Web research off · model knowledge · GPS: no fresh fix. Perspective applies to your next question.');
  const field = page.locator('#question');
  assert.deepEqual(
    [await field.getAttribute('placeholder'), await field.getAttribute('aria-label'), await field.getAttribute('maxlength')],
    ['Ask your live guide…', 'Question for your guide', '500']);
  const speakButton = page.locator('#chat-form [data-action=mic]');
  assert.deepEqual([await speakButton.getAttribute('type'), await speakButton.getAttribute('aria-label')], ['button', 'Start microphone']);
  assert.equal(await page.locator('#chat-form button[type=submit]').textContent(), 'Ask →');
});

test('a long conversation shows its last 15 records, whose buttons carry their whole-conversation index', async () => {
  const page = await openApp(app, { fields: { messages: conversation(10) } });
  await sidebar(page, 'guide');
  const shown = await shownMessages(page);
  assert.equal(shown.length, 15);
  assert.equal(shown[0].text, 'Answer 3');
  assert.equal(shown[14].text, 'Answer 10');
  assert.equal(shown[0].caption, 'Question context · Contemporary · Model knowledge · no web search');
  const indexes = await page.$$eval('#messages [data-action=save-answer]', (b) => b.map((x) => Number(x.dataset.value)));
  assert.deepEqual(indexes, [5, 7, 9, 11, 13, 15, 17, 19]);
  const sourceIndexes = await page.$$eval('#messages [data-action=message-sources]', (b) => b.map((x) => Number(x.dataset.value)));
  assert.deepEqual(sourceIndexes, indexes);
  assert.equal(await page.locator('#messages .message.user [data-action]').count(), 0);
});

test('a typed question is stored, sent with its context and answered, and the answer is read aloud', async () => {
  const page = await openApp(app, { fields: { settings: { voice: true } } });
  const service = await fakeService(page, () => reply('Shipyards lined this shore. <b>Rosie</b> & "friends"'));
  await connectGemini(page);
  await sidebar(page, 'guide');
  await askGuide(page, '  What was built here?  ');
  await waitForStatus(page, 'Gemini replied. No search citations were returned.');

  const [body] = service.bodies();
  assert.equal(userTurn(body), '  What was built here?  ', 'the question travels untrimmed');
  assert.equal(body.contents.length, 1, 'no earlier turns');
  assert.equal(body.tools, undefined, 'no web search while Search is off');
  const instruction = body.systemInstruction.parts[0].text;
  assert.ok(instruction.startsWith(INSTRUCTION_START));
  assert.ok(instruction.endsWith(`Perspective: modern. No current location supplied. Ask the user for a place or to enable location.${PREFERENCES}Adults${PREFERENCES_END}`), instruction);
  assert.ok(service.seen[0].url.endsWith(`/v1beta/models/${MODEL}:streamGenerateContent?alt=sse`));

  const shown = await shownMessages(page);
  assert.deepEqual(shown, [
    { user: true, text: '  What was built here?  ', caption: '' },
    { user: false, text: 'Shipyards lined this shore. <b>Rosie</b> & "friends"', caption: 'Question context · Contemporary · Model knowledge · no web search' },
  ]);
  assert.equal(await page.locator('#messages b').count(), 0, 'model markup stays text');
  assert.equal(await page.locator('.chat-head .pill').textContent(), 'Gemini connected');
  assert.equal(await page.locator('#question').inputValue(), '', 'the field is cleared');

  const { messages } = await stored(page);
  assert.deepEqual(messages[0], { role: 'user', text: '  What was built here?  ', place: 'Marina Bay waterfront', era: 'modern', mode: 'live' });
  const answer = messages[1];
  assert.deepEqual(Object.keys(answer), ['role', 'text', 'place', 'era', 'mode', 'diagnostic', 'searchRequested', 'sources', 'retrievedAt']);
  assert.deepEqual({ ...answer, retrievedAt: undefined }, {
    role: 'guide', text: 'Shipyards lined this shore. <b>Rosie</b> & "friends"', place: 'Question context', era: 'modern', mode: 'live',
    diagnostic: false, searchRequested: false, sources: [], retrievedAt: undefined,
  });
  assert.match(answer.retrievedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  await page.waitForFunction(() => window.__speech.some((e) => e.text));
  assert.deepEqual(await spoken(page), ['Shipyards lined this shore. <b>Rosie</b> & "friends"']);
});

// The seven records from the second answer to the fifth go along; the second answer, cut from its
// question, is left out, so the turns sent begin with a question.
test('the sixth question carries the recent turns, from a question on', async () => {
  const page = await openApp(app, { fields: { messages: conversation(5) } });
  const service = await fakeService(page);
  await connectGemini(page);
  await sidebar(page, 'guide');
  await askGuide(page, 'Question 6');
  await waitForStatus(page, 'Gemini replied. No search citations were returned.');
  const turns = service.bodies()[0].contents.map((turn) => `${turn.role}: ${turn.parts[0].text}`);
  assert.deepEqual(turns, [
    'user: Question 3', 'model: Answer 3', 'user: Question 4', 'model: Answer 4',
    'user: Question 5', 'model: Answer 5', 'user: Question 6',
  ]);
});

test('the context names the chosen place, and the audience follows the family setting', async () => {
  const page = await openApp(app, { fields: { settings: { family: true, age: '' } } });
  const service = await fakeService(page);
  await connectGemini(page);
  // Opening a place makes it the chosen context; its dialog asks about it.
  await sidebar(page, 'explore');
  await page.locator('.place-card', { hasText: 'Locke streetscape' }).getByRole('button', { name: 'Explore story' }).click();
  await page.click('#modal [data-action=ask]');
  await waitForStatus(page, 'Gemini replied. No search citations were returned.');
  assert.equal(await page.evaluate(() => document.getElementById('modal').open), false, 'the dialog closes first');
  assert.equal(await page.locator('.chat-head h2').textContent(), 'Locke streetscape');
  const body = service.bodies()[0];
  assert.equal(userTurn(body), 'Tell me about this place');
  assert.ok(body.systemInstruction.parts[0].text.endsWith(
    `User-selected place (not a GPS fix): Locke streetscape.${PREFERENCES}Family, age band 6–9${PREFERENCES_END}`));
  assert.equal((await stored(page)).messages[0].place, 'Locke streetscape');
});

test('a fresh location fix is the context: three decimals, whole metres and the fix time', async () => {
  const page = await openApp(app, {
    geolocation: { latitude: 37.9, longitude: -122.35, accuracy: 12.5 },
    permissions: ['geolocation'],
  });
  const service = await fakeService(page);
  await connectGemini(page);
  await sidebar(page, 'explore');
  await page.getByRole('button', { name: 'Use my location' }).click();
  await page.waitForFunction(() => liveCoords !== null);
  await sidebar(page, 'guide');
  assert.equal(await page.locator('.chat-head h2').textContent(), 'Current live GPS');
  assert.match(await page.locator('.chat .status-note').textContent(), /· GPS: fresh fix available\./);
  await page.locator('.prompt-chips [data-action=ask]').first().click();
  await waitForStatus(page, 'Gemini replied. No search citations were returned.');
  const fixTime = await page.evaluate(() => new Date(liveCoords.timestamp).toISOString());
  assert.ok(service.bodies()[0].systemInstruction.parts[0].text.includes(
    `User-enabled approximate coordinates: 37.900, -122.350, accuracy 13 m; acquired ${fixTime}.${PREFERENCES}`));
  assert.equal((await stored(page)).messages[0].place, 'Current location');
});

test('a blank question does nothing, and a question while a request runs only toasts', async () => {
  const page = await openApp(app, { microphone: true });
  const hold = gate();
  await fakeService(page, async () => { await hold.opened; return reply('Late but fine.'); });
  await connectGemini(page);
  await sidebar(page, 'guide');
  await askGuide(page, '   ');
  assert.deepEqual((await pageVariables(page)).aiBusy, false);
  assert.equal((await stored(page))?.messages?.length ?? 0, 0);

  await askGuide(page, 'First question');
  await waitForStatus(page, 'Contacting Gemini…');
  assert.equal(await page.locator('#chat-form button[type=submit]').isDisabled(), true, 'Ask is disabled while busy');
  assert.equal(await page.locator('.prompt-chips button').first().isDisabled(), true);
  assert.equal(await page.locator('[data-action=mic]').isDisabled(), false, 'Speak stays usable');
  // The form is disabled meanwhile; a spoken question still gets through to the guard.
  await page.click('[data-action=mic]');
  await expectToast(page, 'A request is running. Wait or cancel it.');
  assert.deepEqual(await page.evaluate(() => window.__microphone.asked), [], 'no recording to be lost');
  assert.equal((await stored(page)).messages.length, 1);
  hold.open();
  await waitForStatus(page, 'Gemini replied. No search citations were returned.');
  assert.equal(await page.locator('#chat-form button[type=submit]').isDisabled(), false);
});

test('an answer that arrives after the user moved on is stored but not spoken', async () => {
  const page = await openApp(app, { fields: { settings: { voice: true } } });
  const hold = gate();
  await fakeService(page, async () => { await hold.opened; return reply('You missed me.'); });
  await connectGemini(page);
  await sidebar(page, 'guide');
  await askGuide(page, 'Anything?');
  await waitForStatus(page, 'Contacting Gemini…');
  await sidebar(page, 'tours');
  hold.open();
  await page.waitForFunction(() => state.messages.length === 2);
  assert.equal((await pageVariables(page)).page, 'tours', 'the view stays');
  assert.equal((await stored(page)).messages[1].text, 'You missed me.');
  assert.deepEqual(await spoken(page), []);
});

test('changing the perspective silences the guide and applies to the next question only', async () => {
  const page = await openApp(app, { fields: { messages: conversation(1) } });
  const service = await fakeService(page);
  await connectGemini(page);
  await sidebar(page, 'guide');
  const before = (await pageVariables(page)).chatVersion;
  await page.selectOption('#era', 'past');
  await expectToast(page, 'Perspective updated for your next question. Earlier answers stay unchanged.');
  assert.equal((await pageVariables(page)).chatVersion, before + 1);
  assert.equal(await page.locator('.guide-panel .eyebrow').textContent(), 'Historical interpretation');
  assert.equal(await page.locator('.guide-panel h2').textContent(), 'A window into the past');
  assert.equal((await shownMessages(page))[1].caption, 'Question context · Contemporary · Model knowledge · no web search');
  await askGuide(page, 'And in the past?');
  await waitForStatus(page, 'Gemini replied. No search citations were returned.');
  assert.match(service.bodies()[0].systemInstruction.parts[0].text, /Perspective: past\. /);
  assert.equal((await shownMessages(page))[3].caption, 'Question context · Historical · Model knowledge · no web search');
});
