// The user's data (`state`) and its storage. The page variables beside it live with their areas.

const KEY = 'kestrava-windows-v1';
const LOG_LIMIT = 60;
const UNREAD_KEY = KEY + ':unread';
const UNREAD_FILE = 'Kestrava_Unread_Data.txt';
const STORAGE_FAILED = 'Device storage is full or unavailable. Export before closing.';
// Longest text, in characters, that each kind of field takes in.
const TEXT_LIMITS = { name: 120, title: 120, search: 200, region: 200, note: 5000 };

function initial() {
  return {
    version: 1,
    favorites: ['p1', 'p4'],
    plans: [
      { id: 'sample-richmond', title: 'Richmond waterfront discovery', stops: ['p1', 'p2', 'p3', 'p4'], duration: 45,
        mode: 'Walking', audience: 'Adults', interests: ['history', 'nature'], sample: true },
      { id: 'sample-delta', title: 'Delta places and stories', stops: ['p5', 'p6', 'p7', 'p8'], duration: 60,
        mode: 'Passenger', audience: 'Adults', interests: ['boats', 'history'], sample: true },
    ],
    memories: [],
    photos: [],
    installed: [],
    settings: { voice: false, search: false, large: false, family: false, age: '6–9', quiet: false },
    messages: [],
    custom: [],
    logs: [],
  };
}

const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// ---- Loading: every field in its expected shape ----

// A stored record is written only by this page, yet a torn write, another version or a damaged
// storage file must still start a usable app. Each field is taken in its expected shape: a value of
// the wrong kind is dropped (a top-level field takes its default, a list loses that entry, a field
// of an entry takes its fallback or goes), and everything readable is kept. `lossy` notes a drop.
const shapedRecord = (() => {
  let lossy = false;

  const kept = (value, ok) => {
    if (ok) return value;
    if (value !== undefined) lossy = true;
    return undefined;
  };
  const asText = (value) => kept(value, typeof value === 'string');
  const asNumber = (value) => kept(value, typeof value === 'number' && Number.isFinite(value));
  const asFlag = (value) => kept(value, typeof value === 'boolean');
  // Only shown, never counted with: a text reads as well as a number.
  const asShown = (value) => kept(value, typeof value === 'string' || (typeof value === 'number' && Number.isFinite(value)));
  const listOf = (take) => (value) => {
    if (!Array.isArray(value)) return kept(value, false);
    const taken = [];
    for (const item of value) {
      const shaped = take(item);
      if (shaped === undefined) lossy = true;
      else taken.push(shaped);
    }
    return taken;
  };
  const asTexts = listOf((value) => (typeof value === 'string' ? value : undefined));
  const asSources = listOf((value) => (isRecord(value) && typeof value.url === 'string'
    && (value.title === undefined || typeof value.title === 'string') ? value : undefined));

  // An entry of a list: `fields` maps a field to [shape, fallback]; a fallback of undefined lets a
  // bad field go, a function gives the value that the views need. Fields it does not know stay.
  const entryOf = (fields) => (value) => {
    if (!isRecord(value)) return undefined;
    const entry = { ...value };
    for (const [name, [shape, fallback]] of Object.entries(fields)) {
      const shaped = shape(entry[name]);
      if (shaped !== undefined) entry[name] = shaped;
      else if (fallback) entry[name] = fallback();
      else delete entry[name];
    }
    return entry;
  };

  const MESSAGE = entryOf({
    role: [asText, () => 'guide'], text: [asText, () => ''], place: [asText], era: [asText], mode: [asText],
    diagnostic: [asFlag], searchRequested: [asFlag], sources: [asSources], retrievedAt: [asText], error: [asFlag],
    finishReason: [asText], searchSuggestions: [asText],
  });
  const RECORD_FIELDS = {
    favorites: asTexts,
    plans: listOf(entryOf({
      id: [asText, ids], title: [asText, () => 'My own tour'], stops: [asTexts, () => []],
      duration: [asShown, () => 30], mode: [asText, () => 'Walking'], audience: [asText], interests: [asTexts],
      sample: [asFlag, () => false], live: [asFlag],
    })),
    memories: listOf(entryOf({
      id: [asText, ids], title: [asText, () => ''], at: [asText], places: [asTexts, () => []],
      note: [asText, () => ''], sample: [asFlag, () => false],
    })),
    photos: listOf((value) => (isRecord(value) && typeof value.data === 'string'
      ? entryOf({ id: [asText, ids], caption: [asText, () => ''], at: [asText], capturedAt: [asText] })(value)
      : undefined)),
    installed: listOf((value) => (value === 0 || value === 1 ? value : undefined)),
    messages: listOf(MESSAGE),
    custom: listOf(entryOf({
      id: [asText, ids], name: [asText, () => 'Unnamed place'], region: [asText], category: [asText], emoji: [asText],
      x: [asNumber, () => 50], y: [asNumber, () => 50], story: [asText], past: [asText], question: [asText],
      source: [asText], live: [asFlag], sourceIds: [asSources], retrievedAt: [asText], searchSuggestions: [asText],
    })),
    logs: listOf(entryOf({ at: [asText, () => ''], text: [asText, () => ''] })),
    savedAnswers: listOf(MESSAGE),
    gpsPins: (value) => {
      if (!isRecord(value)) return kept(value, false);
      const pins = {};
      for (const [id, pin] of Object.entries(value)) {
        if (isRecord(pin) && [pin.lat, pin.lon, pin.radius].every(Number.isFinite)) pins[id] = pin;
        else lossy = true;
      }
      return pins;
    },
  };
  const SETTING_SHAPES = { voice: asFlag, search: asFlag, large: asFlag, family: asFlag, age: asText, quiet: asFlag };

  // The record to use at start, and whether it holds all of the stored one.
  return (stored) => {
    lossy = false;
    const defaults = initial();
    // Members are copied over the defaults one by one: a "__proto__" member, copied by assignment,
    // would become the record's prototype and bring fields that no check reads. It is left out, as
    // a member that cannot be read.
    const record = initial();
    for (const [name, value] of Object.entries(stored)) {
      if (name === '__proto__') lossy = true;
      else record[name] = value;
    }
    for (const [name, shape] of Object.entries(RECORD_FIELDS)) {
      if (!Object.hasOwn(stored, name)) continue;
      const shaped = shape(stored[name]);
      if (shaped !== undefined) record[name] = shaped;
      else if (Object.hasOwn(defaults, name)) record[name] = defaults[name];
      else delete record[name];
    }
    // Settings unknown here travel on untouched; a known one of the wrong kind takes its default.
    const settings = isRecord(stored.settings) ? Object.entries(stored.settings) : [];
    if (stored.settings !== undefined && !isRecord(stored.settings)) lossy = true;
    record.settings = {
      ...defaults.settings,
      ...Object.fromEntries(settings.flatMap(([name, value]) => {
        const shaped = Object.hasOwn(SETTING_SHAPES, name) ? SETTING_SHAPES[name](value) : value;
        return shaped === undefined ? [] : [[name, shaped]];
      })),
    };
    return { record, whole: !lossy };
  };
})();

// A stored text that could not be taken whole: kept aside under its own entry until it is safe.
let unreadText = null;     // waiting to be set aside (a save must not replace it before)
let unreadNotice = null;   // { key, partly } for the one message at start, or null

function load() {
  let text;
  try { text = localStorage.getItem(KEY); } catch { return initial(); }
  if (text === null) return initial();
  let stored;
  try { stored = JSON.parse(text); } catch { stored = null; }
  const readable = isRecord(stored) && stored.version === 1;
  const { record, whole } = readable ? shapedRecord(stored) : { record: initial(), whole: false };
  if (!whole) keepUnread(text, readable);
  return record;
}

function keepUnread(text, partly) {
  unreadText = text;
  const key = setAsideUnread();
  // '' means this very text was set aside, and told, at an earlier start.
  if (key !== '') unreadNotice = { key: key || null, partly };
}

// Each distinct unread text gets an entry of its own: "…:unread", then "…:unread-2" and so on.
// Answers the entry's name, '' when the same text was set aside already, or false on failure.
function setAsideUnread() {
  try {
    let key = UNREAD_KEY;
    for (let n = 2; localStorage.getItem(key) !== null; n += 1) {
      if (localStorage.getItem(key) === unreadText) {
        unreadText = null;
        return '';
      }
      key = `${UNREAD_KEY}-${n}`;
    }
    localStorage.setItem(key, unreadText);
    unreadText = null;
    return key;
  } catch {
    return false;
  }
}

function unreadKeys() {
  const keys = [];
  for (let i = 0; i < localStorage.length; i += 1) {
    const key = localStorage.key(i);
    if (key === UNREAD_KEY || key.startsWith(`${UNREAD_KEY}-`)) keys.push(key);
  }
  return keys;
}

// Told once, at the start that set the text aside.
function showUnreadNotice() {
  if (!unreadNotice) return;
  const { key, partly } = unreadNotice;
  unreadNotice = null;
  const what = partly
    ? 'Part of the data that Kestrava saved on this computer could not be read, so it was left out; everything else is here.'
    : 'The data that Kestrava saved on this computer could not be read (it is damaged or from another version), so Kestrava started with the samples.';
  const where = key
    ? `Nothing was deleted: the saved text is kept unchanged on this computer, beside your data, under the name “${escapeHTML(key)}”.`
    : 'Nothing was deleted: the saved text stays where it was, and Kestrava will not save over it until it is exported, because storage is too full to keep a copy.';
  openModal('Saved data could not be read', `<p>${what}</p><p>${where}</p>`
    + '<p>Export it to keep it as a file. An export, or a newer version of Kestrava, can still read it.</p>'
    + '<div class="dialog-actions"><button type="button" class="primary" data-action="export-unread"'
    + `${key ? ` data-value="${escapeHTML(key)}"` : ''}>Export unread data</button></div>`);
}

// Exports the text held back from storage, else the set-aside entry named.
function exportUnread(key) {
  let text = unreadText;
  try {
    if (text === null && unreadKeys().includes(key)) text = localStorage.getItem(key);
  } catch { /* storage unavailable */ }
  if (!text) {
    toast('No unread data is kept on this device.');
    return;
  }
  download(UNREAD_FILE, text, 'text/plain');
  unreadText = null;  // it is safe in the user's file now
  toast('Unread data exported.');
}

function forgetUnread() {
  unreadText = null;
  unreadNotice = null;
  try {
    for (const key of unreadKeys()) localStorage.removeItem(key);
  } catch { /* storage unavailable: nothing of it to remove */ }
}

// ---- Saving ----

// The photos are most of the record's text and rarely change: each photo's JSON text is kept with
// the values it was made from and reused while they are the same, so a save stringifies only the
// rest. The text stored is exactly JSON.stringify(state).
const photoTexts = new WeakMap();  // photo record -> { values, text }

function photoText(photo) {
  if (!isRecord(photo)) return JSON.stringify(photo) ?? 'null';
  const values = Object.entries(photo).flat();
  const cached = photoTexts.get(photo);
  if (cached && cached.values.length === values.length && cached.values.every((v, i) => v === values[i])) return cached.text;
  const text = JSON.stringify(photo);
  if (values.every((v) => v === null || typeof v !== 'object')) photoTexts.set(photo, { values, text });
  return text;
}

// The list's text too, while every photo's text is the one it was made from.
let photoList = { texts: [], text: '[]' };

function photoListText(photos) {
  const texts = photos.map(photoText);
  const same = texts.length === photoList.texts.length && texts.every((text, i) => text === photoList.texts[i]);
  if (!same) photoList = { texts, text: `[${texts.join(',')}]` };
  return photoList.text;
}

// One join of all the pieces hands the write one flat string; built by concatenation it measured
// slower to store in both engines.
function recordText() {
  if (!Array.isArray(state.photos) || !state.photos.length) return JSON.stringify(state);
  const parts = ['{'];
  for (const [name, value] of Object.entries(state)) {
    const text = name === 'photos' ? photoListText(value) : JSON.stringify(value);
    if (text !== undefined) parts.push(parts.length > 1 ? ',' : '', JSON.stringify(name), ':', text);
  }
  parts.push('}');
  return parts.join('');
}

let saveCount = 0;  // saves attempted: lets a caller tell whether a step it ran saved already

function persist() {
  saveCount += 1;
  try {
    // A text that could not be read is never saved over until it has been kept elsewhere.
    if (unreadText !== null && setAsideUnread() === false) throw new Error('unread text not kept');
    localStorage.setItem(KEY, recordText());
    return true;
  } catch {
    toast(STORAGE_FAILED);
    return false;
  }
}

// Saves a change that added something. Storage that refuses it gets the change taken back, so that
// one oversized item does not make every later save fail; the storage message stays the last word.
function persistOrUndo(undo) {
  if (persist()) return true;
  undo();
  return false;
}

// Adds a log entry without saving, for callers that save once after several changes.
function addLogEntry(text) {
  const entry = { at: new Date().toLocaleTimeString(), text };
  state.logs = [entry, ...(state.logs || [])].slice(0, LOG_LIMIT);
}

function log(text) {
  addLogEntry(text);
  return persist();
}

// Text taken in from a field, cut to `limit` characters (code points, as the question counts).
function clip(value, limit) {
  const text = String(value ?? '');
  if (text.length <= limit) return text;
  let cut = 0;
  for (let count = 0; count < limit && cut < text.length; count += 1) cut += text.codePointAt(cut) > 0xffff ? 2 : 1;
  return text.slice(0, cut);
}

function ids() {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return Date.now().toString(36) + Math.random().toString(36).slice(2);
}

let state = load();

// Clearing all data: the emptied record is written by the next change; a reload before that
// starts from the samples.
function resetRecord() {
  state = initial();
  state.favorites = [];
  state.plans = [];
  try {
    localStorage.removeItem(KEY);
  } catch { /* storage unavailable: nothing of it to remove */ }
  forgetUnread();
}
