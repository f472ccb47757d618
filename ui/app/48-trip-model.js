// The trip under way: its record (`trip`), its session entry, and the operations through which
// the rest of the page changes it. Timed playback (50-trips.js) and GPS trips (55-gps.js) move it
// on from stop to stop; every other area calls the operations here.

const TRIP_KEY = KEY + ':trip';

let trip = null;  // the trip record, or null

// Losing the session entry only means the trip cannot be resumed after a reload, so a failed
// write is not worth a message. Every redraw calls this; an entry that holds the text already is
// not written again.
function saveTripSession() {
  const text = trip ? JSON.stringify(trip) : null;
  try {
    if (localStorage.getItem(TRIP_KEY) === text) return;
    if (text === null) localStorage.removeItem(TRIP_KEY);
    else localStorage.setItem(TRIP_KEY, text);
  } catch { /* the trip goes on in memory */ }
}

// A restored trip is never running: it comes back paused (or complete) at a stop its plan still has.
function restoreTripSession() {
  try {
    const stored = JSON.parse(localStorage.getItem(TRIP_KEY));
    if (!isRecord(stored)) return null;
    const plan = state.plans.find((p) => p.id === stored.planId);
    const stops = plan && Array.isArray(plan.stops) ? plan.stops : [];
    const { index } = stored;
    if (!stops.length || !Number.isInteger(index) || index < 0 || index >= stops.length) return null;
    const restored = {
      ...stored,
      state: stored.state === 'Complete' ? 'Complete' : 'Paused',
      visited: Array.isArray(stored.visited) ? stored.visited.filter((id) => stops.includes(id)) : [],
      targetIndex: Number.isInteger(stored.targetIndex)
        ? Math.min(Math.max(stored.targetIndex, 0), stops.length - 1) : index,
      resumeNarration: stored.awaitingSpeech === true || stored.resumeNarration === true,
      awaitingSpeech: false,
      hits: 0,
      lastFix: 0,
    };
    currentPlace = stops[index];
    return restored;
  } catch {
    return null;
  }
}

// Called once at start, after every page variable has its initial value.
function restoreTrip() {
  trip = restoreTripSession();
}

// A new trip: `record` becomes the trip, its first stop the current place, and the screen stays on.
function beginTrip(record, firstStop) {
  trip = record;
  currentPlace = firstStop;
  nativeCall('setTripActive', true);
}

// A GPS narration cut short is paused, to be read again from the start on Play: by leaving the
// view while the trip runs, and by a change of perspective also while it is paused.
function pauseTripNarration({ evenPaused = false } = {}) {
  if (!trip || !trip.gps || !trip.awaitingSpeech) return;
  if (!evenPaused && trip.state !== 'Running') return;
  trip.state = 'Paused';
  trip.resumeNarration = true;
  trip.awaitingSpeech = false;
  nativeCall('setTripActive', false);
}

// The page leaves the foreground: a narration under way is to be read again, and a running trip
// pauses (the caller stops speech and the playback timer).
function suspendTrip() {
  if (!trip) return;
  if (trip.awaitingSpeech) {
    trip.awaitingSpeech = false;
    trip.resumeNarration = true;
  }
  if (trip.state === 'Running') trip.state = 'Paused';
}

// Speech ended while a running GPS trip waited for its narration: the trip moves on. Answers
// whether it did (the caller redraws).
function narrationEnded() {
  if (!trip || !trip.gps || trip.state !== 'Running' || !trip.awaitingSpeech) return false;
  finishGPSNarration();
  return true;
}

// A GPS stop narration that is cut off by the user's own speech controls counts as heard.
function finishWaitingNarration() {
  if (trip && trip.awaitingSpeech) {
    trip.awaitingSpeech = false;
    finishGPSNarration();
  }
}

// Ends the trip: the screen may sleep again, location, playback and speech stop. Answers the
// record of the trip that ended.
function endTrip() {
  const ended = trip;
  nativeCall('setTripActive', false);
  nativeCall('stopLocation');
  stopTimer();
  stopSpeech();
  trip = null;
  return ended;
}

// Clearing all data drops the trip without a memory, and its session entry with it.
function resetTrip() {
  stopTimer();
  if (trip) nativeCall('setTripActive', false);  // the dropped trip must not keep the screen awake
  trip = null;
  try {
    localStorage.removeItem(TRIP_KEY);
  } catch { /* storage unavailable: nothing of it to remove */ }
}
