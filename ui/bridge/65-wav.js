// The recording's sound made into a WAV file. These functions need nothing of the connector.

// A voice question is recorded as 16 kHz mono 16-bit PCM: what speech needs, and a WAV file that
// the Gemini API takes inline.
const VOICE_RATE = 16000;

// Averages the input over each output sample's span (a box filter, enough against aliasing for
// speech) and appends 16-bit samples at 16 kHz to `into`.
function downsampler(fromRate, into) {
  const step = fromRate / VOICE_RATE;
  let sum = 0;
  let count = 0;
  let last = 0;
  let position = 0;
  let next = step;
  return (block) => {
    const out = new Int16Array(Math.ceil(block.length / step) + 2);
    let n = 0;
    for (const sample of block) {
      sum += sample;
      count += 1;
      position += 1;
      while (position >= next) {
        if (count) last = sum / count;
        sum = 0;
        count = 0;
        out[n] = Math.round(Math.min(1, Math.max(-1, last)) * 32767);
        n += 1;
        next += step;
      }
    }
    into.push(out.subarray(0, n));
  };
}

function wav(chunks) {
  const samples = chunks.reduce((total, chunk) => total + chunk.length, 0);
  const bytes = new Uint8Array(44 + 2 * samples);
  const view = new DataView(bytes.buffer);
  const text = (at, word) => [...word].forEach((c, i) => { bytes[at + i] = c.charCodeAt(0); });
  text(0, 'RIFF');
  view.setUint32(4, 36 + 2 * samples, true);
  text(8, 'WAVEfmt ');
  view.setUint32(16, 16, true);              // size of the format block
  view.setUint16(20, 1, true);               // PCM
  view.setUint16(22, 1, true);               // mono
  view.setUint32(24, VOICE_RATE, true);
  view.setUint32(28, 2 * VOICE_RATE, true);  // bytes a second
  view.setUint16(32, 2, true);               // bytes a frame
  view.setUint16(34, 16, true);              // bits a sample
  text(36, 'data');
  view.setUint32(40, 2 * samples, true);
  let at = 44;
  for (const chunk of chunks) {
    for (const sample of chunk) {
      view.setInt16(at, sample, true);
      at += 2;
    }
  }
  return bytes;
}

function base64(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x2000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x2000));
  return btoa(binary);
}
