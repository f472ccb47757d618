// Progressive drawing: a switch to a view with a long list draws the first cards, more than fill a
// large window, and the rest in the frames after it: the new view shows within one frame however
// long its list.

const CARDS_PER_FRAME = 24;
let cardLimit = Infinity;  // cards drawn in this redraw of the view
let restPending = false;

// Called before the view is built: a switch to it starts with the first frame's share.
function beginFrame(switched) {
  if (switched) cardLimit = CARDS_PER_FRAME;
}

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

// How many of the view's `count` cards this redraw draws; the rest follow in later frames. Cards
// nested in cards (`nested()`, asked only when the list is long) are all drawn at once.
function cardsThisFrame(count, nested) {
  if (count <= cardLimit || nested()) {
    cardLimit = Infinity;
    return count;
  }
  drawRestLater();
  return cardLimit;
}
