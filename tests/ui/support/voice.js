'use strict';
// Spoken questions for fake microphones (espeak-ng, then sox), the rooms they are spoken in, and a
// strict reading of the spoken question that the page sends to the Gemini service.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const assert = require('node:assert/strict');

// A WAV file of the words spoken in a quiet room, with `before` and `after` seconds of the room
// around them, for a fake microphone. Answers its path, its length in seconds and the room's sound
// (roomSound), to find the words in a recording of it.
function spokenQuestion(words, { before = 0.5, after = 2.5 } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrava-voice-'));
  const file = path.join(dir, 'question.wav');
  const sound = roomSound({ parts: [words], lead: before, tail: after });
  writeWav(file, sound.samples, sound.rate);
  return { file, sound, seconds: sound.samples.length / sound.rate, remove: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

// The words alone, as a microphone delivers them (`rate`, mono), without espeak-ng's own silence
// around them: from -1 to 1.
function spokenWords(words, rate) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrava-words-'));
  try {
    const voice = path.join(dir, 'voice.wav');
    const file = path.join(dir, 'words.wav');
    execFileSync('espeak-ng', ['-w', voice, words]);
    execFileSync('sox', [voice, '-r', String(rate), '-c', '1', '-b', '16', file,
      'silence', '1', '0.01', '-45d', 'reverse', 'silence', '1', '0.01', '-45d', 'reverse']);
    return Float32Array.from(readWav(fs.readFileSync(file)).samples, (s) => s / 32768);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// A repeatable random sequence from 0 to 1 (mulberry32), so that every room sounds the same each run.
function randomOf(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Background noise with an RMS of 1: 'white' (a quiet room's hiss), or 'car' (pink noise with the
// highs rolled off above about 800 Hz: engine, tyres and wind inside a car).
function noise(kind, length, rate, seed = 7) {
  const random = randomOf(seed);
  const out = new Float32Array(length);
  let b0 = 0, b1 = 0, b2 = 0, low = 0;
  const smooth = Math.exp((-2 * Math.PI * 800) / rate);
  for (let i = 0; i < length; i += 1) {
    const white = random() * 2 - 1;
    if (kind === 'white') {
      out[i] = white;
      continue;
    }
    b0 = 0.99765 * b0 + white * 0.099046;  // Paul Kellet's economy pink filter
    b1 = 0.963 * b1 + white * 0.2965164;
    b2 = 0.57 * b2 + white * 1.0526913;
    low = smooth * low + (1 - smooth) * (b0 + b1 + b2 + white * 0.1848);
    out[i] = low;
  }
  return scaled(out, 1 / rms(out));
}

function rms(samples) {
  let sum = 0;
  for (const s of samples) sum += s * s;
  return Math.sqrt(sum / Math.max(1, samples.length));
}

function scaled(samples, gain) {
  return samples.map((s) => s * gain);
}

const decibels = (db) => 10 ** (db / 20);

// The RMS of speech while it sounds: over its 20 ms frames within 30 dB of the loudest.
function speechLevel(samples, rate) {
  const size = Math.round(rate / 50);
  const frames = [];
  for (let at = 0; at + size <= samples.length; at += size) frames.push(rms(samples.subarray(at, at + size)));
  const top = Math.max(...frames);
  const voiced = frames.filter((f) => f > top * decibels(-30));
  return Math.sqrt(voiced.reduce((sum, f) => sum + f * f, 0) / voiced.length);
}

// A spoken question in a room, as the microphone hears it. `parts`: words to speak, { pause }
// seconds of quiet between them, or { cough } seconds of a cough (a loud burst of noise);
// `lead` and `tail`: seconds of the room before and after; `voice`: the speech's level in dBFS
// while it sounds; `noise`: { kind, level } in dBFS, or { kind, from, to, over } for noise that
// rises from one level to another over `over` seconds. Answers the samples (-1 to 1), the rate,
// the moments the first word begins and the last one ends (in seconds), and the speech alone
// (`speech`) for finding the words in a recording.
function roomSound({ parts, lead = 0.8, tail = 3, voice = -20, noise: background = { kind: 'white', level: -70 }, rate = 48000 }) {
  const pieces = [];
  let at = Math.round(lead * rate);
  let firstWord = null;
  let lastWord = 0;
  for (const part of parts) {
    if (typeof part === 'string') {
      const words = spokenWords(part, rate);
      const sound = scaled(words, decibels(voice) / speechLevel(words, rate));
      pieces.push([at, sound]);
      firstWord ??= at / rate;
      at += sound.length;
      lastWord = at / rate;
    } else if (part.pause) {
      at += Math.round(part.pause * rate);
    } else if (part.cough) {
      const length = Math.round(part.cough * rate);
      const burst = noise('white', length, rate, 3).map((s, i) => s * decibels(voice + 6) * Math.sin((Math.PI * i) / length));
      pieces.push([at, burst]);
      at += length;
    }
  }
  const length = at + Math.round(tail * rate);
  const speech = new Float32Array(length);
  for (const [start, sound] of pieces) speech.set(sound, start);
  const room = noise(background.kind, length, rate);
  const levelAt = (i) => {
    if (background.level !== undefined) return decibels(background.level);
    const done = Math.min(1, i / (background.over * rate));
    return decibels(background.from + (background.to - background.from) * done);
  };
  const samples = speech.map((s, i) => Math.max(-1, Math.min(1, s + room[i] * levelAt(i))));
  return { samples, rate, firstWord, lastWord, speech };
}

// The three rooms of the benchmark and the tests: a quiet one, a pause inside the question, and
// steady noise at the loudness of a car interior (the voice only 6 dB above it).
const BRIDGE_QUESTION = 'When was the old swing bridge on the river built?';
const ROOMS = {
  quiet: { parts: [BRIDGE_QUESTION] },
  pause: { parts: ['When was the old swing bridge', { pause: 0.6 }, 'on the river built?'] },
  noise: { parts: [BRIDGE_QUESTION], noise: { kind: 'car', level: -26 } },
};

const HOP = 0.01;

// The loudness of every 10 ms.
function envelope(samples, rate) {
  const size = Math.round(rate * HOP);
  const out = new Float64Array(Math.floor(samples.length / size));
  for (let f = 0; f < out.length; f += 1) {
    let sum = 0;
    for (let i = f * size; i < (f + 1) * size; i += 1) sum += samples[i] * samples[i];
    out[f] = Math.sqrt(sum / size);
  }
  return out;
}

// Where the room's speech lies in a recording of it (read by readWav): the shift in seconds
// (recording time minus room time) at which the loudness of the speech alone best matches the
// recording's.
function speechShift(recording, room) {
  const heard = envelope(Float32Array.from(recording.samples, (s) => s / 32768), recording.rate);
  const spoken = envelope(room.speech, room.rate);
  const floor = [...heard].sort((a, b) => a - b)[Math.floor(heard.length / 2)];
  const centred = heard.map((v) => Math.max(0, v - floor));
  let best = -Infinity;
  let bestShift = 0;
  for (let shift = -spoken.length; shift < heard.length; shift += 1) {
    let sum = 0;
    for (let f = Math.max(0, -shift); f < spoken.length && f + shift < heard.length; f += 1) sum += spoken[f] * centred[f + shift];
    if (sum > best) {
      best = sum;
      bestShift = shift;
    }
  }
  return bestShift * HOP;
}

// Writes 16-bit mono PCM samples (-1 to 1) as a WAV file.
function writeWav(file, samples, rate) {
  const bytes = Buffer.alloc(44 + 2 * samples.length);
  bytes.write('RIFF', 0, 'latin1');
  bytes.writeUInt32LE(36 + 2 * samples.length, 4);
  bytes.write('WAVEfmt ', 8, 'latin1');
  bytes.writeUInt32LE(16, 16);
  bytes.writeUInt16LE(1, 20);
  bytes.writeUInt16LE(1, 22);
  bytes.writeUInt32LE(rate, 24);
  bytes.writeUInt32LE(2 * rate, 28);
  bytes.writeUInt16LE(2, 32);
  bytes.writeUInt16LE(16, 34);
  bytes.write('data', 36, 'latin1');
  bytes.writeUInt32LE(2 * samples.length, 40);
  samples.forEach((s, i) => bytes.writeInt16LE(Math.round(Math.max(-1, Math.min(1, s)) * 32767), 44 + 2 * i));
  fs.writeFileSync(file, bytes);
}

// Reads a RIFF WAV file of 16-bit PCM; throws on anything else.
function readWav(bytes) {
  const text = (at, length) => bytes.toString('latin1', at, at + length);
  assert.equal(text(0, 4), 'RIFF');
  assert.equal(bytes.readUInt32LE(4), bytes.length - 8, 'RIFF size');
  assert.equal(text(8, 4), 'WAVE');
  assert.equal(text(12, 4), 'fmt ');
  const format = {
    encoding: bytes.readUInt16LE(20), channels: bytes.readUInt16LE(22), rate: bytes.readUInt32LE(24),
    byteRate: bytes.readUInt32LE(28), blockAlign: bytes.readUInt16LE(32), bits: bytes.readUInt16LE(34),
  };
  assert.equal(text(36, 4), 'data');
  const size = bytes.readUInt32LE(40);
  assert.equal(size, bytes.length - 44, 'data size');
  const samples = new Int16Array(size / 2);
  for (let i = 0; i < samples.length; i += 1) samples[i] = bytes.readInt16LE(44 + 2 * i);
  return { ...format, samples, seconds: samples.length / format.rate };
}

// The loudest stretch of a tenth of a second, as RMS from 0 to 1: speech is far above silence.
function loudest(samples, rate) {
  const span = Math.round(rate / 10);
  let best = 0;
  for (let start = 0; start + span <= samples.length; start += span) {
    let sum = 0;
    for (let i = start; i < start + span; i += 1) sum += (samples[i] / 32768) ** 2;
    best = Math.max(best, Math.sqrt(sum / span));
  }
  return best;
}

// Checks a spoken question as the service would and answers the WAV it carries: the streamed
// generation call of a typed question, whose last user turn is an instruction and the recording
// as inline audio/wav data; the audio is 16 kHz mono 16-bit PCM.
function spokenQuestionAudio(request, model) {
  assert.equal(request.method, 'POST');
  assert.equal(request.url, `https://generativelanguage.googleapis.com/v1beta/models/${model}:streamGenerateContent?alt=sse`);
  assert.equal(request.headers['x-goog-api-key'], 'test-key-123');
  assert.equal(request.headers['content-type'], 'application/json');
  const body = JSON.parse(request.body);
  assert.match(body.systemInstruction.parts[0].text, /^You are Kestrava/);
  const turn = body.contents.at(-1);
  assert.equal(turn.role, 'user');
  assert.equal(turn.parts.length, 2);
  assert.match(turn.parts[0].text, /"Heard:"/);
  assert.deepEqual(Object.keys(turn.parts[1]), ['inline_data']);
  assert.equal(turn.parts[1].inline_data.mime_type, 'audio/wav');
  const wav = readWav(Buffer.from(turn.parts[1].inline_data.data, 'base64'));
  assert.deepEqual([wav.encoding, wav.channels, wav.rate, wav.bits, wav.byteRate, wav.blockAlign], [1, 1, 16000, 16, 32000, 2]);
  return wav;
}

const isSpoken = (request) => request.method === 'POST' && /inline_data/.test(request.body ?? '');

module.exports = {
  spokenQuestion, readWav, writeWav, loudest, spokenQuestionAudio, isSpoken, roomSound, ROOMS, BRIDGE_QUESTION, speechLevel, speechShift,
};
