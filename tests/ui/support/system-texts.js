'use strict';
// The page's texts that name the system it runs on, in the Windows program's words and in the
// Linux window's, and a page function that makes the page say each of them.

// [where, Windows, Linux]
const SYSTEM_TEXTS = [
  ['page title', 'Kestrava Windows — Your Personal Guide', 'Kestrava Linux — Your Personal Guide'],
  ['sidebar', 'Standalone Windows beta 0.1.0.', 'Standalone Linux beta 0.1.0.'],
  ['capabilities head',
    'Windows personal beta 0.1.0. Setup, saved tours, foreground GPS and optional Gemini.',
    'Linux personal beta 0.1.0. Setup, saved tours, foreground GPS and optional Gemini.'],
  ['capability: location',
    'Location: Foreground Windows location and saved stop arrival triggers; computer location may be too imprecise for arrivals',
    'Location: Foreground location through GeoClue and saved stop arrival triggers; computer location may be too imprecise for arrivals'],
  ['capability: accounts',
    'Login, accounts, cloud sync and fleet permissions: Not implemented in this local Windows beta',
    'Login, accounts, cloud sync and fleet permissions: Not implemented in this local Linux beta'],
  ['capability: application',
    'Windows application: Standalone Windows x64 executable with WebView2; local tours and memories, optional personal Gemini connection, device-dependent camera, speech and location',
    'Linux application: GTK window with WebKitGTK, installed as a Debian package; local tours and memories, optional personal Gemini connection, device-dependent camera, speech and location'],
  ['capability: verification',
    'Windows verification: Cross-compiled Windows x64 beta. Windows device testing, live Gemini, camera, microphone and location acceptance remain pending.',
    'Linux verification: Debian 12 beta. Tested with WebKitGTK under a virtual display, with location through GeoClue from a simulated GPS; live Gemini, camera, microphone and speech acceptance on real devices remain pending.'],
  ['profile: read aloud',
    'Windows / WebView2 speech synthesis. Starting a trip enables spoken stop narration.',
    'Linux / WebKitGTK speech synthesis with your system\'s voices. Starting a trip enables spoken stop narration.'],
  ['profile: device',
    'GPS narration and photos work separately from Gemini. GPS requires confirmed stop pins; keep the app open. While a trip runs, Kestrava requests a screen wake lock when supported. Keep Windows awake. Location precision depends on your computer.',
    'GPS narration and photos work separately from Gemini. GPS requires confirmed stop pins; keep the app open. While a trip runs, Kestrava requests a screen wake lock when supported. Keep your computer awake. Location precision depends on your computer.'],
  ['profile: privacy',
    'A spoken question is recorded in memory only, sent to Google Gemini with your key to be answered, and never stored by Kestrava. Stop pins and your typed questions/answers stay locally; do not enter sensitive personal information. Windows/browser speech services and Google process the content needed for their features. Text summary excludes photos and exact coordinates and is not a restorable full backup.',
    'A spoken question is recorded in memory only, sent to Google Gemini with your key to be answered, and never stored by Kestrava. Stop pins and your typed questions/answers stay locally; do not enter sensitive personal information. Your system\'s speech services and Google process the content needed for their features. Text summary excludes photos and exact coordinates and is not a restorable full backup.'],
  ['voice options title', 'Windows voice options', 'Linux voice options'],
  ['voice options',
    'Voices depend on your Windows language packs and WebView2 runtime. A spoken question is recorded in memory, sent to Gemini with your key to be answered, and not kept. Text questions always remain available.',
    'Voices depend on the speech voices installed on your system and on WebKitGTK. A spoken question is recorded in memory, sent to Gemini with your key to be answered, and not kept. Text questions always remain available.'],
  ['no voice input',
    'Voice input is unavailable in this Windows runtime. Type your question.',
    'Voice input is unavailable in this Linux window. Type your question.'],
  ['wake lock refused',
    'Keep the app open and prevent Windows sleep during trips.',
    'Keep the app open and prevent your computer from sleeping during trips.'],
  ['location refused',
    'Location unavailable: User denied Geolocation',
    'Location unavailable: User denied Geolocation. Allow Kestrava to use your location when it asks.'],
  ['location failed',
    'Location unavailable: Position unavailable.',
    'Location unavailable: Position unavailable. Turn on Location Services in your desktop\'s privacy settings, or install the location service (geoclue-2.0).'],
  ['no connector',
    'Windows connector is unavailable. Restart Kestrava.',
    'Linux connector is unavailable. Restart Kestrava.'],
  ['connector unreadable',
    'The Windows connector could not be read. Restart Kestrava.',
    'The Linux connector could not be read. Restart Kestrava.'],
];

// Runs in a freshly opened page (it changes the page for good) and answers { where: text } for
// every row of SYSTEM_TEXTS. The engine's location errors and the refused wake lock are stood in
// for, so that both engines meet the same ones.
async function sayEverything() {
  const said = {};
  const cell = (row) => [...row.cells].map((c) => c.textContent).join(': ');
  const text = (selector) => document.querySelector(selector).textContent.trim();

  said['page title'] = document.title;
  said.sidebar = document.querySelector('#sidebar .side-bottom br').nextSibling.textContent;

  nav('help');
  said['capabilities head'] = text('#app .page-head p');
  const rows = [...document.querySelectorAll('#app .support-table tbody tr')];
  said['capability: location'] = cell(rows.find((r) => r.cells[0].textContent === 'Location'));
  said['capability: accounts'] = cell(rows.find((r) => r.cells[0].textContent.startsWith('Login')));
  [said['capability: application'], said['capability: verification']] = rows.slice(-2).map(cell);

  nav('profile');
  said['profile: read aloud'] = text('label[for=setting-voice] small');
  const paragraphs = [...document.querySelectorAll('#app .card p')].map((p) => p.textContent);
  said['profile: device'] = paragraphs.find((p) => p.startsWith('GPS narration'));
  said['profile: privacy'] = paragraphs.find((p) => p.startsWith('A spoken question'));

  KestravaNative.voiceOptions();
  said['voice options title'] = text('#modal-title');
  said['voice options'] = text('#modal p');
  document.getElementById('modal').close();

  // A voice question needs a key and a model before the engine's recording is looked at.
  KestravaNative.configureAI();
  document.getElementById('desktop-key').value = 'test-key';
  document.getElementById('desktop-model').value = 'gemini-2.5-flash';
  document.getElementById('desktop-connect').requestSubmit();

  // What the connector says goes to the application's callbacks.
  const heard = [];
  window.onNativeVoiceStatus = (message) => heard.push(message);
  window.onNativeLocation = (message) => heard.push(message);
  const next = () => heard.shift();

  Object.defineProperty(navigator, 'mediaDevices', { value: undefined, configurable: true });
  delete window.AudioWorkletNode;
  KestravaNative.startVoice();
  said['no voice input'] = next();

  Object.defineProperty(navigator, 'wakeLock', { value: { request: () => Promise.reject(new Error('refused')) }, configurable: true });
  await KestravaNative.setTripActive(true);
  said['wake lock refused'] = next();

  const failure = { PERMISSION_DENIED: 1, POSITION_UNAVAILABLE: 2, TIMEOUT: 3 };
  for (const [where, code, message] of [['location refused', 1, 'User denied Geolocation'], ['location failed', 2, 'Position unavailable.']]) {
    Object.defineProperty(navigator, 'geolocation', {
      value: { watchPosition: (found, failed) => { failed({ ...failure, code, message }); return 1; }, clearWatch() {} },
      configurable: true,
    });
    KestravaNative.requestLocation();
    said[where] = next();
  }

  const connector = window.KestravaNative;
  window.KestravaNative = undefined;
  requestAI('ask', 'Anyone there?');
  said['no connector'] = voiceStatusText;
  window.KestravaNative = { getStatus: () => 'not JSON' };
  readNativeStatus();
  said['connector unreadable'] = voiceStatusText;
  window.KestravaNative = connector;
  return said;
}

// What a host tells the page at document start; the windows define it this way.
function hostScript(system) {
  return `Object.defineProperty(window, 'kestravaHost', { value: Object.freeze({ post() {}, system: ${JSON.stringify(system)} }) });`;
}

// The texts the page should say on `system` ('windows' or 'linux'), as { where: text }.
function expected(system) {
  return Object.fromEntries(SYSTEM_TEXTS.map(([where, windows, linux]) => [where, system === 'linux' ? linux : windows]));
}

module.exports = { SYSTEM_TEXTS, sayEverything, hostScript, expected };
