'use strict';
// Helpers for the guide tests: a page with recording speech (and, when asked, a fake microphone),
// the Gemini service faked by routing its origin, and readers for the conversation on screen.
const { fakeGemini, gate, speechStub, microphoneStub } = require('./connector');
const { seeded, stored, sidebar, expectToast } = require('./places');

const MODEL = 'gemini-2.5-flash';

// Opens the app with recording speech synthesis. Options: `fields` merged over the stored defaults,
// or `storage` as whole entries; `microphone` adds a stand-in microphone; `speech: false` takes speech
// synthesis away; `bridge` replaces the connector script with the given text; `clock` installs
// the test clock before the page loads. Other options go to the browser context.
async function openApp(app, { fields, storage, microphone = false, speech = true, bridge, clock = false, ...options } = {}) {
  const context = await app.context({ ...options, storage: storage ?? (fields ? seeded(fields) : undefined) });
  await context.addInitScript(speech ? speechStub : () => { delete Window.prototype.speechSynthesis; delete window.speechSynthesis; });
  if (microphone) await context.addInitScript(microphoneStub);
  if (bridge !== undefined) {
    await context.route('**/desktop-bridge.js', (route) => route.fulfill({ contentType: 'text/javascript', body: bridge }));
  }
  const page = app.watch(await context.newPage());
  if (clock) await page.clock.install();
  await page.goto(app.origin + '/');
  return page;
}

// Connects a key for the session (and a model) as a person does: Profile, then Connect Gemini.
async function connectGemini(page, model = MODEL) {
  await sidebar(page, 'profile');
  await page.click('[data-action=connect-ai]');
  await page.fill('#desktop-key', 'test-key-123');
  await page.fill('#desktop-model', model);
  await page.click('#desktop-connect button[type=submit]');
}

// A generateContent reply with the given text and web sources ({ title, url }).
function reply(text, sources = []) {
  const candidate = { content: { parts: [{ text }] }, finishReason: 'STOP' };
  if (sources.length) {
    candidate.groundingMetadata = { groundingChunks: sources.map(({ title, url }) => ({ web: { uri: url, title } })) };
  }
  return { json: { candidates: [candidate] } };
}

// The fake service answers every generation call with `answer(body)` (the parsed request body);
// listings get `models`. Returns the list of requests seen, bodies parsed.
async function fakeService(page, answer = () => reply('A quiet harbour with a long history.'), models = [MODEL]) {
  const seen = await fakeGemini(page, (request) => {
    if (request.method === 'GET') {
      return { json: { models: models.map((name) => ({ name: `models/${name}`, supportedGenerationMethods: ['generateContent'] })) } };
    }
    return answer(JSON.parse(request.body));
  });
  return {
    seen,
    bodies: () => seen.filter((r) => r.method === 'POST').map((r) => JSON.parse(r.body)),
  };
}

// The browser logs every refused call of the fake service as a console error; tests that fake
// refusals on purpose keep every other problem but those.
function expectServiceErrors(page) {
  const refusal = /^console: Failed to load resource: the server responded with a status of [45]\d\d /;
  page.problems.push = function push(...entries) {
    return Array.prototype.push.apply(this, entries.filter((entry) => !refusal.test(entry)));
  };
}

function userTurn(body) {
  return body.contents[body.contents.length - 1].parts[0].text;
}

async function askGuide(page, question) {
  await page.fill('#question', question);
  await page.click('#chat-form button[type=submit]');
}

// The conversation as shown: each message's text and caption (empty for the user's own).
function shownMessages(page) {
  return page.$$eval('#messages .message', (nodes) => nodes.map((node) => ({
    user: node.classList.contains('user'),
    text: node.querySelector('p').textContent,
    caption: node.querySelector('small')?.textContent ?? '',
  })));
}

function statusLine(page) {
  return page.locator('#voice-status').textContent();
}

async function waitForStatus(page, text) {
  await page.waitForFunction((t) => document.getElementById('voice-status')?.textContent === t, text);
}

function spoken(page) {
  return page.evaluate(() => window.__speech.filter((entry) => entry !== 'cancel').map((entry) => entry.text));
}

function pageVariables(page) {
  return page.evaluate(() => ({ page, aiBusy, aiVerified, connectionIssue, retryAt, speaking, chatVersion, muted, era }));
}

// Alternating questions and answers, as a conversation stored earlier.
function conversation(turns) {
  return Array.from({ length: turns }, (_, i) => [
    { role: 'user', text: `Question ${i + 1}`, place: 'Marina Bay waterfront', era: 'modern', mode: 'live' },
    { role: 'guide', text: `Answer ${i + 1}`, place: 'Question context', era: 'modern', mode: 'live', diagnostic: false, searchRequested: false, sources: [], retrievedAt: '2026-01-01T00:00:00.000Z' },
  ]).flat();
}

module.exports = {
  MODEL, openApp, connectGemini, reply, fakeService, expectServiceErrors, userTurn, askGuide, shownMessages, statusLine,
  waitForStatus, spoken, pageVariables, conversation, gate, seeded, stored, sidebar, expectToast,
};
