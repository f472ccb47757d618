// Tours: the tour list, the builder, copying and deleting tours, the schematic route map and the
// curate form.

const DEFAULT_ROUTE = ['p1', 'p2', 'p3', 'p4'];
const NEW_TOUR_TITLE = 'My own tour';

let editing = null;  // id of the plan open in the builder

function resetTours() {
  editing = null;
}

function editingPlan() {
  return state.plans.find((p) => p.id === editing) || null;
}

// A trip (running, paused or complete) keeps its plan's stops fixed and the plan itself alive.
function tripHolds(planId) {
  return Boolean(trip) && trip.planId === planId;
}

function tourCard(plan) {
  const id = escapeHTML(plan.id);
  const button = (className, action, label) => `<button type="button" class="${className}" data-action="${action}" data-value="${id}">${label}</button>`;
  return card(`<article class="card tour-card"><div class="eyebrow">${plan.sample ? 'Sample experience' : 'Your personal tour'}</div>`
    + `<h2 class="tour-title">${escapeHTML(plan.title)}</h2>`
    + `<p class="muted">${plan.stops.length} stops · ${escapeHTML(plan.duration)} min content · ${escapeHTML(plan.mode)}</p>`
    + '<div class="progress"><div style="width:100%"></div></div><div class="memory-actions">'
    + button('primary', 'edit-plan', 'Edit tour') + button('secondary', 'start', 'Timed playback')
    + button('primary', 'gps-setup', 'GPS setup / start')
    + `<span class="tour-extra">${button('text', 'duplicate', 'Duplicate')}${button('text', 'export-tour', 'Save as GPX')}`
    + `${button('text', 'delete-plan', 'Delete')}</span></div></article>`);
}

function tours() {
  return `${head('Your journeys', 'Plans made for you, and plans made by you.',
    `<button type="button" class="secondary" data-action="import-tour">Open a tour file</button>
     <button type="button" class="secondary" data-action="nav" data-value="curate">Curate a trip</button>
     <button type="button" class="primary" data-action="new-plan">New tour</button>`)}
${state.plans.length
    ? `<div class="cards-grid tours-grid">${state.plans.map(tourCard).join('')}</div>`
    : '<p class="empty">No tours yet. Build or curate one.</p>'}`;
}

function stopRow(id, index, stops) {
  const p = place(id);
  const position = index + 1;
  const first = index === 0 ? ' disabled' : '';
  const last = index === stops.length - 1 ? ' disabled' : '';
  return card(`<div class="plan-stop">
  <span class="number">${position}</span>
  <div class="info"><strong>${p ? escapeHTML(p.name) : 'Unknown place'}</strong><small>${escapeHTML(p?.region || 'Your place')}</small></div>
  <button type="button" data-action="move-stop" data-value="${index}:-1" aria-label="Move stop up"${first}>↑</button>
  <button type="button" data-action="move-stop" data-value="${index}:1" aria-label="Move stop down"${last}>↓</button>
  <button type="button" data-action="remove-stop" data-value="${index}" aria-label="Remove stop">×</button>
</div>`);
}

// The builder shows the plan in `editing`; without one it starts and stores a new tour at once.
function builder() {
  let plan = editingPlan();
  if (!plan) {
    plan = { id: ids(), title: NEW_TOUR_TITLE, stops: [], duration: 30, mode: 'Walking', audience: 'Adults', sample: false };
    state.plans.push(plan);
    editing = plan.id;
    persist();
  }
  const choices = firstFrameItems(allPlaces().filter((p) => !plan.stops.includes(p.id)))
    .map((p) => `<option value="${escapeHTML(p.id)}">${escapeHTML(p.name)}</option>`).join('');
  return `${head('Build your own tour', 'Choose the places. Make the journey yours.',
    `<button type="button" class="secondary" data-action="nav" data-value="tours">All tours</button>
     <button type="button" class="secondary" data-action="export-tour" data-value="${escapeHTML(plan.id)}">Save as GPX</button>
     <button type="button" class="primary" data-action="save-plan">Save tour</button>`)}
<div class="two-col builder">
  <section class="card">
    <h2 class="visually-hidden">Your tour</h2>
    <label for="edit-title">Tour name</label>
    <input type="text" id="edit-title" maxlength="${TEXT_LIMITS.title}" value="${escapeHTML(plan.title)}">
    <div class="section-head stops-head"><h3>Your stops</h3><span class="muted">${plan.stops.length} places</span></div>
    ${plan.stops.map(stopRow).join('') || '<p class="empty">Add a place from the selection to begin.</p>'}
    <label for="add-stop" style="margin-top:20px">Add a discovery</label>
    ${card(`<select id="add-stop">${choices}</select>`)}
    <div class="memory-actions">
      <button type="button" class="secondary" data-action="add-stop">Add selected stop</button>
      <button type="button" class="primary gold" data-action="start" data-value="${escapeHTML(plan.id)}">Play saved tour</button>
    </div>
  </section>
  <section class="card">
    <div class="section-head"><h2>Your journey at a glance</h2><span class="pill">Schematic</span></div>
    ${map(plan.stops, 0)}
    <p class="notice" style="margin-top:15px">Changes save in this browser. No route is implied to be publicly accessible or safe for navigation.</p>
  </section>
</div>`;
}

// Takes the typed name into the plan; the caller saves.
function takeEditedTitle() {
  const plan = editingPlan();
  const field = document.getElementById('edit-title');
  if (plan && field) plan.title = clip(field.value.trim(), TEXT_LIMITS.title) || NEW_TOUR_TITLE;
}

function saveEditing() {
  takeEditedTitle();
  return persist();
}

// Every stop edit keeps the typed name first, then refuses to touch the plan of a trip; either way
// one save holds both.
function editStops(change) {
  takeEditedTitle();
  const plan = editingPlan();
  if (!plan) {
    persist();
    return;
  }
  if (tripHolds(plan.id)) {
    persist();
    toast('End the active trip before editing its stops.');
    return;
  }
  change(plan.stops);
  persist();
  render();
}

function addStop(stops) {
  const id = document.getElementById('add-stop')?.value;
  if (id && !stops.includes(id)) stops.push(id);
}

function removeStop(stops, value) {
  const index = Number(value);
  if (Number.isInteger(index) && index >= 0) stops.splice(index, 1);
}

function moveStop(stops, value) {
  const [from, step] = String(value).split(':').map(Number);
  const to = from + step;
  if (!Number.isInteger(from) || !Number.isInteger(to) || from < 0 || from >= stops.length || to < 0 || to >= stops.length) return;
  [stops[from], stops[to]] = [stops[to], stops[from]];
}

function duplicatePlan(id) {
  const plan = state.plans.find((p) => p.id === id);
  if (!plan) return;
  // A deep copy, so the copy's stops (and any other list) never change with the original.
  const copy = structuredClone(plan);
  copy.id = ids();
  copy.title = `${plan.title} copy`;
  copy.sample = false;
  state.plans.push(copy);
  const saved = persistOrUndo(() => { state.plans = state.plans.filter((p) => p !== copy); });
  render();
  if (saved) toast('Tour duplicated.');
}

function askDeletePlan(id) {
  if (tripHolds(id)) {
    toast('End this trip before deleting its plan.');
    return;
  }
  openModal('Delete tour?', `<p>Delete this tour plan? Independent favorites and photos are retained.</p>
<button type="button" class="danger" data-action="confirm-delete-plan" data-value="${escapeHTML(id)}">Delete tour</button>`);
}

function deletePlan(id) {
  closeModal();
  if (tripHolds(id)) {
    toast('End this trip before deleting its plan.');
    return;
  }
  const at = state.plans.findIndex((p) => p.id === id);
  if (at >= 0) state.plans.splice(at, 1);
  persist();
  render();
}

// A schematic route on a 100 × 85 grid: land, water, three roads, the dashed route through the
// places, their numbered circles, and a ring around the active one.
const MAP_ROADS = [
  '-5,70 18,54 20,36 45,10',
  '5,90 24,70 44,61 48,36 64,16 75,-4',
  '65,90 67,74 86,55 94,20',
];
const TEAL = '#135b68';

function map(stops = DEFAULT_ROUTE, progress = 0) {
  const places = stops.map((id) => place(id)).filter(Boolean);
  const active = places[Math.min(Math.floor(progress), places.length - 1)] || places[0];
  const at = (v) => (Number.isFinite(v) ? v : 50);
  const onRoute = (v) => at(v) || 50;  // the route line also treats 0 as unplaced
  const route = places.map((p) => `${onRoute(p.x)},${onRoute(p.y)}`).join(' ');
  const markers = places.map((p, i) => {
    const on = p === active;
    return `<circle cx="${at(p.x)}" cy="${at(p.y)}" r="2.6" fill="${on ? TEAL : '#fff'}" stroke="${TEAL}" stroke-width="0.8"><title>${i + 1}. ${escapeHTML(p.name)}</title></circle>`
      + `<text x="${at(p.x)}" y="${at(p.y) + 1}" text-anchor="middle" font-size="2.9" fill="${on ? '#fff' : TEAL}">${i + 1}</text>`;
  }).join('');
  const ring = active ? `<circle cx="${at(active.x)}" cy="${at(active.y)}" r="4.6" fill="none" stroke="${TEAL}33" stroke-width="2"/>` : '';
  return card(`<div class="live-map"><span class="map-label">Sample route · Schematic, not navigation</span>
<svg viewBox="0 0 100 85" preserveAspectRatio="none" role="img" aria-label="Schematic route with ${places.length} stops">
<rect width="100" height="85" fill="#edf1e9"/>
<polygon points="-5,85 10,65 28,55 30,35 52,20 57,-5 105,-5 105,90" fill="#c9dfe5"/>
${MAP_ROADS.map((points) => `<polyline points="${points}" fill="none" stroke="#fff" stroke-width="2"/>`).join('')}
<polyline class="route" points="${route}" fill="none" stroke="#bd9c5c" stroke-width="1.2" stroke-dasharray="2 2"/>
${markers}${ring}
</svg></div>`);
}

const CURATE_MODES = {
  curate: { heading: 'Curate your next discovery', subtitle: 'Build an editable experience from your interests and available time.', title: 'My curious day' },
  family: { heading: 'Small adventures. Big questions.', subtitle: 'An adult chooses the experience. No child account is needed.', title: 'Family waterfront adventure' },
  passenger: { heading: 'Make the ride part of the adventure.', subtitle: 'Build an editable experience from your interests and available time.', title: 'Passenger discovery' },
};

// choices: [value, text] pairs, or plain values shown as they are.
function selectField(label, id, choices, preset) {
  const options = choices.map((choice) => {
    const [value, text] = Array.isArray(choice) ? choice : [choice, choice];
    return `<option value="${value}"${value === preset ? ' selected' : ''}>${text}</option>`;
  }).join('');
  return `<div class="field"><label for="${id}">${label}</label><select id="${id}">${options}</select></div>`;
}

function curate(mode = 'curate') {
  const preset = CURATE_MODES[mode] || CURATE_MODES.curate;
  return `${head(preset.heading, preset.subtitle)}
<div class="two-col curate">
  <section class="card">
    <div class="section-head"><h2>Your journey</h2></div>
    <div class="form-grid">
      <div class="field"><label for="plan-title">Tour name</label><input type="text" id="plan-title" maxlength="${TEXT_LIMITS.title}" value="${preset.title}"></div>
      <div class="field"><label for="region">Place or destination</label><input type="text" id="region" placeholder="Use current location, or enter a city/place" maxlength="${TEXT_LIMITS.region}"></div>
      ${selectField('Experience length', 'duration', [['15', '15 minutes'], ['30', '30 minutes'], ['45', '45 minutes'], ['60', '60 minutes']], '30')}
      ${selectField('Travel mode', 'mode', ['Walking', 'Passenger', 'Vessel guest'], mode === 'passenger' ? 'Passenger' : 'Walking')}
      ${selectField('Primary interest', 'interest', [['all', 'A little of everything'], ['history', 'History and people'], ['nature', 'Nature and observation'], ['boats', 'Boats and waterfronts']], 'all')}
      ${selectField('Audience', 'audience', ['Adults', 'Family'], mode === 'family' ? 'Family' : 'Adults')}
      ${selectField('Family age band', 'age', ['3–5', '6–9', '10–13', 'Mixed ages'], '6–9')}
      ${selectField('Accessibility requirement', 'access', [['any', 'Show access status'], ['verified', 'Verified accessible only']], 'any')}
    </div>
    <button type="button" class="primary gold" data-action="generate-plan">Create my editable tour →</button>
  </section>
  <section class="card">
    <div class="eyebrow">Thoughtfully curated</div>
    <h2 style="margin:14px 0">You set the pace.</h2>
    <p class="muted">Choose what sparks your curiosity. Remove a stop, change the order, or add somewhere of your own.</p>
    <ul class="timeline">
      <li>Stories and questions<small>Saved narration and optional live questions</small></li>
      <li>Two perspectives<small>Past and present, without invented eyewitness claims</small></li>
      <li>Keep it personal<small>Private favorites and memories on this device</small></li>
    </ul>
    <p class="notice">The live planner asks Gemini for current source-backed suggestions. Plans remain editable. Travel time, access and walking/driving routes are not guaranteed by an AI suggestion.</p>
    ${mode === 'passenger' ? '<p class="status-note" style="margin-top:16px">Passenger use only. This prototype is not navigation or driving assistance. Configure while stopped.</p>' : ''}
  </section>
</div>`;
}

VIEWS.tours = tours;
VIEWS.builder = builder;
VIEWS.curate = curate;
VIEWS.family = curate;
VIEWS.passenger = curate;

GENERAL_ACTIONS['new-plan'] = () => {
  editing = null;
  nav('builder');
};
GENERAL_ACTIONS['edit-plan'] = (id) => {
  editing = id;
  nav('builder');
};
GENERAL_ACTIONS['save-plan'] = () => {
  if (saveEditing()) toast('Tour saved on this device.');
};
GENERAL_ACTIONS['add-stop'] = () => editStops(addStop);
GENERAL_ACTIONS['remove-stop'] = (value) => editStops((stops) => removeStop(stops, value));
// The focus follows the moved stop: its same arrow, or its other one at the end of the list.
GENERAL_ACTIONS['move-stop'] = (value) => {
  const [from, step] = String(value).split(':').map(Number);
  const to = from + step;
  const arrow = (direction) => `[data-action="move-stop"][data-value="${to}:${direction}"]:not(:disabled)`;
  withFocus([arrow(step), arrow(-step)], () => editStops((stops) => moveStop(stops, value)));
};
GENERAL_ACTIONS.duplicate = duplicatePlan;
GENERAL_ACTIONS['delete-plan'] = askDeletePlan;
GENERAL_ACTIONS['confirm-delete-plan'] = deletePlan;

CHANGE_HANDLERS['edit-title'] = saveEditing;
