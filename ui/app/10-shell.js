// The frame around every view: the registries through which each area plugs in its views and
// actions, the redraw's entry point, navigation, dialog, toast and icons.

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

// The page variable of the shell: the view shown.
let page = 'home';

let toastTimer = null;
let shownPage = null;      // the view drawn last: a different one is a view change
let dialogOpener = null;   // [region, selector] of the control that opened the dialog
let openerAt = 0;          // where in the window the opener was

function escapeHTML(value) {
  return String(value ?? '').replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);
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
  if (!modal.open) {
    dialogOpener = focused;
    openerAt = document.activeElement.getBoundingClientRect().top;
  }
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
  else focusNear(openerAt);
}

function closeModal() {
  const modal = document.getElementById('modal');
  if (modal.open) modal.close();
}

// The place lookup under a name that callers holding a `place` variable can still reach.
function findPlace(id) {
  return place(id);
}

// The connector's operation `name` when the connector loaded and offers it, else null.
function nativeOperation(name) {
  const native = window.KestravaNative;
  return native && typeof native[name] === 'function' ? native[name].bind(native) : null;
}

// Calls the connector's operation where there is one; answers its result.
function nativeCall(operation, ...args) {
  return nativeOperation(operation)?.(...args);
}

// The connector's dialogs open in the page's one dialog, as the application's own do.
/* exported onNativeDialog -- called by the connector */
function onNativeDialog(title, body) {
  openModal(title, body);
}

function render() {
  saveTripSession();
  document.body.classList.toggle('large-text', Boolean(state.settings.large));
  const view = VIEWS[page];
  const marked = !view ? '' : TOUR_PAGES.has(page) ? 'tours' : page;
  const focus = noteFocus();
  const changed = shownPage !== null && shownPage !== page;
  const listTop = document.getElementById('messages')?.scrollTop;
  drawRegion('sidebar', sidebar());
  markCurrentView(marked);
  drawRegion('topbar', topbar());
  const bar = trip && page !== 'live' ? tripBar() : '';
  redrawChildren(document.getElementById('app'), () => bar + (view ? view(page) : home()),
    { switched: changed, look: aiBusy, dress: applyBusyState });
  for (const region of ['sidebar', 'topbar', 'modal']) applyBusyState(document.getElementById(region));
  keepConversationPlace(listTop);
  settleFocus(focus, changed);
  shownPage = page;
}

function applyBusyState(root) {
  for (const element of root.querySelectorAll(BUSY_SELECTOR)) {
    element.disabled = aiBusy;
    element.setAttribute('aria-disabled', String(aiBusy));
  }
}

// The same on every view: a switch only moves the mark of the current view (markCurrentView), so
// the navigation is neither parsed nor laid out again.
function sidebar() {
  const entries = NAV_ENTRIES.map(([name, title]) =>
    `<button type="button" data-action="nav" data-value="${name}">${icon(name)}<span>${title}</span></button>`).join('');
  return '<div class="brand"><span class="compass">✧</span><span>KESTRAVA</span></div>'
    + '<p class="tagline">Your Personal Guide, Anywhere.</p>'
    + `<nav aria-label="Main navigation">${entries}</nav>`
    + '<div class="side-bottom">Good stories travel far.<br>'
    + systemText({ windows: 'Standalone Windows beta 0.1.0.', linux: 'Standalone Linux beta 0.1.0.' })
    + '<button type="button" data-action="nav" data-value="help">Capabilities and review guide →</button></div>';
}

function markCurrentView(marked) {
  for (const button of document.querySelectorAll('#sidebar nav button')) {
    const current = button.dataset.value === marked;
    if (button.classList.contains('active') === current) continue;
    button.classList.toggle('active', current);
    if (current) button.setAttribute('aria-current', 'page');
    else button.removeAttribute('aria-current');
  }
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
  pauseTripNarration();  // read again when the user presses Play
  stopSpeech();
  render();
  window.scrollTo(0, 0);
}

GENERAL_ACTIONS.close = closeModal;
GENERAL_ACTIONS.nav = (value) => nav(value);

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
  stopTimer();
  stopSpeech();
}
