'use strict';
// What the user does with answers and the connection: sources, saving, replay, the model choice,
// the connection test and spoken questions.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const {
  MODEL, openApp, connectGemini, reply, fakeService, userTurn, askGuide, shownMessages, waitForStatus,
  spoken, pageVariables, conversation, stored, sidebar, expectToast, gate,
} = require('./support/guide');

const app = useApp();

const HOSTILE = '<img src=x onerror="window.__pwned=1">"\'&';

function dialog(page) {
  return page.locator('#modal');
}

test('answer sources open outside as links; hostile titles and addresses stay inert text', async () => {
  const sources = [
    { title: 'City archive', url: 'https://archive.example.org/shipyards' },
    { title: '', url: 'https://example.net/untitled' },
  ];
  const hostileRecord = {
    role: 'guide', text: HOSTILE, place: HOSTILE, era: 'past', mode: 'live', diagnostic: false, searchRequested: true,
    sources: [{ title: HOSTILE, url: 'javascript:window.__pwned=2' }], retrievedAt: '2026-01-01T00:00:00.000Z',
  };
  const page = await openApp(app, { fields: { messages: [hostileRecord] } });
  await page.evaluate(() => { window.__opened = []; window.desktopOpenExternal = (url) => { window.__opened.push(url); return Promise.resolve(); }; });
  await fakeService(page, () => reply('Here is what the records say.', sources));
  await connectGemini(page);
  await sidebar(page, 'guide');

  const [hostileShown] = await shownMessages(page);
  assert.equal(hostileShown.text, HOSTILE);
  assert.equal(hostileShown.caption, `${HOSTILE} · Historical · Web sources returned`);
  await page.locator('#messages [data-action=message-sources]').first().click();
  assert.equal(await dialog(page).locator('h2').textContent(), 'Sources for this answer');
  assert.equal(await dialog(page).locator('a').count(), 0, 'a non-web address never becomes a link');
  assert.equal(await dialog(page).locator('p').last().textContent(), HOSTILE);
  await dialog(page).getByRole('button', { name: 'Close' }).click();

  await askGuide(page, 'Sources please');
  await waitForStatus(page, 'Gemini replied with search sources.');
  assert.equal((await shownMessages(page)).at(-1).caption, 'Question context · Contemporary · Web sources returned');
  await page.locator('#messages [data-action=message-sources]').last().click();
  const links = dialog(page).locator('a');
  assert.deepEqual(await links.allTextContents(), ['City archive', 'https://example.net/untitled']);
  assert.deepEqual(
    [await links.first().getAttribute('href'), await links.first().getAttribute('target'), await links.first().getAttribute('rel')],
    ['https://archive.example.org/shipyards', '_blank', 'noopener noreferrer']);
  await links.first().click();
  assert.deepEqual(await page.evaluate(() => window.__opened), ['https://archive.example.org/shipyards']);
  assert.equal(page.context().pages().length, 1, 'nothing opens inside the window');
  await dialog(page).getByRole('button', { name: 'Close' }).click();

  await page.click('.page-head [data-action=sources]');
  assert.equal(await dialog(page).locator('h2').textContent(), 'Live evidence and source links');
  assert.deepEqual(await dialog(page).locator('a').allTextContents(), ['City archive', 'https://example.net/untitled']);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test('the source dialogs explain an empty list; the latest sources fall back to the place\'s own', async () => {
  const discovered = {
    id: 'live-1', name: 'Ferry Point pier', category: 'Live discovery', region: 'Gemini suggestion', emoji: '⌖', x: 15, y: 35,
    story: '', live: true, sourceIds: [{ title: 'Pier history', url: 'https://pier.example.org/' }],
  };
  const page = await openApp(app, { fields: { messages: conversation(1), custom: [discovered] } });
  await sidebar(page, 'guide');
  await page.click('#messages [data-action=message-sources]');
  assert.equal(await dialog(page).locator('p').textContent(), 'No web citations were returned for this answer. It is not evidence of a web search.');
  await dialog(page).getByRole('button', { name: 'Close' }).click();
  await page.click('.page-head [data-action=sources]');
  assert.equal(await dialog(page).locator('h2').textContent(), 'Live evidence and source links');
  assert.equal(await dialog(page).locator('p').textContent(),
    'No web citations are available for this request. A Gemini answer can come from model knowledge without web search. Search availability depends on your model and Google project.');
  await dialog(page).getByRole('button', { name: 'Close' }).click();

  await sidebar(page, 'explore');
  await page.locator('.place-card', { hasText: 'Ferry Point pier' }).getByRole('button', { name: 'Explore story' }).click();
  await page.click('#modal [data-action=sources]');
  assert.equal(await dialog(page).locator('h2').textContent(), 'Live evidence and source links');
  assert.deepEqual(await dialog(page).locator('a').allTextContents(), ['Pier history']);
});

test('saving the same answer twice keeps one copy and thanks the user both times', async () => {
  const failed = { role: 'guide', text: 'HTTP 500: Internal error.', place: 'Connection status', era: 'modern', mode: 'error', error: true };
  const page = await openApp(app, { fields: { messages: [...conversation(1), failed] } });
  await sidebar(page, 'guide');
  const save = page.locator('#messages [data-action=save-answer]');
  for (let i = 0; i < 2; i += 1) {
    await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
    await save.first().click();
    await expectToast(page, 'Answer saved to Favorites.');
  }
  await save.last().click();
  const { savedAnswers, messages } = await stored(page);
  assert.deepEqual(savedAnswers, [messages[1], failed]);
});

test('replay reads the latest answer, turning voice on; connection tests alone leave nothing to replay', async () => {
  const diagnostic = { ...conversation(1)[1], text: 'Connected.', diagnostic: true };
  const page = await openApp(app, { fields: { messages: [diagnostic], settings: { quiet: true } } });
  await sidebar(page, 'guide');
  await page.click('[data-action=replay-answer]');
  await expectToast(page, 'No Gemini answer to replay yet.');
  assert.deepEqual(await spoken(page), []);
  assert.equal((await stored(page))?.settings?.voice ?? false, false);

  const page2 = await openApp(app, { fields: { messages: [...conversation(2), diagnostic], settings: { quiet: true } } });
  await sidebar(page2, 'guide');
  await page2.click('[data-action=mute]');
  await page2.click('[data-action=replay-answer]');
  await page2.waitForFunction(() => window.__speech.some((e) => e.text));
  assert.deepEqual(await spoken(page2), ['Answer 2']);
  const { settings } = await stored(page2);
  assert.deepEqual([settings.voice, settings.quiet, (await pageVariables(page2)).muted], [true, false, false]);
});

test('a connection test opens the guide, records its answer and labels it without search', async () => {
  const page = await openApp(app, { fields: { settings: { search: true } } });
  const service = await fakeService(page, () => reply('Connection confirmed.'));
  await connectGemini(page);
  assert.equal(await page.locator('#topbar .pill').textContent(), 'Gemini key saved · not verified');
  await page.click('[data-action=test-ai]');
  await waitForStatus(page, 'Gemini replied. No search citations were returned.');
  const [body] = service.bodies();
  assert.equal(userTurn(body), 'Reply with a brief connection confirmation. Do not search the web.');
  assert.equal(body.tools, undefined);
  assert.equal(body.contents.length, 1);
  assert.deepEqual(await shownMessages(page), [{ user: false, text: 'Connection confirmed.', caption: 'Question context · Contemporary · Connection test · no web search' }]);
  assert.equal(await page.locator('#topbar .pill').textContent(), 'Gemini connected');
  assert.equal((await pageVariables(page)).page, 'guide');
  assert.equal(await page.locator('.chat .status-note').textContent(),
    'Not checked this session · GPS: no fresh fix. Perspective applies to your next question.', 'a test is no evidence of research');
});

test('the model list offers the valid names; the choice goes to the connector and unverifies', async () => {
  const page = await openApp(app);
  await fakeService(page, () => reply('Fine.'), ['gemini-2.5-flash', 'gemini-2.5-pro', 'gemini-exp"><b>x']);
  await connectGemini(page);
  await page.click('[data-action=test-ai]');
  await waitForStatus(page, 'Gemini replied. No search citations were returned.');
  await sidebar(page, 'profile');
  await page.click('[data-action=models]');
  await page.waitForFunction(() => document.getElementById('modal').open);
  assert.equal(await dialog(page).locator('h2').textContent(), 'Models returned by Google');
  assert.equal(await dialog(page).locator('p').first().textContent(),
    'Generation-capable models returned for this key. Listing does not establish quota or free-tier availability. Selection is never changed automatically.');
  assert.deepEqual(await dialog(page).locator('#model-select option').allTextContents(), ['gemini-2.5-flash', 'gemini-2.5-pro']);
  assert.equal(await dialog(page).locator('#model-select').inputValue(), MODEL, 'the current model is selected');
  assert.equal((await pageVariables(page)).page, 'profile', 'the page stays');
  assert.equal(await page.locator('#topbar .pill').textContent(), 'Gemini connected', 'a listing changes no label');
  assert.equal(await page.locator('#app .notice[role=status]').textContent(), 'Model list received.');
  await page.selectOption('#model-select', 'gemini-2.5-pro');
  await page.click('[data-action=save-model]');
  assert.equal(await page.evaluate(() => document.getElementById('modal').open), false);
  assert.equal(await page.evaluate(() => selectedModel), 'gemini-2.5-pro');
  assert.equal(await page.locator('#topbar .pill').textContent(), 'Gemini key saved · not verified');
});

test('a listing without any generation model says so', async () => {
  const page = await openApp(app);
  await fakeService(page, undefined, ['text-bison-001']);
  await connectGemini(page);
  await page.click('[data-action=models]');
  await page.waitForFunction(() => document.getElementById('modal').open);
  assert.deepEqual(await dialog(page).locator('p').allTextContents(), ['No generation-capable models were returned.']);
  assert.equal(await dialog(page).locator('select').count(), 0);
});

test('the words of a spoken question of 1,200 characters are kept as their first 1,000; one recorded while a request ran is dropped', async () => {
  const words = 'What happened here? '.repeat(60);
  const hold = gate();
  const page = await openApp(app, { microphone: true });
  const carriesRecording = (body) => Boolean(body.contents.at(-1).parts[1]?.inline_data);
  const service = await fakeService(page, async (body) => {
    if (carriesRecording(body)) return reply(`Heard: ${words}\n\nPlenty.`);
    await hold.opened;
    return reply('Plenty.');
  });
  await connectGemini(page);
  await sidebar(page, 'guide');
  const record = async () => {
    await page.click('[data-action=mic]');
    await page.waitForFunction(() => listening && listening.seconds > 1);  // past the first syllables
  };

  // Recorded while a typed question runs: the recording ends unsent and the user is told why.
  await record();
  await page.click('.prompt-chips [data-action=ask]');
  await page.click('[data-action=mic]');
  await expectToast(page, 'A request is running. Wait or cancel it.');
  hold.open();
  await waitForStatus(page, 'Gemini replied. No search citations were returned.');
  assert.equal(service.bodies().filter(carriesRecording).length, 0);

  await record();
  await page.click('[data-action=mic]');
  await page.waitForFunction(() => state.messages.length === 4);
  assert.ok(carriesRecording(service.bodies().at(-1)), 'the recording was asked');
  const { messages, settings } = await stored(page);
  assert.equal(messages[2].text, words.slice(0, 1000));
  assert.equal(settings.voice, true, 'a spoken question turns voice output on');
});

test('the microphone reports into the status line, or as a toast when the line is not on screen', async () => {
  const page = await openApp(app);
  await connectGemini(page);
  await page.evaluate(() => { delete window.AudioWorkletNode; });
  await sidebar(page, 'guide');
  await page.click('[data-action=mic]');
  assert.equal(await page.locator('#voice-status').textContent(), 'Voice input is unavailable in this Windows runtime. Type your question.');
  await sidebar(page, 'home');
  await page.evaluate(() => onNativeVoiceStatus('Listening…'));
  await expectToast(page, 'Listening…');
  await sidebar(page, 'guide');
  assert.equal(await page.locator('#voice-status').textContent(), 'Listening…');
});
