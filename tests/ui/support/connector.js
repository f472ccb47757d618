'use strict';
// Helpers for the device connector's browser tests: recorded page callbacks, a fake Gemini service
// routed inside the browser, and recording stand-ins for speech synthesis and the microphone
// (a headless browser has no voices and no microphone).
const { GEMINI } = require('../harness');

const CALLBACKS = [
  'onNativeVoiceStatus', 'onNativeAIStatus', 'onNativeModel', 'onLiveAIResult', 'onNativeSpeechStatus',
  'onNativeVoice', 'onNativeVoiceAudio', 'onNativeLocation', 'onNativePhoto', 'onNativePause',
];

// Replaces the application's callbacks with recorders: every report lands in window.__reports as
// [callbackName, ...arguments], in the order the connector made them.
async function recordCallbacks(page) {
  await page.evaluate((names) => {
    window.__reports = [];
    for (const name of names) window[name] = (...args) => { window.__reports.push([name, ...args]); };
  }, CALLBACKS);
}

function reports(page, name) {
  return page.evaluate((only) => window.__reports.filter(([n]) => !only || n === only), name);
}

async function waitForReport(page, name) {
  await page.waitForFunction((n) => window.__reports.some(([r]) => r === n), name);
  return reports(page, name);
}

// A fresh page whose callbacks are recorded; each [setup, argument] pair runs in every document
// before the page's own scripts.
async function openWith(app, contextOptions, ...setups) {
  const context = await app.context(contextOptions);
  for (const [setup, argument] of setups) await context.addInitScript(setup, argument);
  const page = app.watch(await context.newPage());
  await page.goto(app.origin);
  await recordCallbacks(page);
  return page;
}

// Lets every task and microtask queued so far run, so that "nothing was reported" means something.
function settle(page) {
  return page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
}

async function connect(page, key, model = '') {
  await page.evaluate(() => KestravaNative.configureAI());
  await page.fill('#desktop-key', key);
  await page.fill('#desktop-model', model);
  await page.click('#desktop-connect button[type=submit]');
}

function askLive(page, record) {
  return page.evaluate((r) => KestravaNative.askLive(JSON.stringify(r)), record);
}

const CORS = {
  'access-control-allow-origin': '*',
  'access-control-expose-headers': 'Retry-After',
  'content-type': 'application/json',
};

// Routes the Gemini origin to `answer(request)`, which returns { status, json | body, headers }, or
// { abort: errorCode } for a failed connection, or a promise of either. Every request that reached
// the service is kept in the returned list, with the headers the browser really sent. The browser's
// own console note about a failed service call is an expected outcome here, not a page problem.
async function fakeGemini(page, answer) {
  const seen = [];
  page.on('console', (message) => {
    if (!message.location().url.startsWith(GEMINI)) return;
    const index = page.problems.indexOf(`console: ${message.text()}`);
    if (index >= 0 && message.text().startsWith('Failed to load resource:')) page.problems.splice(index, 1);
  });
  await page.route(`${GEMINI}/**`, async (route) => {
    const request = route.request();
    const entry = {
      method: request.method(),
      url: request.url(),
      headers: await request.allHeaders(),
      body: request.postData(),
    };
    seen.push(entry);
    const reply = await answer(entry);
    if (reply.abort) {
      await route.abort(reply.abort).catch(() => {});
      return;
    }
    let body = reply.body ?? JSON.stringify(reply.json ?? {});
    let headers = { ...CORS, ...reply.headers };
    // A streamed call that succeeds gets the reply as one event, as the service sends a short one;
    // its refusals are JSON as for the whole call. Tests of the trickle itself use a real server
    // (support/gemini-stream.js): a route fulfilled at once cannot trickle.
    if (/:streamGenerateContent\?alt=sse$/.test(entry.url) && (reply.status ?? 200) === 200 && reply.body === undefined) {
      body = `data: ${body}\r\n\r\n`;
      headers = { ...headers, 'content-type': 'text/event-stream' };
    }
    await route.fulfill({ status: reply.status ?? 200, headers, body })
      .catch(() => {});  // the page may have aborted the request meanwhile
  });
  return seen;
}

// A promise with its resolver, for holding a fake response until the test lets it go.
function gate() {
  let open;
  const opened = new Promise((resolve) => { open = resolve; });
  return { opened, open };
}

// Recording speech synthesis: window.__speech lists 'cancel' and { text, rate, voiceURI } entries;
// window.__voices sets the voices offered; an utterance starts and ends on the next task unless it
// is cut short, and __failNextUtterance makes the next one fail instead.
// @page
function speechStub() {
  window.__speech = [];
  window.__voices = [];
  let current = null;
  class Utterance {
    constructor(text) { this.text = text; this.rate = 1; this.voice = null; }
  }
  const synthesis = {
    getVoices: () => window.__voices.slice(),
    cancel() {
      window.__speech.push('cancel');
      const cut = current;
      current = null;
      cut?.onerror?.({ error: 'interrupted' });
    },
    speak(utterance) {
      window.__speech.push({ text: utterance.text, rate: utterance.rate, voiceURI: utterance.voice?.voiceURI ?? null });
      current = utterance;
      setTimeout(() => {
        if (current !== utterance) return;
        utterance.onstart?.({});
        if (window.__failNextUtterance) {
          window.__failNextUtterance = false;
          current = null;
          utterance.onerror?.({ error: 'synthesis-failed' });
          return;
        }
        setTimeout(() => {
          if (current !== utterance) return;
          current = null;
          utterance.onend?.({});
        }, 0);
      }, 0);
    },
  };
  Object.defineProperty(window, 'speechSynthesis', { value: synthesis, configurable: true });
  Object.defineProperty(window, 'SpeechSynthesisUtterance', { value: Utterance, configurable: true });
}

// A microphone for pages without one: getUserMedia answers with a stream from the page's own audio
// graph, a buzz that rises and falls four times a second, as syllables do, loud enough to count as
// speech, or silence. window.__microphone: `speaking` (set it to switch), `refuse` (the name of an
// error to fail with), `asked` (the constraints of each call) and `live` (tracks not yet stopped).
// @page
function microphoneStub() {
  const gains = [];
  let speaking = true;
  const mic = { refuse: '', asked: [], live: 0 };
  Object.defineProperty(mic, 'speaking', {
    get: () => speaking,
    set: (on) => {
      speaking = on;
      for (const gain of gains) gain.gain.value = on ? 0.3 : 0;
    },
  });
  window.__microphone = mic;
  navigator.mediaDevices.getUserMedia = async (constraints) => {
    mic.asked.push(constraints);
    if (mic.refuse) throw new DOMException('refused', mic.refuse);
    const context = new AudioContext();
    const gain = new GainNode(context, { gain: speaking ? 0.3 : 0 });
    gains.push(gain);
    const sink = context.createMediaStreamDestination();
    const tone = new OscillatorNode(context, { type: 'sawtooth', frequency: 180 });
    const syllables = new GainNode(context, { gain: 0.5 });
    const rhythm = new OscillatorNode(context, { frequency: 4 });
    rhythm.connect(new GainNode(context, { gain: 0.5 })).connect(syllables.gain);
    tone.connect(syllables).connect(gain).connect(sink);
    tone.start();
    rhythm.start();
    const [track] = sink.stream.getAudioTracks();
    const stop = track.stop.bind(track);
    mic.live += 1;
    track.stop = () => {
      if (track.readyState !== 'live') return;
      mic.live -= 1;
      stop();
      context.close();
    };
    return sink.stream;
  };
}

// Watches the location watches: window.__watches lists those started (id and options) and the ids
// cleared.
// @page
function geolocationSpy() {
  window.__watches = { started: [], cleared: [] };
  const geo = navigator.geolocation;
  const watchPosition = geo.watchPosition.bind(geo);
  const clearWatch = geo.clearWatch.bind(geo);
  geo.watchPosition = (onFix, onError, options) => {
    const id = watchPosition(onFix, onError, options);
    window.__watches.started.push({ id, options });
    return id;
  };
  geo.clearWatch = (id) => { window.__watches.cleared.push(id); clearWatch(id); };
}

// Watches the camera: window.__cameraRequests holds what the page asked for and window.__streams
// what it got. The browser's fake camera gives any size: window.__cameraSize = [width, height]
// forces one, 'no frames' hands out a stream that never shows a picture, and __cameraRefuses makes
// the request fail as a refused permission does.
// @page
function cameraSpy() {
  window.__cameraRequests = [];
  window.__streams = [];
  const devices = navigator.mediaDevices;
  const getUserMedia = devices.getUserMedia.bind(devices);
  devices.getUserMedia = async (constraints) => {
    window.__cameraRequests.push(constraints);
    if (window.__cameraRefuses) throw new DOMException('Permission denied', 'NotAllowedError');
    const size = window.__cameraSize;
    let stream;
    if (size === 'no frames') stream = document.createElement('canvas').captureStream(0);
    else if (size) stream = await getUserMedia({ video: { width: { exact: size[0] }, height: { exact: size[1] } } });
    else stream = await getUserMedia(constraints);
    window.__streams.push(stream);
    return stream;
  };
}

module.exports = {
  CALLBACKS, recordCallbacks, openWith, reports, waitForReport, settle, connect, askLive, fakeGemini, gate,
  speechStub, microphoneStub, geolocationSpy, cameraSpy,
};
