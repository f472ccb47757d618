// The key kept between sessions, when the user asks, in the system's keyring: the desktop host
// reads, saves and forgets it for its own page (`window.desktopKeyring`). A page without that
// host (a plain browser) has no keyring and offers nothing. The key is never written anywhere
// else, and the keyring may take minutes to answer (an unlock prompt): the page goes on.

const REMEMBER = 'Remember the key on this computer (in the system keyring)';
const LOOKING = 'Looking for the system keyring…';

// What the host said of its keyring: null until it answered, then { available, reason, saved }.
let keyring = null;
// Whether the key held now is the one saved in the keyring (read from it, or saved on connect).
let keyFromKeyring = false;
// Whether the service's refusal of the saved key has been put to the user already.
let refusalShown = false;
// Counts the user's connects and disconnects, so that a saved key read late replaces neither.
let keyChoice = 0;

const keyringHost = () => window.desktopKeyring;
const keyringText = (error) => String(error?.message ?? error ?? 'the keyring gave no reason').replace(/\.$/, '');

function startKeyring() {
  const host = keyringHost();
  if (!host) return;
  host.status().then((found) => {
    keyring = { available: Boolean(found?.available), reason: String(found?.reason ?? ''), saved: Boolean(found?.saved) };
    showKeyring();
    if (keyring.available && keyring.saved) readSavedKey(host);
  }, (error) => {
    keyring = { available: false, reason: `${keyringText(error)}.`, saved: false };
    showKeyring();
  });
}

function readSavedKey(host) {
  const choice = keyChoice;
  host.read().then((saved) => {
    if (choice !== keyChoice || apiKey) return;
    if (!saved || typeof saved.key !== 'string' || !saved.key) {
      status('Your system keyring did not give the saved key. Connect Gemini in Profile to use the guide.');
      return;
    }
    apiKey = saved.key;
    model = typeof saved.model === 'string' && validModel(saved.model) ? saved.model : '';
    keyFromKeyring = true;
    refusalShown = false;
    notify('onNativeAIStatus', true);
    notify('onNativeModel', model);
    status('Key connected from your system keyring.');
  }, (error) => {
    if (choice === keyChoice) status(`The saved key could not be read from your system keyring: ${keyringText(error)}.`);
  });
}

// The connect dialog's words on where the key is kept.
function keyPlaceText() {
  return keyring?.saved
    ? 'Use your own Google Gemini API key. The key is saved in your system keyring and is sent directly to Google over HTTPS. Google account quotas and charges apply.'
    : 'Use your own Google Gemini API key. The key stays in memory only and is sent directly to Google over HTTPS. Re-enter it after closing the app. Google account quotas and charges apply.';
}

// The dialog's keyring controls: the option to remember, and Forget when a key is saved. Only
// a page whose host offers the keyring has them.
function keyringControls() {
  if (!keyringHost()) return '';
  return `
      <div class="toggle-row">
        <label for="desktop-remember">${REMEMBER}<small id="desktop-remember-note"></small></label>
        <input id="desktop-remember" type="checkbox">
      </div>
      <button type="button" id="desktop-forget" class="secondary" hidden>Forget the saved key</button>`;
}

// Brings the open connect dialog up to date with what the host said of its keyring.
function showKeyring() {
  const remember = document.getElementById('desktop-remember');
  if (!remember) return;
  const usable = Boolean(keyring?.available);
  remember.disabled = !usable;
  if (!usable) remember.checked = false;
  document.getElementById('desktop-remember-note').textContent = keyring ? (usable ? '' : keyring.reason) : LOOKING;
  document.getElementById('desktop-forget').hidden = !(usable && keyring.saved);
  document.querySelector('#desktop-connect > p').textContent = keyPlaceText();
}

function connectStatus(text) {
  const line = document.getElementById('desktop-connect-status');
  if (line) line.textContent = text;
}

function wireKeyringControls() {
  const forget = document.getElementById('desktop-forget');
  if (!forget) return;
  showKeyring();
  forget.addEventListener('click', () => {
    forget.disabled = true;
    keyringHost().forget().then(() => {
      keyring.saved = false;
      keyFromKeyring = false;
      showKeyring();
      connectStatus(apiKey
        ? 'The saved key was removed from your system keyring. The key connected now stays until you close Kestrava.'
        : 'The saved key was removed from your system keyring.');
      document.getElementById('desktop-key')?.focus();
    }, (error) => {
      connectStatus(`The saved key could not be removed from your system keyring: ${keyringText(error)}.`);
    }).finally(() => { forget.disabled = false; });
  });
}

// After a connect: the key is saved when the user ticked the option; an earlier save stays as
// it was otherwise.
function keepConnectedKey(remember) {
  keyChoice += 1;
  keyFromKeyring = false;
  refusalShown = false;
  if (!remember) return;
  saveKey(apiKey, model, 'Key saved in your system keyring.');
}

function saveKey(key, name, done) {
  keyringHost().save(key, name).then(() => {
    keyring.saved = true;
    keyFromKeyring = key === apiKey;
    showKeyring();
    if (done) status(done);
  }, (error) => {
    status(`The key could not be saved in your system keyring: ${keyringText(error)}. It stays connected for this session.`);
  });
}

// A model chosen later goes with the saved key, so that the next start has it too.
function keepChosenModel(name) {
  if (keyFromKeyring && keyring?.saved) saveKey(apiKey, name, '');
}

// The session's key is gone; a saved one stays until the user forgets it, as the user is told.
function forgetHeldKey() {
  keyChoice += 1;
  keyFromKeyring = false;
  if (keyring?.saved) status('The key saved in your system keyring stays there. Forget it in Connect Gemini to remove it.');
}

// The service refused the saved key (revoked, expired): the connect dialog says why, once, and
// offers a new key or Forget; the saved key stays until the user chooses.
function keyRefused(error) {
  if (!keyFromKeyring || refusalShown) return;
  const refused = error?.status === 401 || error?.status === 403 || /^API_KEY_/.test(String(error?.reason ?? ''));
  if (!refused) return;
  refusalShown = true;
  configureAI();
  connectStatus(`Google refused the key saved in your system keyring (${String(error?.message ?? error)}). Enter a new key, or forget the saved one.`);
}

startKeyring();
