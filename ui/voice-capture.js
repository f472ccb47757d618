// Audio worklet of the voice question: hands the microphone's samples, mixed to one channel, to the
// connector in blocks of about 20 ms (one message per render quantum would be hundreds a second;
// longer blocks would hold back the end of a question).
// A module of its own because worklets load only from a script address, and the page's policy
// admits scripts from its own origin alone.

const BLOCK_FRAMES = 1024;

class VoiceCapture extends AudioWorkletProcessor {
  constructor() {
    super();
    this.block = new Float32Array(BLOCK_FRAMES);
    this.filled = 0;
    this.running = true;
    this.port.onmessage = () => { this.running = false; };
  }

  process(inputs) {
    const channels = inputs[0] ?? [];
    const frames = channels[0]?.length ?? 0;
    for (let i = 0; i < frames; i += 1) {
      let sum = 0;
      for (const channel of channels) sum += channel[i];
      this.block[this.filled] = sum / channels.length;
      this.filled += 1;
      if (this.filled === BLOCK_FRAMES) {
        this.port.postMessage(this.block, [this.block.buffer]);
        this.block = new Float32Array(BLOCK_FRAMES);
        this.filled = 0;
      }
    }
    return this.running;
  }
}

registerProcessor('voice-capture', VoiceCapture);
