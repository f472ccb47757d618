'use strict';
// The end of a spoken question, told by the connector's detector alone (loaded from its source
// file, as connector-pieces.test.js loads the other pure pieces) from rooms made of a question
// spoken by espeak-ng and a background: it must never end a question before its last word, and
// must end it within 0.8 s after it, whatever the room; a room where nobody speaks is given up.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { roomSound, ROOMS, BRIDGE_QUESTION } = require('./support/voice');

const source = fs.readFileSync(path.resolve(__dirname, '../../ui/bridge/62-speech-end.js'), 'utf8');
const detector = vm.createContext({});
vm.runInContext(`'use strict';\n${source}\nthis.SpeechEnd = SpeechEnd;`, detector, { filename: '62-speech-end.js' });

const BLOCK = 1024;  // what the capture worklet hands over at a time

// Feeds the room to a fresh detector block by block; answers how it ended and when (seconds).
function listen(room) {
  const speech = new detector.SpeechEnd(room.rate);
  for (let at = 0; at < room.samples.length; at += BLOCK) {
    const state = speech.push(room.samples.subarray(at, at + BLOCK));
    if (state === 'ended' || state === 'silent') return { state, at: Math.min(at + BLOCK, room.samples.length) / room.rate, speech };
  }
  return { state: speech.state, at: null, speech };
}

test('a question ends after its last word and within 0.8 s of it, in every room', () => {
  const rooms = {
    'a quiet room': ROOMS.quiet,
    'a pause of 0.6 s inside the question': ROOMS.pause,
    'steady noise of a car interior, 6 dB under the voice': ROOMS.noise,
    'noise that rises by 30 dB while the question is asked': { parts: [BRIDGE_QUESTION], lead: 1.5, noise: { kind: 'car', from: -60, to: -30, over: 4 } },
    'a very quiet speaker (-50 dBFS)': { parts: [BRIDGE_QUESTION], voice: -50 },
    'a cough, then the question a second later': { parts: [{ cough: 0.3 }, { pause: 1 }, BRIDGE_QUESTION], lead: 0.5 },
    'a quiet room heard at 44.1 kHz': { ...ROOMS.quiet, rate: 44100 },
  };
  for (const [name, room] of Object.entries(rooms)) {
    const sound = roomSound(room);
    const { state, at, speech } = listen(sound);
    assert.equal(state, 'ended', name);
    assert.ok(speech.heard, name);
    const after = at - sound.lastWord;
    assert.ok(after > 0, `${name}: ended ${(-after).toFixed(2)} s before the last word`);
    assert.ok(after <= 0.8, `${name}: ended ${after.toFixed(2)} s after the last word`);
  }
});

test('a room where nobody speaks is given up after 10 s, steady noise and a lone cough included', () => {
  const rooms = {
    silence: { parts: [], lead: 0, tail: 12 },
    'steady car noise': { parts: [], lead: 0, tail: 12, noise: { kind: 'car', level: -26 } },
    'loud hiss': { parts: [], lead: 0, tail: 12, noise: { kind: 'white', level: -30 } },
    'a short cough': { parts: [{ cough: 0.15 }], lead: 1, tail: 11 },
  };
  for (const [name, room] of Object.entries(rooms)) {
    const { state, at, speech } = listen(roomSound(room));
    assert.deepEqual([state, speech.heard], ['silent', false], name);
    assert.ok(Math.abs(at - 10) < 0.05, `${name}: given up at ${at} s`);
  }
});

test('a stream that starts with digital silence still learns the room from its first sounds', () => {
  const sound = roomSound(ROOMS.noise);
  const samples = new Float32Array(sound.samples.length + 0.5 * sound.rate);
  samples.set(sound.samples, 0.5 * sound.rate);
  const { state, at } = listen({ ...sound, samples });
  assert.equal(state, 'ended');
  const after = at - (sound.lastWord + 0.5);
  assert.ok(after > 0 && after <= 0.8, `ended ${after.toFixed(2)} s after the last word`);
});
