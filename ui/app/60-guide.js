// The guide conversation: questions and answers, the single road to the model (`requestAI`), the
// connection and research labels, sources, saved answers, the model choice and voice questions.

const REQUEST_TIME_LIMIT_MS = 60000;
const HISTORY_TURNS = 8;
const SERVER_ERRORS = [500, 502, 503, 504];  // statuses of the service's passing faults
const SHOWN_MESSAGES = 15;
const SPOKEN_QUESTION_LIMIT = 1000;
const SPOKEN_QUESTION = 'Spoken question';  // a spoken question's text until its words are known
const PROMPT_CHIPS = ['Tell me about this place', 'What might we notice?', 'How has this place changed?', 'Is it open today?'];

let era = 'modern';                  // the guide's perspective, 'modern' or 'past'
let aiConfigured = false;            // the connector holds a key
let aiVerified = false;              // a request has succeeded with the current key and model
let aiBusy = false;                  // an AI request is running
const aiPending = new Map();         // running AI requests by request id
let lastSources = [];                // web sources of the latest answer
let requestDeadline = null;          // the timer that cancels a request after 60 s
let retryAt = 0;                     // earliest time for the next request, ms since the epoch
let selectedModel = '';              // the model name that the connector reports
let connectionIssue = '';            // short label of the last connection problem
let lastFailedRequest = null;        // kind, question and extra data of the last failed request
let researchEvidence = 'Not checked this session';
let voiceStatusText = 'Microphone ready';  // status line of voice input and AI requests
let listening = null;                // { level, seconds } while the microphone records a question
let voiceStarting = false;           // the microphone was asked for and has not answered yet
let unheard = null;                  // the record of a spoken question whose words are on their way
let shownMessages = 0;               // conversation length drawn last

// The conversation shows its newest message when the view opens and after a new question or
// answer; any other redraw leaves the list where the user scrolled it (`listTop`, read before it).
function keepConversationPlace(listTop) {
  const list = document.getElementById('messages');
  const count = state.messages.length;
  if (list) list.scrollTop = listTop === undefined || count > shownMessages ? list.scrollHeight : listTop;
  shownMessages = count;
}

// Answers whether the question was stored (and so the record saved). A spoken question is asked
// as its recording (`audio`, a WAV file in base64); the reply brings its words, which then fill in
// its record (`meta.asked`).
function ask(question, audio = undefined) {
  const text = String(question ?? '');
  if (!text.trim() || !canRequest()) return false;
  stopSpeech();
  brokenOff = null;
  const asked = { role: 'user', text, place: questionPlace(), era, mode: 'live' };
  state.messages.push(asked);
  page = 'guide';
  const saves = saveCount;
  // The request draws the question, the bubble of a spoken one waiting for its words.
  requestAI('answer', text, audio === undefined ? {} : { audio, asked, heard: false });
  // A refusal that arrives at once (no key, no model) has saved the question with its error.
  if (saveCount === saves) persist();
  return true;
}

function questionPlace() {
  if (freshLocation(liveCoords)) return 'Current location';
  const current = place(currentPlace);
  return current ? current.name : 'Your journey';
}

function canRequest() {
  if (aiBusy) {
    toast('A request is running. Wait or cancel it.');
    return false;
  }
  const waitMs = retryAt - Date.now();
  if (waitMs > 0) {
    toast(`Wait ${Math.ceil(waitMs / 1000)} seconds before retrying.`);
    return false;
  }
  return true;
}

// `meta.audio`: the recording of a spoken question, asked in place of the text.
function requestAI(kind, question, meta = {}) {
  if (!canRequest()) return;
  if ((kind === 'discover' || kind === 'curate') && !state.settings.search) {
    toast('Research requires Search access. Enable Search in Profile, or build a tour from your own saved places.');
    page = 'profile';
    render();
    return;
  }
  const askLive = nativeOperation('askLive');
  if (!askLive) {
    voiceStatusText = systemText({
      windows: 'Windows connector is unavailable. Restart Kestrava.',
      linux: 'Linux connector is unavailable. Restart Kestrava.',
    });
    render();
    return;
  }
  const id = ids();
  const search = Boolean(state.settings.search);
  aiPending.set(id, { kind, version: chatVersion, meta, question, era, searchRequested: search });
  aiBusy = true;
  unheard = meta.asked && !meta.heard ? meta.asked : null;
  voiceStatusText = 'Contacting Gemini…';
  const request = {
    id,
    question,
    era,
    context: contextText() + preferencesText(),
    diagnostic: kind === 'diagnostic',
    models: kind === 'models',
    search: !['diagnostic', 'models'].includes(kind) && search,
    history: kind === 'answer' ? conversationHistory() : [],
    stream: kind === 'answer',
  };
  if (typeof meta.audio === 'string') request.audio = meta.audio;
  if (request.stream) keepFrameClock();
  // The deadline goes first: the connector may report a missing key before askLive returns.
  requestDeadline = setTimeout(() => cancelAI('The request exceeded 60 seconds and was canceled. No retry was sent.'), REQUEST_TIME_LIMIT_MS);
  try {
    askLive(JSON.stringify(request));
  } catch (error) {
    endRequest();
    voiceStatusText = `AI bridge failed: ${error?.message ?? error}`;
  }
  // Drawn once the request is on its way, so that the question does not wait for the view; a
  // refusal that came at once has been drawn already, and is drawn again as it stands.
  render();
}

function contextText() {
  if (freshLocation(liveCoords)) {
    const { lat, lon, accuracy, timestamp } = liveCoords;
    return `User-enabled approximate coordinates: ${lat.toFixed(3)}, ${lon.toFixed(3)}, accuracy ${Math.round(accuracy)} m; acquired ${new Date(timestamp).toISOString()}.`;
  }
  if (locationChosen) {
    const chosen = place(currentPlace);
    return `User-selected place (not a GPS fix): ${chosen ? chosen.name : 'None'}.`;
  }
  return 'No current location supplied. Ask the user for a place or to enable location.';
}

function preferencesText() {
  const audience = state.settings.family ? `Family, age band ${state.settings.age || '6–9'}` : 'Adults';
  return ' When the question explicitly names a place, that place is the subject even when GPS shows somewhere else. GPS is physical context only. Audience: '
    + audience + '. Use age-appropriate explanations; never claim accessibility has been verified without evidence.';
}

// The recent questions and their answers; the question being sent travels on its own, so a
// trailing one is dropped. Replies to no question of the user's (connection tests, research) stay
// out, so that the connector can pair every answer with its question.
function conversationHistory() {
  const turns = state.messages
    .filter((message) => message.mode === 'live' && !message.error && (message.role === 'user' || message.diagnostic === false))
    .slice(-HISTORY_TURNS)
    .map(({ role, text }) => ({ role, text }));
  if (turns.length && turns[turns.length - 1].role === 'user') turns.pop();
  return turns;
}

function endRequest() {
  clearTimeout(requestDeadline);
  requestDeadline = null;
  aiPending.clear();
  aiBusy = false;
  unheard = null;
}

// Clearing all data: the running request ends with `statusText` and the next may go at once.
function resetGuide(statusText) {
  cancelAI(statusText);
  retryAt = 0;
}

// The key is removed from the connector, and with it what the page knew of the connection.
function forgetKey() {
  nativeCall('clearAI');
  selectedModel = '';
  aiConfigured = false;
  aiVerified = false;
}

function cancelAI(statusText = 'Request canceled.') {
  nativeCall('cancelAI');
  endRequest();
  dropGrowingAnswer();
  voiceStatusText = statusText;
  render();
}

/* exported onLiveAIResult -- called by the connector */
function onLiveAIResult(result) {
  const id = result && result.id;
  const pending = aiPending.get(id);
  if (!pending) return;  // canceled, timed out or cleared meanwhile
  endRequest();
  const failed = result.error !== undefined && result.error !== null;
  takeHeard(pending, result.heard);
  if (failed && result.reason === 'NO_WORDS' && pending.meta.asked) {
    nothingHeard(pending.meta.asked, String(result.error));
    return;
  }
  if (failed) {
    requestFailed(pending, result);
    return;
  }
  if (pending.kind === 'models') {
    voiceStatusText = 'Model list received.';
    render();
    const names = Array.isArray(result.models) ? result.models : [];
    showModels(offeredModels(names.filter(validModel)));
    return;
  }
  const sources = Array.isArray(result.sources) ? result.sources : [];
  aiVerified = true;
  connectionIssue = '';
  lastFailedRequest = null;
  lastSources = sources;
  if (pending.kind !== 'diagnostic') {
    researchEvidence = result.grounded ? 'Web sources returned for latest answer'
      : pending.searchRequested ? 'Search requested · no citations returned'
        : 'Latest answer used no web search';
  }
  voiceStatusText = result.grounded ? 'Gemini replied with search sources.' : 'Gemini replied. No search citations were returned.';
  if (pending.kind === 'discover' || pending.kind === 'curate') {
    takeResearchReply(pending, result, sources);
    return;
  }
  const text = String(result.text ?? '');
  state.messages.push({
    role: 'guide',
    text,
    place: 'Question context',
    era: pending.era,
    mode: 'live',
    diagnostic: pending.kind === 'diagnostic',
    searchRequested: pending.searchRequested,
    sources,
    retrievedAt: result.retrievedAt,
    ...replyExtras(result),
  });
  const arrived = takeGrowingAnswer(result.id);
  persist();
  render();
  if (pending.version === chatVersion) speakAnswer(text, arrived);
}

function requestFailed(pending, result) {
  const text = String(result.error);
  noteFailure(result);
  lastFailedRequest = { kind: pending.kind, question: pending.question, meta: pending.meta };
  voiceStatusText = text;
  keepBrokenOff(result.id, result.partial);
  state.messages.push({ role: 'guide', text, place: 'Connection status', era, mode: 'error', error: true });
  persist();
  render();
}

// What any failed reply tells about the connection, and the wait that a quota refusal imposes.
function noteFailure(result) {
  const text = String(result.error);
  // A server error (500 as much as 502–504) passes; Google's own clients retry it.
  const temporary = SERVER_ERRORS.includes(result.status) || /timed out|Cannot resolve|network/i.test(text);
  if (!temporary) aiVerified = false;
  connectionIssue = failureLabel(result.status, temporary, result.reason);
  const serviceRetryAt = Number.isFinite(result.retryAt) ? result.retryAt : 0;
  retryAt = Math.max(retryAt, serviceRetryAt);
}

// The words of a spoken question, once the reply brings them: its record reads them from now on,
// and so later questions, exports and backups have them as text. Answers whether they were new.
function takeHeard(pending, words) {
  const asked = pending.meta.asked;
  if (!asked || pending.meta.heard || typeof words !== 'string' || !words.trim()) return false;
  pending.meta.heard = true;
  if (unheard === asked) unheard = null;
  if (!state.messages.includes(asked)) return false;  // cleared meanwhile
  asked.text = Array.from(words.trim()).slice(0, SPOKEN_QUESTION_LIMIT).join('');
  voiceStatusText = `Heard: ${asked.text}`;
  return true;
}

// A recording in which the model heard no words is no question: it leaves the conversation, and
// the status line says so.
function nothingHeard(asked, text) {
  state.messages = state.messages.filter((message) => message !== asked);
  voiceStatusText = text;
  persist();
  render();
}

// `status` is the HTTP status of a refusal (none for other failures); `reason` is the service's own
// word for it: an invalid or expired key comes back as a plain 400 that only its reason tells apart.
function failureLabel(status, temporary, reason) {
  if (status === 503) return 'Gemini temporarily busy';
  if (status === 429) return 'Gemini quota limit';
  if (status === 401 || status === 403 || /^API_KEY_/.test(String(reason ?? ''))) return 'Gemini access needs attention';
  return temporary ? 'Connection interrupted' : 'Request failed';
}

function connectionLabel() {
  if (connectionIssue) return connectionIssue;
  if (aiVerified) return 'Gemini connected';
  return aiConfigured ? 'Gemini key saved · not verified' : 'Connect Gemini';
}

function researchLabel() {
  return state.settings.search ? researchEvidence : 'Web research off · model knowledge';
}

function evidenceLabel(message) {
  if (message.mode === 'error') return 'Request failed';
  if (message.mode !== 'live') return 'Saved reference content';
  if (message.diagnostic) return 'Connection test · no web search';
  if (Array.isArray(message.sources) && message.sources.length) return 'Web sources returned';
  return message.searchRequested ? 'Search requested · no citations returned' : 'Model knowledge · no web search';
}

function guide() {
  const shown = place(currentPlace) || PLACES[0];
  const fresh = freshLocation(liveCoords);
  const past = era === 'past';
  const context = fresh ? 'Current live GPS' : locationChosen ? shown.name : 'Location not set';
  const headButtons = `<button class="secondary" data-action="sources" data-value="${escapeHTML(shown.id)}">Sources</button>`
    + '<button class="secondary" data-action="voice-options">Voice options</button>'
    + `<button class="secondary" data-action="mute" aria-pressed="${muted}">${muted ? 'Unmute' : 'Mute'}</button>`;
  return head('A guide for your curiosity', 'Ask a question. Explore another perspective.', headButtons) + `
<div class="guide-layout">
  <section class="guide-panel">
    <img src="assets/guide.jpg" alt="Illustrated Kestrava guide">
    <div class="guide-details">
      <p class="eyebrow">${past ? 'Historical interpretation' : 'Contemporary guide'}</p>
      <h2>${past ? 'A window into the past' : 'Hello, curious traveler.'}</h2>
      <label for="era">Guide perspective</label>
      <select id="era">
        <option value="modern"${past ? '' : ' selected'}>Today’s perspective</option>
        <option value="past"${past ? ' selected' : ''}>Historical perspective</option>
      </select>
      <small>Illustrated portrait · Gemini connector · ${state.settings.voice ? 'Voice enabled' : 'Text and captions'}</small>
    </div>
  </section>
  <section class="chat">
    <div class="chat-head">
      <div><p class="eyebrow">Your place context</p><h2>${escapeHTML(context)}</h2></div>
      <span class="pill demo">${escapeHTML(connectionLabel())}</span>
    </div>
    <div class="messages" id="messages">${messageList()}</div>
    <div class="prompt-chips">${PROMPT_CHIPS.map((chip) => `<button data-action="ask" data-value="${chip}">${chip}</button>`).join('')}</div>
    <div class="chat-status">
      ${aiBusy ? '<button class="secondary" data-action="cancel-ai">Cancel request</button>' : ''}
      <p id="voice-status" role="status" aria-live="polite">${escapeHTML(voiceStatusText)}</p>
      ${listening ? listeningMeter() : ''}
      <p class="status-note">${escapeHTML(researchLabel())} · GPS: ${fresh ? 'fresh fix available' : 'no fresh fix'}. Perspective applies to your next question.</p>
      <div class="chat-tools">
        ${lastFailedRequest ? '<button class="secondary" data-action="retry-question">Retry previous request</button>' : ''}
        <button class="secondary" data-action="replay-answer">Replay latest answer</button>
      </div>
    </div>
    <form id="chat-form" class="chat-input">
      <input id="question" name="question" placeholder="Ask your live guide…" aria-label="Question for your guide" maxlength="500" autocomplete="off">
      ${listening ? '<button type="button" class="secondary" data-action="mic">Stop and send</button><button type="button" class="secondary" data-action="cancel-voice">Cancel</button>'
        : '<button type="button" class="secondary" data-action="mic" aria-label="Start microphone">Speak</button>'}
      <button type="submit" class="primary">Ask →</button>
    </form>
  </section>
</div>`;
}
VIEWS.guide = guide;

// The level and time of the recording; the status line says "Listening…" for assistive technology.
function listeningMeter() {
  return `<p class="voice-meter" aria-hidden="true"><span class="voice-level"><span style="transform:scaleX(${listening.level})"></span></span>`
    + `<span class="voice-time">${recordingTime(listening.seconds)} / 1:00</span></p>`;
}

function recordingTime(seconds) {
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

function messageList() {
  const messages = state.messages;
  if (!messages.length) {
    return '<div class="message"><p>Hi! I’m your Kestrava guide. Ask me about this sample place, or try a question below.</p>'
      + '<small>Connect your Gemini account in Profile, then ask any question. Camera, voice input and location work independently of AI access.</small></div>';
  }
  const first = Math.max(0, messages.length - SHOWN_MESSAGES);
  return messages.slice(first).map((message, offset) => {
    const index = first + offset;
    return brokenOffMarkup(index) + messageMarkup(message, index);
  }).join('') + growingMarkup();
}

function messageMarkup(message, index) {
  if (message.role === 'user') {
    return `<div class="message user"><p>${escapeHTML(message === unheard ? `${SPOKEN_QUESTION}…` : message.text)}</p></div>`;
  }
  const caption = `${message.place} · ${message.era === 'past' ? 'Historical' : 'Contemporary'} · ${evidenceLabel(message)}`;
  return `<div class="message"><p>${escapeHTML(message.text)}</p>${cutShortNote(message)}${suggestionsFrame(message)}<small>${escapeHTML(caption)}</small>
<div class="message-tools"><button class="text" data-action="message-sources" data-value="${index}">Sources for this answer</button><button class="text" data-action="save-answer" data-value="${index}">Save answer</button></div></div>`;
}

// What a reply brings beyond its text, kept with its record: why it stopped short of its end, and
// the search suggestions that must be shown with a grounded reply wherever it is shown.
function replyExtras(result) {
  const extras = {};
  if (typeof result.finishReason === 'string') extras.finishReason = result.finishReason;
  if (typeof result.searchSuggestions === 'string') extras.searchSuggestions = result.searchSuggestions;
  return extras;
}

// Google's search suggestions (its markup and style, exactly as sent) in a frame of their own: no
// script may run there (the sandbox allows none), its style stays inside, and the page may reach
// in to size it. Its links go to the system browser: through the connector's link listener, or,
// in an engine that runs no listener there, as the new window a link may ask for, which the host
// opens outside.
const SUGGESTIONS_FRAME = '<!doctype html><meta charset="utf-8"><style>html,body{margin:0;padding:1px;background:transparent}</style>';
const suggestionHeights = new Map();  // suggestions -> measured height, so a redraw keeps the frame

function suggestionsFrame(message) {
  const content = message.searchSuggestions;
  if (typeof content !== 'string' || !content) return '';
  const height = suggestionHeights.get(content);
  return '<iframe class="search-suggestions" title="Google Search suggestions" sandbox="allow-same-origin allow-popups" referrerpolicy="no-referrer"'
    + `${height ? ` style="height:${height}px"` : ''} srcdoc="${escapeHTML(SUGGESTIONS_FRAME + content)}"></iframe>`;
}

function fitSuggestions(event) {
  const frame = event.target;
  if (!(frame instanceof HTMLIFrameElement) || !frame.classList.contains('search-suggestions')) return;
  const root = frame.contentDocument?.documentElement;
  if (!root) return;
  const height = Math.ceil(root.getBoundingClientRect().height);
  suggestionHeights.set(frame.getAttribute('srcdoc').slice(SUGGESTIONS_FRAME.length), height);
  // Written as the markup writes it, so that the next redraw finds the frame unchanged.
  if (frame.getAttribute('style') !== `height:${height}px`) frame.setAttribute('style', `height:${height}px`);
}
document.addEventListener('load', fitSuggestions, true);

const CUT_SHORT = {
  MAX_TOKENS: 'Cut short: the answer reached the length limit of the model.',
  SAFETY: 'Cut short: Google stopped the answer for safety reasons.',
  RECITATION: 'Cut short: Google stopped the answer because it repeated published text.',
};

// The note beside an answer that stopped before its natural end; the text stays as Google sent it.
function cutShortNote(message) {
  const reason = message.finishReason;
  if (typeof reason !== 'string' || !reason) return '';
  const note = Object.hasOwn(CUT_SHORT, reason) ? CUT_SHORT[reason] : `Cut short: Google stopped the answer (${reason}).`;
  return `<p class="cut-short" role="note">${escapeHTML(note)}</p>`;
}

// One paragraph per source. Only web addresses become links (the connector opens them in the
// system browser); anything else is shown as plain text and can never run.
function sourceParagraphs(sources, emptyText) {
  const list = Array.isArray(sources) ? sources.filter(Boolean) : [];
  if (!list.length) return `<p>${emptyText}</p>`;
  return list.map(({ title, url }) => {
    const label = escapeHTML(title || url);
    return /^https?:\/\//i.test(String(url))
      ? `<p><a href="${escapeHTML(url)}" target="_blank" rel="noopener noreferrer">${label}</a></p>`
      : `<p>${label}</p>`;
  }).join('');
}

// A model typed by hand stays on offer, and chosen, even where the listing leaves it out.
function offeredModels(names) {
  const typed = names.length && validModel(selectedModel) && !names.includes(selectedModel);
  return typed ? [...names, selectedModel] : names;
}

function showModels(names) {
  const body = names.length
    ? '<p>Generation-capable models returned for this key. Listing does not establish quota or free-tier availability. Selection is never changed automatically.</p>'
      + `<div class="field"><label for="model-select">Model</label><select id="model-select">${names.map((name) => `<option value="${escapeHTML(name)}"${name === selectedModel ? ' selected' : ''}>${escapeHTML(name)}</option>`).join('')}</select></div>`
      + '<button class="primary" data-action="save-model">Use selected model</button>'
    : '<p>No generation-capable models were returned.</p>';
  openModal('Models returned by Google', body);
}

// Writes the status line straight into the view when it is on screen; answers whether it was.
function showStatusLine(text) {
  voiceStatusText = text;
  const line = document.getElementById('voice-status');
  if (line) line.textContent = text;
  return Boolean(line);
}

/* exported onNativeVoiceStatus -- called by the connector */
function onNativeVoiceStatus(text) {
  voiceStarting = false;  // the microphone answered: listening, or why not
  const message = String(text ?? '');
  if (!showStatusLine(message)) toast(message);
}

/* exported onNativeVoice -- the page callback for words heard elsewhere than in a reply */
function onNativeVoice(words) {
  const heard = String(words ?? '');
  showStatusLine(`Heard: ${heard}`);
  state.settings.voice = true;
  if (!ask(Array.from(heard).slice(0, SPOKEN_QUESTION_LIMIT).join(''))) persist();  // one save either way
}

// Start and end of a recording redraw (the buttons change); the level in between is written
// straight into the meter.
/* exported onNativeListening -- called by the connector */
function onNativeListening(progress) {
  voiceStarting = false;
  const started = !listening && progress;
  const ended = listening && !progress;
  listening = progress ? { level: Number(progress.level) || 0, seconds: Number(progress.seconds) || 0 } : null;
  if (started || ended) {
    render();
    return;
  }
  const bar = document.querySelector('.voice-level > span');
  if (bar && listening) bar.style.transform = `scaleX(${listening.level})`;
  const time = document.querySelector('.voice-time');
  if (time && listening) time.textContent = `${recordingTime(listening.seconds)} / 1:00`;
}

// A recorded question is asked as it is, on the one road to the model: its bubble shows at once,
// its words when the reply brings them.
/* exported onNativeVoiceAudio -- called by the connector */
function onNativeVoiceAudio(audio) {
  if (!canRequest()) return;
  state.settings.voice = true;
  ask(SPOKEN_QUESTION, String(audio));
}

// While a question is being recorded the guide keeps quiet: it would be recorded with it.
function recordingQuestion() {
  return voiceStarting || listening !== null;
}

/* exported onNativeModel -- called by the connector */
function onNativeModel(name) {
  selectedModel = String(name ?? '');
  aiVerified = false;
  connectionIssue = '';
  render();
}

/* exported onNativeAIStatus -- called by the connector */
function onNativeAIStatus(held) {
  aiConfigured = Boolean(held);
  aiVerified = false;
  connectionIssue = '';
  render();
}

// Start-up: what the connector already holds (a fresh page holds no key). The caller redraws.
function readNativeStatus() {
  try {
    const getStatus = nativeOperation('getStatus');
    const status = JSON.parse(getStatus ? getStatus() : '{}');
    aiConfigured = Boolean(status.aiConfigured);
    selectedModel = typeof status.model === 'string' ? status.model : '';
  } catch {
    voiceStatusText = systemText({
      windows: 'The Windows connector could not be read. Restart Kestrava.',
      linux: 'The Linux connector could not be read. Restart Kestrava.',
    });
  }
}

GENERAL_ACTIONS.ask = (value) => {
  closeModal();
  ask(value);
};

GENERAL_ACTIONS['save-answer'] = (value) => {
  const message = state.messages[Number(value)];
  if (!message) return;
  const created = !Array.isArray(state.savedAnswers);
  if (created) state.savedAnswers = [];
  const known = state.savedAnswers.some((saved) => saved.text === message.text && saved.place === message.place);
  const copy = known ? null : structuredClone(message);
  if (copy) state.savedAnswers.push(copy);
  const undo = () => {
    if (created) delete state.savedAnswers;
    else state.savedAnswers = state.savedAnswers.filter((saved) => saved !== copy);
  };
  if (persistOrUndo(undo)) toast('Answer saved to Favorites.');
};

CONVERSATION_ACTIONS['retry-question'] = () => {
  if (!lastFailedRequest || !canRequest()) return;
  stopSpeech();
  page = 'guide';
  const { kind, question, meta } = lastFailedRequest;
  requestAI(kind, question, meta);
};

CONVERSATION_ACTIONS['replay-answer'] = () => {
  const latest = state.messages.findLast((message) => message.role === 'guide' && message.mode === 'live' && !message.error && !message.diagnostic);
  if (!latest) {
    toast('No Gemini answer to replay yet.');
    return;
  }
  stopSpeech();
  speakForUser(latest.text);
};

CONVERSATION_ACTIONS['message-sources'] = (value) => {
  const message = state.messages[Number(value)];
  if (!message) return;
  openModal('Sources for this answer', sourceParagraphs(message.sources,
    'No web citations were returned for this answer. It is not evidence of a web search.'));
};

// The guide's head names the place it shows; a place's own dialog is about the current place.
SERVICE_ACTIONS.sources = (value) => {
  const shown = place(value ?? currentPlace);
  const sources = lastSources.length ? lastSources : (shown && shown.sourceIds) || [];
  openModal('Live evidence and source links', sourceParagraphs(sources,
    'No web citations are available for this request. A Gemini answer can come from model knowledge without web search. Search availability depends on your model and Google project.'));
};

SERVICE_ACTIONS['cancel-ai'] = () => cancelAI();

SERVICE_ACTIONS['cancel-voice'] = () => nativeCall('stopVoice');

SERVICE_ACTIONS.models = () => requestAI('models', 'List available models');

SERVICE_ACTIONS['save-model'] = () => {
  const select = document.getElementById('model-select');
  if (select) nativeCall('setModel', select.value);
  closeModal();
};

SERVICE_ACTIONS['test-ai'] = () => {
  if (!canRequest()) return;
  page = 'guide';
  requestAI('diagnostic', 'Connection check');
};

// Speak starts a recording; pressed again (Stop and send) it ends it. A recording would be lost
// while a request runs or a quota wait holds, so it does not start then. The guide stops talking
// at once: a stop's narration cut off by it counts as heard, as with Mute.
SERVICE_ACTIONS.mic = () => {
  const startVoice = nativeOperation('startVoice');
  if (listening && startVoice) {
    startVoice();
    return;
  }
  if (!startVoice) {
    const unavailable = 'Voice input unavailable. Type your question.';
    showStatusLine(unavailable);
    toast(unavailable);
    return;
  }
  if (!canRequest()) return;
  stopSpeech();
  finishWaitingNarration();
  voiceStarting = true;
  showStatusLine('Opening microphone…');
  try {
    startVoice();
  } catch (error) {
    voiceStarting = false;
    showStatusLine(String(error?.message ?? error));
  }
};

// A GPS narration cut off by a change of perspective is paused, to be spoken again on Play.
CHANGE_HANDLERS.era = (element) => {
  pauseTripNarration({ evenPaused: true });
  stopSpeech();
  era = element.value === 'past' ? 'past' : 'modern';
  render();
  toast('Perspective updated for your next question. Earlier answers stay unchanged.');
};
