// Where a spoken question ends, told from the microphone's samples alone. It needs nothing of the
// connector, so that it can be tried alone on recorded rooms.
//
// Speech is told from the room by loudness against the room's own background, which it learns as
// it listens: the quietest moment of the last 0.6 s. Between words, and even inside them, speech
// falls back to the background many times a second, so that level stays the room's while someone
// speaks; a steady noise is its own background and never counts as speech, and noise that grows
// slowly is followed. The lows below the voice (engine, tyres, wind, hum) are filtered out first.

const FRAME_SECONDS = 0.02;
const FLOOR_SECONDS = 0.6;        // the background: the quietest frame of this span
const SPEECH_MARGIN_DB = 9;       // a frame this far above the background starts speech
const HOLD_MARGIN_DB = 3;         // and one this far above it keeps speech going (word endings)
const QUIET_ROOM_DB = -70;        // a background below this counts as this (a silent room)
const NO_SOUND_DB = -90;          // a frame this quiet carries nothing (a stream that is starting, or a
                                  // capture's noise suppression gating a silent room)
const HIGH_PASS_HZ = 250;
const SPEECH_MIN_SECONDS = 0.25;  // speech heard: less is a click or a breath
const QUESTION_MIN_SECONDS = 0.4; // speech enough to be a question that a short pause ends
const PAUSE_SECONDS = 0.68;       // the quiet after a question that ends it; pauses inside one are shorter
// In noise the soft ends and starts of words sink below the background: the quiet heard between
// two words is longer than the speaker's pause, and the last word seems to end early, by up to
// about this much where the voice stands only 20 dB above the background (and not at all from 40).
const NOISE_EDGE_SECONDS = 0.12;
const CLEAR_RANGE_DB = 40;
const NOISY_RANGE_DB = 20;
const SOUND_PAUSE_SECONDS = 1.5;  // the quiet that ends a very short question (or a lone cough)
const NO_SPEECH_SECONDS = 10;     // a recording that has heard nothing by then is given up

class SpeechEnd {
  constructor(rate) {
    this.frameLength = Math.max(1, Math.round(rate * FRAME_SECONDS));
    this.filter = highPass(rate, HIGH_PASS_HZ);
    this.energy = 0;           // of the frame being filled
    this.filled = 0;
    this.recent = [];          // levels (dB) of the frames within FLOOR_SECONDS
    this.floorFrames = Math.round(FLOOR_SECONDS / FRAME_SECONDS);
    this.frames = 0;
    this.voicedFrames = 0;
    this.quietFrames = 0;      // frames of the room heard since the last one of speech
    this.voicing = false;
    this.background = QUIET_ROOM_DB;
    this.loudest = -Infinity;  // the loudest frame of speech
    this.state = 'waiting';    // 'waiting' | 'speech' | 'ended' | 'silent'
  }

  // Seconds of speech heard so far.
  get voiced() {
    return this.voicedFrames * FRAME_SECONDS;
  }

  // Speech enough to send, whatever ends the recording.
  get heard() {
    return this.voiced >= SPEECH_MIN_SECONDS;
  }

  // Takes the next samples (-1 to 1) and answers the state: 'waiting' for speech, 'speech',
  // 'ended' (the question is over) or 'silent' (nothing was said in time). Once over, it stays so.
  push(samples) {
    for (const sample of samples) {
      if (this.state === 'ended' || this.state === 'silent') break;
      const filtered = this.filter(sample);
      this.energy += filtered * filtered;
      this.filled += 1;
      if (this.filled === this.frameLength) {
        this.frame(10 * Math.log10(this.energy / this.frameLength + 1e-12));
        this.energy = 0;
        this.filled = 0;
      }
    }
    return this.state;
  }

  frame(level) {
    const sounding = this.recent.filter((l) => l > NO_SOUND_DB);
    if (sounding.length && level > NO_SOUND_DB) {
      this.background = Math.max(QUIET_ROOM_DB, Math.min(...sounding));
      this.voicing = level > this.background + (this.voicing ? HOLD_MARGIN_DB : SPEECH_MARGIN_DB);
    } else {
      this.voicing = false;
    }
    this.recent.push(level);
    if (this.recent.length > this.floorFrames) this.recent.shift();
    if (this.voicing) {
      this.loudest = Math.max(this.loudest, level);
      this.voicedFrames += 1;
      this.quietFrames = 0;
      if (this.heard) this.state = 'speech';
    } else {
      this.quietFrames += 1;
    }
    this.frames += 1;
    const quiet = this.quietFrames * FRAME_SECONDS;
    if (this.voiced >= QUESTION_MIN_SECONDS ? quiet >= this.pause() : this.heard && quiet >= SOUND_PAUSE_SECONDS) {
      this.state = 'ended';
    } else if (!this.heard && this.frames * FRAME_SECONDS >= NO_SPEECH_SECONDS) {
      this.state = 'silent';
    }
  }

  // The quiet that ends a question here: longer as the voice stands less above the background.
  pause() {
    const range = this.loudest - this.background;
    const noisy = Math.min(1, Math.max(0, (CLEAR_RANGE_DB - range) / (CLEAR_RANGE_DB - NOISY_RANGE_DB)));
    return PAUSE_SECONDS + noisy * NOISE_EDGE_SECONDS;
  }
}

// A second-order high-pass filter (Butterworth, the audio cookbook's biquad) as a function of one
// sample.
function highPass(rate, frequency) {
  const w = (2 * Math.PI * Math.min(frequency, rate / 4)) / rate;
  const alpha = Math.sin(w) / Math.SQRT2;
  const cos = Math.cos(w);
  const a0 = 1 + alpha;
  const b0 = (1 + cos) / 2 / a0;
  const b1 = -(1 + cos) / a0;
  const a1 = (-2 * cos) / a0;
  const a2 = (1 - alpha) / a0;
  let x1 = 0;
  let x2 = 0;
  let y1 = 0;
  let y2 = 0;
  return (x) => {
    const y = b0 * x + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  };
}
