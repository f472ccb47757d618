// What a redraw puts into the page: the frame around the view only when it changed, and the view
// through the reconciler, with its cards kept and the fields the user is in left alone.
// `render()` builds the markup; these functions put it into the page.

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
let cardsLook;                      // the look (`redrawChildren`) the drawn cards show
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

// The markup with the cards past this frame's share left out, for now.
function withFirstCards(markup, markups) {
  const count = cardsThisFrame(markups.length, () => markups.some((text) => text.includes(`<!--${CARD_MARK}`)));
  if (count === markups.length) return markup;
  markups.length = count;
  return markup.replace(CARD_PLACEHOLDER, (whole, i) => (Number(i) < count ? whole : ''));
}

// Redraws the children of `region` from the markup that `build` returns. `switched`: the view is
// new (progressive drawing starts over). `dress(root)` sets on new nodes what the markup does not
// say (the busy state), before they are compared, so that a dressed node still equals its markup;
// cards drawn under another `look` (the state `dress` applies) are not kept.
function redrawChildren(region, build, { switched = false, look, dress = () => {} } = {}) {
  forgetChangedCards(cardWatch.takeRecords());
  beginFrame(switched);
  if (cardsLook !== look) drawnCards = new Map();
  cardsLook = look;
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
  let cards = cardsFor(region, markups, dress);
  if (!cards) {  // a card that is not one element: drawn from its markup like the rest
    markup = withCardsInline(markup, markups);
    cards = cardsFor(region, [], dress);
  }
  const fresh = document.createElement('template');
  fresh.innerHTML = markup;
  dress(fresh.content);
  reconcileChildren(region, fresh.content, cardHooks(cards));
  drawnCards = new Map();
  cards.nodes.forEach((node, i) => {
    cardSources.set(node, markups[i]);
    if (drawnCards.has(markups[i])) drawnCards.get(markups[i]).push(node);
    else drawnCards.set(markups[i], [node]);
  });
  cardWatch.observe(region, { subtree: true, childList: true, attributes: true, characterData: true });
  cardWatch.takeRecords();  // the redraw's own changes
}

// How the reconciler treats the view: a card placeholder stands for its card's node, a kept card
// stays whole, and a field the user is in or has typed into is neither kept nor updated in place.
function cardHooks(cards) {
  return {
    standIn: (node) => {
      const index = cardIndex(node);
      return index < 0 ? node : cards.nodes[index];
    },
    standInsWithin: (node) => {
      const walker = document.createTreeWalker(node, NodeFilter.SHOW_COMMENT);
      const inner = [];
      while (walker.nextNode()) if (cardIndex(walker.currentNode) >= 0) inner.push(walker.currentNode);
      return inner;
    },
    placed: (fresh, node) => {
      const index = cardIndex(fresh);
      if (index >= 0) cards.nodes[index] = node;
    },
    isFixed: (node) => cards.kept.has(node),
    mayKeep: (node) => !holdsLiveField(node),
    beforeUpdate: (node) => !isField(node),
  };
}

function withCardsInline(markup, markups) {
  let text = markup;
  while (text.includes(`<!--${CARD_MARK}`)) text = text.replace(CARD_PLACEHOLDER, (_, i) => markups[i]);
  return text;
}

// Each card's node: the one drawn last from the same markup where that still shows it and holds
// no live field, else a new one. Null when a card's markup is not exactly one element.
function cardsFor(region, markups, dress) {
  const liveHolders = liveFieldHolders(region);
  const nodes = new Array(markups.length);
  const missing = [];
  markups.forEach((markup, i) => {
    const drawn = drawnCards.get(markup) || [];
    while (drawn.length && !nodes[i]) {
      const node = drawn.shift();
      if (cardSources.get(node) === markup && region.contains(node) && !liveHolders.has(node)) nodes[i] = node;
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
    dress(parsed.content);
    missing.forEach((i, k) => { nodes[i] = list[k]; });
  }
  return { nodes, kept };
}

// The index of the card a placeholder stands for, else -1.
function cardIndex(node) {
  return node.nodeType === Node.COMMENT_NODE && node.data.startsWith(CARD_MARK) ? Number(node.data.slice(CARD_MARK.length)) : -1;
}

// ---- Fields the user is in ----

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
