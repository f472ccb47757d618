// What a redraw keeps: the nodes that did not change, the focus, the conversation's scroll place.
// `render()` builds the markup; these functions put it into the page.

let shownMessages = 0;     // conversation length drawn last
let focusRequest = null;   // selectors an action wants focused after its redraw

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
// `focusedAt`: where in the window the focused control was before the redraw.
function settleFocus(focused, changed, focusSeen, focusedAt) {
  if (changed) announce(viewHeading());
  if (document.getElementById('modal').open) return;  // the dialog keeps the focus
  const requested = (focusRequest || []).map((selector) => document.querySelector(`#app ${selector}`)).find(Boolean);
  if (requested) requested.focus();
  else if (changed) focusViewHeading();
  else {
    refocus(focused);
    if (focused && document.activeElement === document.body) focusNear(focusedAt);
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

// The view's heading takes the focus, brought into the window if the page was scrolled past it.
function focusViewHeading() {
  const heading = viewHeading() || document.getElementById('app');
  focusHeading(heading);
  if (!inWindow(heading)) heading.scrollIntoView({ block: 'nearest' });
}

// When the focused control is gone (removed with what it stood for), the view's heading takes
// the focus if it is in the window; else the control of the view in the window nearest to height
// `near` of the window, where the focus was, so that the user sees it and keeps their place.
function focusNear(near) {
  const distance = (control) => Math.abs(control.getBoundingClientRect().top - near);
  const nearest = !inWindow(viewHeading() || document.getElementById('app'))
    && [...document.querySelectorAll('#app :is(a[href], button, input, select, textarea):not(:disabled)')]
      .filter(inWindow).sort((a, b) => distance(a) - distance(b))[0];
  if (nearest) nearest.focus();
  else focusViewHeading();
}

function inWindow(element) {
  const box = element.getBoundingClientRect();
  return box.height > 0 && Math.round(box.top) >= 0 && Math.round(box.bottom) <= innerHeight;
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
const CARD_PLACEHOLDER = new RegExp(`<!--${CARD_MARK}(\\d+)-->`, 'g');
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

// A switch to a view with a long list draws the first cards, more than fill a large window, and
// the rest in the frames after it: the new view shows within one frame however long its list.
const CARDS_PER_FRAME = 24;
let cardLimit = Infinity;  // cards drawn in this redraw of the view
let restPending = false;

function drawRestLater() {
  if (restPending) return;
  restPending = true;
  requestAnimationFrame(() => setTimeout(() => {
    restPending = false;
    cardLimit += CARDS_PER_FRAME;
    render();
  }));
}

// The items of a long list other than cards (the choices of a drop-down) that a switch draws in
// its first frame: as many as of cards, the rest in the frame after.
function firstFrameItems(items) {
  if (items.length <= CARDS_PER_FRAME || cardLimit !== CARDS_PER_FRAME) return items;
  drawRestLater();
  return items.slice(0, CARDS_PER_FRAME);
}

// The markup with the cards past the limit left out, for now.
function withFirstCards(markup, markups) {
  if (markups.length <= cardLimit || markups.some((text) => text.includes(`<!--${CARD_MARK}`))) {
    cardLimit = Infinity;
    return markup;
  }
  markups.length = cardLimit;
  drawRestLater();
  return markup.replace(CARD_PLACEHOLDER, (whole, i) => (Number(i) < cardLimit ? whole : ''));
}

// New nodes are compared and placed with the busy state applied, so that a button the busy state
// touched still equals its markup.
function redrawChildren(region, build, switched) {
  forgetChangedCards(cardWatch.takeRecords());
  if (switched) cardLimit = CARDS_PER_FRAME;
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
  markup = withFirstCards(markup, markups);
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
  let text = markup;
  while (text.includes(`<!--${CARD_MARK}`)) text = text.replace(CARD_PLACEHOLDER, (_, i) => markups[i]);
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
