'use strict';
// The connector's pure pieces, each loaded alone from its source file: the WAV encoder and its
// downsampler, the server-sent event reader, and the reading of a spoken question's reply. No page: they need nothing but the platform's
// typed arrays, text decoding and streams.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { readWav } = require('./support/voice');

const SOURCES = path.resolve(__dirname, '../../ui/bridge');

// A fresh global holding only the named source files, run in strict mode as the joined connector
// runs them.
function load(...files) {
  const context = vm.createContext({ TextDecoder, ReadableStream, btoa });
  for (const file of files) {
    vm.runInContext(`'use strict';\n${fs.readFileSync(path.join(SOURCES, file), 'utf8')}`, context, { filename: file });
  }
  return context;
}

const wavPiece = load('65-wav.js');
const eventsPiece = load('30-events.js');
const answerPiece = load('20-answer.js');

test('the WAV encoder writes 16 kHz mono 16-bit PCM with the samples of every chunk in order', () => {
  const samples = [0, 32767, -32768, 1, -1, 12345];
  const bytes = Buffer.from(wavPiece.wav([Int16Array.from(samples.slice(0, 4)), new Int16Array(0), Int16Array.from(samples.slice(4))]));
  const read = readWav(bytes);
  assert.deepEqual([read.encoding, read.channels, read.rate, read.bits, read.byteRate, read.blockAlign], [1, 1, 16000, 16, 32000, 2]);
  assert.deepEqual(Array.from(read.samples), samples);
  assert.equal(readWav(Buffer.from(wavPiece.wav([]))).samples.length, 0, 'an empty recording is a valid empty file');
});

test('the downsampler keeps the length and level at 16 kHz however the input is cut into blocks', () => {
  const cases = [
    { rate: 48000, block: 128, seconds: 1 },
    { rate: 44100, block: 128, seconds: 1 },
    { rate: 48000, block: 4800, seconds: 0.5 },
    { rate: 16000, block: 100, seconds: 0.25 },
  ];
  for (const { rate, block, seconds } of cases) {
    const pcm = [];
    const take = wavPiece.downsampler(rate, pcm);
    const input = new Float32Array(rate * seconds).fill(0.5);
    for (let at = 0; at < input.length; at += block) take(input.subarray(at, at + block));
    const out = pcm.flatMap((chunk) => Array.from(chunk));
    const name = `${rate} Hz in blocks of ${block}`;
    assert.ok(Math.abs(out.length - 16000 * seconds) <= 1, `${name}: ${out.length} samples for ${seconds} s`);
    assert.ok(out.every((sample) => sample === 16384), `${name}: a steady level stays steady`);
  }
  const pcm = [];
  wavPiece.downsampler(48000, pcm)(Float32Array.from([3, 3, 3, -3, -3, -3]));
  assert.deepEqual(pcm.flatMap((chunk) => Array.from(chunk)), [32767, -32767], 'louder than full scale is held to it');
});

test('base64 of a recording matches the standard encoding across its chunked conversion', () => {
  const bytes = Uint8Array.from({ length: 0x2000 * 2 + 77 }, (_, i) => (i * 37 + (i >> 8)) & 0xff);
  assert.equal(wavPiece.base64(bytes), Buffer.from(bytes).toString('base64'));
});

test('the words heard are taken from the first line of a reply, dressed or not; a beginning that may become them waits', () => {
  const asked = 'When was the old swing bridge built?';
  const whole = [
    { reply: `Heard: ${asked}\n\nIn 1889.`, heard: asked, answer: 'In 1889.' },
    { reply: `\n  **Heard:** "${asked}"\nIn 1889.`, heard: asked, answer: 'In 1889.' },
    { reply: `## heard : “${asked}”\r\nIn 1889.`, heard: asked, answer: 'In 1889.' },
    { reply: `> _Heard:_ ${asked}\nIn 1889.`, heard: asked, answer: 'In 1889.' },
    { reply: 'Heard:', heard: '', answer: '' },
    { reply: 'Heard: \n', heard: '', answer: '' },
    { reply: 'In 1889. Heard: nothing', heard: null, answer: 'In 1889. Heard: nothing' },
    { reply: 'Hearing it was built in 1889.', heard: null, answer: 'Hearing it was built in 1889.' },
  ];
  for (const c of whole) {
    const split = answerPiece.splitHeard(c.reply);
    assert.deepEqual([split.heard, split.answer.trim()], [c.heard, c.answer], JSON.stringify(c.reply));
  }
  const arriving = [
    { reply: '', shown: null },
    { reply: '**Hea', shown: null },
    { reply: `Heard: ${asked.slice(0, 9)}`, shown: null },
    { reply: `Heard: ${asked}\n`, shown: { heard: asked, answer: '' } },
    { reply: `Heard: ${asked}\nIn 18`, shown: { heard: asked, answer: 'In 18' } },
    { reply: 'In 18', shown: { heard: null, answer: 'In 18' } },
  ];
  for (const c of arriving) {
    const split = answerPiece.splitHeard(c.reply, false);
    assert.deepEqual(split && { heard: split.heard, answer: split.answer }, c.shown, JSON.stringify(c.reply));
  }
});

// A stream that hands over the given texts as separate chunks (a text may split a character).
function chunked(texts) {
  const encoded = texts.map((text) => (typeof text === 'string' ? new TextEncoder().encode(text) : text));
  return new ReadableStream({
    pull(controller) {
      if (encoded.length) controller.enqueue(encoded.shift());
      else controller.close();
    },
  });
}

async function readAll(texts) {
  const events = [];
  for await (const data of eventsPiece.serverEvents(chunked(texts))) events.push(data);
  return JSON.parse(JSON.stringify(events));  // objects of this realm, to compare with
}

test('the event reader joins events split anywhere and reads only their data lines', async () => {
  const euro = new TextEncoder().encode('data: {"text":"5 €"}\n\n');
  const cases = [
    { name: 'one event a chunk', chunks: ['data: {"a":1}\n\n', 'data: {"a":2}\n\n'], events: [{ a: 1 }, { a: 2 }] },
    { name: 'split inside the data and the separator', chunks: ['data: {"a"', ':1}\r', '\n\r\ndata: {"a":2}\r\n', '\r\n'],
      events: [{ a: 1 }, { a: 2 }] },
    { name: 'several events in one chunk', chunks: ['data: {"a":1}\n\ndata: {"a":2}\n\ndata: {"a":3}\n\n'], events: [{ a: 1 }, { a: 2 }, { a: 3 }] },
    { name: 'data over several lines, no blank after the colon', chunks: ['data:{"a":\ndata: [1,\ndata: 2]}\n\n'], events: [{ a: [1, 2] }] },
    { name: 'comments and other fields are not data', chunks: [': keep-alive\n\nevent: message\nid: 7\ndata: {"a":1}\n\n'], events: [{ a: 1 }] },
    { name: 'a character split between chunks', chunks: [euro.subarray(0, 16), euro.subarray(16)], events: [{ text: '5 €' }] },
  ];
  for (const c of cases) assert.deepEqual(await readAll(c.chunks), c.events, c.name);
});

test('the event reader finds the end of an event wherever the chunks split it', async () => {
  const text = 'data: {"a":1}\r\n\r\ndata: {"b":"x\\ny"}\n\n: note\n\ndata: {"c":3}\r\n\r\n';
  const events = [{ a: 1 }, { b: 'x\ny' }, { c: 3 }];
  // Every cut in two, and in three with the middle chunk short enough to hold part of an event's end.
  for (let i = 0; i <= text.length; i += 1) {
    for (let j = i; j <= Math.min(text.length, i + 5); j += 1) {
      assert.deepEqual(await readAll([text.slice(0, i), text.slice(i, j), text.slice(j)]), events, `split at ${i} and ${j}`);
    }
  }
});

test('an event left unfinished when the stream ends is dropped, as the event stream rules say', async () => {
  const cases = [
    { name: 'cut inside the data', chunks: ['data: {"a":1}\n\ndata: {"text": "Unterminated'], events: [{ a: 1 }] },
    { name: 'cut before its blank line', chunks: ['data: {"a":1}\n\ndata: {"a":2}\n'], events: [{ a: 1 }] },
    { name: 'cut inside the blank line', chunks: ['data: {"a":1}\r\n\r\ndata: {"a":2}\r\n\r'], events: [{ a: 1 }] },
    { name: 'nothing at all', chunks: [], events: [] },
    { name: 'only an unfinished event', chunks: ['data: {"a"'], events: [] },
  ];
  for (const c of cases) assert.deepEqual(await readAll(c.chunks), c.events, c.name);
});

test('an event up to 1 MB is read whole in small chunks; a larger one fails clearly, whole or in chunks', async () => {
  const event = (length) => `data: {"text":"${'x'.repeat(length - 19)}"}\n\n`;  // `length` characters of data line
  const inChunks = (text, size) => Array.from({ length: Math.ceil(text.length / size) }, (_, i) => text.slice(i * size, (i + 1) * size));
  const limit = 1024 * 1024;
  const [{ text }] = await readAll(inChunks(event(limit), 16 * 1024));
  assert.equal(text.length, limit - 19);
  const tooLarge = (error) => error.message === 'Google sent a piece of the answer larger than 1 MB; the answer was stopped.';
  await assert.rejects(readAll(inChunks(event(2 * limit), 16 * 1024)), tooLarge, 'in 16 KB chunks');
  await assert.rejects(readAll([event(limit + 10)]), tooLarge, 'in one chunk');
  await assert.rejects(readAll(['data: {"a":1}\n\n', 'data: "', 'y'.repeat(limit), '"']), tooLarge, 'unfinished, with no end in sight');
});
