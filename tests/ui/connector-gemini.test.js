'use strict';
// The connector's Gemini client: what it sends, how it reads answers, listings and failures, and
// that an aborted request stays silent.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp, GEMINI } = require('./harness');
const {
  recordCallbacks, reports, waitForReport, settle, connect, askLive, fakeGemini, gate,
} = require('./support/connector');
const { ERRORS, LISTING, TEXT_MODELS, suggestions } = require('./support/gemini-replies');

const app = useApp();
const KEY = 'AIzaSy-test-Key_0123456789';
const MODEL = 'gemini-2.5-flash';
const NOW = Date.parse('2026-05-01T10:00:00.000Z');
const SUGGESTIONS = suggestions();
const INSTRUCTION = 'You are Kestrava, a clear, curious travel and local-history guide. Distinguish documented '
  + 'fact from interpretation. Never invent sources, opening hours, accessibility, safety, or current '
  + 'vessel/navigation conditions. You are not navigation equipment. Perspective: ';

function question(extra = {}) {
  return {
    id: 'q-1', question: 'Who built the bridge?', era: 'modern', context: 'Near the old harbour.',
    diagnostic: false, models: false, search: false, history: [], ...extra,
  };
}

function answerWith(parts, more = {}) {
  return { json: { candidates: [{ content: { role: 'model', parts }, finishReason: 'STOP', ...more }] } };
}

async function openConnected(model = MODEL) {
  const page = await app.open();
  await page.clock.setFixedTime(NOW);
  await recordCallbacks(page);
  await connect(page, KEY, model);
  await page.evaluate(() => { window.__reports = []; });
  return page;
}

async function result(page) {
  const [[, record]] = await waitForReport(page, 'onLiveAIResult');
  return record;
}

test('a question goes out as one strict generation call and comes back as an answer with sources', async () => {
  const page = await openConnected();
  // The service splits one reply into parts anywhere, mid-word too.
  const seen = await fakeGemini(page, () => answerWith([
    { text: 'Weighing the records first.', thought: true },
    { text: '  The bridge op' },
    { thought: false },
    { text: 'ened in 1932.\n\nIt spans' },
    { text: ' the estuary.  ' },
  ], {
    groundingMetadata: {
      webSearchQueries: ['bridge harbour opened'],
      searchEntryPoint: { renderedContent: SUGGESTIONS },
      groundingChunks: [
        { web: { uri: 'https://example.org/bridge', title: 'Bridge history' } },
        { retrievedContext: { uri: 'https://example.org/ignored' } },
        { web: { uri: 'ftp://example.org/file', title: 'Not a web page' } },
        { web: { uri: 'javascript:alert(1)', title: 'Script' } },
        { web: { uri: 'HTTP://Example.org/Archive', title: '' } },
        { web: { uri: 'https://example.org/bridge', title: 'Bridge history' } },
      ],
    },
  }));

  await askLive(page, question({
    search: true,
    // Turns alternate from a question to the new one: a reply without its question (a connection
    // test) and a question that never got its answer (it failed) are left out.
    history: [
      { role: 'guide', text: 'Connected.' },
      { role: 'user', text: 'Where am I?' },
      { role: 'guide', text: 'At the harbour.' },
      { role: 'system', text: 'dropped: unknown role' },
      { role: 'user', text: 42 },
      null,
      { role: 'user', text: 'What is that tower?' },
      { role: 'user', text: 'Who lived here?' },
      { role: 'guide', text: '' },
      { role: 'guide', text: 'A second reply.' },
      { role: 'user', text: 'And the bridge?' },
    ],
  }));
  const record = await result(page);

  assert.equal(seen.length, 1);
  const [call] = seen;
  assert.equal(call.method, 'POST');
  assert.equal(call.url, `${GEMINI}/v1beta/models/${MODEL}:generateContent`);
  assert.equal(call.headers['content-type'], 'application/json');
  assert.equal(call.headers['x-goog-api-key'], KEY);
  assert.equal(call.headers.referer, undefined);
  assert.equal(call.body, JSON.stringify({
    systemInstruction: { parts: [{ text: `${INSTRUCTION}modern. Near the old harbour.` }] },
    contents: [
      { role: 'user', parts: [{ text: 'Where am I?' }] },
      { role: 'model', parts: [{ text: 'At the harbour.' }] },
      { role: 'user', parts: [{ text: 'Who lived here?' }] },
      { role: 'model', parts: [{ text: '' }] },
      { role: 'user', parts: [{ text: 'Who built the bridge?' }] },
    ],
    tools: [{ google_search: {} }],
  }));

  assert.deepEqual(record, {
    id: 'q-1',
    text: 'The bridge opened in 1932.\n\nIt spans the estuary.',
    sources: [
      { title: 'Bridge history', url: 'https://example.org/bridge' },
      { title: 'HTTP://Example.org/Archive', url: 'HTTP://Example.org/Archive' },
      { title: 'Bridge history', url: 'https://example.org/bridge' },
    ],
    grounded: true,
    retrievedAt: '2026-05-01T10:00:00.000Z',
    searchSuggestions: SUGGESTIONS,
  });
  assert.equal((await reports(page)).length, 1, 'exactly one report');
});

test('a connection test sends the fixed check text; without search there are no tools and no sources', async () => {
  const page = await openConnected();
  const seen = await fakeGemini(page, () => answerWith([{ text: 'Connec' }, { text: 'ted.' }], {
    finishReason: 'MAX_TOKENS',
    groundingMetadata: { groundingChunks: [{ web: { uri: 'mailto:guide@example.org', title: 'Mail' } }] },
  }));
  await askLive(page, question({ id: 'd-1', diagnostic: true, question: 'Connection check', era: 'past' }));
  const record = await result(page);

  assert.deepEqual(JSON.parse(seen[0].body), {
    systemInstruction: { parts: [{ text: `${INSTRUCTION}past. Near the old harbour.` }] },
    contents: [{ role: 'user', parts: [{ text: 'Reply with a brief connection confirmation. Do not search the web.' }] }],
  });
  assert.deepEqual(record, {
    id: 'd-1', text: 'Connected.', sources: [], grounded: false, retrievedAt: '2026-05-01T10:00:00.000Z', finishReason: 'MAX_TOKENS',
  });
});

test('failures come back once as error results with their retry time', async () => {
  const retryAfter = (value) => ({ 'retry-after': value });
  const cases = [
    { name: 'service message with the key masked', reply: { status: 400, json: { error: { code: 400, message: `API key ${KEY} not valid. Check ${KEY}.` } } },
      error: 'HTTP 400: API key [key] not valid. Check [key].', retryAt: 0 },
    { name: 'no message: the status text', reply: { status: 503, json: { error: { message: '' } } },
      error: 'HTTP 503: Service Unavailable', retryAt: 0 },
    { name: 'a body that is not JSON', reply: { status: 500, body: '<html>oops</html>', headers: { 'content-type': 'text/html' } },
      error: 'HTTP 500: Internal Server Error', retryAt: 0 },
    { name: 'quota, Retry-After 120', reply: { status: 429, json: { error: { message: 'Quota exceeded' } }, headers: retryAfter('120') },
      error: 'HTTP 429: Quota exceeded', retryAt: NOW + 120000 },
    { name: 'quota, Retry-After 5', reply: { status: 429, json: {}, headers: retryAfter('5') },
      error: 'HTTP 429: Too Many Requests', retryAt: NOW + 30000 },
    { name: 'quota, no Retry-After', reply: { status: 429, json: {} },
      error: 'HTTP 429: Too Many Requests', retryAt: NOW + 30000 },
    { name: 'quota, Retry-After as a date', reply: { status: 429, json: {}, headers: retryAfter('Fri, 01 May 2026 10:05:00 GMT') },
      error: 'HTTP 429: Too Many Requests', retryAt: NOW + 30000 },
    { name: 'another status ignores Retry-After', reply: { status: 503, json: { error: { message: 'Overloaded' } }, headers: retryAfter('120') },
      error: 'HTTP 503: Overloaded', retryAt: 0 },
    { name: 'only thoughts, with a finish reason', reply: answerWith([{ text: 'hmm', thought: true }], { finishReason: 'MAX_TOKENS' }),
      error: 'Google returned no text response (MAX_TOKENS).', retryAt: 0 },
    { name: 'blank text, no finish reason', reply: { json: { candidates: [{ content: { parts: [{ text: '  \n ' }] } }] } },
      error: 'Google returned no text response.', retryAt: 0 },
    { name: 'a blocked prompt without candidates', reply: { json: { promptFeedback: { blockReason: 'SAFETY' }, usageMetadata: { promptTokenCount: 9 } } },
      error: 'Google returned no text response (blocked: SAFETY).', retryAt: 0 },
    { name: 'quota: the wait from the body\'s RetryInfo, no header', reply: { status: 429, json: ERRORS.perMinute },
      error: `HTTP 429: ${ERRORS.perMinute.error.message}`, retryAt: NOW + 47000 },
    { name: 'quota: a RetryInfo shorter than 30 s', reply: { status: 429, json: ERRORS.shortWait },
      error: `HTTP 429: ${ERRORS.shortWait.error.message}`, retryAt: NOW + 30000 },
    { name: 'quota: Retry-After longer than RetryInfo', reply: { status: 429, json: ERRORS.perMinute, headers: retryAfter('120') },
      error: `HTTP 429: ${ERRORS.perMinute.error.message}`, retryAt: NOW + 120000 },
    { name: 'quota: a daily one says so', reply: { status: 429, json: ERRORS.perDay },
      error: `HTTP 429: ${ERRORS.perDay.error.message} The daily quota of this model is used up; Google resets it at midnight Pacific time.`,
      retryAt: NOW + 18310000 },
    { name: 'an invalid key: its reason travels along', reply: { status: 400, json: ERRORS.keyInvalid },
      error: 'HTTP 400: API key not valid. Please pass a valid API key.', retryAt: 0, reason: 'API_KEY_INVALID' },
    { name: 'a key restricted to websites', reply: { status: 403, json: ERRORS.referrerBlocked },
      error: 'HTTP 403: Requests from referer <empty> are blocked. This key only works from certain websites; use a key without a website restriction.',
      retryAt: 0, reason: 'API_KEY_HTTP_REFERRER_BLOCKED' },
    { name: 'a server error', reply: { status: 500, json: ERRORS.internal },
      error: `HTTP 500: ${ERRORS.internal.error.message}`, retryAt: 0 },
  ];
  const page = await openConnected();
  let reply;
  await fakeGemini(page, () => reply);
  for (const [index, c] of cases.entries()) {
    reply = c.reply;
    await page.evaluate(() => { window.__reports = []; });
    await askLive(page, question({ id: `e-${index}` }));
    const expected = { id: `e-${index}`, error: c.error, retryAt: c.retryAt };
    if (c.reason) expected.reason = c.reason;
    // A refusal also carries its HTTP status as a number, for the application to tell causes apart.
    const refused = /^HTTP (\d+):/.exec(c.error);
    if (refused) expected.status = Number(refused[1]);
    assert.deepEqual(await result(page), expected, c.name);
    await settle(page);
    assert.equal((await reports(page)).length, 1, `${c.name}: reported once`);
  }
});

test('a network failure reports the platform message', async () => {
  const page = await openConnected();
  await fakeGemini(page, () => ({ abort: 'internetdisconnected' }));
  await askLive(page, question());
  const record = await result(page);
  assert.equal(record.id, 'q-1');
  assert.equal(record.retryAt, 0);
  assert.match(record.error, /fetch/i);
  assert.ok(!record.error.includes(KEY));
});

test('missing key or model fails before askLive returns and calls nothing', async () => {
  const cases = [
    { name: 'no key, answer', record: question(), error: 'Connect your personal Gemini key in Profile first.' },
    { name: 'no key, listing', record: question({ models: true }), error: 'Connect your personal Gemini key in Profile first.' },
    { name: 'no model, answer', key: KEY, record: question(), error: 'Choose a model with Available models in Profile before sending a question.' },
    { name: 'no model, connection test', key: KEY, record: question({ diagnostic: true }), error: 'Choose a model with Available models in Profile before sending a question.' },
  ];
  const page = await app.open();
  const seen = await fakeGemini(page, () => answerWith([{ text: 'unexpected' }]));
  await recordCallbacks(page);
  for (const c of cases) {
    if (c.key) await connect(page, c.key);
    const sync = await page.evaluate((r) => {
      window.__reports = [];
      KestravaNative.askLive(JSON.stringify(r));
      return window.__reports;
    }, c.record);
    assert.deepEqual(sync, [['onLiveAIResult', { id: 'q-1', error: c.error, retryAt: 0 }]], c.name);
    await settle(page);
    assert.equal((await reports(page)).length, 1, `${c.name}: one report`);
  }
  assert.equal(seen.length, 0, 'no HTTP call');
});

test('text that is not JSON makes askLive throw at once and report nothing', async () => {
  const page = await openConnected();
  const thrown = await page.evaluate(() => {
    try { KestravaNative.askLive('{not json'); } catch (error) { return error.name; }
    return 'nothing thrown';
  });
  assert.equal(thrown, 'SyntaxError');
  await settle(page);
  assert.deepEqual(await reports(page), []);
});

test('the model listing pages through generation models and keeps valid names in order', async () => {
  const page = await openConnected('');
  const pages = {
    '': {
      models: [
        { name: 'models/gemini-2.5-flash', supportedGenerationMethods: ['generateContent', 'countTokens'] },
        { name: 'models/text-embedding-004', supportedGenerationMethods: ['embedContent'] },
        { name: 'models/gemini-1.5-pro-002', supportedGenerationMethods: ['countTokens', 'generateContent'] },
        { name: 'models/aqa', supportedGenerationMethods: ['generateContent'] },
        { name: 'models/gemini-exp<script>', supportedGenerationMethods: ['generateContent'] },
        { name: 'models/gemini-no-methods' },
      ],
      nextPageToken: 'next page/2+',
    },
    'next page/2+': {
      models: [
        { name: 'gemini-2.0-flash-lite', supportedGenerationMethods: ['generateContent'] },
        { name: 'models/gemini-2.5-flash', supportedGenerationMethods: ['generateContent'] },
      ],
      nextPageToken: '',
    },
  };
  const seen = await fakeGemini(page, ({ url }) => ({ json: pages[new URL(url).searchParams.get('pageToken') ?? ''] }));
  await askLive(page, question({ id: 'm-1', models: true, question: 'List available models' }));
  const record = await result(page);

  assert.deepEqual(seen.map((s) => [s.method, s.url]), [
    ['GET', `${GEMINI}/v1beta/models?pageSize=100`],
    ['GET', `${GEMINI}/v1beta/models?pageSize=100&pageToken=next%20page%2F2%2B`],
  ]);
  for (const call of seen) {
    assert.equal(call.headers['content-type'], 'application/json');
    assert.equal(call.headers['x-goog-api-key'], KEY);
    assert.equal(call.headers.referer, undefined);
  }
  assert.deepEqual(record, {
    id: 'm-1',
    models: ['gemini-2.5-flash', 'gemini-1.5-pro-002', 'gemini-2.0-flash-lite', 'gemini-2.5-flash'],
  });
});

test('the listing offers only models that answer text, in the listing\'s order', async () => {
  const page = await openConnected('');
  await fakeGemini(page, () => ({ json: LISTING }));
  await askLive(page, question({ id: 'm-2', models: true, question: 'List available models' }));
  assert.deepEqual(await result(page), { id: 'm-2', models: TEXT_MODELS });
});

test('a listing that never runs out of pages stops after ten and reports what it gathered', async () => {
  const page = await openConnected('');
  const seen = await fakeGemini(page, ({ url }) => {
    const n = Number(new URL(url).searchParams.get('pageToken') ?? 0);
    return { json: { models: [{ name: `models/gemini-page-${n}`, supportedGenerationMethods: ['generateContent'] }], nextPageToken: String(n + 1) } };
  });
  await askLive(page, question({ models: true }));
  const record = await result(page);
  assert.equal(seen.length, 10);
  assert.deepEqual(record.models, Array.from({ length: 10 }, (_, n) => `gemini-page-${n}`));
});

test('an aborted request reports nothing, whatever ended it and wherever it waited', async () => {
  // @page
  const triggers = {
    cancelAI: () => KestravaNative.cancelAI(),
    clearAI: () => KestravaNative.clearAI(),
    'window hidden': () => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
      delete document.visibilityState;
    },
    'page hide': () => window.dispatchEvent(new PageTransitionEvent('pagehide')),
  };
  const waits = [
    { name: 'answer', record: question(), held: 0 },
    { name: 'listing, first page', record: question({ models: true }), held: 0 },
    { name: 'listing, later page', record: question({ models: true }), held: 1 },
  ];
  const page = await openConnected();
  let respond;
  await fakeGemini(page, (request) => respond(request));
  for (const wait of waits) {
    for (const [name, trigger] of Object.entries(triggers)) {
      await connect(page, KEY, MODEL);
      await page.evaluate(() => { window.__reports = []; });
      const hold = gate();
      const arrived = gate();
      let calls = 0;
      respond = async () => {
        if (calls++ === wait.held) { arrived.open(); await hold.opened; }
        return wait.record.models
          ? { json: { models: [{ name: 'models/gemini-x', supportedGenerationMethods: ['generateContent'] }], nextPageToken: 't' } }
          : answerWith([{ text: 'Too late.' }]);
      };
      await askLive(page, wait.record);
      await arrived.opened;
      await page.evaluate(`(${trigger})()`);
      hold.open();
      await settle(page);
      assert.deepEqual(await reports(page, 'onLiveAIResult'), [], `${wait.name} / ${name}`);
    }
  }
});

test('connecting again aborts the running request silently', async () => {
  const page = await openConnected();
  const hold = gate();
  const arrived = gate();
  await fakeGemini(page, async () => { arrived.open(); await hold.opened; return answerWith([{ text: 'Too late.' }]); });
  await askLive(page, question());
  await arrived.opened;
  await connect(page, 'another-key');
  hold.open();
  await settle(page);
  assert.deepEqual((await reports(page)).map(([n]) => n), ['onNativeAIStatus', 'onNativeModel', 'onNativeVoiceStatus']);
});

test('a cancelled request leaves the abort handle of the request that followed it alone', async () => {
  const page = await openConnected();
  const holds = [gate(), gate()];
  const arrivals = [gate(), gate()];
  let calls = 0;
  await fakeGemini(page, async () => {
    const n = calls++;
    arrivals[n].open();
    await holds[n].opened;
    return answerWith([{ text: `Answer ${n}` }]);
  });
  await askLive(page, question({ id: 'first' }));
  await arrivals[0].opened;
  // Cancel and ask again in one go: the first request winds up only after the second has started.
  await page.evaluate((r) => {
    KestravaNative.cancelAI();
    KestravaNative.askLive(JSON.stringify(r));
  }, question({ id: 'second' }));
  await arrivals[1].opened;
  holds[0].open();
  await settle(page);
  await page.evaluate(() => KestravaNative.cancelAI());
  holds[1].open();
  await settle(page);
  assert.deepEqual(await reports(page, 'onLiveAIResult'), [], 'the second request was still cancellable');
});

test('the key reaches only the request header: not storage, the page, the reports or error texts', async () => {
  const page = await openConnected();
  await fakeGemini(page, () => ({ status: 403, json: { error: { message: `Key ${KEY} was revoked` } } }));
  await askLive(page, question());
  await result(page);
  await page.evaluate(() => KestravaNative.configureAI());  // the dialog opens again, empty
  const leaks = await page.evaluate((key) => {
    const places = {
      localStorage: JSON.stringify({ ...localStorage }),
      sessionStorage: JSON.stringify({ ...sessionStorage }),
      markup: document.documentElement.outerHTML,
      fields: JSON.stringify([...document.querySelectorAll('input, textarea, select')].map((f) => f.value)),
      reports: JSON.stringify(window.__reports),
      status: KestravaNative.getStatus(),
    };
    return Object.entries(places).filter(([, text]) => text.includes(key)).map(([name]) => name);
  }, KEY);
  assert.deepEqual(leaks, []);
  assert.equal(await page.inputValue('#desktop-key'), '');
});
