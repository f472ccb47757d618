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
const { ERRORS, LISTING, TEXT_MODELS } = require('./support/gemini-replies');

const app = useApp();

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
  ];
  for (const c of cases) {
    const before = await pageVariables(page);
    await ask(page, replies, c.reply);
    const shown = (await shownMessages(page)).at(-1);
    assert.equal(shown.text, c.text, c.name);
    assert.equal(await statusLine(page), c.label === 'Gemini connected' ? 'Gemini replied. No search citations were returned.' : c.text, c.name);
    assert.equal(await label(page), c.label, c.name);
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

test('research whose JSON comes split inside a string still becomes places', async () => {
  const { page, replies } = await guidePage({ fields: { settings: { search: true } } });
  const json = JSON.stringify({ places: [{ name: 'Old Ferry Pier', category: 'Pier', region: 'Richmond', summary: 'Ferries landed here until 1957.' }] });
  const cut = json.indexOf('landed') + 3;
  replies.push(inParts(['```json\n', json.slice(0, cut), json.slice(cut), '\n```']));
  await sidebar(page, 'explore');
  await page.click('[data-action=discover-live]');
  await expectToast(page, 'Live suggestions saved. Verify access before traveling.');
  const [found] = (await stored(page)).custom;
  assert.equal(found.name, 'Old Ferry Pier');
  assert.equal(found.story, 'Ferries landed here until 1957.');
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
