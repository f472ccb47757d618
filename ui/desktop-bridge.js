// The device connector: gives the guide application the Gemini API, speech, voice input, location,
// the screen wake lock, the camera, photo picking, downloads and outside links through the one
// global `KestravaNative`. Results that arrive later go to the application's window callbacks.
(() => {
  'use strict';

  const GEMINI_ORIGIN = 'https://generativelanguage.googleapis.com';
  const GEMINI_API = `${GEMINI_ORIGIN}/v1beta/`;
  const API_KEY_PAGE = 'https://aistudio.google.com/apikey';
  const MODEL_NAME = /^gemini-[a-zA-Z0-9.-]+$/;
  const LISTING_PAGES = 10;
  const QUOTA_WAIT_SECONDS = 30;
  const PHOTO_LONGEST_SIDE = 900;
  const PHOTO_QUALITY = 0.7;
  const GUIDE_INSTRUCTION = 'You are Kestrava, a clear, curious travel and local-history guide. ' +
    'Distinguish documented fact from interpretation. Never invent sources, opening hours, ' +
    'accessibility, safety, or current vessel/navigation conditions. You are not navigation ' +
    'equipment. Perspective: ';
  const CONNECTION_TEST = 'Reply with a brief connection confirmation. Do not search the web.';
  const REFERRER_RESTRICTED = 'This key only works from certain websites; use a key without a website restriction.';
  const DAILY_QUOTA_USED = 'The daily quota of this model is used up; Google resets it at midnight Pacific time.';
  const CUT_OFF = 'Network error: the connection closed before the answer was complete.';
  const PREVIEW_SENTENCE = 'Hello, I am your Kestrava guide. Where shall we explore today?';
  const NO_KEY = 'Connect your personal Gemini key in Profile first.';
  const NO_MODEL = 'Choose a model with Available models in Profile before sending a question.';
  // A voice question is recorded as 16 kHz mono 16-bit PCM: what speech needs, and a WAV file that
  // the Gemini API takes inline.
  const VOICE_RATE = 16000;
  const VOICE_LIMIT_MS = 60000;
  const SPEECH_LEVEL = 0.02;      // loudness (RMS) of a block that counts as speech
  const SPEECH_MIN_SECONDS = 0.25;
  const PAUSE_SECONDS = 2;        // quiet after speech that ends the question
  const NO_SPEECH_SECONDS = 10;   // a recording that has heard nothing by then is given up
  const VOICE_CANCELED = 'Voice question canceled. Nothing was sent.';
  const TRANSCRIPTION_INSTRUCTION = 'Transcribe the spoken question in this recording word for word, in the '
    + 'language in which it is spoken. Reply with the transcript only, without quotation marks, labels or '
    + 'comments. If no words are spoken, reply with nothing.';

  // The system the window runs on, as its host tells the page at document start; a page without
  // that word (a plain browser) is the Windows program's page.
  const SYSTEM = window.kestravaHost?.system === 'linux' ? 'linux' : 'windows';

  // The form of a text that speaks of the system, for the system the page runs on.
  function systemText(texts) {
    return texts[SYSTEM];
  }

  // Private state: memory only, a reload starts afresh.
  let apiKey = '';
  let model = '';
  let controller = null;
  let recorder = null;  // the voice question being recorded
  let watch = null;
  let wake = null;
  let speechVoice = '';
  let speechRate = 1;
  let tripActive = false;

  // Calls a page callback only when the application has defined it.
  function notify(name, ...args) {
    const callback = window[name];
    if (typeof callback === 'function') callback(...args);
  }

  // The one path for texts meant for the user.
  function status(text) {
    notify('onNativeVoiceStatus', text);
  }

  function validModel(name) {
    return typeof name === 'string' && MODEL_NAME.test(name);
  }

  function modal() {
    return document.getElementById('modal');
  }

  // Runs `cleanup` once when the shared dialog next closes, however it closes.
  function onDialogClose(cleanup) {
    modal().addEventListener('close', cleanup, { once: true });
  }

  function abortRequest() {
    controller?.abort();
  }

  // Ends a recording without sending it; answers whether one was running.
  function abortVoice() {
    if (!recorder) return false;
    endRecording(recorder);
    return true;
  }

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

  // ---- Key, model and status ----

  function getStatus() {
    return JSON.stringify({ aiConfigured: apiKey !== '', model });
  }

  function configureAI() {
    openModal('Connect Gemini for this session', `
      <form id="desktop-connect">
        <p>Use your own Google Gemini API key. The key stays in memory only and is sent directly to Google over HTTPS. Re-enter it after closing the app. Google account quotas and charges apply.</p>
        <div class="field">
          <label for="desktop-key">Gemini API key</label>
          <input id="desktop-key" type="password" required autocomplete="off">
        </div>
        <div class="field">
          <label for="desktop-model">Model (optional; use Available models to choose)</label>
          <input id="desktop-model" type="text" placeholder="Select a model after connecting" autocomplete="off">
        </div>
        <button type="submit" class="primary">Connect for this session</button>
        <p id="desktop-connect-status" role="status"></p>
      </form>`);
    const form = document.getElementById('desktop-connect');
    const keyField = document.getElementById('desktop-key');
    const modelField = document.getElementById('desktop-model');
    modelField.value = model;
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
      abortRequest();
      apiKey = key;
      model = name;
      keyField.value = '';
      modal().close();
      notify('onNativeAIStatus', true);
      notify('onNativeModel', name);
      status('Key connected for this session. Use Available models, then Test connection.');
    });
  }

  function clearAI() {
    abortRequest();
    apiKey = '';
    model = '';
    notify('onNativeAIStatus', false);
    notify('onNativeModel', '');
  }

  function setModel(name) {
    if (!validModel(name)) return;
    model = name;
    notify('onNativeModel', name);
  }

  function cancelAI() {
    abortRequest();
  }

  // ---- Gemini ----

  function failure(message, retryAt = 0, reason = '') {
    return Object.assign(new Error(message), { retryAt, reason });
  }

  // One call of the API, its body parsed. Every call carries both headers, the listing's GET included.
  async function request(path, call, body) {
    const response = await send(path, call, body);
    const data = await response.json().catch(() => ({}));
    if (response.ok) return data;
    throw serviceFailure(response, data, call.key);
  }

  async function send(path, call, body) {
    // Built apart from the call, so that only the call's own failures count as the network's.
    const outgoing = new Request(GEMINI_API + path, {
      method: body === undefined ? 'GET' : 'POST',
      headers: { 'Content-Type': 'application/json', 'x-goog-api-key': call.key },
      body,
      signal: call.signal,
      referrerPolicy: 'no-referrer',
      credentials: 'omit',
    });
    let response;
    try {
      response = await fetch(outgoing);
    } catch (error) {
      // An unreachable service is a TypeError in every engine, each in its own words ("Failed to
      // fetch", "Load failed"); saying "Network error" lets the guide treat it as temporary.
      if (error?.name === 'TypeError') throw failure(`Network error: ${error.message}`);
      throw error;
    }
    return response;
  }

  // The details of a service error that say more than its status (google.rpc types).
  function errorDetails(data, type) {
    const details = Array.isArray(data?.error?.details) ? data.error.details : [];
    return details.filter((detail) => String(detail?.['@type'] ?? '').endsWith(`google.rpc.${type}`));
  }

  // "HTTP <status>: <message>", the key masked, with a plain word where the service's own words
  // leave the user guessing; a quota refusal carries the moment a new request is accepted.
  function serviceFailure(response, data, key) {
    const serviceMessage = data?.error?.message;
    const message = typeof serviceMessage === 'string' && serviceMessage !== '' ? serviceMessage : response.statusText;
    const reason = errorDetails(data, 'ErrorInfo').map((info) => info.reason).find((r) => typeof r === 'string') ?? '';
    let text = `HTTP ${response.status}: ${message.split(key).join('[key]')}`;
    if (reason === 'API_KEY_HTTP_REFERRER_BLOCKED') text += ` ${REFERRER_RESTRICTED}`;
    if (response.status !== 429) return failure(text, 0, reason);
    if (dailyQuota(data)) text += ` ${DAILY_QUOTA_USED}`;
    return failure(text, quotaRetryAt(response, data), reason);
  }

  function dailyQuota(data) {
    return errorDetails(data, 'QuotaFailure')
      .flatMap((quota) => (Array.isArray(quota.violations) ? quota.violations : []))
      .some((violation) => /PerDay/i.test(String(violation?.quotaId ?? '')));
  }

  // A quota refusal asks for at least 30 s, or longer where the Retry-After header or the body's
  // RetryInfo (a duration such as "47s" or "1.5s") says so. A header that is not a number of
  // seconds (a date, for instance) counts as none; a page sees it only where the service exposes it.
  function quotaRetryAt(response, data) {
    const header = Number(response.headers.get('Retry-After'));
    const delays = errorDetails(data, 'RetryInfo')
      .map((info) => /^(\d+(?:\.\d+)?)s$/.exec(String(info.retryDelay ?? '')))
      .map((match) => (match ? Number(match[1]) : 0));
    const seconds = Math.max(QUOTA_WAIT_SECONDS, Number.isFinite(header) ? header : 0, ...delays);
    return Date.now() + 1000 * seconds;
  }

  // Speech, image, live and embedding models list generateContent too, yet cannot answer a text
  // question: offering them would fail the first one.
  function answersText(name) {
    return !/(^|-)(tts|image|live|embedding)(-|$)|native-audio/.test(name);
  }

  async function listModels(call) {
    const names = [];
    let token = '';
    for (let page = 0; page < LISTING_PAGES; page += 1) {
      const query = token ? `&pageToken=${encodeURIComponent(token)}` : '';
      const data = await request(`models?pageSize=100${query}`, call);
      for (const entry of data.models ?? []) {
        const methods = entry?.supportedGenerationMethods;
        if (Array.isArray(methods) && methods.includes('generateContent')) {
          names.push(String(entry.name ?? '').replace(/^models\//, ''));
        }
      }
      token = data.nextPageToken;
      if (!token) break;
    }
    return names.filter((name) => validModel(name) && answersText(name));
  }

  // The turns sent alternate, starting with a question and ending with the new one: a question
  // that never got its answer (it failed) and a reply without its question (a connection test,
  // research) are left out; the conversation on screen keeps them.
  function conversation(record) {
    const history = Array.isArray(record.history) ? record.history : [];
    const contents = [];
    let question = null;
    for (const turn of history) {
      if ((turn?.role !== 'user' && turn?.role !== 'guide') || typeof turn.text !== 'string') continue;
      if (turn.role === 'user') {
        question = turn.text;
      } else if (question !== null) {
        contents.push({ role: 'user', parts: [{ text: question }] }, { role: 'model', parts: [{ text: turn.text }] });
        question = null;
      }
    }
    contents.push({ role: 'user', parts: [{ text: record.diagnostic ? CONNECTION_TEST : record.question }] });
    return contents;
  }

  // The service splits one reply across parts anywhere, mid-word too: the parts are fragments of
  // one text. Thoughts are not the answer.
  function candidateText(candidate, trimmed = true) {
    const parts = Array.isArray(candidate?.content?.parts) ? candidate.content.parts : [];
    const text = parts.filter((part) => !part?.thought).map((part) => part?.text ?? '').join('');
    return trimmed ? text.trim() : text;
  }

  function noText(data, candidate) {
    const blocked = data?.promptFeedback?.blockReason;
    if (!candidate && blocked) return failure(`Google returned no text response (blocked: ${blocked}).`);
    const reason = candidate?.finishReason ? ` (${candidate.finishReason})` : '';
    return failure(`Google returned no text response${reason}.`);
  }

  function webSources(candidate) {
    return (candidate?.groundingMetadata?.groundingChunks ?? [])
      .map((chunk) => chunk?.web)
      .filter((web) => typeof web?.uri === 'string' && /^https?:\/\//i.test(web.uri))
      .map((web) => ({ title: web.title || web.uri, url: web.uri }));
  }

  // The answer record of a reply, or the failure of one without text. A reply that stopped for
  // another reason than its natural end says why; grounded replies bring Google's search
  // suggestions, which must be shown beside them.
  function answerResult(id, data) {
    const candidate = data?.candidates?.[0];
    const text = candidateText(candidate);
    if (!text) throw noText(data, candidate);
    const sources = webSources(candidate);
    const result = { id, text, sources, grounded: sources.length > 0, retrievedAt: new Date().toISOString() };
    const reason = candidate.finishReason;
    if (typeof reason === 'string' && reason !== 'STOP' && reason !== 'FINISH_REASON_UNSPECIFIED') result.finishReason = reason;
    const suggestions = candidate.groundingMetadata?.searchEntryPoint?.renderedContent;
    if (typeof suggestions === 'string' && suggestions.trim()) result.searchSuggestions = suggestions;
    return result;
  }

  async function answer(record, call, chosenModel) {
    const body = {
      systemInstruction: { parts: [{ text: `${GUIDE_INSTRUCTION}${record.era}. ${record.context}` }] },
      contents: conversation(record),
    };
    if (record.search) body.tools = [{ google_search: {} }];
    const path = `models/${encodeURIComponent(chosenModel)}`;
    if (record.stream === true && !record.diagnostic) {
      const data = await streamedReply(`${path}:streamGenerateContent?alt=sse`, call, JSON.stringify(body), record.id);
      return answerResult(record.id, data);
    }
    const data = await request(`${path}:generateContent`, call, JSON.stringify(body));
    return answerResult(record.id, data);
  }

  // ---- Streamed answers ----

  // The same call with the reply as server-sent events, each a partial reply whose first
  // candidate's parts carry the next piece of the text; the last ones bring the finish reason and
  // the grounding. The text so far goes to onLiveAIProgress as it grows; the pieces are then put
  // together into one reply of the whole call's shape, read by the same functions. A failure
  // after some text says how much arrived (`partial`), so that nothing cut short passes for whole.
  async function streamedReply(path, call, body, id) {
    const response = await send(path, call, body);
    // A refusal comes before any event, as the whole call's JSON error.
    if (!response.ok) throw serviceFailure(response, await response.json().catch(() => ({})), call.key);
    const reply = { pieces: [], candidate: null, promptFeedback: undefined };
    // A fault of the page in showing a piece must not cost the answer: it is raised apart.
    const progress = () => {
      if (call.signal.aborted) return;
      try {
        notify('onLiveAIProgress', { id, text: reply.pieces.join('').trimStart() });
      } catch (error) {
        setTimeout(() => { throw error; });
      }
    };
    try {
      for await (const data of serverEvents(response.body)) {
        if (data?.error) throw serviceFailure(eventStatus(data.error), data, call.key);
        // The last piece comes with the finish reason: the whole answer follows at once.
        if (takePiece(reply, data) && !reply.candidate.finishReason) progress();
      }
      // The service ends every answer with a finish reason; a stream closed before it broke off
      // (some engines read a dropped connection as the end of the body).
      if (reply.candidate && !reply.candidate.finishReason) throw failure(CUT_OFF);
    } catch (error) {
      const cut = error?.name === 'TypeError' ? failure(`Network error: ${error.message}`) : error;
      const partial = reply.pieces.join('').trim();
      if (partial && cut instanceof Error) cut.partial = partial;
      throw cut;
    }
    const candidates = reply.candidate ? [{ ...reply.candidate, content: { parts: [{ text: reply.pieces.join('') }] } }] : [];
    return { candidates, promptFeedback: reply.promptFeedback };
  }

  // An error event carries the body of a failed call; its code stands for the HTTP status.
  function eventStatus(error) {
    const code = Number(error?.code) || 500;
    return { status: code, statusText: String(error?.status ?? ''), headers: new Headers() };
  }

  // Adds one partial reply to the reply so far; answers whether it brought text.
  function takePiece(reply, data) {
    if (data?.promptFeedback) reply.promptFeedback = data.promptFeedback;
    const candidate = data?.candidates?.[0];
    if (!candidate) return false;
    reply.candidate ??= {};
    if (candidate.finishReason) reply.candidate.finishReason = candidate.finishReason;
    if (candidate.groundingMetadata) reply.candidate.groundingMetadata = candidate.groundingMetadata;
    const piece = candidateText(candidate, false);
    if (!piece) return false;
    reply.pieces.push(piece);
    return true;
  }

  // The data of each event of a server-sent event stream, parsed as JSON; an event whose data is
  // not JSON is an unexpected shape.
  async function* serverEvents(body) {
    const reader = body.getReader();
    const decoder = new TextDecoder();
    let buffer = '';
    try {
      for (;;) {
        const { value, done } = await reader.read();
        buffer += decoder.decode(value ?? new Uint8Array(), { stream: !done });
        const events = buffer.split(/\r?\n\r?\n/);
        buffer = done ? '' : events.pop();
        for (const event of events) {
          const data = event.split(/\r?\n/).filter((line) => line.startsWith('data:'))
            .map((line) => line.slice(line.startsWith('data: ') ? 6 : 5)).join('\n');
          if (data) yield JSON.parse(data);
        }
        if (done) return;
      }
    } finally {
      reader.cancel().catch(() => {});
    }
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
      if (error?.partial) result.partial = error.partial;
      report(result);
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
      work = (typeof record.audio === 'string' ? transcribe : answer)(record, call, model);
    }
    work.then(report, reportError).finally(release);
  }

  // ---- Speech and voice input ----

  // `queued` text follows what is being spoken (the sentences of an answer as it arrives).
  function speak(text, queued = false) {
    if (!window.speechSynthesis || typeof window.SpeechSynthesisUtterance !== 'function') {
      status('Speech is unavailable. Read the captions.');
      notify('onNativeSpeechStatus', 'error');
      return;
    }
    if (queued !== true) speechSynthesis.cancel();
    const utterance = new SpeechSynthesisUtterance(text);
    utterance.rate = speechRate;
    const voice = speechVoice && speechSynthesis.getVoices().find((v) => voiceId(v) === speechVoice);
    if (voice) utterance.voice = voice;
    utterance.onstart = () => notify('onNativeSpeechStatus', 'speaking');
    utterance.onend = () => notify('onNativeSpeechStatus', 'done');
    utterance.onerror = () => notify('onNativeSpeechStatus', 'error');
    speechSynthesis.speak(utterance);
  }

  // Some engines list their voices with an empty voiceURI; the name still tells them apart.
  function voiceId(voice) {
    return voice.voiceURI || voice.name;
  }

  function stopSpeaking() {
    window.speechSynthesis?.cancel();
  }

  // Records one spoken question; a press while recording ends it and sends it. Without a key or a
  // model nothing is recorded: the question could not be understood anyway.
  function startVoice() {
    if (recorder) {
      finishRecording(recorder);
      return;
    }
    if (!apiKey) {
      status(NO_KEY);
      return;
    }
    if (!validModel(model)) {
      status(NO_MODEL);
      return;
    }
    if (typeof navigator.mediaDevices?.getUserMedia !== 'function' || typeof window.AudioWorkletNode !== 'function') {
      status(systemText({
        windows: 'Voice input is unavailable in this Windows runtime. Type your question.',
        linux: 'Voice input is unavailable in this Linux window. Type your question.',
      }));
      return;
    }
    record();
  }

  function stopVoice() {
    if (abortVoice()) status(VOICE_CANCELED);
  }

  async function record() {
    const session = { context: null, stream: null, node: null, pcm: [], frames: 0, voiced: 0, lastVoiced: 0, shown: 0 };
    recorder = session;
    try {
      session.stream = await navigator.mediaDevices.getUserMedia({
        audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true },
        video: false,
      });
      // Made once the microphone is granted: asked for while an audio output opened, WebKitGTK at
      // times never put the question to the user. A page that captures may play in both engines.
      if (recorder === session) session.context = new AudioContext();
    } catch {
      if (recorder === session) {
        endRecording(session);
        status('Microphone unavailable. Type your question.');
      }
      return;
    }
    if (recorder !== session) {
      stopTracks(session.stream);  // ended while the user was asked
      return;
    }
    try {
      await session.context.audioWorklet.addModule('voice-capture.js');
      if (recorder !== session) return;
      session.node = new AudioWorkletNode(session.context, 'voice-capture', { numberOfOutputs: 0 });
      session.resample = downsampler(session.context.sampleRate, session.pcm);
      session.node.port.onmessage = (event) => take(session, event.data);
      session.context.createMediaStreamSource(session.stream).connect(session.node);
      session.context.resume().catch(() => {});
    } catch (error) {
      if (recorder !== session) return;
      endRecording(session);
      status(`Voice input unavailable: ${error?.message ?? error}. Type your question.`);
      return;
    }
    session.limit = setTimeout(() => finishRecording(session), VOICE_LIMIT_MS);
    session.onKey = (event) => {
      if (event.key !== 'Escape') return;
      endRecording(session);
      status(VOICE_CANCELED);
    };
    document.addEventListener('keydown', session.onKey);
    status('Listening…');
    notify('onNativeListening', { level: 0, seconds: 0 });
  }

  // One block of the microphone: kept at 16 kHz, measured for speech, shown about ten times a second.
  function take(session, block) {
    if (recorder !== session) return;
    const rate = session.context.sampleRate;
    session.resample(block);
    session.frames += block.length;
    const loudness = Math.sqrt(block.reduce((sum, sample) => sum + sample * sample, 0) / block.length);
    if (loudness >= SPEECH_LEVEL) {
      session.voiced += block.length;
      session.lastVoiced = session.frames;
    }
    if (session.frames - session.shown >= rate / 10) {
      session.shown = session.frames;
      const level = Math.min(1, Math.max(0, (20 * Math.log10(loudness || 1e-6) + 60) / 60));
      notify('onNativeListening', { level, seconds: session.frames / rate });
    }
    const spoke = session.voiced >= SPEECH_MIN_SECONDS * rate;
    if (spoke ? session.frames - session.lastVoiced >= PAUSE_SECONDS * rate : session.frames >= NO_SPEECH_SECONDS * rate) {
      finishRecording(session);
    }
  }

  // Releases the microphone and everything built on it. Nothing of the recording is kept here.
  function endRecording(session) {
    recorder = null;
    clearTimeout(session.limit);
    document.removeEventListener('keydown', session.onKey);
    if (session.node) {
      session.node.port.onmessage = null;
      session.node.port.postMessage('stop');
    }
    stopTracks(session.stream);
    session.context?.close().catch(() => {});
    notify('onNativeListening', null);
  }

  // A recording that heard speech goes to the application as a WAV file, which it sends on its one
  // road to the model; one that heard none is dropped.
  function finishRecording(session) {
    endRecording(session);
    if (!session.context || session.voiced < SPEECH_MIN_SECONDS * session.context.sampleRate) {
      status('Voice input unavailable: no speech heard. Type your question.');
      return;
    }
    notify('onNativeVoiceAudio', base64(wav(session.pcm)));
  }

  // Averages the input over each output sample's span (a box filter, enough against aliasing for
  // speech) and appends 16-bit samples at 16 kHz to `into`.
  function downsampler(fromRate, into) {
    const step = fromRate / VOICE_RATE;
    let sum = 0;
    let count = 0;
    let last = 0;
    let position = 0;
    let next = step;
    return (block) => {
      const out = new Int16Array(Math.ceil(block.length / step) + 2);
      let n = 0;
      for (const sample of block) {
        sum += sample;
        count += 1;
        position += 1;
        while (position >= next) {
          if (count) last = sum / count;
          sum = 0;
          count = 0;
          out[n] = Math.round(Math.min(1, Math.max(-1, last)) * 32767);
          n += 1;
          next += step;
        }
      }
      into.push(out.subarray(0, n));
    };
  }

  function wav(chunks) {
    const samples = chunks.reduce((total, chunk) => total + chunk.length, 0);
    const bytes = new Uint8Array(44 + 2 * samples);
    const view = new DataView(bytes.buffer);
    const text = (at, word) => [...word].forEach((c, i) => { bytes[at + i] = c.charCodeAt(0); });
    text(0, 'RIFF');
    view.setUint32(4, 36 + 2 * samples, true);
    text(8, 'WAVEfmt ');
    view.setUint32(16, 16, true);              // size of the format block
    view.setUint16(20, 1, true);               // PCM
    view.setUint16(22, 1, true);               // mono
    view.setUint32(24, VOICE_RATE, true);
    view.setUint32(28, 2 * VOICE_RATE, true);  // bytes a second
    view.setUint16(32, 2, true);               // bytes a frame
    view.setUint16(34, 16, true);              // bits a sample
    text(36, 'data');
    view.setUint32(40, 2 * samples, true);
    let at = 44;
    for (const chunk of chunks) {
      for (const sample of chunk) {
        view.setInt16(at, sample, true);
        at += 2;
      }
    }
    return bytes;
  }

  function base64(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x2000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x2000));
    return btoa(binary);
  }

  // The recording and a short instruction in one request, on the same road as a question.
  async function transcribe(record, call, chosenModel) {
    const body = {
      contents: [{
        role: 'user',
        parts: [{ text: TRANSCRIPTION_INSTRUCTION }, { inline_data: { mime_type: 'audio/wav', data: record.audio } }],
      }],
    };
    const data = await request(`models/${encodeURIComponent(chosenModel)}:generateContent`, call, JSON.stringify(body));
    const text = candidateText(data?.candidates?.[0]);
    if (!text) throw failure('no words recognised');
    return { id: record.id, text };
  }

  // Empty, non-numeric or zero means the normal speed; anything else is held to 0.5–2.
  function readRate(text) {
    const rate = Number(text) || 1;
    return Math.min(2, Math.max(0.5, rate));
  }

  function voiceOptions() {
    const voices = window.speechSynthesis ? speechSynthesis.getVoices() : [];
    const choices = voices.map((voice) =>
      `<option value="${escapeHTML(voiceId(voice))}">${escapeHTML(`${voice.name} (${voice.lang})`)}</option>`).join('');
    openModal(systemText({ windows: 'Windows voice options', linux: 'Linux voice options' }), `
      <p>${systemText({
        windows: 'Voices depend on your Windows language packs and WebView2 runtime.',
        linux: 'Voices depend on the speech voices installed on your system and on WebKitGTK.',
      })} A spoken question is recorded in memory, sent to Gemini with your key to be written out, and not kept. Text questions always remain available.</p>
      <div class="field">
        <label for="desktop-voice">Narration voice</label>
        <select id="desktop-voice"><option value="">System default</option>${choices}</select>
      </div>
      <div class="field">
        <label for="desktop-rate">Speech speed</label>
        <input id="desktop-rate" type="number" min="0.5" max="2" step="0.1">
      </div>
      <div class="controls">
        <button type="button" class="secondary" id="desktop-preview-voice">Preview</button>
        <button type="button" class="primary" id="desktop-save-voice">Use voice</button>
      </div>`);
    const voiceField = document.getElementById('desktop-voice');
    const rateField = document.getElementById('desktop-rate');
    // A remembered voice that is no longer listed leaves nothing selected: the system default.
    voiceField.value = speechVoice;
    rateField.value = String(speechRate);
    const apply = () => {
      speechVoice = voiceField.value;
      speechRate = readRate(rateField.value);
    };
    document.getElementById('desktop-preview-voice').addEventListener('click', () => {
      apply();
      speak(PREVIEW_SENTENCE);
    });
    document.getElementById('desktop-save-voice').addEventListener('click', () => {
      apply();
      modal().close();
    });
  }

  // ---- Location, wake lock, camera ----

  function requestLocation() {
    if (!navigator.geolocation) {
      notify('onNativeLocation', 'Location is unavailable on this computer.');
      return;
    }
    if (watch !== null) navigator.geolocation.clearWatch(watch);
    watch = navigator.geolocation.watchPosition(
      (position) => notify('onNativeLocation', null, {
        lat: position.coords.latitude,
        lon: position.coords.longitude,
        accuracy: position.coords.accuracy,
        timestamp: position.timestamp,
      }),
      (error) => notify('onNativeLocation', locationFailure(error)),
      { enableHighAccuracy: true, maximumAge: 0, timeout: 15000 });
  }

  // A failed location report; on Linux it also says what to do there.
  function locationFailure(error) {
    const text = `Location unavailable: ${error.message}`;
    if (SYSTEM !== 'linux') return text;
    const advice = error.code === error.PERMISSION_DENIED
      ? 'Allow Kestrava to use your location when it asks.'
      : "Turn on Location Services in your desktop's privacy settings, or install the location service (geoclue-2.0).";
    return `${text.replace(/\.?\s*$/, '')}. ${advice}`;
  }

  function stopLocation() {
    if (watch !== null && navigator.geolocation) navigator.geolocation.clearWatch(watch);
    watch = null;
  }

  function holdingWakeLock() {
    return wake !== null && !wake.released;
  }

  // Repeated calls with true keep the one lock, and a lock granted after the trip has ended is given
  // back at once, so the screen never stays awake for a trip that is not running.
  async function setTripActive(active) {
    tripActive = Boolean(active);
    if (!tripActive) {
      const held = wake;
      wake = null;
      if (held) await held.release();
      return;
    }
    if (!navigator.wakeLock || document.visibilityState !== 'visible' || holdingWakeLock()) return;
    let lock;
    try {
      lock = await navigator.wakeLock.request('screen');
    } catch {
      status(systemText({
        windows: 'Keep the app open and prevent Windows sleep during trips.',
        linux: 'Keep the app open and prevent your computer from sleeping during trips.',
      }));
      return;
    }
    if (tripActive && !holdingWakeLock()) wake = lock;
    else await lock.release();
  }

  function stopTracks(stream) {
    stream?.getTracks().forEach((track) => track.stop());
  }

  function capture(video) {
    const scale = Math.min(1, PHOTO_LONGEST_SIDE / Math.max(video.videoWidth, video.videoHeight));
    const canvas = document.createElement('canvas');
    canvas.width = Math.round(video.videoWidth * scale);
    canvas.height = Math.round(video.videoHeight * scale);
    canvas.getContext('2d').drawImage(video, 0, 0, canvas.width, canvas.height);
    return canvas.toDataURL('image/jpeg', PHOTO_QUALITY);
  }

  async function takePhoto() {
    if (typeof navigator.mediaDevices?.getUserMedia !== 'function') {
      status('Camera unavailable. Use Choose photo to import a picture.');
      return;
    }
    let stream = null;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ video: true, audio: false });
      openModal('Take a photo', `
        <video id="desktop-camera" autoplay playsinline muted style="display:block;width:100%;max-height:420px;background:var(--navy);border-radius:8px"></video>
        <div class="controls" style="margin-top:14px">
          <button type="button" class="primary" id="desktop-capture">Save photo</button>
        </div>`);
      const video = document.getElementById('desktop-camera');
      const live = stream;
      onDialogClose(() => stopTracks(live));
      video.srcObject = live;
      document.getElementById('desktop-capture').addEventListener('click', () => {
        if (!video.videoWidth) return;  // no frame yet
        const data = capture(video);
        stopTracks(live);
        modal().close();
        notify('onNativePhoto', { data, captured: true, timestamp: Date.now() });
      });
    } catch {
      stopTracks(stream);
      status('Camera unavailable or permission denied. Use Choose photo instead.');
    }
  }

  function choosePhoto() {
    document.getElementById('photo-input')?.click();
  }

  function openAPIKeys() {
    return external(API_KEY_PAGE);
  }

  // ---- Downloads ----

  function exportText(fileName, text, mimeType) {
    const url = URL.createObjectURL(new Blob([text], { type: mimeType }));
    const anchor = document.createElement('a');
    anchor.href = url;
    anchor.download = fileName;
    anchor.click();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  // ---- Page lifecycle ----

  // Links to other sites open outside the window. The click may come from a frame of the page's
  // own (search suggestions), whose nodes belong to another document and global.
  function openOutside(event) {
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
  document.addEventListener('click', openOutside, true);

  // A frame that the page can reach into (search suggestions) gets the same link listener each time
  // it loads. An engine that runs no listener in a frame without scripts (WebKitGTK) follows the
  // link instead: asked for a window of its own, the host opens it outside as well.
  document.addEventListener('load', (event) => {
    const frame = event.target;
    const inside = frame instanceof HTMLIFrameElement ? frame.contentDocument : null;
    if (!inside) return;
    inside.addEventListener('click', openOutside, true);
    for (const anchor of inside.querySelectorAll('a[href]')) {
      anchor.target = '_blank';
      anchor.rel = 'noopener noreferrer';
    }
  }, true);

  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState !== 'hidden') return;
    abortRequest();
    if (abortVoice()) status(VOICE_CANCELED);
    stopLocation();
    notify('onNativePause');
    if (tripActive) status('Trip paused while the app is hidden. Refresh location and resume in Trip controls.');
  });

  window.addEventListener('pagehide', () => {
    abortRequest();
    apiKey = '';
    abortVoice();
    stopLocation();
  });

  window.KestravaNative = Object.freeze({
    getStatus,
    configureAI,
    askLive,
    clearAI,
    setModel,
    cancelAI,
    speak,
    stopSpeaking,
    startVoice,
    stopVoice,
    voiceOptions,
    requestLocation,
    stopLocation,
    setTripActive,
    choosePhoto,
    takePhoto,
    exportText,
    openAPIKeys,
  });
})();
