'use strict';
// The guide against the Gemini service as it really answers, through the real page and connector:
// replies split into parts anywhere, quota waits in the body, server errors, blocked questions,
// cut-short answers, bad keys, today's model listing, history after a failure.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const {
  openApp, connectGemini, expectServiceErrors, askGuide, shownMessages, statusLine, waitForStatus,
  pageVariables, spoken, stored, sidebar, expectToast,
} = require('./support/guide');
const { fakeGemini } = require('./support/connector');
const { ERRORS, LISTING, TEXT_MODELS, CHIP, suggestions, noteFrameLoads } = require('./support/gemini-replies');

const app = useApp();
const PROBED = suggestions({ probe: true });

// A generateContent reply whose one text comes in the given parts.
function inParts(parts, finishReason = 'STOP', more = {}) {
  return {
    json: {
      candidates: [{ content: { role: 'model', parts: parts.map((text) => ({ text })) }, finishReason, index: 0, ...more }],
      usageMetadata: { promptTokenCount: 120, candidatesTokenCount: 40, totalTokenCount: 160 },
      modelVersion: 'gemini-2.5-flash',
    },
  };
}

const refused = (status, json) => ({ status, json });

// A streamed reply as the service sends it: each partial reply an event, then `rest` as it is.
function streamed(events, rest = '') {
  return {
    body: events.map((data) => `data: ${JSON.stringify(data)}\r\n\r\n`).join('') + rest,
    headers: { 'content-type': 'text/event-stream' },
  };
}
const partReply = (text, more = {}) => ({ candidates: [{ content: { role: 'model', parts: [{ text }] }, index: 0, ...more }] });
const CUT_OFF = 'Network error: the connection closed before the answer was complete.';

function label(page) {
  return page.locator('.chat-head .pill').textContent();
}

async function guidePage(options = {}) {
  const replies = [];
  const page = await openApp(app, options);
  expectServiceErrors(page);
  const seen = await fakeGemini(page, (request) => (request.method === 'GET' ? { json: LISTING } : replies.shift()));
  const service = { bodies: () => seen.filter((r) => r.method === 'POST').map((r) => JSON.parse(r.body)) };
  await connectGemini(page);
  await sidebar(page, 'guide');
  return { page, service, replies };
}

async function ask(page, replies, reply, question = 'Tell me about the bridge') {
  replies.push(reply);
  const count = await page.evaluate(() => state.messages.length);
  await askGuide(page, question);
  await page.waitForFunction((n) => !aiBusy && state.messages.length === n + 2, count);
}

test('each real-shaped reply reaches the user as it should', async () => {
  const { page, replies } = await guidePage({ clock: true });
  const cases = [
    { name: 'an answer split mid-word and mid-sentence',
      reply: inParts(['The swing bri', 'dge opened in 1932', '; its engineer was a local man.\n\nIt still ', 'turns for tall ships.']),
      text: 'The swing bridge opened in 1932; its engineer was a local man.\n\nIt still turns for tall ships.',
      label: 'Gemini connected' },
    { name: 'a per-minute quota with its wait only in the body',
      reply: refused(429, ERRORS.perMinute), text: `HTTP 429: ${ERRORS.perMinute.error.message}`, label: 'Gemini quota limit', wait: 47 },
    { name: 'a daily quota says so',
      reply: refused(429, ERRORS.perDay),
      text: `HTTP 429: ${ERRORS.perDay.error.message} The daily quota of this model is used up; Google resets it at midnight Pacific time.`,
      label: 'Gemini quota limit', wait: 18310 },
    { name: 'a server error is temporary',
      reply: refused(500, ERRORS.internal), text: `HTTP 500: ${ERRORS.internal.error.message}`, label: 'Connection interrupted', verified: true },
    { name: 'a blocked question says why',
      reply: { json: { promptFeedback: { blockReason: 'PROHIBITED_CONTENT' }, usageMetadata: { promptTokenCount: 12, totalTokenCount: 12 } } },
      text: 'Google returned no text response (blocked: PROHIBITED_CONTENT).', label: 'Request failed' },
    { name: 'an invalid key asks for attention',
      reply: refused(400, ERRORS.keyInvalid), text: 'HTTP 400: API key not valid. Please pass a valid API key.', label: 'Gemini access needs attention' },
    { name: 'a key restricted to websites says what to use instead',
      reply: refused(403, ERRORS.referrerBlocked),
      text: 'HTTP 403: Requests from referer <empty> are blocked. This key only works from certain websites; use a key without a website restriction.',
      label: 'Gemini access needs attention' },
    { name: 'a stream that ends inside an event is cut off, not misread',
      reply: streamed([partReply('The bridge opened')], 'data: {"candidates": [{"content": {"parts": [{"text": " in 19'),
      text: CUT_OFF, label: 'Connection interrupted', verified: true, partial: 'The bridge opened' },
    { name: 'a stream without any event is cut off', reply: streamed([]), text: CUT_OFF, label: 'Connection interrupted', verified: true },
    { name: 'an answer beyond 1 MB is stopped',
      reply: streamed([partReply('word '.repeat(120000)), partReply('word '.repeat(120000)), partReply('.', { finishReason: 'STOP' })]),
      text: 'Google sent an answer longer than 1 MB; it was stopped.', label: 'Request failed' },
  ];
  for (const c of cases) {
    const before = await pageVariables(page);
    await ask(page, replies, c.reply);
    const shown = (await shownMessages(page)).at(-1);
    assert.equal(shown.text, c.text, c.name);
    assert.equal(await statusLine(page), c.label === 'Gemini connected' ? 'Gemini replied. No search citations were returned.' : c.text, c.name);
    assert.equal(await label(page), c.label, c.name);
    if (c.partial) {
      assert.equal(await page.locator('#messages .broken-off p').first().textContent(), c.partial, `${c.name}: what arrived is shown cut short`);
    }
    const after = await pageVariables(page);
    if (c.verified) assert.equal(after.aiVerified, before.aiVerified, `${c.name}: the connection stays as it was`);
    if (c.wait) {
      // The wait runs from the refusal: a question a second later is refused for the rest of it.
      const refusedAt = after.retryAt - c.wait * 1000;
      assert.ok(Math.abs(refusedAt - await page.evaluate(() => Date.now())) < 60000, `${c.name}: the wait starts now`);
      await page.clock.pauseAt(refusedAt + 10000);
      await askGuide(page, 'Now?');
      await expectToast(page, `Wait ${c.wait - 10} seconds before retrying.`);
      await page.clock.setSystemTime(after.retryAt);
      await page.clock.resume();
    }
  }
  assert.deepEqual(await spoken(page), [], 'voice output is off');
  assert.equal(JSON.stringify(await stored(page)).includes('test-key-123'), false, 'the key is never stored');
});

test('grounding that arrives over several events is kept whole: the early suggestions beside the later sources', async () => {
  const { page, replies } = await guidePage({ fields: { settings: { search: true } } });
  await ask(page, replies, streamed([
    partReply('The bridge opened ', { groundingMetadata: { webSearchQueries: ['bridge harbour opened'], searchEntryPoint: { renderedContent: suggestions() } } }),
    partReply('in 1932.', {
      finishReason: 'STOP',
      groundingMetadata: { groundingChunks: [{ web: { uri: 'https://harbour.example.org/bridge', title: 'harbour.example.org' } }] },
    }),
  ]));
  const record = (await stored(page)).messages.at(-1);
  assert.equal(record.text, 'The bridge opened in 1932.');
  assert.equal(record.searchSuggestions, suggestions(), 'the suggestions of the first event');
  assert.deepEqual(record.sources, [{ title: 'harbour.example.org', url: 'https://harbour.example.org/bridge' }], 'the sources of the last');
  const chips = page.frameLocator('#messages iframe.search-suggestions').locator('a.chip');
  assert.deepEqual(await chips.allTextContents(), ['bridge harbour opened', 'harbour bridge engineer']);
});

test('an answer cut short is kept as sent, marked with why, also once saved', async () => {
  const { page, replies } = await guidePage({ fields: { settings: { voice: true } } });
  const cases = [
    ['MAX_TOKENS', 'Cut short: the answer reached the length limit of the model.'],
    ['SAFETY', 'Cut short: Google stopped the answer for safety reasons.'],
    ['RECITATION', 'Cut short: Google stopped the answer because it repeated published text.'],
    ['LANGUAGE', 'Cut short: Google stopped the answer (LANGUAGE).'],
  ];
  for (const [reason, note] of cases) {
    await ask(page, replies, inParts(['The bridge was built in two st', 'ages, first the'], reason));
    const answer = page.locator('#messages .message').last();
    assert.equal(await answer.locator('p').first().textContent(), 'The bridge was built in two stages, first the');
    assert.equal(await answer.locator('.cut-short').textContent(), note, reason);
    const record = (await stored(page)).messages.at(-1);
    assert.equal(record.text, 'The bridge was built in two stages, first the');
    assert.equal(record.finishReason, reason);
  }
  await page.waitForFunction(() => window.__speech.filter((e) => e.text).length === 4);
  assert.ok((await spoken(page)).every((text) => text === 'The bridge was built in two stages, first the'), 'the note is not spoken');
  // A natural end carries no note.
  await ask(page, replies, inParts(['Finished.'], 'STOP'));
  assert.equal(await page.locator('#messages .message').last().locator('.cut-short').count(), 0);
  assert.equal('finishReason' in (await stored(page)).messages.at(-1), false);

  await page.locator('#messages .message:not(.user)').nth(3).getByRole('button', { name: 'Save answer' }).click();
  await sidebar(page, 'favorites');
  assert.equal(await page.locator('.saved-answer .cut-short').textContent(), 'Cut short: Google stopped the answer (LANGUAGE).');
  await page.reload();
  await sidebar(page, 'favorites');
  assert.equal(await page.locator('.saved-answer .cut-short').textContent(), 'Cut short: Google stopped the answer (LANGUAGE).');
});

test('research whose JSON comes split inside a string still becomes places, shown with their search suggestions', async () => {
  const { page, replies } = await guidePage({ fields: { settings: { search: true } } });
  const json = JSON.stringify({ places: [{ name: 'Old Ferry Pier', category: 'Pier', region: 'Richmond', summary: 'Ferries landed here until 1957.' }] });
  const cut = json.indexOf('landed') + 3;
  replies.push(inParts(['```json\n', json.slice(0, cut), json.slice(cut), '\n```'], 'STOP', {
    groundingMetadata: { webSearchQueries: ['bridge harbour opened'], searchEntryPoint: { renderedContent: suggestions() } },
  }));
  await sidebar(page, 'explore');
  await page.click('[data-action=discover-live]');
  await expectToast(page, 'Live suggestions saved. Verify access before traveling.');
  const [found] = (await stored(page)).custom;
  assert.equal(found.name, 'Old Ferry Pier');
  assert.equal(found.story, 'Ferries landed here until 1957.');
  await page.locator('.place-card', { hasText: 'Old Ferry Pier' }).getByRole('button', { name: 'Explore story' }).click();
  const chips = page.frameLocator('#modal iframe.search-suggestions').locator('a.chip');
  assert.deepEqual(await chips.allTextContents(), ['bridge harbour opened', 'harbour bridge engineer']);
});

test('the models dialog offers only models that answer text, and keeps one typed by hand', async () => {
  for (const [typed, offered] of [['gemini-2.0-flash', TEXT_MODELS], ['gemini-exp-1206', [...TEXT_MODELS, 'gemini-exp-1206']]]) {
    const { page } = await guidePage();
    await connectGemini(page, typed);
    await sidebar(page, 'profile');
    await page.click('[data-action=models]');
    await page.waitForSelector('#model-select');
    assert.deepEqual(await page.locator('#model-select option').allTextContents(), offered, typed);
    assert.equal(await page.inputValue('#model-select'), typed);
  }
});

test('after a failed question and a connection test, the turns sent still alternate', async () => {
  const { page, service, replies } = await guidePage();
  await ask(page, replies, inParts(['At the harbour.']), 'Where am I?');
  await ask(page, replies, refused(500, ERRORS.internal), 'Who built the bridge?');
  replies.push(inParts(['Connected.']));
  await sidebar(page, 'profile');
  await page.click('[data-action=test-ai]');
  await waitForStatus(page, 'Gemini replied. No search citations were returned.');
  await ask(page, replies, inParts(['A local engineer.']), 'Who designed it?');
  // The failed question and the connection test's reply stay out.
  const turns = service.bodies().at(-1).contents.map((turn) => `${turn.role}: ${turn.parts[0].text}`);
  assert.deepEqual(turns, ['user: Where am I?', 'model: At the harbour.', 'user: Who designed it?']);
  // The conversation on screen keeps everything.
  assert.deepEqual((await shownMessages(page)).map((m) => m.text), [
    'Where am I?', 'At the harbour.', 'Who built the bridge?', `HTTP 500: ${ERRORS.internal.error.message}`, 'Connected.',
    'Who designed it?', 'A local engineer.',
  ]);
});

// The host's link opener, as the window binds it: window.__opened lists the addresses it got.
function recordOutsideLinks(page) {
  return page.evaluate(() => {
    window.__opened = [];
    window.desktopOpenExternal = (address) => { window.__opened.push(address); return Promise.resolve(null); };
  });
}

// Whether the probe in the suggestions runs where scripts may: in a bare page, without the app's
// content policy and sandbox. Answers what it marked.
async function probeRunsUnguarded(context, markup) {
  const bare = await context.newPage();
  await bare.setContent('<iframe></iframe>');
  await bare.$eval('iframe', (frame, html) => { frame.srcdoc = html; }, markup);
  await bare.waitForFunction(() => (window.__ran || []).length === 2);
  const ran = await bare.evaluate(() => window.__ran.slice().sort());
  await bare.close();
  return ran;
}

test('a grounded answer shows Google\'s search suggestions, where nothing runs and links open outside', async () => {
  const { page, replies } = await guidePage({ fields: { settings: { search: true } } });
  // The engine notes each script it refuses to run in the suggestions: the outcome wanted here.
  const blocked = [];
  const push = page.problems.push;
  page.problems.push = function keep(...entries) {
    const sandboxed = (entry) => /^console: Blocked script execution in 'about:srcdoc' because the document's frame is sandboxed/.test(entry);
    blocked.push(...entries.filter(sandboxed));
    return push.apply(this, entries.filter((entry) => !sandboxed(entry)));
  };
  await recordOutsideLinks(page);
  await page.evaluate(noteFrameLoads);
  const grounded = inParts(['The bridge opened in 1932.'], 'STOP', {
    groundingMetadata: {
      webSearchQueries: ['bridge harbour opened', 'harbour bridge engineer'],
      searchEntryPoint: { renderedContent: PROBED },
      groundingChunks: [{ web: { uri: 'https://vertexaisearch.cloud.google.com/grounding-api-redirect/AUZIYQ', title: 'harbour.example.org' } }],
      groundingSupports: [{ segment: { endIndex: 26, text: 'The bridge opened in 1932.' }, groundingChunkIndices: [0] }],
    },
  });
  await ask(page, replies, grounded);
  assert.equal((await stored(page)).messages.at(-1).searchSuggestions, PROBED);

  async function expectSuggestions(where) {
    const frame = page.locator(`${where} iframe.search-suggestions`);
    assert.equal(await frame.getAttribute('sandbox'), 'allow-same-origin allow-popups', where);
    const chips = page.frameLocator(`${where} iframe.search-suggestions`).locator('a.chip');
    assert.deepEqual(await chips.allTextContents(), ['bridge harbour opened', 'harbour bridge engineer'], where);
    // The frame has loaded and is as tall as the suggestions: nothing of them is cut off.
    await page.waitForFunction((selector) => {
      const shown = document.querySelector(selector);
      const content = shown?.contentDocument?.documentElement;
      return content && window.__loadedFrames.has(shown) && Math.abs(shown.getBoundingClientRect().height - content.getBoundingClientRect().height) < 1;
    }, `${where} iframe.search-suggestions`);
    const popups = page.context().pages().length;
    await chips.first().click();
    await page.waitForFunction((n) => window.__opened.length === n, 1);
    assert.equal(page.context().pages().length, popups, `${where}: no window of its own`);
    // From the keyboard as well.
    await chips.nth(1).focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction((n) => window.__opened.length === n, 2);
    assert.deepEqual(await page.evaluate(() => window.__opened.splice(0)), [CHIP, `${CHIP}-2`], where);
    assert.equal(await page.evaluate(() => window.__ran), undefined, `${where}: nothing in the suggestions ran`);
    assert.equal(await page.evaluate(() => location.pathname), '/', `${where}: the page stayed`);
  }
  await expectSuggestions('#messages');
  await page.locator('#messages .message:not(.user)').last().getByRole('button', { name: 'Save answer' }).click();
  await sidebar(page, 'favorites');
  await expectSuggestions('.saved-answers');
  await page.reload();
  await recordOutsideLinks(page);
  await page.evaluate(noteFrameLoads);
  await sidebar(page, 'guide');
  await expectSuggestions('#messages');

  assert.ok(blocked.length > 0, 'the engine refused the script');
  // The same suggestions outside the app's guard do run their script and handler: the probe works.
  assert.deepEqual(await probeRunsUnguarded(page.context(), PROBED), ['onerror', 'script']);
});
