// Tour files: a tour saved as GPX 1.1, which map and GPS programs read as waypoints and a route,
// carrying in an extension of Kestrava's own everything needed to rebuild it whole; and GPX files
// from anywhere opened as new tours of pinned places.

const GPX_NS = 'http://www.topografix.com/GPX/1/1';
// Older programs still write GPX 1.0, and a few leave the namespace out; the elements read here
// are the same in all three.
const GPX_READ_NAMESPACES = new Set([GPX_NS, 'http://www.topografix.com/GPX/1/0', null]);
const TOUR_NS = 'https://kestrava.example.org/xmlns/tour/1';
const TOUR_FILE_VERSION = 1;
const TOUR_FILE_MAX_BYTES = 10 * 1024 * 1024;
const TOUR_FILE_MAX_STOPS = 200;
const TOUR_FILE_SLOW_CHARS = 1024 * 1024;
const TOUR_REFUSED = 'This file is not a tour Kestrava can open';
const TRACK_ONLY = 'it holds only a track, a path to follow, not a list of stops';
const TOUR_MODES = ['Walking', 'Passenger', 'Vessel guest'];
const TOUR_AUDIENCES = ['Adults', 'Family'];
// The longest texts that a place or plan record holds, whichever way it was made (typed,
// discovered or curated).
const PLACE_LIMITS = { name: 200, region: TEXT_LIMITS.region, category: 100, story: TEXT_LIMITS.note, past: TEXT_LIMITS.note };
const PLAN_TITLE_LIMIT = 200;
const EMOJI_LIMIT = 16;  // code points of the one glyph: a family emoji is seven
// What a personal place holds where nothing else is known (as "Add your own place" writes it).
const OWN_PLACE = {
  region: 'Added by you', category: 'Personal place', emoji: '⌖',
  story: 'A personal place with no verified guide story yet.',
  past: 'No historical evidence has been added for this personal place.',
  question: 'What would you like to learn about this place?',
};
const PLACE_TEXT_FIELDS = ['name', 'region', 'category', 'emoji', 'story', 'past'];
const ownPlaceTexts = (texts) => Object.fromEntries(PLACE_TEXT_FIELDS.map((field) => [field, texts[field] || OWN_PLACE[field] || '']));
// Where imported places are drawn on the 100 × 85 schematic grid: inside a margin, and below the
// map's label across the top, centred on the middle of the grid.
const SCHEMATIC_BOX = { left: 10, right: 90, top: 18, bottom: 67 };

let pendingTour = null;  // what readTourFile made of the chosen file, waiting for the user's answer

// ---- Writing ----

// Characters that XML 1.0 cannot carry at all (most control characters, lone surrogates) are left
// out; a carriage return is written as a reference, so that it survives the reader's line ending
// normalisation.
const XML_UNWRITABLE = /[^\t\n\r\u0020-\uD7FF\uE000-\uFFFD\u{10000}-\u{10FFFF}]/gu;
const xmlText = (value) => escapeHTML(String(value ?? '').replace(XML_UNWRITABLE, '')).replace(/\r/g, '&#13;');
const xmlElement = (name, value) => `<${name}>${xmlText(value)}</${name}>`;

// A number as xsd:decimal: never in exponent form.
function decimalText(value) {
  const text = String(value);
  return /e/i.test(text) ? value.toFixed(12).replace(/\.?0+$/, '') : text;
}

// A pin as GPS setup saves it; one damaged in storage would not read back.
function usablePin(pin) {
  return Boolean(pin) && fixHasPosition(pin) && pin.radius >= PIN_RADIUS.min && pin.radius <= PIN_RADIUS.max;
}

// Longitude 180 is the meridian of -180, the only one of the two that GPX allows.
const gpxLongitude = (lon) => (lon >= 180 ? lon - 360 : lon);

function gpxPoint(tag, { place: spot, pin }) {
  return `<${tag} lat="${decimalText(pin.lat)}" lon="${decimalText(gpxLongitude(pin.lon))}">`
    + `${xmlElement('name', spot.name)}${spot.story ? xmlElement('desc', spot.story) : ''}</${tag}>`;
}

// Sample places travel by their id; the user's own and discovered places with their texts.
function tourStopElement({ id, place: spot, pin }) {
  const pinned = pin ? `<kestrava:pin lat="${pin.lat}" lon="${pin.lon}" radius="${pin.radius}"/>` : '';
  if (PLACES.some((p) => p.id === id)) return `<kestrava:stop sample="${xmlText(id)}">${pinned}</kestrava:stop>`;
  const texts = PLACE_TEXT_FIELDS.filter((field) => typeof spot[field] === 'string')
    .map((field) => xmlElement(`kestrava:${field}`, spot[field])).join('');
  return `<kestrava:stop>${texts}${pinned}</kestrava:stop>`;
}

// The stops whose place can be found, each with its pin where it has a usable one.
function tourStops(plan) {
  return plan.stops.map((id) => {
    const pin = pinOf(id);
    return { id, place: place(id), pin: usablePin(pin) ? pin : null };
  }).filter((stop) => stop.place);
}

// GPX 1.1 in the schema's order: metadata, waypoints, the route, then the extension. The key,
// memories, photos, the conversation and favorites are never part of it.
function tourFileText(plan, madeAt = new Date()) {
  const stops = tourStops(plan);
  const pinned = stops.filter((stop) => stop.pin);
  const route = pinned.length
    ? `<rte>${xmlElement('name', plan.title)}\n${pinned.map((stop) => gpxPoint('rtept', stop)).join('\n')}\n</rte>\n` : '';
  return '<?xml version="1.0" encoding="UTF-8"?>\n'
    + `<gpx version="1.1" creator="Kestrava" xmlns="${GPX_NS}" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" `
    + `xsi:schemaLocation="${GPX_NS} ${GPX_NS}/gpx.xsd" xmlns:kestrava="${TOUR_NS}">\n`
    + `<metadata>${xmlElement('name', plan.title)}<time>${madeAt.toISOString()}</time></metadata>\n`
    + pinned.map((stop) => `${gpxPoint('wpt', stop)}\n`).join('')
    + route
    + `<extensions><kestrava:tour version="${TOUR_FILE_VERSION}">`
    + `${xmlElement('kestrava:title', plan.title)}${xmlElement('kestrava:duration', plan.duration)}`
    + `${xmlElement('kestrava:mode', plan.mode)}${xmlElement('kestrava:audience', plan.audience || 'Adults')}\n`
    + stops.map((stop) => `${tourStopElement(stop)}\n`).join('')
    + '</kestrava:tour></extensions>\n</gpx>\n';
}

// The tour's name, made safe as a file name on Linux and Windows alike.
function tourFileName(title) {
  const unsafe = (c) => c < ' ' || c === '\u007f' || '<>:"/\\|?*'.includes(c);
  let name = [...String(title ?? '')].map((c) => (unsafe(c) ? ' ' : c)).join('')
    .replace(/\s+/g, ' ').replace(/^[\s.]+|[\s.]+$/g, '');
  name = clip(name, 100).trim();
  if (!name) name = 'Kestrava tour';
  if (/^(con|prn|aux|nul|com\d|lpt\d)$/i.test(name)) name += ' tour';  // names that Windows keeps for devices
  return `${name}.gpx`;
}

function exportTour(id) {
  if (page === 'builder' && id === editing) saveEditing();  // the name as typed
  const plan = state.plans.find((p) => p.id === id);
  if (!plan) return;
  download(tourFileName(plan.title), tourFileText(plan), 'application/gpx+xml');
  const stops = tourStops(plan);
  const pinned = stops.filter((stop) => stop.pin).length;
  if (!pinned) toast('Tour saved as a GPX file. It has no pinned stops, so map programs will show no places for it.');
  else if (pinned < stops.length) toast(`Tour saved as a GPX file. Map programs will show its ${pinned} pinned stops of ${stops.length}.`);
  else toast('Tour saved as a GPX file for map and GPS programs.');
}

// ---- Reading ----

// The file's bytes as text: a byte order mark, else the XML declaration, names the encoding;
// UTF-8 when neither does or the name is unknown.
function tourFileTextOf(bytes) {
  const view = new Uint8Array(bytes);
  let label = 'utf-8';
  if (view[0] === 0xff && view[1] === 0xfe) label = 'utf-16le';
  else if (view[0] === 0xfe && view[1] === 0xff) label = 'utf-16be';
  else {
    const opening = String.fromCharCode(...view.subarray(0, 200));
    const declared = /^\s*<\?xml[^>]*\sencoding\s*=\s*["']([A-Za-z0-9._-]+)["']/.exec(opening);
    if (declared) label = declared[1];
  }
  try {
    return new TextDecoder(label).decode(view);
  } catch {
    return new TextDecoder().decode(view);
  }
}

// Child elements named `name` in the namespace given (the parent's own by default).
function childrenNamed(parent, name, namespace = parent.namespaceURI) {
  return [...parent.children].filter((child) => child.localName === name && child.namespaceURI === namespace);
}

function childText(parent, name, namespace) {
  const [child] = childrenNamed(parent, name, namespace);
  return child ? child.textContent : '';
}

const oneLine = (text) => text.replace(/\s+/g, ' ').trim();

// A coordinate as written in the file: a plain decimal number, nothing else.
function gpxNumber(text) {
  const trimmed = String(text ?? '').trim();
  return /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/.test(trimmed) ? Number(trimmed) : NaN;
}

function pointPosition(element) {
  const position = { lat: gpxNumber(element.getAttribute('lat')), lon: gpxNumber(element.getAttribute('lon')) };
  return fixHasPosition(position) ? position : null;
}

function firstGlyph(text) {
  const segments = typeof Intl.Segmenter === 'function' ? new Intl.Segmenter().segment(text) : null;
  const first = segments ? segments[Symbol.iterator]().next().value?.segment ?? '' : clip(text, 1);
  return clip(first, EMOJI_LIMIT);
}

class TourFileRefusal extends Error {}
const refuseTour = (reason) => { throw new TourFileRefusal(reason); };

// Answers { tour } or { reason } saying why the text is not a tour to open. A tour is { title,
// duration, mode, audience, stops }, each stop { sample } (a sample place's id) or { texts } (an
// own place's texts), with its `pin` or null. Nothing of the page changes here.
function readTourFile(text, fileName = '') {
  try {
    return { tour: readTourText(String(text), fileName) };
  } catch (error) {
    if (error instanceof TourFileRefusal) return { reason: error.message };
    // Whatever the engine's parser throws on (a document far too deep, say) is not a tour either.
    return { reason: 'it could not be read as XML' };
  }
}

function readTourText(text, fileName) {
  if (!text.trim()) refuseTour('it is empty');
  // Entities can make a small file expand without end, and a GPX file never needs a DOCTYPE.
  if (/<!(DOCTYPE|ENTITY)/i.test(text)) refuseTour('it declares a document type or entities, which tour files never hold');
  // The large GPX files are recorded tracks: one without a single point tag is told so at once,
  // without the seconds that building its document takes.
  if (!/<([\w.-]+:)?(wpt|rtept)[\s/>]/.test(text) && /<([\w.-]+:)?trk[\s>]/.test(text) && /<([\w.-]+:)?gpx[\s>]/.test(text)) {
    refuseTour(TRACK_ONLY);
  }
  const parsed = new DOMParser().parseFromString(text, 'application/xml');
  if (parsed.getElementsByTagName('parsererror').length) {
    refuseTour(/<gpx[\s>]/.test(text) ? 'it is cut short or damaged' : 'it is not an XML file');
  }
  const root = parsed.documentElement;
  if (root.localName !== 'gpx' || !GPX_READ_NAMESPACES.has(root.namespaceURI)) refuseTour('it is XML of another kind, not GPX');
  const [extensions] = childrenNamed(root, 'extensions');
  const [own] = extensions ? childrenNamed(extensions, 'tour', TOUR_NS) : [];
  return own ? kestravaTour(own, fileName) : gpxTour(root, fileName);
}

function fileTitle(fileName) {
  return oneLine(String(fileName).replace(/\.[^.]*$/, ''));
}

// A file from another program: its waypoints, else its route points, become places of one's own.
function gpxTour(root, fileName) {
  const waypoints = childrenNamed(root, 'wpt');
  const routes = childrenNamed(root, 'rte');
  const points = waypoints.length ? waypoints : routes.flatMap((route) => childrenNamed(route, 'rtept'));
  if (!points.length) {
    refuseTour(childrenNamed(root, 'trk').length ? TRACK_ONLY : 'it holds no waypoints or route points');
  }
  if (points.length > TOUR_FILE_MAX_STOPS) refuseTour(`it holds more than ${TOUR_FILE_MAX_STOPS} points, more than a tour can take`);
  const stops = points.map((point, index) => {
    const position = pointPosition(point);
    if (!position) refuseTour(`the coordinates of point ${index + 1} are missing or out of range`);
    const name = clip(oneLine(childText(point, 'name')), PLACE_LIMITS.name) || `Stop ${index + 1}`;
    const story = clip(childText(point, 'desc').trim() || childText(point, 'cmt').trim(), PLACE_LIMITS.story);
    // Programs that have no description for a point write its name there again: no story.
    const texts = ownPlaceTexts({ name, story: oneLine(story) === name ? '' : story });
    return { texts, pin: { ...position, radius: PIN_RADIUS.preset } };
  });
  const [metadata] = childrenNamed(root, 'metadata');
  // GPX 1.0 names the file at the top; 1.1 in its metadata.
  const named = [metadata && childText(metadata, 'name'), childText(root, 'name'), routes[0] && childText(routes[0], 'name'), fileTitle(fileName)]
    .map((name) => oneLine(name || '')).find(Boolean);
  return { title: clip(named || 'Imported tour', PLAN_TITLE_LIMIT), duration: 30, mode: 'Walking', audience: 'Adults', stops };
}

// A file that Kestrava wrote: the tour as it was, every stop in order, pinned or not.
function kestravaTour(own, fileName) {
  const version = own.getAttribute('version');
  if (/^\d+$/.test(version ?? '') && Number(version) > TOUR_FILE_VERSION) {
    refuseTour('it was made by a later version of Kestrava; update Kestrava to open it');
  }
  if (version !== String(TOUR_FILE_VERSION)) refuseTour('its Kestrava tour data is damaged');
  const ownText = (parent, name) => childText(parent, name, TOUR_NS);
  const elements = childrenNamed(own, 'stop', TOUR_NS);
  if (elements.length > TOUR_FILE_MAX_STOPS) refuseTour(`it holds more than ${TOUR_FILE_MAX_STOPS} stops, more than a tour can take`);
  const stops = elements.map((element, index) => ({ ...stopPlace(element, index, ownText), pin: stopPin(element, index) }));
  const duration = Number(oneLine(ownText(own, 'duration')));
  const mode = oneLine(ownText(own, 'mode'));
  const audience = oneLine(ownText(own, 'audience'));
  return {
    title: clip(oneLine(ownText(own, 'title')), PLAN_TITLE_LIMIT) || fileTitle(fileName) || 'Imported tour',
    duration: Number.isInteger(duration) && duration > 0 && duration <= 24 * 60 ? duration : 30,
    mode: TOUR_MODES.includes(mode) ? mode : 'Walking',
    audience: TOUR_AUDIENCES.includes(audience) ? audience : 'Adults',
    stops,
  };
}

function stopPlace(element, index, ownText) {
  const sample = element.getAttribute('sample');
  if (sample !== null) {
    if (!PLACES.some((p) => p.id === sample)) refuseTour(`stop ${index + 1} names a sample place that this version of Kestrava does not have`);
    return { sample };
  }
  const read = {};
  for (const field of PLACE_TEXT_FIELDS) {
    // Stories keep their lines and spaces as written; names and labels are one line.
    const value = field === 'story' || field === 'past' ? ownText(element, field) : oneLine(ownText(element, field));
    read[field] = field === 'emoji' ? firstGlyph(value) : clip(value, PLACE_LIMITS[field]);
  }
  if (!read.name) refuseTour(`stop ${index + 1} has no name`);
  return { texts: ownPlaceTexts(read) };
}

function stopPin(element, index) {
  const [pin] = childrenNamed(element, 'pin', TOUR_NS);
  if (!pin) return null;
  const position = pointPosition(pin);
  const radius = gpxNumber(pin.getAttribute('radius'));
  if (!position) refuseTour(`the pin of stop ${index + 1} is missing its coordinates or they are out of range`);
  if (!(radius >= PIN_RADIUS.min && radius <= PIN_RADIUS.max)) {
    refuseTour(`the pin of stop ${index + 1} has a radius outside ${PIN_RADIUS.min} to ${PIN_RADIUS.max} metres`);
  }
  return { ...position, radius };
}

// ---- Adding the tour ----

const samePin = (a, b) => a.lat === b.lat && a.lon === b.lon && a.radius === b.radius;

// Positions on the schematic grid for places at these coordinates: north up, proportions kept, the
// whole set centred in the box; a single place, or several at one spot, in its middle.
function schematicPositions(positions) {
  if (!positions.length) return [];
  const rad = Math.PI / 180;
  const lats = positions.map((p) => p.lat);
  let lons = positions.map((p) => p.lon);
  // Places on both sides of the antimeridian stay together.
  if (Math.max(...lons) - Math.min(...lons) > 180) lons = lons.map((lon) => (lon < 0 ? lon + 360 : lon));
  const squeeze = Math.cos(((Math.max(...lats) + Math.min(...lats)) / 2) * rad);
  const xs = lons.map((lon) => lon * squeeze);
  const ys = lats.map((lat) => -lat);
  const span = (values) => Math.max(...values) - Math.min(...values);
  const middle = (values) => (Math.max(...values) + Math.min(...values)) / 2;
  const { left, right, top, bottom } = SCHEMATIC_BOX;
  const scales = [[span(xs), right - left], [span(ys), bottom - top]].filter(([extent]) => extent > 0)
    .map(([extent, size]) => size / extent);
  const scale = scales.length ? Math.min(...scales) : 0;
  const round = (value) => Math.round(value * 10) / 10;
  return positions.map((_, i) => ({
    x: round((left + right) / 2 + (xs[i] - middle(xs)) * scale),
    y: round((top + bottom) / 2 + (ys[i] - middle(ys)) * scale),
  }));
}

// What adding the tour does to the record: the new plan, the new places and the pins to set. A
// place of one's own identical to one already kept (its texts, and its pin where the file has one)
// is that place; a place already pinned by the user keeps the user's pin.
function tourAddition(tour) {
  const places = [];
  const pins = {};
  let keptPins = 0;
  const pinNow = (id) => pins[id] ?? pinOf(id);
  const identical = (texts, pin) => (candidate) => PLACE_TEXT_FIELDS.every((field) => candidate[field] === texts[field])
    && (!pin || !pinNow(candidate.id) || samePin(pinNow(candidate.id), pin));
  const stops = [];
  for (const stop of tour.stops) {
    let id = stop.sample;
    if (!id) {
      const found = state.custom.find(identical(stop.texts, stop.pin)) || places.find(identical(stop.texts, stop.pin));
      id = found ? found.id : ids();
      if (!found) places.push({ id, ...stop.texts, x: 50, y: 50, question: OWN_PLACE.question });
    }
    if (stops.includes(id)) continue;  // a tour holds each place once
    stops.push(id);
    if (!stop.pin) continue;
    const held = pinNow(id);
    if (!held) pins[id] = stop.pin;
    else if (!samePin(held, stop.pin)) keptPins += 1;
  }
  // New places are drawn where they are, in the frame of every pinned stop of the tour.
  const framed = stops.filter((id) => pinNow(id));
  const at = schematicPositions(framed.map(pinNow));
  for (const spot of places) {
    const index = framed.indexOf(spot.id);
    if (index >= 0) Object.assign(spot, at[index]);
  }
  const plan = {
    id: ids(), title: tour.title, stops, duration: tour.duration, mode: tour.mode, audience: tour.audience, sample: false,
  };
  return { plan, places, pins, keptPins };
}

function notOpened(reason) {
  openModal('Tour not opened', `<p>${escapeHTML(`${TOUR_REFUSED}: ${reason}.`)}</p>`);
}

async function chooseTourFile(input) {
  const file = input.files && input.files[0];
  if (!file) return;
  input.value = '';  // so that the same file can be chosen again
  if (file.size > TOUR_FILE_MAX_BYTES) {
    notOpened('it is larger than 10 MB, more than any tour file needs');
    return;
  }
  let text;
  try {
    text = tourFileTextOf(await file.arrayBuffer());
  } catch {
    notOpened('it could not be read');
    return;
  }
  // Reading a file of several megabytes keeps the page busy for a moment: say so first, and let
  // the dialog be drawn before the reading starts.
  if (text.length > TOUR_FILE_SLOW_CHARS) {
    openModal('Opening the tour file', '<p>Reading a large file…</p>');
    await new Promise((resolve) => { requestAnimationFrame(() => setTimeout(resolve)); });
  }
  const read = readTourFile(text, file.name);
  if (read.reason) {
    notOpened(read.reason);
    return;
  }
  pendingTour = read.tour;
  confirmTour(read.tour);
}

function confirmTour(tour) {
  const { plan, places, keptPins } = tourAddition(tour);
  const newPlaces = places.length ? ` It brings ${counted(places.length, 'new place', 'new places')} of your own.` : '';
  openModal('Add this tour?', `<p>“${escapeHTML(tour.title)}” has ${counted(plan.stops.length, 'stop', 'stops')}.${newPlaces}</p>`
    + '<p>It is added as a new tour; your other tours stay as they are.'
    + `${keptPins ? ` Where you have pinned a place already, your ${keptPins === 1 ? 'pin stays' : 'pins stay'}.` : ''}</p>`
    + '<div class="dialog-actions"><button type="button" class="primary" data-action="confirm-import-tour">Add tour</button>'
    + '<button type="button" class="secondary" data-action="close">Cancel</button></div>');
  document.getElementById('modal').addEventListener('close', () => { pendingTour = null; }, { once: true });
}

function addPendingTour() {
  const tour = pendingTour;
  pendingTour = null;
  if (!tour) return;
  const { plan, places, pins } = tourAddition(tour);
  const before = { plans: state.plans, custom: state.custom, gpsPins: state.gpsPins };
  state.plans = state.plans.concat(plan);
  state.custom = state.custom.concat(places);
  if (Object.keys(pins).length) state.gpsPins = { ...(state.gpsPins || {}), ...pins };
  const saved = persistOrUndo(() => {
    Object.assign(state, before);
    if (before.gpsPins === undefined) delete state.gpsPins;
  });
  closeModal();
  if (!saved) {
    render();
    return;
  }
  editing = plan.id;
  nav('builder');
  toast(`Tour added with ${counted(plan.stops.length, 'stop', 'stops')}.`);
}

CHANGE_HANDLERS['tour-input'] = (input) => { chooseTourFile(input); };
GENERAL_ACTIONS['import-tour'] = () => document.getElementById('tour-input').click();
GENERAL_ACTIONS['confirm-import-tour'] = addPendingTour;
GENERAL_ACTIONS['export-tour'] = exportTour;
