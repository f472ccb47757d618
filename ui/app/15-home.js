// The home dashboard: the guide's welcome, the ways in, and a glance at the trip, favorites, tours
// and photos.

const FEATURES = [
  ['explore', 'Explore Anywhere', 'Discover what’s around you', 'explore'],
  ['curate', 'Curate My Trip', 'Let curiosity shape your journey', 'curate'],
  ['family', 'Kids & Family', 'Stories, questions and discovery', 'family'],
  ['car', 'Road Trip', 'Make the ride part of the adventure', 'passenger'],
  ['tours', 'Build My Own Tour', 'Choose places. Create your route.', 'builder'],
  ['pack', 'Tour Packs', 'Optional collections to explore', 'packs'],
];

function home() {
  return hero() + featureGrid()
    + `<div class="two-col">${tripCard()}${favoritesCard()}</div>`
    + `<div class="bottom-grid">${toursCard()}${photosCard()}</div>`;
}
VIEWS.home = home;

function hero() {
  return '<section class="hero"><img class="guide-img" src="assets/guide.jpg" alt="Illustrated Kestrava guide from your supplied reference">'
    + '<div class="hero-copy"><div class="eyebrow">Places have stories. Now you have a guide.</div>'
    + '<h1 tabindex="-1">More curious<br>days ahead.</h1>'
    + '<p>Explore a place. Follow a question. Turn the journey into something worth remembering.</p>'
    + '<div class="hero-actions"><button type="button" class="primary gold" data-action="nav" data-value="guide">Ask your guide →</button>'
    + '<button type="button" class="secondary" data-action="nav" data-value="explore">Explore anywhere</button></div></div></section>';
}

function featureGrid() {
  const tiles = FEATURES.map(([glyph, title, subtitle, target]) =>
    `<button type="button" class="feature" data-action="nav" data-value="${target}">${icon(glyph)}`
    + `<strong>${title}</strong><span>${subtitle}</span></button>`).join('');
  return `<div class="feature-grid">${tiles}</div>`;
}

function sectionHead(title, target) {
  return `<div class="section-head"><h2>${title}</h2>`
    + `<button type="button" class="text" data-action="nav" data-value="${target}">See all →</button></div>`;
}

function tripCard() {
  const plan = trip ? state.plans.find((p) => p.id === trip.planId) : state.plans[0];
  const route = plan ? map(plan.stops, trip ? trip.index : 0) : map();
  const title = trip ? findPlace(currentPlace)?.name ?? '' : plan ? plan.title : 'Build your first tour';
  const detail = trip ? (trip.gps ? 'GPS · ' : 'Simulated movement · ') + trip.phase : 'Editable stops · Two guide perspectives';
  const action = trip ? '<button type="button" class="primary gold" data-action="nav" data-value="live">Open live trip</button>'
    : `<button type="button" class="primary gold" data-action="start"${plan ? ` data-value="${escapeHTML(plan.id)}"` : ''}>Play saved tour</button>`;
  return `<section class="card trip-card"><div class="section-head"><h2>${trip ? 'Your live trip' : 'A little curiosity goes a long way'}</h2>`
    + `<span class="pill${trip ? '' : ' demo'}">${trip ? escapeHTML(trip.state) : 'Try the demo'}</span></div>${route}`
    + `<div class="live-strip"><div><div class="eyebrow">${trip ? 'Current discovery' : 'Sample experience'}</div>`
    + `<h3>${escapeHTML(title)}</h3><p class="muted">${escapeHTML(detail)}</p></div>${action}</div></section>`;
}

function favoritesCard() {
  // Only the first three favorites are considered; a missing place leaves its slot empty.
  const rows = state.favorites.slice(0, 3).map((id) => [id, findPlace(id)]).filter(([, p]) => p)
    .map(([id, p]) => `<div class="favorite-row"><span class="place-thumb">${escapeHTML(p.emoji || '⌖')}</span>`
      + `<div class="row-text"><strong>${escapeHTML(p.name)}</strong><small>${escapeHTML(p.category || 'Saved place')}</small></div>`
      + `<button type="button" class="text" data-action="place" data-value="${escapeHTML(id)}" aria-label="Open ${escapeHTML(p.name)}">→</button></div>`)
    .join('');
  return `<section class="card">${sectionHead('Saved favorites', 'favorites')}`
    + (rows || '<div class="empty">Save a place or story to bring it back here.</div>')
    + '<p class="notice" style="margin-top:16px">Your saved items stay on this device.</p></section>';
}

function toursCard() {
  const rows = state.plans.slice(0, 3).map((plan) => `<div class="trip-row"><div class="row-text">`
    + `<strong>${escapeHTML(plan.title)}</strong><small>${escapeHTML(plan.stops.length)} stops · ${escapeHTML(plan.duration)} min experience · `
    + `${plan.sample ? 'Sample plan' : 'Your plan'}</small></div>`
    + `<button type="button" class="text" data-action="edit-plan" data-value="${escapeHTML(plan.id)}">Open →</button></div>`).join('');
  return `<section class="card">${sectionHead('Your tours', 'tours')}${rows}</section>`;
}

function photosCard() {
  forgetRemovedPhotos();
  const photos = state.photos.slice(-3);
  const pictures = photos.length
    ? photos.map((photo) => `<img src="${escapeHTML(photoAddress(photo.data))}" alt="${escapeHTML(photo.caption || 'Your saved photo')}">`).join('')
    : ['◉', '☀', '✧'].map((glyph) => `<div class="placeholder" aria-hidden="true">${glyph}</div>`).join('');
  const count = state.memories.length;
  return `<section class="card">${sectionHead('Photos and memories', 'memories')}`
    + `<div class="memory-photos">${pictures}</div>`
    + `<p class="muted" style="margin-top:14px">${count ? `${count} trip memories saved` : 'Capture a moment. Keep a story.'}</p>`
    + '<div class="memory-actions"><button type="button" class="text" data-action="take-photo">Take photo →</button>'
    + '<button type="button" class="text" data-action="photo">Choose photo →</button></div></section>';
}
