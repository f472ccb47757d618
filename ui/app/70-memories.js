// Memories and photos: the keepsake view, observations, photo import and camera pictures, single
// deletions, the two exports and clearing all local data.

const PHOTO_TYPES = ['image/jpeg', 'image/png', 'image/webp'];
const PHOTO_MAX_BYTES = 8 * 1024 * 1024;
const PHOTO_LIMIT = 8;
const SUMMARY_FILE = 'Kestrava_Trip_Summary.txt';
const EXPORT_FILE = 'Kestrava_Personal_Export.json';
const SUMMARY_CLOSING = 'Timed trip or personal observation. No precise coordinates included.';

// Formatting a date costs more than drawing its card, and a record holds few distinct times.
const localDates = new Map();  // ISO time -> local date text

function localDate(iso) {
  let text = localDates.get(iso);
  if (text === undefined) {
    text = new Date(iso).toLocaleDateString();
    localDates.set(iso, text);
  }
  return text;
}

function memoryCard(memory) {
  const stops = (memory.places || []).map((id) => `<li>${escapeHTML(findPlace(id)?.name ?? id)}`
    + `<small>${memory.sample ? 'Visited during timed playback' : 'Recorded during this trip'}</small></li>`).join('');
  const id = escapeHTML(memory.id);
  return card('<article class="card memory-card">'
    + `<div class="eyebrow">${escapeHTML(localDate(memory.at))} · ${memory.sample ? 'Timed trip' : 'Observation'}</div>`
    + `<h2>${escapeHTML(memory.title)}</h2>`
    + `<p class="muted">${escapeHTML(memory.note || 'A journey worth remembering.')}</p>`
    + (stops ? `<ul class="timeline">${stops}</ul>` : '')
    + '<div class="memory-actions">'
    + `<button type="button" class="secondary" data-action="export-memory" data-value="${id}">Export summary</button>`
    + `<button type="button" class="text" data-action="delete-memory" data-value="${id}">Delete</button></div></article>`);
}

// Pictures are shown through object URLs made once per photo: parsing eight ~100 kB data
// addresses again on every redraw would cost more than the rest of the view together.
const photoAddresses = new Map();  // photo data -> object URL

function photoAddress(data) {
  let address = photoAddresses.get(data);
  if (address) return address;
  const match = /^data:([^;,]*);base64,(.*)$/s.exec(String(data));
  if (!match) return String(data ?? '');
  let text;
  try { text = atob(match[2]); } catch { return String(data); }  // not plain base64: shown as it is
  const bytes = Uint8Array.from(text, (c) => c.charCodeAt(0));
  address = URL.createObjectURL(new Blob([bytes], { type: match[1] }));
  photoAddresses.set(data, address);
  return address;
}

function forgetRemovedPhotos() {
  const kept = new Set(state.photos.map((photo) => photo.data));
  for (const [data, address] of photoAddresses) {
    if (!kept.has(data)) {
      URL.revokeObjectURL(address);
      photoAddresses.delete(data);
    }
  }
}

function photoCard(photo) {
  return card('<article class="card photo-card">'
    + `<img src="${escapeHTML(photoAddress(photo.data))}" alt="${escapeHTML(photo.caption)}">`
    + `<strong>${escapeHTML(photo.caption)}</strong>`
    + `<p class="notice">Imported ${escapeHTML(localDate(photo.at))} · No location attached</p>`
    + `<button type="button" class="text" data-action="delete-photo" data-value="${escapeHTML(photo.id)}">Remove photo</button></article>`);
}

function memories() {
  const actions = '<button type="button" class="secondary" data-action="note">Add observation</button>'
    + '<button type="button" class="primary" data-action="take-photo">Take photo</button>'
    + '<button type="button" class="secondary" data-action="photo">Choose photo</button>';
  const memoryCards = state.memories.map(memoryCard).join('')
    || '<div class="empty full">End a sample trip to create a memory, or add a personal observation.</div>';
  forgetRemovedPhotos();
  const photoCards = state.photos.map(photoCard).join('')
    || '<div class="empty full">Add a JPEG, PNG or WebP photo to try the memory workflow.</div>';
  return head('The moments you keep', 'Private photos, observations and trip stories.', actions)
    + '<p class="status-note">Photos are captured or selected on your computer, resized and stored locally. '
    + 'Cloud sync and public sharing are not connected.</p>'
    + `<div class="cards-grid">${memoryCards}</div>`
    + '<h2 class="photos-heading">Your photos</h2>'
    + `<div class="cards-grid">${photoCards}</div>`;
}
VIEWS.memories = memories;

// ---- Observations ----

GENERAL_ACTIONS.note = () => openModal('Save an observation',
  '<div class="field"><label for="note-title">Title</label><input id="note-title" type="text" placeholder="Something I noticed" maxlength="' + TEXT_LIMITS.title + '"></div>'
  + '<div class="field"><label for="note-text">Your observation</label><textarea id="note-text" placeholder="Keep a thought from the journey…" maxlength="' + TEXT_LIMITS.note + '"></textarea></div>'
  + '<button type="button" class="primary" data-action="save-note">Save privately</button>');

GENERAL_ACTIONS['save-note'] = () => {
  const observation = {
    id: ids(),
    title: clip(document.getElementById('note-title').value.trim(), TEXT_LIMITS.title) || 'My observation',
    at: new Date().toISOString(),
    places: [],
    note: clip(document.getElementById('note-text').value, TEXT_LIMITS.note),
    sample: false,
  };
  state.memories.push(observation);
  // Refused by storage, the dialog stays open with what was typed.
  if (!persistOrUndo(() => { state.memories = state.memories.filter((m) => m !== observation); })) return;
  closeModal();
  render();
  toast('Observation saved.');
};

// ---- Photos ----

// The file name less its last extension.
function captionOf(fileName) {
  const dot = fileName.lastIndexOf('.');
  return dot === -1 ? fileName : fileName.slice(0, dot);
}

function decodeImage(url) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = reject;
    image.src = url;
  });
}

// Appends a photo and saves; a photo that cannot be saved is taken out again, and the storage
// message stays the last word.
function keepPhoto(photo) {
  state.photos.push(photo);
  if (persist()) return true;
  state.photos = state.photos.filter((kept) => kept !== photo);
  return false;
}

async function importPhoto(input) {
  const file = input.files && input.files[0];
  if (!file) return;
  if (!PHOTO_TYPES.includes(file.type) || file.size > PHOTO_MAX_BYTES) {
    toast('Choose a JPEG, PNG or WebP under 8 MB.');
    return;
  }
  const full = () => state.photos.length >= PHOTO_LIMIT;
  if (full()) {
    toast('This review supports 8 local photos. Remove one first.');
    return;
  }
  const url = URL.createObjectURL(file);
  let data;
  try {
    const image = await decodeImage(url);
    data = pictureAsJPEG(image, image.naturalWidth, image.naturalHeight);
  } catch {
    URL.revokeObjectURL(url);
    toast('This file could not be decoded as an image.');
    return;
  }
  URL.revokeObjectURL(url);
  // A camera picture may have filled the last place while this file was decoding.
  if (full()) {
    toast('This review supports 8 local photos. Remove one first.');
    return;
  }
  if (!keepPhoto({ id: ids(), data, caption: captionOf(file.name), at: new Date().toISOString() })) return;
  page = 'memories';
  render();
  toast('Photo saved privately, without EXIF or location.');
  input.value = '';  // so that the same file can be chosen again
}

CHANGE_HANDLERS['photo-input'] = (input) => { importPhoto(input); };

/* exported onNativePhoto -- called by the connector */
function onNativePhoto(captured) {
  if (state.photos.length >= PHOTO_LIMIT) {
    toast('Remove a local photo before adding another.');
    return;
  }
  const at = new Date(captured.timestamp).toISOString();
  if (!keepPhoto({ id: ids(), data: captured.data, caption: 'New camera photo', at, capturedAt: at })) return;
  page = 'memories';
  render();
  toast('Camera photo saved.');
}

SERVICE_ACTIONS['take-photo'] = () => nativeCall('takePhoto');
SERVICE_ACTIONS.photo = () => {
  const choosePhoto = nativeOperation('choosePhoto');
  if (choosePhoto) choosePhoto();
  else document.getElementById('photo-input').click();
};

// ---- Removing one item ----

function confirmRemoval(action, id) {
  openModal('Remove this saved item?', '<p>This removes the item from this browser. Other memories and favorites are retained.</p>'
    + `<button type="button" class="danger" data-action="confirm-item-delete" data-value="${escapeHTML(`${action}:${id}`)}">Remove item</button>`);
}

GENERAL_ACTIONS['delete-memory'] = (id) => confirmRemoval('delete-memory', id);
GENERAL_ACTIONS['delete-photo'] = (id) => confirmRemoval('delete-photo', id);
GENERAL_ACTIONS['confirm-item-delete'] = (value) => {
  const colon = value.indexOf(':');
  const id = value.slice(colon + 1);
  if (value.slice(0, colon) === 'delete-memory') state.memories = state.memories.filter((memory) => memory.id !== id);
  else state.photos = state.photos.filter((photo) => photo.id !== id);
  persist();
  closeModal();
  render();
};

// ---- Exports ----

// Through the connector where it is loaded; the page alone hands the text over the same way.
function download(fileName, text, type = 'application/json') {
  (nativeOperation('exportText') ?? saveAsDownload)(fileName, text, type);
}

// Names only: a place that no longer resolves leaves its line empty.
function tripSummary(memory) {
  const stops = (memory.places || []).map((id) => findPlace(id)?.name ?? '').join('\n');
  return [memory.title, localDate(memory.at), '', memory.note, '', stops, '', SUMMARY_CLOSING].join('\n');
}

// Everything that can leave safely: no pictures, pins, coordinates, own place records,
// conversation, settings or log.
function personalExport() {
  const nameOf = (id) => findPlace(id)?.name ?? null;
  return JSON.stringify({
    plans: state.plans.map((plan) => ({
      id: plan.id, title: plan.title, places: plan.stops.map(nameOf), duration: plan.duration, mode: plan.mode,
    })),
    favorites: state.favorites.map(nameOf),
    memories: state.memories.map(({ id, title, at, note }) => ({ id, title, at, note })),
    savedAnswers: state.savedAnswers || [],
    photoManifest: state.photos.map(({ id, at, caption }) => ({ id, imported_at: at, caption })),
    exported_at: new Date().toISOString(),
  }, null, 2);
}

GENERAL_ACTIONS['export-memory'] = (id) => {
  const memory = state.memories.find((kept) => kept.id === id);
  if (memory) download(SUMMARY_FILE, tripSummary(memory), 'text/plain');
};
GENERAL_ACTIONS.export = () => {
  download(EXPORT_FILE, personalExport());
  toast('Export created without photos or exact coordinates.');
};

// ---- Clearing all local data ----

GENERAL_ACTIONS.reset = () => openModal('Clear this device?',
  '<p>This removes your local tours, memories, photos, stop pins, favorites and the Gemini key for this session. '
  + 'Export first if you want to keep them.</p>'
  + '<button type="button" class="danger" data-action="confirm-reset">Clear local data</button>');

// Lets go of what the page holds beside a record that is about to be replaced: every area back to
// where it starts, running work (a request, location, speech, the trip) stopped first.
// `statusText` ends a running request. The key stays with the connector (`forgetKey`).
function leaveRecord(statusText) {
  resetGuide(statusText);
  resetLocation();
  resetPlaces();
  resetTours();
  resetSpeech();
  resetTrip();
}

// Every area back to where it starts, with the record emptied and both storage entries removed.
function resetPageState(statusText) {
  leaveRecord(statusText);
  resetRecord();
}

GENERAL_ACTIONS['confirm-reset'] = () => {
  resetPageState('Local data cleared.');
  forgetKey();
  closeModal();
  nav('home');
  toast('Local data cleared.');
};
