// Places: the sample catalogue, personal places, the explore view with its search, the place
// dialog, favorites, the tour packs view and the saved answers.

let filter = '';            // the search text of the explore view
let currentPlace = 'p1';    // the place that the guide and the trip bar speak of
let locationChosen = false; // the user has opened a place, which then counts as where they are

// Clearing all data: no place counts as chosen any more.
function resetPlaces() {
  locationChosen = false;
}

const PLACES = [
  {
    id: 'p1', name: 'Marina Bay waterfront', region: 'Richmond / Bay Trail', category: 'Working waterfront', emoji: '⚓', x: 15, y: 65,
    story: 'Imagine the changing life of a working waterfront: vessels tying up, workshops at work and people arriving by land and by water. What would you have noticed first, and who would you ask about it? This illustrative sample shows how a guide links a place with a question; it is not a verified history of the site.',
    past: 'A historical interpretation would examine the people and trades that shaped this waterfront over time. It draws on records and community memory and claims no historical eyewitness.',
  },
  {
    id: 'p2', name: 'Rosie visitor center', region: 'Richmond / Bay Trail', category: 'Community history', emoji: '✦', x: 31, y: 42,
    story: 'This sample invites you to ask about community stories and how a visitor center gathers and explains them. Whose voice would you want to hear first? Current exhibits and opening hours are not covered here and need a live check with an official source.',
    past: 'The historical lens asks whose voices appear in the history of this place, and whose stories deserve closer attention. It is an interpretation built from sources, not a first-hand account.',
  },
  {
    id: 'p3', name: 'Red Oak Victory area', region: 'Richmond / Bay Trail', category: 'Maritime heritage', emoji: '⛵', x: 48, y: 56,
    story: 'A preserved vessel can be a starting point for questions about how ships were built, the work done aboard and daily life at sea. Look closely and ask what each detail was for. This is illustrative sample content, not a verified description of today’s visitor access.',
    past: 'A historical guide can explore the skills it took to build and maintain vessels like this one, keeping interpretation clearly apart from witnessed events.',
  },
  {
    id: 'p4', name: 'Point Isabel shoreline', region: 'Richmond / Bay Trail', category: 'Nature and discovery', emoji: '☀', x: 70, y: 29,
    story: 'Take a quiet moment to notice colors, shapes and movement along the shoreline, watching from a safe public place with your companions. There is no need to approach the water to enjoy what it shows you. This sample story is illustrative and gives no safety, tide or access guidance.',
    past: 'The historical perspective asks how people’s relationship with a shoreline changes over generations. It offers an interpretation of that change, not a remembered scene.',
  },
  {
    id: 'p5', name: 'Locke streetscape', region: 'California Delta', category: 'Heritage', emoji: '⌂', x: 18, y: 31,
    story: 'A streetscape offers clues about the people who have used it. Ask about the architecture and the community history behind the facades, then consult a local source before relying on any detail. This illustrative sample does not provide verified historical facts.',
    past: 'This historical perspective considers how streets and gathering places shape everyday life, and invents no visit in a particular year. It is an interpretation to be tested against local records.',
  },
  {
    id: 'p6', name: 'Walnut Grove riverfront', region: 'California Delta', category: 'River communities', emoji: '≋', x: 38, y: 64,
    story: 'Riverfront places connect movement, trade and community. Start a conversation about how boats change the way a place is experienced, from the water and from the shore. This illustrative sample gives no navigation instructions or boating guidance.',
    past: 'A historical guide can compare traveling by river with traveling by road, using checked records for any specific claim. The comparison is an interpretation, not an eyewitness account.',
  },
  {
    id: 'p7', name: 'Isleton discovery stop', region: 'California Delta', category: 'Local stories', emoji: '✧', x: 62, y: 46,
    story: 'Try collecting a question rather than rushing to an answer. Note what puzzles you here, and the guide can turn that curiosity into a research request when live services are connected. This sample is illustrative and offers no verified facts about the stop.',
    past: 'Historical interpretation begins with records and community voices rather than an invented first-person account. What survives in those sources shapes the story a guide can responsibly tell.',
  },
  {
    id: 'p8', name: 'Rio Vista river view', region: 'California Delta', category: 'Landscape', emoji: '◈', x: 81, y: 68,
    story: 'A river view can help you compare a landscape at different times. Save an observation or a photo privately and come back to it later. This illustrative sample provides no bridge, depth, current or vessel-traffic information.',
    past: 'The historical guide asks what has changed and what has endured in a river landscape, without claiming any knowledge of live vessel conditions. It is a reflection on the past, not a witnessed report.',
  },
];

// The two sample collections, by index; `state.installed` holds the indexes the user saved.
const COLLECTIONS = [
  { name: 'Richmond / Bay Trail', glyph: '⚓' },
  { name: 'California Delta', glyph: '≋' },
];

function place(id) {
  return PLACES.find((p) => p.id === id) || (state.custom || []).find((p) => p.id === id) || null;
}

function favorite(id) {
  return state.favorites.includes(id);
}

function allPlaces() {
  return PLACES.concat(state.custom || []);
}

function favoriteButton(id, className = 'secondary') {
  const saved = favorite(id);
  return `<button type="button" class="${className}" data-action="favorite" data-value="${escapeHTML(id)}" aria-pressed="${saved}" aria-label="${saved ? 'Remove favorite' : 'Save favorite'}">${saved ? '♥' : '♡'}</button>`;
}

function placeCard(p) {
  const pill = p.live ? 'Gemini discovery' : p.region === 'Added by you' ? 'Your place' : 'Optional reference';
  // Written without whitespace between tags: the explore view draws hundreds of these at a time.
  return card(`<article class="place-card"><div class="place-art"><span class="pill">${pill}</span>`
    + `<span aria-hidden="true">${escapeHTML(p.emoji || '⌖')}</span></div>`
    + `<div class="place-content"><div class="eyebrow">${escapeHTML(p.category)}</div><h3>${escapeHTML(p.name)}</h3>`
    + `<p>${escapeHTML(p.region)} · Access not verified</p><div class="place-actions">`
    + `<button type="button" class="primary" data-action="place" data-value="${escapeHTML(p.id)}">Explore story</button>`
    + `${favoriteButton(p.id)}</div></div></article>`);
}

function matchesSearch(p, text) {
  return [p.name, p.category, p.region].join(' ').toLowerCase().includes(text.toLowerCase());
}

function explore() {
  const shown = allPlaces().filter((p) => matchesSearch(p, filter));
  return `${head('Explore anywhere', 'Add your place or use a fresh location. Sample collections are optional.',
    `<button type="button" class="secondary" data-action="location">Use my location</button>
     <button type="button" class="primary" data-action="manual-place">Choose a place</button>`)}
<p class="status-note">${escapeHTML(locationStatus)}. Research around me requests web sources when Search is enabled and supported by your Google project. Optional sample places are kept as reference packs; access is not verified.</p>
<button type="button" class="primary" data-action="discover-live" style="margin-bottom:18px">Research around me</button>
<div class="search-bar">
  <input type="text" id="search" placeholder="Find a sample place or your saved place" aria-label="Search places" maxlength="${TEXT_LIMITS.search}" value="${escapeHTML(filter)}">
  <button type="button" class="primary" data-action="search">Search</button>
</div>
<h2 class="visually-hidden">Places</h2>
<div class="cards-grid">${shown.map(placeCard).join('') || '<p class="empty full">No matching places. Choose a place to add your own.</p>'}</div>`;
}

function showPlace(id) {
  const p = place(id);
  if (!p) return;
  currentPlace = p.id;
  locationChosen = true;
  openModal(p.name, `<span class="pill">Illustrative sample</span>
<p class="place-story">${escapeHTML(p.story || 'A place you added. No verified guide story yet.')}</p>${suggestionsFrame(p)}
<div class="dialog-actions">
  <button type="button" class="primary" data-action="ask" data-value="Tell me about this place">Ask your guide</button>
  <button type="button" class="secondary" data-action="favorite" data-value="${escapeHTML(p.id)}" aria-pressed="${favorite(p.id)}">${favorite(p.id) ? 'Remove favorite' : 'Save favorite'}</button>
  <button type="button" class="secondary" data-action="sources">Source details</button>
</div>
<p class="notice">Sample stories are not verified current travel guidance. Source links are research leads.</p>`);
}

function toggleFavorite(id) {
  const list = state.favorites;
  const at = list.indexOf(id);
  if (at >= 0) list.splice(at, 1);
  else list.push(id);
  const undo = () => (at >= 0 ? list.splice(at, 0, id) : list.splice(list.lastIndexOf(id), 1));
  if (persistOrUndo(undo)) toast(favorite(id) ? 'Saved to favorites.' : 'Favorite removed.');
  if (document.getElementById('modal').open) showPlace(id);
  render();
}

function addPlaceDialog() {
  openModal('Add your own place', `<label for="place-name">Place name</label>
<input type="text" id="place-name" placeholder="Name a place you want to explore" maxlength="${TEXT_LIMITS.name}" autofocus>
<label for="place-notes" style="margin-top:16px">Notes</label>
<textarea id="place-notes" placeholder="What sparks your curiosity here?" maxlength="${TEXT_LIMITS.note}"></textarea>
<p class="notice">This stores a personal place without guessed coordinates or a fabricated guide story.</p>
<button type="button" class="primary" data-action="save-place">Save place</button>`);
}

function savePersonalPlace() {
  const name = clip(document.getElementById('place-name')?.value.trim(), TEXT_LIMITS.name);
  if (!name) {
    toast('Please enter a place name.');
    return;
  }
  const notes = clip(document.getElementById('place-notes')?.value, TEXT_LIMITS.note);
  const added = {
    id: ids(),
    name,
    category: 'Personal place',
    region: 'Added by you',
    emoji: '⌖',
    x: 50,
    y: 50,
    story: notes || 'A personal place with no verified guide story yet.',
    past: 'No historical evidence has been added for this personal place.',
    question: 'What would you like to learn about this place?',
  };
  state.custom.push(added);
  // Refused by storage, the dialog stays open with what was typed.
  if (!persistOrUndo(() => { state.custom = state.custom.filter((p) => p !== added); })) return;
  closeModal();
  nav('explore');
  toast('Personal place saved.');
}

function packs() {
  const collections = COLLECTIONS.map((c, index) => `<article class="card pack-card">
  <div class="pack-art" aria-hidden="true">${c.glyph}</div>
  <div class="eyebrow" style="margin-top:20px">Sample collection · Version 1</div>
  <h2>${c.name}</h2>
  <p class="muted">4 places · Illustrative guide stories · No official partnership claimed</p>
  <p class="notice">Includes sample text for in-page offline review. Official source links are research leads, not verified current content.</p>
  <button type="button" class="primary" data-action="pack" data-value="${index}" aria-pressed="${state.installed.includes(index)}">${state.installed.includes(index) ? 'Remove collection' : 'Save collection on this device'}</button>
</article>`).join('');
  return `${head('A collection for every curiosity', 'Tour packs are optional. Explore anywhere without installing one.')}
<div class="cards-grid packs-grid">${collections}
<article class="card pack-card">
  <div class="eyebrow">Your own experience</div>
  <h2>No pack required.</h2>
  <p class="muted">Create your own tour with any of the sample places or a place you add.</p>
  <button type="button" class="secondary" data-action="new-plan" style="margin-top:20px">Build my own tour →</button>
</article></div>`;
}

function toggleCollection(value) {
  const index = Number(value);
  const at = state.installed.indexOf(index);
  if (at >= 0) state.installed.splice(at, 1);
  else state.installed.push(index);
  const saved = persist();
  render();
  if (saved) toast('Collection preference saved on this device.');
}

function savedAnswersCard() {
  const answers = state.savedAnswers || [];
  if (!answers.length) return '';
  const rows = answers.map((answer, index) => `<div class="saved-answer">
  <div><h3>${escapeHTML(answer.place)}</h3><p>${escapeHTML(answer.text)}</p>${cutShortNote(answer)}${suggestionsFrame(answer)}</div>
  <button type="button" class="text" data-action="delete-answer" data-value="${index}">Remove</button>
</div>`).join('');
  return `<section class="card saved-answers" style="margin-top:22px"><div class="section-head"><h2>Saved answers</h2></div>${rows}</section>`;
}

function favorites() {
  const cards = state.favorites.map(place).filter(Boolean).map(placeCard).join('');
  return `${head('Keep what catches your curiosity', 'Your places and saved guide answers stay inside this app.')}
<h2 class="visually-hidden">Saved places</h2>
<div class="cards-grid">${cards || '<p class="empty full">No places saved. Explore a place and tap the heart.</p>'}</div>
${savedAnswersCard()}`;
}

function deleteAnswer(value) {
  const answers = state.savedAnswers || [];
  const index = Number(value);
  if (!Number.isInteger(index) || index < 0 || index >= answers.length) return;
  answers.splice(index, 1);
  persist();
  render();
}

VIEWS.explore = explore;
VIEWS.packs = packs;
VIEWS.favorites = favorites;

GENERAL_ACTIONS.place = (id) => showPlace(id);
GENERAL_ACTIONS.favorite = (id) => toggleFavorite(id);
GENERAL_ACTIONS.search = () => {
  filter = clip(document.getElementById('search')?.value, TEXT_LIMITS.search);
  render();
};
GENERAL_ACTIONS['manual-place'] = addPlaceDialog;
GENERAL_ACTIONS['save-place'] = savePersonalPlace;
GENERAL_ACTIONS.pack = toggleCollection;
GENERAL_ACTIONS['delete-answer'] = deleteAnswer;
