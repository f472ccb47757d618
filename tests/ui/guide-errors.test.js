'use strict';
// When the guide cannot answer: failure labels, the quota wait, retry, cancel and the deadline.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const {
  openApp, connectGemini, reply, fakeService, expectServiceErrors, userTurn, askGuide, shownMessages, statusLine, waitForStatus,
  pageVariables, conversation, stored, sidebar, gate,
} = require('./support/guide');

const app = useApp();

function failure(status, message, headers = {}) {
  return { status, json: { error: { message } }, headers };
}

function label(page) {
  return page.locator('.chat-head .pill').textContent();
}

test('each kind of failure gets its label, and only lasting failures unverify the connection', async () => {
  const answers = [];
  const page = await openApp(app);
  expectServiceErrors(page);
  const service = await fakeService(page, () => answers.shift());
  await connectGemini(page);
  await sidebar(page, 'guide');
  const cases = [
    // [reply, label, verified afterwards]
    [reply('Fine.'), 'Gemini connected', true],
    [failure(503, 'The model is overloaded.'), 'Gemini temporarily busy', true],
    [failure(403, 'Permission denied.'), 'Gemini access needs attention', false],
    [reply('Back again.'), 'Gemini connected', true],
    [failure(401, 'API key not valid.'), 'Gemini access needs attention', false],
    [reply('Back again.'), 'Gemini connected', true],
    [failure(500, 'Upstream timed out.'), 'Connection interrupted', true],
    [{ abort: 'failed' }, 'Connection interrupted', true],
    [failure(500, 'Internal error.'), 'Connection interrupted', true],
    [failure(404, 'Model not found.'), 'Request failed', false],
  ];
  for (const [answer, expected, verified] of cases) {
    answers.push(answer);
    await askGuide(page, `Case ${expected}`);
    await page.waitForFunction(() => !aiBusy);
    assert.equal(await label(page), expected);
    assert.equal((await pageVariables(page)).aiVerified, verified, expected);
  }
  assert.equal(await statusLine(page), 'HTTP 404: Model not found.');
  const last = (await shownMessages(page)).at(-1);
  assert.deepEqual(last, { user: false, text: 'HTTP 404: Model not found.', caption: 'Connection status · Contemporary · Request failed' });
  const failed = (await stored(page)).messages.at(-1);
  assert.deepEqual(failed, { role: 'guide', text: 'HTTP 404: Model not found.', place: 'Connection status', era: 'modern', mode: 'error', error: true });
  assert.equal(await page.locator('[data-action=retry-question]').textContent(), 'Retry previous request');
  assert.equal(JSON.stringify(await stored(page)).includes('test-key-123'), false, 'the key is never stored');
  assert.equal(service.seen.length, cases.length);
});

test('asking before a key is connected records the connector\'s message as a failed request', async () => {
  const page = await openApp(app);
  const service = await fakeService(page);
  await sidebar(page, 'guide');
  await askGuide(page, 'Hello?');
  await waitForStatus(page, 'Connect your personal Gemini key in Profile first.');
  assert.equal(await label(page), 'Request failed');
  assert.equal(service.seen.length, 0);
  assert.deepEqual((await shownMessages(page)).map((m) => m.text), ['Hello?', 'Connect your personal Gemini key in Profile first.']);
});

test('a quota refusal imposes its wait: 45 s ahead, a request 10 s later is refused for 35 seconds', async () => {
  const page = await openApp(app, { clock: true });
  expectServiceErrors(page);
  await fakeService(page, () => failure(429, 'Quota exceeded.', { 'Retry-After': '45' }));
  await connectGemini(page);
  await sidebar(page, 'guide');
  await askGuide(page, 'Busy day?');
  await waitForStatus(page, 'HTTP 429: Quota exceeded.');
  assert.equal(await label(page), 'Gemini quota limit');
  assert.equal((await pageVariables(page)).aiVerified, false);
  // Stop the clock exactly 10 s after the refusal (the wait runs from the moment it arrived).
  const refusedAt = await page.evaluate(() => retryAt - 45000);
  await page.clock.pauseAt(refusedAt + 10000);
  const toastText = () => page.locator('#toast').textContent();
  await askGuide(page, 'Now?');
  assert.equal(await toastText(), 'Wait 35 seconds before retrying.');
  await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
  await page.click('[data-action=retry-question]');
  assert.equal(await toastText(), 'Wait 35 seconds before retrying.');
  assert.equal((await stored(page)).messages.length, 2, 'refused questions add no record');
});

test('retry resends the failed question without a new record; a new question leaves the unanswered one out', async () => {
  const answers = [failure(500, 'Internal error.'), failure(500, 'Internal error.'), reply('Now it works.')];
  const page = await openApp(app, { fields: { messages: conversation(1) } });
  expectServiceErrors(page);
  const service = await fakeService(page, () => answers.shift());
  await connectGemini(page);
  await sidebar(page, 'guide');
  await askGuide(page, 'Will this fail?');
  await waitForStatus(page, 'HTTP 500: Internal error.');

  await page.click('[data-action=retry-question]');
  await page.waitForFunction(() => state.messages.length === 5);
  const retried = service.bodies()[1];
  assert.deepEqual(retried.contents.map((t) => t.parts[0].text), ['Question 1', 'Answer 1', 'Will this fail?']);
  assert.deepEqual((await stored(page)).messages.filter((m) => m.role === 'user').map((m) => m.text), ['Question 1', 'Will this fail?']);
  assert.equal(await page.locator('[data-action=retry-question]').count(), 1, 'still remembered after a second failure');

  await askGuide(page, 'Something else');
  await waitForStatus(page, 'Gemini replied. No search citations were returned.');
  const fresh = service.bodies()[2];
  assert.deepEqual(fresh.contents.map((t) => `${t.role}: ${t.parts[0].text}`),
    ['user: Question 1', 'model: Answer 1', 'user: Something else']);
  assert.equal(await page.locator('[data-action=retry-question]').count(), 0, 'a success forgets the failure');
  assert.equal(userTurn(fresh), 'Something else');
});

test('cancel ends the request at once and its late answer changes nothing', async () => {
  const hold = gate();
  const page = await openApp(app);
  await fakeService(page, async () => { await hold.opened; return reply('Too late.'); });
  await connectGemini(page);
  await sidebar(page, 'guide');
  await askGuide(page, 'Slow one?');
  await waitForStatus(page, 'Contacting Gemini…');
  await page.click('[data-action=cancel-ai]');
  await waitForStatus(page, 'Request canceled.');
  assert.equal(await page.locator('[data-action=cancel-ai]').count(), 0);
  hold.open();
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
  assert.equal(await statusLine(page), 'Request canceled.');
  assert.deepEqual((await stored(page)).messages.map((m) => m.text), ['Slow one?']);
  assert.equal((await pageVariables(page)).aiBusy, false);
});

test('a request without an answer in 60 s is canceled without a record or a retry', async () => {
  const hold = gate();
  const page = await openApp(app, { clock: true });
  await fakeService(page, async () => { await hold.opened; return reply('Far too late.'); });
  await connectGemini(page);
  await sidebar(page, 'guide');
  // The clock stands still from the question on, so the deadline is measured exactly.
  await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 1000);
  await askGuide(page, 'Are you there?');
  assert.equal(await statusLine(page), 'Contacting Gemini…');
  await page.clock.runFor(59999);
  assert.equal(await statusLine(page), 'Contacting Gemini…');
  await page.clock.runFor(1);
  assert.equal(await statusLine(page), 'The request exceeded 60 seconds and was canceled. No retry was sent.');
  hold.open();
  await page.clock.runFor(500);
  assert.deepEqual((await stored(page)).messages.map((m) => m.text), ['Are you there?']);
  assert.equal(await page.locator('[data-action=retry-question]').count(), 0);
  const { aiBusy, connectionIssue } = await pageVariables(page);
  assert.deepEqual({ aiBusy, connectionIssue }, { aiBusy: false, connectionIssue: '' });
});

test('a connector whose status cannot be read is reported at start, with no key and no model', async () => {
  const page = await openApp(app, { bridge: 'window.KestravaNative = { getStatus: () => "not JSON" };' });
  await sidebar(page, 'guide');
  assert.equal(await statusLine(page), 'The Windows connector could not be read. Restart Kestrava.');
  assert.equal(await label(page), 'Connect Gemini');
});

test('a connector that throws when asked leaves the guide idle with the reason in the status line', async () => {
  const page = await openApp(app, {
    bridge: 'window.KestravaNative = { getStatus: () => \'{"aiConfigured":true,"model":"gemini-2.5-flash"}\', askLive() { throw new Error("bridge offline"); } };',
  });
  assert.equal(await page.locator('#topbar .pill').textContent(), 'Gemini key saved · not verified');
  await sidebar(page, 'guide');
  await askGuide(page, 'Hello?');
  assert.equal(await statusLine(page), 'AI bridge failed: bridge offline');
  assert.equal((await pageVariables(page)).aiBusy, false);
  assert.equal(await page.locator('#chat-form button[type=submit]').isDisabled(), false);
  assert.deepEqual((await stored(page)).messages.map((m) => m.text), ['Hello?']);
});
