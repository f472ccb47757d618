// The session: the key and the model, held in memory (a reload starts afresh, unless the user had
// the key saved in the system keyring), the connect dialog, and the one request at a time that
// `askLive` runs.

const NO_KEY = 'Connect your personal Gemini key in Profile first.';
const NO_MODEL = 'Choose a model with Available models in Profile before sending a question.';

let apiKey = '';
let model = '';
let controller = null;

function abortRequest() {
  controller?.abort();
}

function getStatus() {
  return JSON.stringify({ aiConfigured: apiKey !== '', model });
}

function configureAI() {
  const opened = openDialog('Connect Gemini for this session', `
    <form id="desktop-connect">
      <p>${keyPlaceText()}</p>
      <div class="field">
        <label for="desktop-key">Gemini API key</label>
        <input id="desktop-key" type="password" required autocomplete="off">
      </div>
      <div class="field">
        <label for="desktop-model">Model (optional; use Available models to choose)</label>
        <input id="desktop-model" type="text" placeholder="Select a model after connecting" autocomplete="off">
      </div>${keyringControls()}
      <button type="submit" class="primary">Connect for this session</button>
      <p id="desktop-connect-status" role="status"></p>
    </form>`);
  if (!opened) return;
  const form = document.getElementById('desktop-connect');
  const keyField = document.getElementById('desktop-key');
  const modelField = document.getElementById('desktop-model');
  modelField.value = model;
  wireKeyringControls();
  // The typed key must not linger in the page once the dialog is gone.
  onDialogClose(() => { keyField.value = ''; });
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    const key = keyField.value.trim();
    const name = modelField.value.trim();
    if (!key) return;
    if (name && !validModel(name)) {
      document.getElementById('desktop-connect-status').textContent =
        'Select a Gemini generation model, or leave the model blank and list available models.';
      return;
    }
    const remember = Boolean(document.getElementById('desktop-remember')?.checked);
    abortRequest();
    apiKey = key;
    model = name;
    keyField.value = '';
    modal().close();
    notify('onNativeAIStatus', true);
    notify('onNativeModel', name);
    status('Key connected for this session. Use Available models, then Test connection.');
    keepConnectedKey(remember);
  });
}

function clearAI() {
  abortRequest();
  apiKey = '';
  model = '';
  notify('onNativeAIStatus', false);
  notify('onNativeModel', '');
  forgetHeldKey();
}

function setModel(name) {
  if (!validModel(name)) return;
  model = name;
  notify('onNativeModel', name);
  keepChosenModel(name);
}

function cancelAI() {
  abortRequest();
}

// Answers exactly once through onLiveAIResult unless the request is aborted. Invalid JSON throws
// before anything starts; a missing key or model is reported before this returns.
function askLive(json) {
  const record = JSON.parse(json);
  const own = new AbortController();
  controller = own;
  const call = { key: apiKey, signal: own.signal };
  const report = (result) => {
    if (!own.signal.aborted) notify('onLiveAIResult', result);
  };
  const reportError = (error) => {
    const result = { id: record.id, error: String(error?.message ?? error), retryAt: error?.retryAt ?? 0 };
    if (error?.reason) result.reason = error.reason;
    if (error?.status) result.status = error.status;
    if (error?.partial) result.partial = error.partial;
    if (error?.heard) result.heard = error.heard;
    report(result);
    if (!own.signal.aborted) keyRefused(error);
  };
  const release = () => {
    if (controller === own) controller = null;
  };

  if (!apiKey) {
    reportError(failure(NO_KEY));
    release();
    return;
  }
  let work;
  if (record.models) {
    work = listModels(call).then((models) => ({ id: record.id, models }));
  } else if (!validModel(model)) {
    reportError(failure(NO_MODEL));
    release();
    return;
  } else {
    work = answer(record, call, model);
  }
  work.then(report, reportError).finally(release);
}
