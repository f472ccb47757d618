'use strict';
// Spoken questions for fake microphones (espeak-ng, then sox), and a strict reading of the
// transcription request that the page sends to the Gemini service.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const assert = require('node:assert/strict');

// A WAV file of the words spoken, at the rate a microphone delivers, with `before` and `after`
// seconds of silence around them. Answers its path and length in seconds.
function spokenQuestion(words, { before = 0.5, after = 2.5, rate = 48000 } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrava-voice-'));
  const voice = path.join(dir, 'voice.wav');
  const file = path.join(dir, 'question.wav');
  execFileSync('espeak-ng', ['-w', voice, words]);
  execFileSync('sox', [voice, '-r', String(rate), '-c', '1', '-b', '16', file, 'pad', String(before), String(after)]);
  const seconds = Number(execFileSync('soxi', ['-D', file], { encoding: 'utf8' }));
  return { file, seconds, remove: () => fs.rmSync(dir, { recursive: true, force: true }) };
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

// Checks a transcription request as the service would and answers the WAV it carries: one user
// turn of an instruction and the recording as inline audio/wav data, nothing else; the audio is
// 16 kHz mono 16-bit PCM.
function transcriptionAudio(request, model) {
  assert.equal(request.method, 'POST');
  assert.equal(request.url, `https://generativelanguage.googleapis.com/v1beta/models/${model}:generateContent`);
  assert.equal(request.headers['x-goog-api-key'], 'test-key-123');
  assert.equal(request.headers['content-type'], 'application/json');
  const body = JSON.parse(request.body);
  assert.deepEqual(Object.keys(body), ['contents']);
  assert.equal(body.contents.length, 1);
  const [turn] = body.contents;
  assert.equal(turn.role, 'user');
  assert.equal(turn.parts.length, 2);
  assert.match(turn.parts[0].text, /transcri/i);
  assert.deepEqual(Object.keys(turn.parts[1]), ['inline_data']);
  assert.equal(turn.parts[1].inline_data.mime_type, 'audio/wav');
  const wav = readWav(Buffer.from(turn.parts[1].inline_data.data, 'base64'));
  assert.deepEqual([wav.encoding, wav.channels, wav.rate, wav.bits, wav.byteRate, wav.blockAlign], [1, 1, 16000, 16, 32000, 2]);
  return wav;
}

const isTranscription = (request) => request.method === 'POST' && /inline_data/.test(request.body ?? '');

module.exports = { spokenQuestion, readWav, loudest, transcriptionAudio, isTranscription };
