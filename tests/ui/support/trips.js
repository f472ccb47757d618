'use strict';
// Helpers for the trip, GPS, memories and profile tests: a page with speech that the test ends by
// hand, a fake clock where asked, recorded connector calls, and readers for the trip on screen.
const { seeded, stored, expectToast, sidebar } = require('./places');

// Speech synthesis that speaks until the test says otherwise: window.__speech lists every text,
// window.__speechEnd(status) ends the current utterance with "done" (default) or "error".
// Events arrive after the call that caused them returns, as a real engine's do.
// @page
function controlledSpeech() {
  window.__speech = [];
  let current = null;
  const later = (fn) => queueMicrotask(fn);
  class Utterance {
    constructor(text) { this.text = text; this.rate = 1; this.voice = null; }
  }
  const synthesis = {
    getVoices: () => [],
    cancel() {
      const cut = current;
      current = null;
      if (cut) later(() => cut.onerror?.({ error: 'interrupted' }));
    },
    speak(utterance) {
      window.__speech.push(utterance.text);
      current = utterance;
      later(() => { if (current === utterance) utterance.onstart?.({}); });
    },
  };
  window.__speechEnd = (status = 'done') => {
    const ending = current;
    current = null;
    if (ending) (status === 'done' ? ending.onend : ending.onerror)?.({ error: 'synthesis-failed' });
  };
  Object.defineProperty(window, 'speechSynthesis', { value: synthesis, configurable: true });
  Object.defineProperty(window, 'SpeechSynthesisUtterance', { value: Utterance, configurable: true });
}

// A computer without speech synthesis at all.
// @page
function noSpeech() {
  Object.defineProperty(window, 'speechSynthesis', { value: undefined, configurable: true });
  Object.defineProperty(window, 'SpeechSynthesisUtterance', { value: undefined, configurable: true });
}

// Opens the app. `fields` are merged over the defaults of the stored record, `trip` is a stored
// trip session; `clock` installs the fake clock (at the given time) before the page loads;
// `speech: false` takes speech synthesis away.
async function openTrips(app, { fields, trip, clock, speech = true, ...options } = {}) {
  const storage = fields || trip ? seeded(fields, trip) : undefined;
  const context = await app.context({ ...options, storage });
  await context.addInitScript(speech ? controlledSpeech : noSpeech);
  await context.addInitScript(recordDevices);
  const page = app.watch(await context.newPage());
  // The clock stands still at `clock` once the page has loaded; only runFor moves it.
  if (clock !== undefined) await page.clock.install({ time: clock - 60000 });
  await page.goto(app.origin + '/');
  if (clock !== undefined) await page.clock.pauseAt(clock);
  return page;
}

// Records what the connector asks of the computer, in window.__device: "wake" and "release" for
// the screen wake lock (faked, since a headless browser grants none), "watch" and "clear" for the
// location watch (the real one, which goes on working).
function recordDevices() {
  window.__device = [];
  const note = (what) => window.__device.push(what);
  Object.defineProperty(navigator, 'wakeLock', {
    configurable: true,
    value: {
      async request() {
        note('wake');
        return { released: false, async release() { this.released = true; note('release'); } };
      },
    },
  });
  const { watchPosition, clearWatch } = Geolocation.prototype;
  Geolocation.prototype.watchPosition = function (...args) { note('watch'); return watchPosition.apply(this, args); };
  Geolocation.prototype.clearWatch = function (...args) { note('clear'); return clearWatch.apply(this, args); };
}

const deviceLog = (page) => page.evaluate(() => window.__device.slice());

const spoken = (page) => page.evaluate(() => window.__speech.slice());
const endSpeech = (page, status) => page.evaluate((s) => window.__speechEnd(s), status);
const tripRecord = (page) => page.evaluate(() => trip && JSON.parse(JSON.stringify(trip)));
const logTexts = (page) => page.evaluate(() => state.logs.map((entry) => entry.text));
const metrics = (page) => page.locator('#app .metric strong').allTextContents();

async function startTimed(page, title) {
  await sidebar(page, 'tours');
  await page.locator('.tour-card', { hasText: title }).getByRole('button', { name: 'Timed playback' }).click();
}

// Lets queued speech events run (they come as microtasks after the handler that caused them).
const settle = (page) => page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));

// A location fix as the connector reports it, `ageMs` old by the page's clock.
function sendFix(page, { lat, lon, accuracy = 10, ageMs = 0, timestamp }) {
  return page.evaluate((f) => onNativeLocation(null, {
    lat: f.lat, lon: f.lon, accuracy: f.accuracy, timestamp: f.timestamp ?? Date.now() - f.ageMs,
  }), { lat, lon, accuracy, ageMs, timestamp });
}

// A picture drawn in the page and encoded by the browser, as file bytes; `size` pads the file with
// trailing bytes (which decoders skip) to exactly that length.
async function makePicture(page, { width, height, type = 'image/png', size }) {
  const bytes = await page.evaluate(async ([w, h, t]) => {
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    const paint = canvas.getContext('2d');
    paint.fillStyle = '#135b68';
    paint.fillRect(0, 0, w, h);
    paint.fillStyle = '#c69b47';
    paint.fillRect(0, 0, w / 2, h / 2);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, t));
    return Array.from(new Uint8Array(await blob.arrayBuffer()));
  }, [width, height, type]);
  const picture = Buffer.from(bytes);
  return size ? Buffer.concat([picture, Buffer.alloc(size - picture.length)]) : picture;
}

// Chooses a file in the hidden photo input. Large files travel as a file on disk (the browser takes
// its type from the name's extension); small ones as a buffer with the type given.
function choosePhotoFile(page, name, mimeType, buffer) {
  if (buffer.length < 1024 * 1024) return page.setInputFiles('#photo-input', { name, mimeType, buffer });
  const fs = require('node:fs');
  const path = require('node:path');
  const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'kestrava-photo-'));
  fs.writeFileSync(path.join(dir, name), buffer);
  return page.setInputFiles('#photo-input', path.join(dir, name));
}

// Runs `act` and reads back the file it downloads: its name and text.
async function downloaded(page, act) {
  const [download] = await Promise.all([page.waitForEvent('download'), act()]);
  const fs = require('node:fs');
  return { name: download.suggestedFilename(), text: fs.readFileSync(await download.path(), 'utf8') };
}

// A tour of the given stops, beside or instead of the samples.
function plan(id, title, stops) {
  return { id, title, stops, duration: 30, mode: 'Walking', audience: 'Adults', interests: ['history'], sample: false };
}

module.exports = {
  openTrips, deviceLog, spoken, endSpeech, tripRecord, logTexts, metrics, startTimed, settle,
  sendFix, plan, makePicture, choosePhotoFile, downloaded, stored, expectToast, sidebar, seeded,
};
