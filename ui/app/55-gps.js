// The computer's location: fixes and their tests, stop pins, and GPS trips that narrate each stop
// once two accurate fixes in a row have arrived inside its radius.

const EARTH_RADIUS_M = 6371000;
const FIX_AHEAD_MS = 2000;       // clocks disagree a little; more than this is a bad stamp
const FRESH_FIX_MS = 60000;      // old enough still to tell the guide where we are
const VALID_FIX_MS = 20000;      // recent enough to trigger an arrival
const VALID_ACCURACY_M = 50;
const ARRIVAL_HITS = 2;
const PIN_RADIUS = { min: 25, max: 500, preset: 75 };
const WAITING_FOR_ACCURACY = 'Waiting for a fresh fix with accuracy 50 m or better';

let locationStatus = 'Demo location';  // the location status text
let liveCoords = null;                 // the last fresh location fix
let gpsPlan = null;                    // id of the plan whose GPS setup dialog is open

function fixHasPosition(fix) {
  return Boolean(fix) && Number.isFinite(fix.lat) && Number.isFinite(fix.lon)
    && Math.abs(fix.lat) <= 90 && Math.abs(fix.lon) <= 180;
}

function fixTakenWithin(fix, maxAgeMs) {
  const age = Date.now() - fix.timestamp;
  return Number.isFinite(fix.timestamp) && age >= -FIX_AHEAD_MS && age <= maxAgeMs;
}

function freshLocation(fix) {
  return fixHasPosition(fix) && fixTakenWithin(fix, FRESH_FIX_MS);
}

function validFix(fix) {
  return fixHasPosition(fix) && Number.isFinite(fix.accuracy) && fix.accuracy >= 0
    && fix.accuracy <= VALID_ACCURACY_M && fixTakenWithin(fix, VALID_FIX_MS);
}

// Great-circle distance in metres (haversine).
function metres(a, b) {
  const rad = Math.PI / 180;
  const dLat = (b.lat - a.lat) * rad;
  const dLon = (b.lon - a.lon) * rad;
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(a.lat * rad) * Math.cos(b.lat * rad) * Math.sin(dLon / 2) ** 2;
  return EARTH_RADIUS_M * 2 * Math.atan2(Math.sqrt(h), Math.sqrt(Math.max(0, 1 - h)));
}

function pinOf(id) {
  const pins = state.gpsPins;
  return pins && Object.hasOwn(pins, id) ? pins[id] : null;
}

function dialogOpen() {
  return document.getElementById('modal').open;
}

/* exported onNativeLocation -- called by the connector */
function onNativeLocation(error, fix) {
  if (error) {
    liveCoords = null;
    locationStatus = String(error);
  } else if (freshLocation(fix)) {
    liveCoords = fix;
    locationStatus = `Live device location ${fix.lat.toFixed(4)}, ${fix.lon.toFixed(4)} `
      + `(±${Math.round(fix.accuracy)} m), ${new Date(fix.timestamp).toLocaleTimeString()}`;
  } else {
    liveCoords = null;
    locationStatus = 'Waiting for a fresh location fix';
  }
  if (!error) gpsUpdate(fix);
  // An open dialog (the pin setup, say) would lose what the user typed, and other views do not
  // show the location.
  if (!dialogOpen() && ['explore', 'home', 'live'].includes(page)) render();
}

GENERAL_ACTIONS.location = () => {
  const requestLocation = nativeOperation('requestLocation');
  if (!requestLocation) {
    locateOnce();
    return;
  }
  locationStatus = 'Requesting Android location';
  render();
  requestLocation();
};

// Without the connector: one position from the web platform. It carries no timestamp, so it is
// never fresh or valid; it only tells the user that location works.
function locateOnce() {
  const geolocation = navigator.geolocation;
  if (!geolocation) {
    toast('Location unavailable. Add a place manually.');
    return;
  }
  locationStatus = 'Requesting permission';
  render();
  geolocation.getCurrentPosition((position) => {
    const { latitude: lat, longitude: lon, accuracy } = position.coords;
    liveCoords = { lat, lon, accuracy };
    locationStatus = `Device location received (±${Math.round(accuracy)} m), ${new Date().toLocaleTimeString()}`;
    render();
    toast('Location received. GPS received. Web research has a separate Search setting in Profile.');
  }, () => {
    locationStatus = 'Location unavailable or permission denied';
    render();
    toast('Continue with sample places or add a place manually.');
  }, { enableHighAccuracy: true, timeout: 10000, maximumAge: 0 });
}

// ---- Stop pins ----

function pinText(pin) {
  return `${pin.lat}, ${pin.lon} / ${pin.radius} m`;
}

function gpsSetup(planId) {
  const plan = findPlan(planId);
  if (!plan) return;
  if (trip) {
    toast('End the active trip before configuring GPS.');
    return;
  }
  gpsPlan = plan.id;
  const names = plan.stops.map((id) => findPlace(id)?.name ?? id);
  const options = plan.stops.map((id, i) =>
    `<option value="${escapeHTML(id)}">${escapeHTML(names[i])}${pinOf(id) ? ' — pinned' : ''}</option>`).join('');
  const pinLines = plan.stops.map((id, i) =>
    `${escapeHTML(names[i])}: ${pinOf(id) ? escapeHTML(pinText(pinOf(id))) : 'not pinned'}`).join('<br>');
  openModal('GPS stop setup', '<p>Pin every stop before starting. Select a stop, enter its coordinates or use your fresh '
    + 'location while standing at that stop, then Save pin. Do not assign your current location to a distant place.</p>'
    + `<div class="field"><label for="gps-stop">Stop</label><select id="gps-stop">${options}</select></div>`
    + '<div class="form-grid">'
    + '<div class="field"><label for="gps-lat">Latitude</label><input id="gps-lat" type="number" step="any"></div>'
    + '<div class="field"><label for="gps-lon">Longitude</label><input id="gps-lon" type="number" step="any"></div></div>'
    + '<div class="field"><label for="gps-radius">Trigger radius (metres)</label>'
    + `<input id="gps-radius" type="number" min="${PIN_RADIUS.min}" max="${PIN_RADIUS.max}" value="${PIN_RADIUS.preset}"></div>`
    + '<div class="memory-actions">'
    + '<button type="button" class="secondary" data-action="location">Refresh GPS</button>'
    + '<button type="button" class="secondary" data-action="gps-here">Use my fresh location</button>'
    + '<button type="button" class="primary" data-action="gps-save">Save pin</button>'
    + '<button type="button" class="primary gold" data-action="gps-start">Start GPS trip</button></div>'
    + `<p class="pin-list">${pinLines}</p>`
    + '<p class="notice">Use Refresh GPS here to obtain a fresh fix, or Explore → Use my location. GPS mode reads saved '
    + 'narration once per stop, in tour order. The next target updates when narration finishes. A paused interrupted '
    + 'narration can resume on Play. Gemini key is needed only for new AI answers.</p>');
}

function fieldValue(id) {
  const field = document.getElementById(id);
  return field ? field.value.trim() : '';
}

function savePin() {
  const plan = findPlan(gpsPlan);
  const stop = fieldValue('gps-stop');
  const latText = fieldValue('gps-lat');
  const lonText = fieldValue('gps-lon');
  const lat = Number(latText);
  const lon = Number(lonText);
  const radius = Number(fieldValue('gps-radius'));
  const usable = plan && plan.stops.includes(stop) && latText && lonText
    && Number.isFinite(lat) && Number.isFinite(lon) && Math.abs(lat) <= 90 && Math.abs(lon) <= 180
    && Number.isFinite(radius) && radius >= PIN_RADIUS.min && radius <= PIN_RADIUS.max;
  if (!usable) {
    toast('Enter valid latitude, longitude and a 25–500 metre radius.');
    return;
  }
  // Pins belong to places, so every tour that holds this place shares the pin.
  state.gpsPins = state.gpsPins || {};
  state.gpsPins[stop] = { lat, lon, radius };
  persist();
  gpsSetup(gpsPlan);
}

SERVICE_ACTIONS['gps-setup'] = (planId) => gpsSetup(planId);
SERVICE_ACTIONS['gps-here'] = () => {
  if (!validFix(liveCoords)) {
    toast('Get a fresh accurate location in Explore first.');
    return;
  }
  document.getElementById('gps-lat').value = String(liveCoords.lat);
  document.getElementById('gps-lon').value = String(liveCoords.lon);
};
SERVICE_ACTIONS['gps-save'] = savePin;
SERVICE_ACTIONS['gps-start'] = () => startGPS(gpsPlan);

// ---- GPS trips ----

function startGPS(planId) {
  const plan = findPlan(planId);
  if (trip || !plan) return;
  if (!plan.stops.length) {
    toast('Add at least one stop before starting.');
    return;
  }
  if (plan.stops.some((id) => !pinOf(id))) {
    toast('Pin every stop first.');
    return;
  }
  const requestLocation = nativeOperation('requestLocation');
  if (!requestLocation) {
    toast('Location services are unavailable on this computer.');
    return;
  }
  stopSpeech();
  stopTimer();
  turnSpeechOn();
  beginTrip({
    planId: plan.id, index: 0, phase: 'WAITING FOR GPS', state: 'Running', gps: true, targetIndex: 0,
    awaitingSpeech: false, visited: [], started: Date.now(), speed: 4000,
  }, plan.stops[0]);
  closeModal();
  page = 'live';
  render();
  requestLocation();
}

// Speaks a stop's narration as the one the trip waits for. Where the platform cannot speak at all
// the connector reports the failure while `speak` still runs, which clears `speaking` before
// `speak` returns; that narration is over already, so the trip moves straight on.
function narrateStop(text) {
  trip.awaitingSpeech = speak(text) && speaking;
  if (!trip.awaitingSpeech) finishGPSNarration();
}

function gpsUpdate(fix) {
  if (!trip || !trip.gps || trip.state !== 'Running') return;
  if (!validFix(fix)) {
    trip.hits = 0;
    trip.gpsStatus = WAITING_FOR_ACCURACY;
    return;
  }
  if (fix.timestamp <= (trip.lastFix || 0)) return;  // a repeat, or older than one already judged
  trip.lastFix = fix.timestamp;
  if (trip.awaitingSpeech || speaking) return;       // used up without being judged
  const target = tripPlan().stops[trip.targetIndex];
  const pin = pinOf(target);
  if (!pin) return;
  const distance = metres(fix, pin);
  const name = placeName(target);
  trip.gpsStatus = `${Math.round(distance)} m to ${name} · radius ${pin.radius} m`;
  if (distance > pin.radius) {
    trip.phase = 'APPROACHING';
    trip.hits = 0;
    return;
  }
  trip.hits = (trip.hits || 0) + 1;
  if (trip.hits < ARRIVAL_HITS) {
    trip.phase = 'CONFIRMING ARRIVAL';
    return;
  }
  if (trip.visited.includes(target)) return;
  trip.visited.push(target);
  trip.index = trip.targetIndex;
  trip.lastArrived = target;
  currentPlace = target;
  trip.phase = 'NARRATING';
  log(`GPS arrival: ${name}`);
  trip.hits = 0;
  narrateStop(`${name}. ${narration(target)}`);
}

// Ends the narration the trip waits for and moves on. The callers redraw.
function finishGPSNarration() {
  if (!trip || !trip.gps) return;
  trip.awaitingSpeech = false;
  trip.resumeNarration = false;
  if (trip.targetIndex >= tripPlan().stops.length - 1) {
    trip.state = 'Complete';
    trip.phase = 'COMPLETED';
    nativeCall('setTripActive', false);
    nativeCall('stopLocation');
  } else {
    trip.targetIndex += 1;
    trip.phase = 'APPROACHING';
    trip.hits = 0;
  }
}

// Play of a GPS trip: the location watch starts again, and a narration that was cut short is read
// again from the start.
function resumeGPSTrip() {
  nativeCall('requestLocation');
  if (!trip.resumeNarration) return;
  trip.resumeNarration = false;
  const spot = findPlace(currentPlace);
  narrateStop(`${spot?.name ?? 'Stop'}. ${spot?.story ?? ''}`);
}

SERVICE_ACTIONS['replay-narration'] = () => {
  const spot = findPlace(currentPlace);
  // During a running GPS trip the reading counts as the stop's narration.
  if (trip && trip.gps && trip.state === 'Running') trip.awaitingSpeech = true;
  const spoken = speakForUser(`${spot?.name ?? 'Stop'}. ${spot?.story || 'No saved narration is available for this stop.'}`);
  // With no speech at all the reading is over before it began; the trip must not wait for it.
  if (!spoken && trip && trip.awaitingSpeech) {
    finishGPSNarration();
    render();
  }
};

/* exported onNativePause -- called by the connector */
function onNativePause() {
  if (aiBusy) cancelAI('Request canceled when app left foreground.');
  liveCoords = null;
  suspendTrip();
  stopSpeech();
  stopTimer();
  locationStatus = 'Location paused while app is inactive';
  render();
}

// Clearing all data stops the location watch and forgets the last fix.
function resetLocation() {
  nativeCall('stopLocation');
  liveCoords = null;
  gpsPlan = null;
}

function gpsNotice() {
  return `<p class="notice">Schematic stop diagram, not a navigation map. ${escapeHTML(locationStatus)}<br>`
    + `${escapeHTML(trip.gpsStatus || 'Waiting for GPS')}</p>`;
}

function gpsTargetNotice(stops) {
  return `<p class="notice">Next target: ${escapeHTML(placeName(stops[trip.targetIndex]) || 'None')}`
    + ` · Last arrived: ${escapeHTML(placeName(trip.lastArrived) || 'None')}</p>`;
}
