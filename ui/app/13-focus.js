// Focus keeping: a redraw or a dialog replaces the focused control, and a keyboard user must stay
// where they were. `render()` notes the focus before it draws and settles it after.

let focusRequest = null;   // selectors an action wants focused after its redraw

// Where the focus was before a redraw: the control (as a region and selector to find its
// counterpart by), whether its focus ring was in the window, and its height in the window.
function noteFocus() {
  return {
    control: focusedControl(),
    seen: keyboardFocusInWindow(),
    at: document.activeElement.getBoundingClientRect().top,
  };
}

// After a redraw the focus goes where a keyboard user expects it: where an action asked for it,
// to the new view's heading (announced) when the view changed, else to the redrawn counterpart of
// the focused control, kept in the window if it was there before; never to the page body.
// `before`: what `noteFocus()` found before the redraw.
function settleFocus(before, changed) {
  if (changed) announce(viewHeading());
  if (document.getElementById('modal').open) return;  // the dialog keeps the focus
  const requested = (focusRequest || []).map((selector) => document.querySelector(`#app ${selector}`)).find(Boolean);
  if (requested) requested.focus();
  else if (changed) focusViewHeading();
  else {
    refocus(before.control);
    if (before.control && document.activeElement === document.body) focusNear(before.at);
    // What the redraw added above the control may have pushed it out of the window.
    else if (before.seen && !keyboardFocusInWindow()) document.activeElement.scrollIntoView({ block: 'nearest' });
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
