// Timed playback: a saved tour walked stop by stop on a timer, the live trip view and its controls.
// GPS trips share the trip record, this view and Pause/Play/End; their own logic is in 55-gps.js.

const PHASES = ['PREFETCH', 'APPROACHING', 'INTERPRETATION', 'ALONGSIDE', 'DEPARTING', 'COMPLETED'];
const SPEEDS = [
  [4000, 'Normal · 4 seconds/state'],
  [1500, 'Fast · 1.5 seconds/state'],
  [8000, 'Slow · 8 seconds/state'],
];
const TIMED_NOTE = 'A private memory from simulated playback.';
const GPS_NOTE = 'A private memory from GPS-triggered stops.';

let timer = null;     // the interval of timed playback
let offline = false;  // offline simulation on

function findPlan(id) {
  return state.plans.find((plan) => plan.id === id);
}

function tripPlan() {
  return trip ? findPlan(trip.planId) : undefined;
}

function placeName(id) {
  return findPlace(id)?.name ?? '';
}

// The stop's narration in the guide's current perspective.
function narration(id) {
  const spot = findPlace(id);
  if (!spot) return '';
  return era === 'past' ? spot.past : spot.story;
}

function stopTimer() {
  clearInterval(timer);
  timer = null;
}

function setTimer() {
  stopTimer();
  if (trip && trip.state === 'Running' && !trip.gps) timer = setInterval(tick, trip.speed);
}

// Answers whether a trip started (and so whether the record was saved).
function start(planId) {
  const plan = findPlan(planId);
  if (!plan || !plan.stops.length) {
    toast('Add at least one stop before starting.');
    return false;
  }
  if (trip) {
    toast('End the active trip before starting another.');
    nav('live');
    return false;
  }
  stopSpeech();
  turnSpeechOn(false);  // saved with the log line
  beginTrip({ planId: plan.id, index: 0, phase: PHASES[0], state: 'Running', speed: 4000, visited: [], started: Date.now() },
    plan.stops[0]);
  log(`Started simulated trip: ${plan.title}`);
  page = 'live';
  setTimer();
  render();
  // Speaking holds the steps, so the first step waits until the announcement has ended.
  speak(`Trip playback started. ${plan.title}. Timed playback is simulated.`);
  return true;
}

function tick() {
  if (!trip || trip.state !== 'Running' || trip.gps) return;
  if (speaking) return;  // the interval keeps firing; the trip moves on once the guide is quiet
  const plan = tripPlan();
  if (!plan) return;
  const next = PHASES.indexOf(trip.phase) + 1;
  if (next < PHASES.length) {
    trip.phase = PHASES[next];
  } else if (trip.index >= plan.stops.length - 1) {
    trip.state = 'Complete';
    nativeCall('setTripActive', false);
    stopTimer();
    toast('Sample journey complete. End the trip to save your memory.');
    render();
    return;
  } else {
    trip.index += 1;
    trip.phase = PHASES[0];
  }
  currentPlace = plan.stops[trip.index];
  addLogEntry(`${placeName(currentPlace)} → ${trip.phase}`);
  if (trip.phase === 'INTERPRETATION') {
    if (trip.visited.includes(currentPlace)) {
      addLogEntry('Duplicate highlight suppressed.');
    } else {
      trip.visited.push(currentPlace);
      speak(narration(currentPlace));
    }
  }
  persist();
  if (page === 'live' || page === 'home') {
    render();
  } else {
    // Other views keep what the user is doing there; only the trip bar follows the trip.
    const bar = document.getElementById('trip-bar-text');
    if (bar) bar.textContent = tripBarText();
  }
}

function pause() {
  if (!trip || trip.state === 'Complete') return;
  const resuming = trip.state !== 'Running';
  if (!resuming && trip.gps && trip.awaitingSpeech) trip.resumeNarration = true;
  trip.state = resuming ? 'Running' : 'Paused';
  nativeCall('setTripActive', resuming);
  stopSpeech();
  if (resuming && trip.gps) resumeGPSTrip();
  setTimer();
  render();
}

// Stop controls make no sense while arrivals drive the trip.
function refusedOnGPS() {
  if (!trip) return true;
  if (trip.gps) toast('GPS mode waits for location. End the trip to edit stops.');
  return trip.gps;
}

function nextStage() {
  if (refusedOnGPS()) return;
  if (trip.state !== 'Paused') {
    tick();
    return;
  }
  // One step on a paused trip: it stays paused and no interval starts.
  trip.state = 'Running';
  tick();
  if (trip.state !== 'Complete') trip.state = 'Paused';
  render();
}

function nextPlace() {
  if (refusedOnGPS()) return;
  const stops = tripPlan().stops;
  trip.index = (trip.index + 1) % stops.length;
  trip.phase = PHASES[0];
  currentPlace = stops[trip.index];
  stopSpeech();
  log('Moved to next simulated place.');
  render();
}

// The stored plan itself is reversed; stops already narrated stay suppressed.
function reverseStops() {
  if (refusedOnGPS()) return;
  const stops = tripPlan().stops;
  stops.reverse();
  trip.index = 0;
  trip.phase = PHASES[0];
  currentPlace = stops[0];
  stopSpeech();
  log('Reversed sample sequence; completed places remain suppressed.');  // saves the reversed plan
  render();
}

function end() {
  if (!trip) return;
  const title = tripPlan()?.title ?? '';
  const ended = endTrip();
  state.memories.push({
    id: ids(),
    title,
    at: new Date().toISOString(),
    places: [...ended.visited],
    note: ended.gps ? GPS_NOTE : TIMED_NOTE,
    sample: !ended.gps,
  });
  const saved = persist();
  nav('memories');
  if (saved) toast('Trip memory saved.');
}

GENERAL_ACTIONS.start = (planId) => {
  if (page !== 'builder') {
    start(planId);
    return;
  }
  takeEditedTitle();  // the tour is played under the name just typed
  if (!start(planId)) persist();
};
GENERAL_ACTIONS.pause = pause;
GENERAL_ACTIONS.step = nextStage;
GENERAL_ACTIONS['next-place'] = nextPlace;
GENERAL_ACTIONS.reverse = reverseStops;
GENERAL_ACTIONS.end = end;
GENERAL_ACTIONS.offline = () => {
  offline = !offline;
  log(offline ? 'Offline simulation: sample cached content only.' : 'Demo reconnected: local state preserved.');
  render();
};
GENERAL_ACTIONS['bad-gps'] = () => {
  log('Rejected injected poor-accuracy sample; no state or highlight change.');
  toast('Poor sample rejected; location state unchanged.');
  render();
};
GENERAL_ACTIONS['clear-log'] = () => {
  state.logs = [];
  persist();
  render();
};

// The new speed reaches the stored trip with the next redraw.
CHANGE_HANDLERS.speed = (element) => {
  if (!trip) return;
  trip.speed = Number(element.value);
  setTimer();
};

// ---- The live view ----

function metric(value, caption) {
  return `<div class="metric"><strong>${escapeHTML(value)}</strong><span>${caption}</span></div>`;
}

function live() {
  const plan = tripPlan();
  if (!plan) {
    return head('Your next journey awaits', 'Start a tour to review simulated movement.')
      + '<section class="card"><button type="button" class="primary" data-action="nav" data-value="tours">Choose a tour →</button></section>';
  }
  const stops = plan.stops;
  const running = trip.state === 'Running';
  const actions = `<button type="button" class="secondary" data-action="pause">${running ? 'Pause playback' : 'Play playback'}</button>`
    + '<button type="button" class="primary" data-action="end">End and save memory</button>';
  const subtitle = trip.gps ? 'GPS-triggered narration · keep app open' : 'Timed playback of saved stops · simulated movement';
  const reached = trip.gps ? trip.visited.length : trip.index + 1;
  const mode = trip.gps ? 'GPS' : offline ? 'Offline' : 'Timed';
  return head('Trip playback', subtitle, actions)
    + '<div class="metrics">'
    + metric(`${reached}/${stops.length}`, 'Current discovery')
    + metric(trip.phase, 'Location state')
    + metric(mode, 'Trip mode')
    + metric(muted ? 'Muted' : 'Ready', 'Local voice output')
    + '</div>'
    + `<div class="two-col live-columns">${liveTripCard(plan)}${experienceControls()}</div>`
    + eventLog();
}
VIEWS.live = live;

function liveTripCard(plan) {
  const stops = plan.stops;
  const disabled = trip.gps ? ' disabled' : '';
  const percent = Math.round(((trip.index + 1) / stops.length) * 100);
  return '<section class="card">'
    + (trip.gps ? gpsNotice() : '')
    + map(stops, trip.index)
    + (trip.gps ? gpsTargetNotice(stops) : '')
    + `<div class="live-strip"><div><div class="eyebrow">Current place</div><h2>${escapeHTML(placeName(currentPlace))}</h2></div>`
    + '<button type="button" class="primary gold" data-action="nav" data-value="guide">Ask your guide →</button></div>'
    + `<div class="progress"><div style="width:${percent}%"></div></div>`
    + '<div class="memory-actions" style="margin-top:18px">'
    + '<button type="button" class="secondary" data-action="replay-narration">Read this stop aloud</button>'
    + `<button type="button" class="secondary" data-action="step"${disabled}>Next stage</button>`
    + `<button type="button" class="secondary" data-action="next-place"${disabled}>Next place</button>`
    + '<button type="button" class="secondary" data-action="reverse">Reverse order</button>'
    + `<button type="button" class="secondary" data-action="offline" aria-pressed="${offline}">${offline ? 'Reconnect demo' : 'Simulate offline'}</button>`
    + '</div></section>';
}

function experienceControls() {
  const options = SPEEDS.map(([ms, label]) =>
    `<option value="${ms}"${ms === trip.speed ? ' selected' : ''}>${label}</option>`).join('');
  return '<section class="card"><div class="section-head"><h2>Experience controls</h2></div>'
    + '<p class="notice">GPS mode uses your saved stop coordinates and a fresh accurate fix; timed mode is simulated. '
    + 'Pause suppresses triggers. Keep the app open and screen on. Stop coordinates remain on this device and are excluded from exports.</p>'
    + `<button type="button" class="danger" data-action="mute" aria-pressed="${muted}">${muted ? 'Unmute output' : 'Mute all guide output'}</button>`
    + '<div class="toggle-row"><label for="quiet">Quiet zone<small>Suppress automatic speech.</small></label>'
    + `<input type="checkbox" id="quiet"${state.settings.quiet ? ' checked' : ''}></div>`
    + `<div class="field" style="margin-top:18px"><label for="speed">Playback speed</label><select id="speed">${options}</select></div>`
    + '<button type="button" class="secondary" data-action="bad-gps">Inject poor GPS sample</button>'
    + '<p class="notice">Trips do not resume automatic playback after a reload.</p></section>';
}

function eventLog() {
  const lines = (state.logs || []).map((entry) => `<div>${escapeHTML(`${entry.at}  ${entry.text}`)}</div>`).join('');
  return '<section class="card" style="margin-top:22px"><div class="section-head"><h2>Trip event log</h2>'
    + '<button type="button" class="text" data-action="clear-log">Clear</button></div>'
    + `<div class="log" id="log">${lines || 'Start a sample trip to see state events.'}</div></section>`;
}
