// Outside links and downloads: links to other sites open in the system browser, exported texts
// are offered as downloaded files.

const API_KEY_PAGE = 'https://aistudio.google.com/apikey';

// Opens an address outside the window: through the host when it offers the function, else in a
// new browsing context of the web view. Nobody waits for the outcome, so a refusal stays quiet.
function external(address) {
  if (typeof window.desktopOpenExternal === 'function') {
    const outcome = window.desktopOpenExternal(address);
    Promise.resolve(outcome).catch(() => {});
    return outcome;
  }
  window.open(address, '_blank', 'noopener,noreferrer');
  return undefined;
}

function openAPIKeys() {
  return external(API_KEY_PAGE);
}

const exportText = saveAsDownload;

// Links to other sites open outside the window, on a click and on a middle click (which would
// otherwise ask for a window of their own); other buttons keep their own meaning. The click may
// come from a frame of the page's own (search suggestions), whose nodes belong to another
// document and global.
function openOutside(event) {
  if (event.type === 'auxclick' && event.button !== 1) return;
  const target = event.target;
  const anchor = target?.nodeType === Node.ELEMENT_NODE ? target.closest('a[href]') : null;
  if (!anchor) return;
  let url;
  try {
    url = new URL(anchor.getAttribute('href'), anchor.baseURI);
  } catch {
    return;
  }
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.origin === location.origin) return;
  event.preventDefault();
  external(url.href);
}

// Registered first of all click listeners.
for (const type of ['click', 'auxclick']) document.addEventListener(type, openOutside, true);

// A frame that the page can reach into (search suggestions) gets the same link listener each time
// it loads. An engine that runs no listener in a frame without scripts (WebKitGTK) follows the
// link instead: asked for a window of its own, the host opens it outside as well.
document.addEventListener('load', (event) => {
  const frame = event.target;
  const inside = frame instanceof HTMLIFrameElement ? frame.contentDocument : null;
  if (!inside) return;
  for (const type of ['click', 'auxclick']) inside.addEventListener(type, openOutside, true);
  for (const anchor of inside.querySelectorAll('a[href]')) {
    anchor.target = '_blank';
    anchor.rel = 'noopener noreferrer';
  }
}, true);
