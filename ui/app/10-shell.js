// The frame around every view: redraw, navigation, dialog, toast, icons, the home dashboard, and
// the registries through which each area plugs in its views and actions.

// Area files fill these with plain assignments before the listeners are registered.
// Prototype-free, so that an action or page named "constructor" finds nothing.
const VIEWS = Object.create(null);                 // page name -> (pageName) => markup
const CONVERSATION_ACTIONS = Object.create(null);  // action -> (value, element, event)
const SERVICE_ACTIONS = Object.create(null);
const GENERAL_ACTIONS = Object.create(null);
const CHANGE_HANDLERS = Object.create(null);       // element id -> (element, event); 'setting-' -> (element, name, event)

const TOAST_MS = 3200;
const TOUR_PAGES = new Set(['builder', 'packs', 'curate', 'family', 'passenger']);
const NAV_ENTRIES = [
  ['home', 'Home'], ['explore', 'Explore'], ['guide', 'Guide'], ['tours', 'Tours'],
  ['memories', 'Memories'], ['favorites', 'Favorites'], ['profile', 'Profile'],
];
const BUSY_SELECTOR = ['test-ai', 'ask', 'discover-live', 'generate-plan', 'models']
  .map((action) => `[data-action=${action}]`).concat('#chat-form button[type=submit]').join(',');
const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

const ICONS = {
  home: '<path d="M3.5 11 12 3.8l8.5 7.2"/><path d="M5.5 9.5V20h13V9.5"/><path d="M10 20v-5.5h4V20"/>',
  explore: '<path d="M12 21s-6.5-6-6.5-11a6.5 6.5 0 0 1 13 0c0 5-6.5 11-6.5 11z"/><circle cx="12" cy="10" r="2.3"/>',
  guide: '<rect x="9" y="3" width="6" height="11" rx="3"/><path d="M5.8 11.2a6.2 6.2 0 0 0 12.4 0"/><path d="M12 17.4V21"/><path d="M8.5 21h7"/>',
  tours: '<path d="M3 6.5 9 4l6 2.5L21 4v13.5L15 20l-6-2.5L3 20z"/><path d="M9 4v13.5"/><path d="M15 6.5V20"/>',
  memories: '<path d="M3.5 8.5A1.5 1.5 0 0 1 5 7h2.6L9.2 4.8h5.6L16.4 7H19a1.5 1.5 0 0 1 1.5 1.5v10A1.5 1.5 0 0 1 19 20H5a1.5 1.5 0 0 1-1.5-1.5z"/><circle cx="12" cy="13.2" r="3.6"/>',
  favorites: '<path d="M12 20.2 4.6 12.9a4.6 4.6 0 0 1 6.5-6.5l.9.9.9-.9a4.6 4.6 0 0 1 6.5 6.5z"/>',
  profile: '<circle cx="12" cy="8" r="4"/><path d="M4 21c0-4.3 3.6-7.4 8-7.4s8 3.1 8 7.4"/>',
  car: '<path d="M5.2 11 6.8 6.4A2 2 0 0 1 8.7 5h6.6a2 2 0 0 1 1.9 1.4l1.6 4.6"/><rect x="3.5" y="11" width="17" height="6.5" rx="2"/><path d="M6.5 17.5V20M17.5 17.5V20"/><circle cx="7.6" cy="14.2" r="1"/><circle cx="16.4" cy="14.2" r="1"/>',
  family: '<circle cx="6.5" cy="5.8" r="2.2"/><circle cx="17.5" cy="5.8" r="2.2"/><circle cx="12" cy="10.6" r="1.8"/><path d="M3 20v-6a3.5 3.5 0 0 1 6.3-2.1"/><path d="M21 20v-6a3.5 3.5 0 0 0-6.3-2.1"/><path d="M9.2 20v-3.2a2.8 2.8 0 0 1 5.6 0V20"/>',
  curate: '<circle cx="5" cy="19" r="2"/><circle cx="19" cy="5" r="2"/><path d="M5 17v-3h7v-4h7V7"/>',
  pack: '<path d="M12 3.5 3 8l9 4.5L21 8z"/><path d="m3 12 9 4.5 9-4.5"/><path d="m3 16 9 4.5 9-4.5"/>',
};

const FEATURES = [
  ['explore', 'Explore Anywhere', 'Discover what’s around you', 'explore'],
  ['curate', 'Curate My Trip', 'Let curiosity shape your journey', 'curate'],
  ['family', 'Kids & Family', 'Stories, questions and discovery', 'family'],
  ['car', 'Road Trip', 'Make the ride part of the adventure', 'passenger'],
  ['tours', 'Build My Own Tour', 'Choose places. Create your route.', 'builder'],
  ['pack', 'Tour Packs', 'Optional collections to explore', 'packs'],
];

let toastTimer = null;
let shownPage = null;      // the view drawn last: a different one is a view change
let shownMessages = 0;     // conversation length drawn last
let focusRequest = null;   // selectors an action wants focused after its redraw
let dialogOpener = null;   // [region, selector] of the control that opened the dialog

function escapeHTML(value) {
  return value == null ? '' : String(value).replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);
}

function icon(name) {
  const drawing = Object.hasOwn(ICONS, name) ? ICONS[name] : ICONS.explore;
  return `<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false">${drawing}</svg>`;
}

function head(title, subtitle, actions = '') {
  return `<div class="page-head"><div><div class="eyebrow">Your personal guide</div><h1 tabindex="-1">${title}</h1>`
    + `<p>${subtitle}</p></div><div class="controls">${actions}</div></div>`;
}

function toast(text) {
  const line = document.getElementById('toast');
  line.textContent = text;
  line.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => line.classList.remove('show'), TOAST_MS);
}

function openModal(title, body) {
  const modal = document.getElementById('modal');
  // Replacing an open dialog's content keeps the focus on the redrawn control; a new dialog
  // remembers its opener, to hand the focus back when it closes.
  const focused = focusedControl();
  if (!modal.open) dialogOpener = focused;
  modal.innerHTML = `<div class="modal-head"><h2 id="modal-title">${escapeHTML(title)}</h2>`
    + `<button type="button" class="secondary" data-action="close">Close</button></div>${body}`;
  applyBusyState(modal);
  if (!modal.open) modal.showModal();
  else if (document.activeElement === document.body) {
    refocus(focused);
    if (document.activeElement === document.body) focusHeading(document.getElementById('modal-title'));
  }
}

// The browser hands the focus back to the opener itself unless a redraw replaced it meanwhile;
// then the focus is left on the body or on a control of the closed dialog.
function onModalClose() {
  const opener = dialogOpener;
  dialogOpener = null;
  const active = document.activeElement;
  if (active !== document.body && !active.closest('#modal')) return;
  const target = opener && document.getElementById(opener[0]).querySelector(opener[1]);
  if (target) target.focus({ preventScroll: true });
  else focusViewHeading();
}

function closeModal() {
  const modal = document.getElementById('modal');
  if (modal.open) modal.close();
}

// The place lookup under a name that callers holding a `place` variable can still reach.
function findPlace(id) {
  return place(id);
}

function nativeCall(operation, ...args) {
  const native = window.KestravaNative;
  if (native && typeof native[operation] === 'function') return native[operation](...args);
  return undefined;
}

function render() {
  saveTripSession();
  document.body.classList.toggle('large-text', Boolean(state.settings.large));
  const view = VIEWS[page];
  const marked = !view ? '' : TOUR_PAGES.has(page) ? 'tours' : page;
  const focused = focusedControl();
  const focusSeen = keyboardFocusInWindow();
  const changed = shownPage !== null && shownPage !== page;
  const listTop = document.getElementById('messages')?.scrollTop;
  drawRegion('sidebar', sidebar(marked));
  drawRegion('topbar', topbar());
  const bar = trip && page !== 'live' ? tripBar() : '';
  redrawChildren(document.getElementById('app'), () => bar + (view ? view(page) : home()));
  for (const region of ['sidebar', 'topbar', 'modal']) applyBusyState(document.getElementById(region));
  keepConversationPlace(listTop);
  settleFocus(focused, changed, focusSeen);
  shownPage = page;
}

// The conversation shows its newest message when the view opens and after a new question or
// answer; any other redraw leaves the list where the user scrolled it.
function keepConversationPlace(listTop) {
  const list = document.getElementById('messages');
  const count = state.messages.length;
  if (list) list.scrollTop = listTop === undefined || count > shownMessages ? list.scrollHeight : listTop;
  shownMessages = count;
}

// After a redraw the focus goes where a keyboard user expects it: where an action asked for it,
// to the new view's heading (announced) when the view changed, else to the redrawn counterpart of
// the focused control, kept in the window if it was there before; never to the page body.
function settleFocus(focused, changed, focusSeen) {
  if (changed) announce(viewHeading());
  if (document.getElementById('modal').open) return;  // the dialog keeps the focus
  const requested = (focusRequest || []).map((selector) => document.querySelector(`#app ${selector}`)).find(Boolean);
  if (requested) requested.focus();
  else if (changed) focusViewHeading();
  else {
    refocus(focused);
    if (focused && document.activeElement === document.body) focusViewHeading();
    // What the redraw added above the control may have pushed it out of the window.
    else if (focusSeen && !keyboardFocusInWindow()) document.activeElement.scrollIntoView({ block: 'nearest' });
  }
}

// Whether the focused control shows its focus ring inside the window. Headings (landmarks) and
// buttons pressed with the mouse show none, so a redraw never scrolls after them.
function keyboardFocusInWindow() {
  const element = document.activeElement;
  if (!element?.matches(':focus-visible:not([tabindex="-1"])')) return false;
  const box = element.getBoundingClientRect();
  return Math.round(box.top) >= 0 && Math.round(box.bottom) <= innerHeight;  // scrolling leaves fractions
}

// Runs an action whose redraw should leave the focus on the first of `selectors` that exists.
function withFocus(selectors, action) {
  focusRequest = selectors;
  try {
    action();
  } finally {
    focusRequest = null;
  }
}

function viewHeading() {
  return document.querySelector('#app h1') || document.querySelector('#app h2');
}

function focusViewHeading() {
  focusHeading(viewHeading() || document.getElementById('app'));
}

// Headings take the focus only when the script gives it; Tab passes them by. The views draw their
// main heading so, which lets a redraw keep it.
function focusHeading(heading) {
  heading.tabIndex = -1;
  heading.focus({ preventScroll: true });
}

function announce(heading) {
  const region = document.getElementById('announcer');
  const text = heading ? heading.innerText.replace(/\s+/g, ' ').trim() : '';
  region.textContent = '';
  // A fresh text node after a clear is read even when the same title comes twice.
  if (text) setTimeout(() => { region.textContent = text; }, 50);
}

// The frame around the view seldom changes: rebuilding it unchanged would only cost layout.
// It holds no form controls and nothing writes into it, so its markup tells what it shows.
const drawnRegions = Object.create(null);  // region id -> markup drawn last

function drawRegion(id, markup) {
  if (drawnRegions[id] === markup) return;
  document.getElementById(id).innerHTML = markup;
  drawnRegions[id] = markup;
}

// The view is redrawn as if by innerHTML, but nodes equal to their new markup stay in place:
// layout of a large view is paid only for what changed. A field the user is in or has typed
// into is always replaced, so it shows what the record holds, as a full redraw would.
//
// Large views are lists of cards, each passed through `card()` while the view is built. A card
// whose node was drawn from the same markup, and which nothing has changed since, keeps that node
// without its markup being parsed again; the other cards are parsed together in one go.
const CARD_MARK = 'kestrava-card ';  // a card's place in the view's markup is a comment
const FIELD_TAGS = ['input', 'textarea', 'select'];
const FIELD_SELECTOR = FIELD_TAGS.join(', ');
let cardsBuilding = null;           // markup of each card of the view being built
let drawnCards = new Map();         // markup -> card nodes of the view drawn from it
let cardsBusy = false;              // the busy state the drawn cards show
const cardSources = new WeakMap();  // card node -> the markup it still shows
const cardWatch = new MutationObserver(forgetChangedCards);

// The markup of one element that a redraw may keep; outside a redraw, the markup itself.
function card(markup) {
  if (!cardsBuilding) return markup;
  cardsBuilding.push(markup);
  return `<!--${CARD_MARK}${cardsBuilding.length - 1}-->`;
}

// A script that changed a card in place (wrote text into it, toggled a class) leaves a node that
// no longer shows its markup.
function forgetChangedCards(records) {
  for (const { target } of records) {
    for (let node = target; node; node = node.parentNode) if (cardSources.delete(node)) break;
  }
}

// New nodes are compared and placed with the busy state applied, so that a button the busy state
// touched still equals its markup.
function redrawChildren(region, build) {
  forgetChangedCards(cardWatch.takeRecords());
  if (cardsBusy !== aiBusy) drawnCards = new Map();
  cardsBusy = aiBusy;
  cardsBuilding = [];
  let markup;
  let markups;
  try {
    markup = build();
  } finally {
    markups = cardsBuilding;
    cardsBuilding = null;
  }
  let cards = cardsFor(region, markups);
  if (!cards) {  // a card that is not one element: drawn from its markup like the rest
    markup = withCardsInline(markup, markups);
    cards = cardsFor(region, []);
  }
  const fresh = document.createElement('template');
  fresh.innerHTML = markup;
  applyBusyState(fresh.content);
  reconcileChildren(region, fresh.content, cards);
  drawnCards = new Map();
  cards.nodes.forEach((node, i) => {
    cardSources.set(node, markups[i]);
    if (drawnCards.has(markups[i])) drawnCards.get(markups[i]).push(node);
    else drawnCards.set(markups[i], [node]);
  });
  cardWatch.observe(region, { subtree: true, childList: true, attributes: true, characterData: true });
  cardWatch.takeRecords();  // the redraw's own changes
}

function withCardsInline(markup, markups) {
  const placeholder = new RegExp(`<!--${CARD_MARK}(\\d+)-->`, 'g');
  let text = markup;
  while (text.includes(`<!--${CARD_MARK}`)) text = text.replace(placeholder, (_, i) => markups[i]);
  return text;
}

// Each card's node: the one drawn last from the same markup where that still shows it and holds
// no live field, else a new one. Null when a card's markup is not exactly one element.
function cardsFor(region, markups) {
  const live = liveFieldHolders(region);
  const nodes = new Array(markups.length);
  const missing = [];
  markups.forEach((markup, i) => {
    const drawn = drawnCards.get(markup) || [];
    while (drawn.length && !nodes[i]) {
      const node = drawn.shift();
      if (cardSources.get(node) === markup && region.contains(node) && !live.has(node)) nodes[i] = node;
    }
    if (!nodes[i]) missing.push(i);
  });
  const kept = new Set(nodes.filter(Boolean));
  if (missing.length) {
    if (missing.some((i) => markups[i].includes(`<!--${CARD_MARK}`))) return null;  // cards in a card
    const parsed = document.createElement('template');
    parsed.innerHTML = missing.map((i) => markups[i]).join('');
    const list = [...parsed.content.childNodes];
    if (list.length !== missing.length || list.some((node) => node.nodeType !== Node.ELEMENT_NODE)) return null;
    applyBusyState(parsed.content);
    missing.forEach((i, k) => { nodes[i] = list[k]; });
  }
  return { nodes, kept };
}

function liveFieldHolders(region) {
  const holders = new Set();
  // Tag lists stay cached between redraws that change little; a selector query walks the view.
  for (const tag of FIELD_TAGS) {
    for (const field of region.getElementsByTagName(tag)) {
      if (field !== document.activeElement && !isEdited(field)) continue;
      for (let node = field; node && node !== region; node = node.parentNode) holders.add(node);
    }
  }
  return holders;
}

// The index of the card a placeholder stands for, else -1.
function cardIndex(node) {
  return node.nodeType === Node.COMMENT_NODE && node.data.startsWith(CARD_MARK) ? Number(node.data.slice(CARD_MARK.length)) : -1;
}

// The node a card placeholder stands for, or the node itself.
function standIn(node, cards) {
  const index = cardIndex(node);
  return index < 0 ? node : cards.nodes[index];
}

function reconcileChildren(parent, fresh, cards) {
  let old = parent.firstChild;
  for (let next = fresh.firstChild; next; next = fresh.firstChild) {
    next.remove();
    const index = cardIndex(next);
    const wanted = index < 0 ? next : cards.nodes[index];
    const match = old && findKept(old, wanted, cards);
    let placed;
    if (match) {
      while (old !== match) old = dropNode(old);  // nodes gone from the new markup
      placed = old;
      old = old.nextSibling;
    } else if (old && !cards.kept.has(old) && sameShell(old, wanted) && !comesLater(old, fresh.firstChild, cards)) {
      reconcileChildren(old, wanted, cards);
      placed = old;
      old = old.nextSibling;
    } else {
      placed = placeable(wanted, cards);
      parent.insertBefore(placed, old);
    }
    if (index >= 0) cards.nodes[index] = placed;
  }
  while (old) old = dropNode(old);
}

// What goes into the page for a new node: a kept card found too far away, or one inside a new
// subtree, is copied rather than moved, so that the walk over the old nodes stays valid.
function placeable(node, cards) {
  if (cards.kept.has(node)) return node.cloneNode(true);
  if (node.nodeType !== Node.ELEMENT_NODE) return node;
  const walker = document.createTreeWalker(node, NodeFilter.SHOW_COMMENT);
  const inner = [];
  while (walker.nextNode()) if (cardIndex(walker.currentNode) >= 0) inner.push(walker.currentNode);
  for (const placeholder of inner) {
    const index = cardIndex(placeholder);
    cards.nodes[index] = placeable(cards.nodes[index], cards);
    placeholder.replaceWith(cards.nodes[index]);
  }
  return node;
}

// Cards added or removed a few places ahead still find their kept counterparts; a longer
// reshuffle simply draws the rest anew.
const KEEP_LOOKAHEAD = 4;

function findKept(old, wanted, cards) {
  const keptCard = cards.kept.has(wanted);
  for (let node = old, step = 0; node && step <= KEEP_LOOKAHEAD; node = node.nextSibling, step += 1) {
    if (keptCard ? node === wanted : !cards.kept.has(node) && node.isEqualNode(wanted) && !holdsLiveField(node)) return node;
  }
  return null;
}

// The old node is one of the next few new ones: the node being placed is an addition before it.
function comesLater(old, following, cards) {
  for (let next = following, step = 1; next && step <= KEEP_LOOKAHEAD; next = next.nextSibling, step += 1) {
    const wanted = standIn(next, cards);
    if (old === wanted || (!cards.kept.has(wanted) && old.isEqualNode(wanted))) return true;
  }
  return false;
}

function dropNode(node) {
  const after = node.nextSibling;
  node.remove();
  return after;
}

// Same element with the same attributes: its children can be reconciled in place.
function sameShell(old, next) {
  if (old.nodeType !== Node.ELEMENT_NODE || old.nodeName !== next.nodeName || isField(old)) return false;
  if (old.attributes.length !== next.attributes.length) return false;
  for (const { name, value } of next.attributes) if (old.getAttribute(name) !== value) return false;
  return true;
}

function isField(node) {
  return node.matches(FIELD_SELECTOR);
}

function holdsLiveField(node) {
  if (node.nodeType !== Node.ELEMENT_NODE) return false;
  const fields = isField(node) ? [node] : node.querySelectorAll(FIELD_SELECTOR);
  for (const field of fields) if (field === document.activeElement || isEdited(field)) return true;
  return false;
}

// Differs from what its markup draws. A drop-down without a preselected option shows its first
// enabled one.
function isEdited(field) {
  if (field.localName === 'select') {
    if (field.multiple) return [...field.options].some((option) => option.selected !== option.defaultSelected);
    const options = [...field.options];
    const preselected = options.findLastIndex((option) => option.defaultSelected);
    const shown = field.size > 1 ? -1 : options.findIndex((option) => !option.disabled);
    return field.selectedIndex !== (preselected >= 0 ? preselected : shown);
  }
  if (field.type === 'checkbox' || field.type === 'radio') return field.checked !== field.defaultChecked;
  if (field.type === 'file') return field.value !== '';
  return field.value !== field.defaultValue;
}

// A redraw replaces the control that had the focus; find its counterpart so that keyboard users
// stay where they were.
function focusedControl() {
  const element = document.activeElement;
  const region = element && element.closest && element.closest('#sidebar, #topbar, #app, #modal');
  if (!region || region === element) return null;
  if (element.id) return [region.id, `#${CSS.escape(element.id)}`];
  if (element.matches('h1, h2')) return [region.id, element.localName];
  const { action, value } = element.dataset || {};
  if (!action) return null;
  return [region.id, `[data-action="${CSS.escape(action)}"]${value === undefined ? '' : `[data-value="${CSS.escape(value)}"]`}`];
}

function refocus(focused) {
  if (!focused || document.activeElement !== document.body) return;
  document.getElementById(focused[0]).querySelector(focused[1])?.focus({ preventScroll: true });
}

function applyBusyState(root) {
  for (const element of root.querySelectorAll(BUSY_SELECTOR)) {
    element.disabled = aiBusy;
    element.setAttribute('aria-disabled', String(aiBusy));
  }
}

function sidebar(marked) {
  const entries = NAV_ENTRIES.map(([name, title]) => {
    const current = name === marked ? ' class="active" aria-current="page"' : '';
    return `<button type="button"${current} data-action="nav" data-value="${name}">${icon(name)}<span>${title}</span></button>`;
  }).join('');
  return '<div class="brand"><span class="compass">✧</span><span>KESTRAVA</span></div>'
    + '<p class="tagline">Your Personal Guide, Anywhere.</p>'
    + `<nav aria-label="Main navigation">${entries}</nav>`
    + '<div class="side-bottom">Good stories travel far.<br>Standalone Windows beta 0.1.0.'
    + '<button type="button" data-action="nav" data-value="help">Capabilities and review guide →</button></div>';
}

function topbar() {
  const label = offline ? 'Offline simulation'
    : connectionLabel();
  return '<div class="topbar-title"><div class="eyebrow">Discover a richer world</div>'
    + '<div class="topbar-line">History. Nature. People. Places. You.</div></div>'
    + '<div class="mobile-brand">KESTRAVA</div>'
    + `<div class="top-status"><span class="pill demo"><span class="dot"></span>${escapeHTML(label)}</span>`
    + '<button type="button" class="icon-btn" aria-label="Profile" data-action="nav" data-value="profile">◉</button></div>';
}

// Plain text: the trip view rewrites it in place (as textContent) while playback runs elsewhere.
function tripBarText() {
  const kind = trip.gps ? 'GPS trip' : 'Timed trip';
  const name = findPlace(currentPlace)?.name ?? '';
  return `${kind} ${String(trip.state).toLowerCase()} · ${name} · ${trip.phase}`;
}

function tripBar() {
  return `<div class="active-trip-bar"><span id="trip-bar-text">${escapeHTML(tripBarText())}</span><div class="trip-bar-actions">`
    + '<button type="button" class="secondary" data-action="nav" data-value="live">Trip controls</button>'
    + `<button type="button" class="secondary" data-action="mute" aria-pressed="${muted}">${muted ? 'Unmute' : 'Mute'}</button></div></div>`;
}

function nav(name) {
  page = name;
  filter = '';
  // A GPS narration cut short by leaving the view is read again when the user presses Play.
  if (trip && trip.gps && trip.state === 'Running' && trip.awaitingSpeech) {
    trip.state = 'Paused';
    trip.resumeNarration = true;
    trip.awaitingSpeech = false;
    nativeCall('setTripActive', false);
  }
  stopSpeech();
  render();
  window.scrollTo(0, 0);
}

GENERAL_ACTIONS.close = closeModal;
GENERAL_ACTIONS.nav = (value) => nav(value);

// ---- Home dashboard ----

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

// ---- Listeners (registered in order by the start-up script) ----

// A listener for one registry: finds the nearest element with an action and runs its handler.
// Capture listeners claim their actions so that no later listener sees the click.
function clickDispatcher(registry, claims) {
  return (event) => {
    const element = event.target instanceof Element ? event.target.closest('[data-action]') : null;
    if (!element) return;
    const handler = registry[element.dataset.action];
    if (!handler) return;
    if (claims) {
      event.preventDefault();
      event.stopImmediatePropagation();
    }
    handler(element.dataset.value, element, event);
  };
}

function onSubmit(event) {
  const form = event.target;
  if (form.id !== 'chat-form') return;
  event.preventDefault();
  ask(form.elements.question ? form.elements.question.value : '');
}

function onChange(event) {
  const element = event.target;
  const id = element.id || '';
  if (id === 'photo-input') return;  // the photo input has a listener of its own
  if (id.startsWith('setting-')) CHANGE_HANDLERS['setting-']?.(element, id.slice('setting-'.length), event);
  else CHANGE_HANDLERS[id]?.(element, event);
}

function onPhotoInput(event) {
  CHANGE_HANDLERS['photo-input']?.(event.target, event);
}

function onPageHide() {
  clearInterval(timer);
  timer = null;
  stopSpeech();
}
