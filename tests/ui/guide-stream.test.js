'use strict';
// Answers as they arrive, through the real page and connector, from a service that streams (a real
// server on the loopback): the message that grows, speech by sentence, the one record at the end,
// and what a cancel, the deadline, hiding the window or a broken stream leave behind.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { useApp, GEMINI } = require('./harness');
const { MODEL, openApp, connectGemini, askGuide, waitForStatus, spoken, sidebar, expectServiceErrors } = require('./support/guide');
const { startGeminiStream, piece } = require('./support/gemini-stream');

let service;
before(async () => { service = await startGeminiStream(); });
after(() => service?.stop());
const app = useApp({ browserArgs: () => service.chromiumArgs });

const SOURCES = [{ title: 'Harbour trust', url: 'https://harbour.example.org/history' }];
const earlier = Array.from({ length: 14 }, (_, i) => (i % 2
  ? { role: 'guide', text: `Answer ${i}. `.repeat(30), place: 'Question context', era: 'modern', mode: 'live', diagnostic: false, searchRequested: false, sources: [] }
  : { role: 'user', text: `Question ${i}?`, place: 'Your journey', era: 'modern', mode: 'live' }));

// The app on the guide view with a key, its requests let through to the streaming service, and a
// question asked: resolves to the page and the call that reached the service.
async function askStreaming(settings = {}, question = 'When did the harbour open?') {
  const page = await openApp(app, { fields: { settings: { search: true, ...settings }, messages: earlier } });
  await page.context().route(`${GEMINI}/**`, (route) => route.continue());
  await connectGemini(page);
  await sidebar(page, 'guide');
  await page.evaluate(() => { window.__saves = saveCount; });
  await askGuide(page, question);
  return { page, call: await service.nextCall() };
}

const growing = (page) => page.evaluate(() => document.querySelector('#messages .growing p')?.textContent ?? null);
const waitForGrowing = (page, text) => page.waitForFunction((t) => document.querySelector('#messages .growing p')?.textContent === t, text);
const answers = (page) => page.evaluate(() => state.messages.filter((m) => m.role === 'guide').length);
const listAtEnd = (page) => page.evaluate(() => {
  const list = document.getElementById('messages');
  return list.scrollHeight > list.clientHeight && Math.abs(list.scrollTop + list.clientHeight - list.scrollHeight) <= 1;
});
const savesSinceAsking = (page) => page.evaluate(() => saveCount - window.__saves);

test('an answer grows in order, in view, is spoken by sentence, and is recorded once when whole', async () => {
  const { page, call } = await askStreaming({ voice: true });
  assert.equal(call.url, `${GEMINI}/v1beta/models/${MODEL}:streamGenerateContent?alt=sse`);
  assert.equal(call.headers['x-goog-api-key'], 'test-key-123');
  const body = JSON.parse(call.body);
  assert.deepEqual(Object.keys(body), ['systemInstruction', 'contents', 'tools'], 'the body of the whole call');
  assert.deepEqual(body.contents.at(-1), { role: 'user', parts: [{ text: 'When did the harbour open?' }] });
  const answersBefore = await answers(page);
  const savesAtQuestion = await savesSinceAsking(page);

  call.send(piece('The harbour opened in 19'));
  await waitForGrowing(page, 'The harbour opened in 19');
  assert.ok(await listAtEnd(page), 'the growing message is kept in view');
  assert.deepEqual(await spoken(page), [], 'no sentence is complete yet');
  assert.equal(await page.locator('#messages .growing').getAttribute('aria-busy'), 'true');

  call.send(piece('01. Ships came and went'));
  await waitForGrowing(page, 'The harbour opened in 1901. Ships came and went');
  await page.waitForFunction(() => window.__speech.some((entry) => entry.text));
  assert.deepEqual(await spoken(page), ['The harbour opened in 1901.']);

  call.send(piece('! Today the "quays" are quiet'));
  await waitForGrowing(page, 'The harbour opened in 1901. Ships came and went! Today the "quays" are quiet');
  assert.ok(await listAtEnd(page));
  assert.equal(await answers(page), answersBefore, 'nothing is stored while the answer grows');
  assert.equal(await savesSinceAsking(page), savesAtQuestion);

  call.send(piece(' <b>water</b>.', { last: true, sources: SOURCES }));
  call.end();
  await waitForStatus(page, 'Gemini replied with search sources.');
  const text = 'The harbour opened in 1901. Ships came and went! Today the "quays" are quiet <b>water</b>.';
  const record = await page.evaluate(() => state.messages.at(-1));
  assert.match(record.retrievedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  delete record.retrievedAt;
  assert.deepEqual(record, {
    role: 'guide', text, place: 'Question context', era: 'modern', mode: 'live', diagnostic: false,
    searchRequested: true, sources: SOURCES,
  }, 'the record of a whole answer, grounded by the last event alone');
  assert.equal(await savesSinceAsking(page), savesAtQuestion + 1, 'one save for the answer');
  assert.equal(await growing(page), null);
  assert.equal(await page.locator('#messages .message').last().locator('p').first().textContent(), text);
  assert.match(await page.locator('#messages .message').last().locator('small').textContent(), /Web sources returned$/);
  await page.waitForFunction(() => window.__speech.filter((entry) => entry.text).length === 3);
  assert.deepEqual(await spoken(page), ['The harbour opened in 1901.', 'Ships came and went!', 'Today the "quays" are quiet <b>water</b>.']);
  const afterFirst = await page.evaluate(() => window.__speech.slice(window.__speech.findIndex((entry) => entry.text)));
  assert.ok(!afterFirst.includes('cancel'), 'each sentence follows the one before');
  await page.waitForFunction(() => !frameClockKept);  // no frames asked for once the answer is in
});

for (const [name, settings, silence] of [
  ['voice off', { voice: false }, null],
  ['muted', { voice: true }, (page) => page.click('.page-head [data-action=mute]')],
  ['in the quiet zone', { voice: true, quiet: true }, null],
]) {
  test(`${name}: the answer grows and is recorded, and nothing is spoken`, async () => {
    const { page, call } = await askStreaming(settings);
    await silence?.(page);
    call.send(piece('First sentence here. Second '));
    await waitForGrowing(page, 'First sentence here. Second ');
    call.send(piece('sentence.', { last: true }));
    call.end();
    await waitForStatus(page, 'Gemini replied. No search citations were returned.');
    assert.equal(await page.evaluate(() => state.messages.at(-1).text), 'First sentence here. Second sentence.');
    assert.deepEqual(await spoken(page), []);
  });
}

for (const [name, abort, status] of [
  ['cancel', (page) => page.click('[data-action=cancel-ai]'), 'Request canceled.'],
  ['the 60-second deadline', (page) => page.clock.fastForward('01:00'), 'The request exceeded 60 seconds and was canceled. No retry was sent.'],
  ['the window being hidden', (page) => page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
    delete document.visibilityState;
  }), 'Request canceled when app left foreground.'],
]) {
  test(`${name} mid-stream: the growing answer goes, nothing is recorded, speech stops`, async () => {
    const page = await openApp(app, { fields: { settings: { voice: true }, messages: earlier }, clock: true });
    await page.context().route(`${GEMINI}/**`, (route) => route.continue());
    await connectGemini(page);
    await sidebar(page, 'guide');
    await askGuide(page, 'What stood here?');
    const call = await service.nextCall();
    call.send(piece('A rope works stood here. Its '));
    await waitForGrowing(page, 'A rope works stood here. Its ');
    await page.waitForFunction(() => window.__speech.some((entry) => entry.text));
    const heard = await page.evaluate(() => window.__speech.length);

    await abort(page);
    await waitForStatus(page, status);
    await call.closed;  // the browser let go of the stream
    assert.equal(await growing(page), null);
    assert.equal(await page.evaluate(() => state.messages.at(-1).text), 'What stood here?', 'only the question is kept');
    const later = await page.evaluate((n) => window.__speech.slice(n), heard);
    assert.ok(later.length && later.every((entry) => entry === 'cancel'), 'speech stopped, and nothing more is said');
    assert.equal(await page.evaluate(() => aiBusy), false);
    await page.waitForFunction(() => !frameClockKept);
  });
}

for (const [name, breakOff, error, label] of [
  ['an error event', (call) => {
    call.send({ error: { code: 503, message: 'The model is overloaded. Please try again later.', status: 'UNAVAILABLE' } });
    call.end();
  }, 'HTTP 503: The model is overloaded. Please try again later.', 'Gemini temporarily busy'],
  ['a broken connection', (call) => call.breakOff(), /^Network error: /, 'Connection interrupted'],
  ['a body that ends inside an event', (call) => call.endInside(piece('built of oak.', { last: true })),
    'Network error: the connection closed before the answer was complete.', 'Connection interrupted'],
]) {
  test(`${name} after some text: the failure as before, the text shown cut short and not saved`, async () => {
    const { page, call } = await askStreaming();
    expectServiceErrors(page);
    // The browser's own note on the broken stream is the outcome under test.
    page.problems.push = ((push) => function skipBroken(...entries) {
      return push.apply(this, entries.filter((entry) => !entry.includes('ERR_INCOMPLETE_CHUNKED_ENCODING')));
    })(page.problems.push);
    call.send(piece('The first pier was '));
    await waitForGrowing(page, 'The first pier was ');
    breakOff(call);
    await page.waitForFunction(() => !aiBusy);
    const last = await page.evaluate(() => state.messages.at(-1));
    if (typeof error === 'string') assert.equal(last.text, error);
    else assert.match(last.text, error);
    assert.equal(last.mode, 'error');
    assert.equal(await page.locator('.chat-head .pill').textContent(), label);
    assert.equal(await page.evaluate(() => state.messages.some((m) => m.text.includes('The first pier'))), false, 'nothing half-recorded');
    assert.equal(await growing(page), null);
    const broken = page.locator('#messages .broken-off');
    assert.equal(await broken.locator('p').first().textContent(), 'The first pier was');
    assert.equal(await broken.locator('.cut-short').textContent(), 'Cut short: the answer broke off here and was not saved.');
    assert.equal(await page.evaluate(() => document.querySelector('#messages .broken-off').nextElementSibling.querySelector('p').textContent), last.text,
      'the cut-short text stands above its failure');
    const stored = await page.evaluate(() => localStorage.getItem(KEY));
    assert.ok(!stored.includes('The first pier'));

    await askGuide(page, 'Try again?');
    await (await service.nextCall()).refuse(500, { error: { code: 500, message: 'Internal error.', status: 'INTERNAL' } });
    await page.waitForFunction(() => !aiBusy);
    assert.equal(await broken.count(), 0, 'the next question clears it');
  });
}
