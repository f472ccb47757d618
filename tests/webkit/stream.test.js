'use strict';
// Answers as they arrive in WebKitGTK, the Linux window's engine: the same streaming service as in
// Chromium (a real HTTPS server, reached through the browser's proxy under the service's name),
// the message that grows, speech by sentence, the one record at the end, a cancel and a break.
const { test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { startWebKit } = require('./driver');
const { startGeminiStream, piece } = require('../ui/support/gemini-stream');

const KEY = 'kestrava-windows-v1';
const WAIT = { timeout: 120000 };  // catches a hang only

let service;
let webkit;
before(async () => {
  service = await startGeminiStream();
  webkit = await startWebKit({ service });
});
afterEach(async () => {
  assert.deepEqual(await webkit.problems(), [], 'the page reported errors in WebKitGTK');
});
after(async () => {
  await webkit?.stop();
  await service?.stop();
});

// The app on the guide view with a key and model, speech recorded, and a question asked: resolves to the call that reached the service.
async function askStreaming(settings) {
  await webkit.open({ storage: { [KEY]: { version: 1, settings: { search: true, ...settings } } } });
  await webkit.script(() => nav('profile'));
  await webkit.click('#app [data-action=connect-ai]');
  await webkit.type('#desktop-key', 'test-key-123');
  await webkit.type('#desktop-model', 'gemini-2.5-flash');
  await webkit.click('#desktop-connect button[type=submit]');
  await webkit.script(() => {
    nav('guide');
    // What is handed to speech, in order; the platform's own speaking is the parity test's. On the
    // prototype: WebKit drops the speechSynthesis object that nothing holds at its next garbage
    // collection, and a replacement set on it goes with it.
    window.said = [];
    SpeechSynthesis.prototype.speak = (utterance) => { window.said.push(utterance.text); };
  });
  await webkit.type('#question', 'When did the harbour open?');
  await webkit.click('#chat-form button[type=submit]');
  return service.nextCall();
}

const waitForGrowing = (text) => webkit.waitFor((t) => document.querySelector('#messages .growing p')?.textContent === t, { ...WAIT, args: [text] });

test('an answer grows in order, is spoken by sentence, and is recorded once when whole', async () => {
  const call = await askStreaming({ voice: true });
  assert.equal(call.url, 'https://generativelanguage.googleapis.com/v1beta/models/gemini-2.5-flash:streamGenerateContent?alt=sse');
  const saves = await webkit.script(() => saveCount);
  call.send(piece('The harbour opened in 19'));
  await waitForGrowing('The harbour opened in 19');
  call.send(piece('01. Ships came and went'));
  await waitForGrowing('The harbour opened in 1901. Ships came and went');
  assert.deepEqual(await webkit.waitFor(() => window.said.length && window.said, WAIT), ['The harbour opened in 1901.']);
  assert.equal(await webkit.script(() => state.messages.at(-1).role), 'user', 'nothing stored while it grows');

  const sources = [{ title: 'Harbour trust', url: 'https://harbour.example.org/history' }];
  call.send(piece('! Today it is quiet.', { last: true, sources }));
  call.end();
  await webkit.waitFor(() => !aiBusy, WAIT);
  const record = await webkit.script(() => state.messages.at(-1));
  assert.equal(record.text, 'The harbour opened in 1901. Ships came and went! Today it is quiet.');
  assert.deepEqual(record.sources, sources);
  assert.equal(await webkit.script(() => saveCount), saves + 1);
  assert.equal(await webkit.script(() => document.querySelector('#messages .growing')), null);
  assert.deepEqual(await webkit.waitFor(() => window.said.length === 3 && window.said, WAIT),
    ['The harbour opened in 1901.', 'Ships came and went!', 'Today it is quiet.']);
});

test('a cancel mid-stream leaves only the question and silence', async () => {
  const call = await askStreaming({ voice: true });
  call.send(piece('A rope works stood here. Its '));
  await waitForGrowing('A rope works stood here. Its ');
  await webkit.waitFor(() => window.said.length, WAIT);
  await webkit.click('#app [data-action=cancel-ai]');
  await call.closed;
  assert.deepEqual(await webkit.script(() => ({
    last: state.messages.at(-1).text, growing: document.querySelector('#messages .growing'), said: window.said,
  })), { last: 'When did the harbour open?', growing: null, said: ['A rope works stood here.'] });
});

test('a broken stream after some text shows the failure and the text cut short, unsaved', async () => {
  const call = await askStreaming({ voice: false });
  call.send(piece('The first pier was '));
  await waitForGrowing('The first pier was ');
  call.breakOff();
  await webkit.waitFor(() => !aiBusy, WAIT);
  const shown = await webkit.script(() => ({
    failure: state.messages.at(-1).mode,
    broken: document.querySelector('#messages .broken-off p').textContent,
    kept: localStorage.getItem('kestrava-windows-v1').includes('The first pier'),
  }));
  assert.deepEqual(shown, { failure: 'error', broken: 'The first pier was', kept: false });
});

test('a body that ends inside an event reads as a connection closed early, its text cut short', async () => {
  const call = await askStreaming({ voice: false });
  call.send(piece('The first pier was '));
  await waitForGrowing('The first pier was ');
  call.endInside(piece('built of oak.', { last: true }));
  await webkit.waitFor(() => !aiBusy, WAIT);
  const shown = await webkit.script(() => ({
    failure: state.messages.at(-1).text,
    label: document.querySelector('.chat-head .pill').textContent,
    broken: document.querySelector('#messages .broken-off p').textContent,
  }));
  assert.deepEqual(shown, {
    failure: 'Network error: the connection closed before the answer was complete.', label: 'Connection interrupted', broken: 'The first pier was',
  });
});

// Older answers taller than the list, the newest questions short: the messages scrolled out are
// laid out only once they come into view, which must move neither the newest nor the user's place.
test('a long conversation opens on its newest message and keeps the place the user scrolled to', async () => {
  const tall = (i) => ({
    role: 'guide', text: `Answer ${i}. ${'The shore filled with workshops, then slowly returned to open water. '.repeat(12)}`,
    place: 'Question context', era: 'modern', mode: 'live', diagnostic: false, searchRequested: false, sources: [], retrievedAt: '2026-01-01T00:00:00.000Z',
  });
  const short = (i) => ({ role: 'user', text: `Question ${i}`, place: 'Marina Bay waterfront', era: 'modern', mode: 'live' });
  const messages = [...Array.from({ length: 12 }, (_, i) => tall(i + 1)), ...Array.from({ length: 8 }, (_, i) => short(i + 1))];
  await webkit.open({ storage: { [KEY]: { version: 1, settings: {}, messages } } });
  const place = () => webkit.script(() => {
    const list = document.getElementById('messages');
    return { top: Math.round(list.scrollTop), end: Math.round(list.scrollHeight - list.clientHeight) };
  });
  await webkit.script(() => nav('guide'));
  await webkit.frame();
  await webkit.frame();
  const now = await place();
  assert.ok(now.end > 0, 'the list scrolls');
  assert.equal(now.top, now.end, 'the newest message is at the bottom once the frames are drawn');

  await webkit.script(() => { document.getElementById('messages').scrollTop = 0; });
  await webkit.frame();
  await webkit.frame();
  assert.equal((await place()).top, 0, 'the top stays in view as its messages are laid out');
  assert.match(await webkit.script(() => document.querySelector('#messages .message').innerText), /^Answer 6\. The shore/);
  await webkit.script(() => render());
  assert.equal((await place()).top, 0, 'a redraw keeps the place');
});
