// A spoken question: recorded from the microphone until the speaker stops (SpeechEnd), then
// handed to the application, which asks it as it is.

const VOICE_LIMIT_MS = 60000;
const VOICE_CANCELED = 'Voice question canceled. Nothing was sent.';
const MICROPHONE_LOST = 'The microphone was lost. Nothing was sent.';

let recorder = null;  // the voice question being recorded

// Ends a recording without sending it; answers whether one was running.
function abortVoice() {
  if (!recorder) return false;
  endRecording(recorder);
  return true;
}

// Records one spoken question; a press while recording ends it and sends it. Without a key or a
// model nothing is recorded: the question could not be understood anyway.
function startVoice() {
  if (recorder) {
    finishRecording(recorder);
    return;
  }
  if (!apiKey) {
    status(NO_KEY);
    return;
  }
  if (!validModel(model)) {
    status(NO_MODEL);
    return;
  }
  if (typeof navigator.mediaDevices?.getUserMedia !== 'function' || typeof window.AudioWorkletNode !== 'function') {
    status(systemText({
      windows: 'Voice input is unavailable in this Windows runtime. Type your question.',
      linux: 'Voice input is unavailable in this Linux window. Type your question.',
    }));
    return;
  }
  recordQuestion();
}

function stopVoice() {
  if (abortVoice()) status(VOICE_CANCELED);
}

async function recordQuestion() {
  const session = { context: null, stream: null, node: null, pcm: [], frames: 0, shown: 0, speech: null };
  recorder = session;
  try {
    session.stream = await navigator.mediaDevices.getUserMedia({
      audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true },
      video: false,
    });
    // Made once the microphone is granted: asked for while an audio output opened, WebKitGTK at
    // times never put the question to the user. A page that captures may play in both engines.
    if (recorder === session) session.context = new AudioContext();
  } catch {
    if (recorder === session) {
      endRecording(session);
      status('Microphone unavailable. Type your question.');
    }
    return;
  }
  if (recorder !== session) {
    stopTracks(session.stream);  // ended while the user was asked
    return;
  }
  // A microphone unplugged or taken away ends its track: what was heard is only part of the
  // question, and what follows is silence that would pass for its end.
  for (const track of session.stream.getTracks()) {
    track.addEventListener('ended', () => {
      if (recorder !== session) return;
      endRecording(session);
      status(MICROPHONE_LOST);
    }, { once: true });
  }
  try {
    await session.context.audioWorklet.addModule('voice-capture.js');
    if (recorder !== session) return;
    session.node = new AudioWorkletNode(session.context, 'voice-capture', { numberOfOutputs: 0 });
    session.resample = downsampler(session.context.sampleRate, session.pcm);
    session.speech = new SpeechEnd(session.context.sampleRate);
    session.node.port.onmessage = (event) => take(session, event.data);
    session.context.createMediaStreamSource(session.stream).connect(session.node);
    session.context.resume().catch(() => {});
  } catch (error) {
    if (recorder !== session) return;
    endRecording(session);
    status(`Voice input unavailable: ${error?.message ?? error}. Type your question.`);
    return;
  }
  session.limit = setTimeout(() => finishRecording(session), VOICE_LIMIT_MS);
  session.onKey = (event) => {
    if (event.key !== 'Escape') return;
    endRecording(session);
    status(VOICE_CANCELED);
  };
  document.addEventListener('keydown', session.onKey);
  status('Listening…');
  notify('onNativeListening', { level: 0, seconds: 0 });
}

// One block of the microphone: kept at 16 kHz, listened to for the end of the question, shown
// about ten times a second.
function take(session, block) {
  if (recorder !== session) return;
  const rate = session.context.sampleRate;
  session.resample(block);
  session.frames += block.length;
  const heard = session.speech.push(block);
  if (session.frames - session.shown >= rate / 10) {
    session.shown = session.frames;
    const loudness = Math.sqrt(block.reduce((sum, sample) => sum + sample * sample, 0) / block.length);
    const level = Math.min(1, Math.max(0, (20 * Math.log10(loudness || 1e-6) + 60) / 60));
    notify('onNativeListening', { level, seconds: session.frames / rate });
  }
  if (heard === 'ended' || heard === 'silent') finishRecording(session);
}

// Releases the microphone and everything built on it, and tells the application, unless a
// recording to send is still to be handed over first. Nothing of the recording is kept here.
function endRecording(session, told = true) {
  recorder = null;
  clearTimeout(session.limit);
  document.removeEventListener('keydown', session.onKey);
  if (session.node) {
    session.node.port.onmessage = null;
    session.node.port.postMessage('stop');
  }
  stopTracks(session.stream);
  session.context?.close().catch(() => {});
  if (told) notify('onNativeListening', null);
}

// A recording that heard speech goes to the application as a WAV file, which it asks as the
// question itself; one that heard none is dropped. The question leaves before the view changes
// back from listening, so that nothing holds it up.
function finishRecording(session) {
  endRecording(session, false);
  try {
    if (session.speech?.heard) notify('onNativeVoiceAudio', base64(wav(session.pcm)));
    else status('Voice input unavailable: no speech heard. Type your question.');
  } finally {
    notify('onNativeListening', null);
  }
}
