'use strict';
// A private PulseAudio server whose microphone is a pipe that the test or benchmark feeds: the
// real capture road of an engine (WebKitGTK through GStreamer's pulsesrc) with a known voice on
// it. It runs in a runtime folder of its own, so nothing of the machine's sound is used, and its
// source is the default one that an engine opens for getUserMedia.
//
//   const pulse = await startPulse();
//   browser env: pulse.env
//   pulse.play(samples)   // 48 kHz mono, -1 to 1, played in real time; the room is quiet between
//   await pulse.stop();
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const RATE = 48000;
const CHUNK_MS = 20;
const CHUNK_FRAMES = (RATE * CHUNK_MS) / 1000;
const WAIT_LIMIT = 60000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function pcm(samples) {
  const bytes = Buffer.alloc(2 * samples.length);
  samples.forEach((s, i) => bytes.writeInt16LE(Math.round(Math.max(-1, Math.min(1, s)) * 32767), 2 * i));
  return bytes;
}

// `background`: what the microphone hears between plays (48 kHz samples, looped); silence if none.
async function startPulse({ background = new Float32Array(CHUNK_FRAMES) } = {}) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrava-pulse-'));
  const runtime = path.join(folder, 'run');
  fs.mkdirSync(runtime, { mode: 0o700 });
  const fifo = path.join(folder, 'microphone');
  const env = { ...process.env, XDG_RUNTIME_DIR: runtime, HOME: folder, PULSE_SERVER: `unix:${runtime}/pulse/native` };
  const server = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '--disable-shm=yes',
    '--log-target=stderr', '-L', 'module-native-protocol-unix auth-anonymous=1', '-L', 'module-null-sink sink_name=speakers',
    '-L', `module-pipe-source source_name=microphone file=${fifo} format=s16le rate=${RATE} channels=1`],
  { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  server.stderr.on('data', (d) => { log = (log + d).slice(-4000); });
  const exited = new Promise((resolve) => server.on('exit', resolve));
  const stopServer = async () => {
    if (server.exitCode === null && server.signalCode === null) server.kill('SIGTERM');
    await exited;
  };
  try {
    for (const end = Date.now() + WAIT_LIMIT; ;) {
      try {
        execFileSync('pactl', ['set-default-source', 'microphone'], { env, stdio: 'ignore' });
        break;
      } catch { /* not listening yet */ }
      if (server.exitCode !== null || Date.now() > end) throw new Error(`PulseAudio did not start: ${log}`);
      await sleep(50);
    }
  } catch (e) {
    await stopServer();
    fs.rmSync(folder, { recursive: true, force: true });
    throw e;
  }

  // The feeder writes one chunk every 20 ms, on a clock of its own so that late timers catch up:
  // the pipe source passes on what it is given as it comes.
  const stream = fs.createWriteStream(fifo);
  stream.on('error', () => { running = false; });  // the server has gone
  let idle = pcm(background);
  let idleAt = 0;
  let playing = null;  // { bytes, at, begun, done }
  let next = performance.now();
  let running = true;
  const feed = async () => {
    while (running) {
      let chunk;
      if (playing) {
        if (playing.at === 0) playing.begun(Date.now());
        chunk = playing.bytes.subarray(playing.at, playing.at + 2 * CHUNK_FRAMES);
        playing.at += chunk.length;
        if (playing.at >= playing.bytes.length) {
          playing.done(Date.now());
          playing = null;
        }
      } else {
        chunk = Buffer.alloc(2 * CHUNK_FRAMES);
        for (let i = 0; i < chunk.length; i += 1) {
          chunk[i] = idle[idleAt];
          idleAt = (idleAt + 1) % idle.length;
        }
      }
      // A source that nobody records from stops reading: the pipe fills and the writes wait.
      if (!stream.write(chunk)) {
        await new Promise((resolve) => {
          const go = () => {
            stream.off('drain', go);
            stream.off('close', go);
            resolve();
          };
          stream.on('drain', go);
          stream.on('close', go);
        });
      }
      next += CHUNK_MS;
      await sleep(Math.max(0, next - performance.now()));
    }
  };
  const feeding = feed();

  return {
    env: { XDG_RUNTIME_DIR: runtime, PULSE_SERVER: env.PULSE_SERVER },
    // Plays the samples from the next chunk on; answers promises of the wall-clock moments its
    // first chunk and its last were written.
    play(samples) {
      let begun;
      let done;
      const started = new Promise((resolve) => { begun = resolve; });
      const ended = new Promise((resolve) => { done = resolve; });
      playing = { bytes: pcm(samples), at: 0, begun, done };
      return { started, ended };
    },
    // What the microphone hears from now on between plays.
    setBackground(samples) {
      idle = pcm(samples);
      idleAt = 0;
    },
    // The server goes first: a write that waits for it to read ends with it.
    async stop() {
      running = false;
      await stopServer();
      stream.destroy();
      await feeding;
      fs.rmSync(folder, { recursive: true, force: true });
    },
  };
}

module.exports = { startPulse, PULSE_RATE: RATE };
