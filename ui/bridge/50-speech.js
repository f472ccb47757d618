// Speech output with the chosen voice and speed, and the dialog that chooses them.

const PREVIEW_SENTENCE = 'Hello, I am your Kestrava guide. Where shall we explore today?';
let speechVoice = '';
let speechRate = 1;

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

// Empty, non-numeric or zero means the normal speed; anything else is held to 0.5–2.
function readRate(text) {
  const rate = Number(text) || 1;
  return Math.min(2, Math.max(0.5, rate));
}

function voiceOptions() {
  const voices = window.speechSynthesis ? speechSynthesis.getVoices() : [];
  const opened = openDialog(systemText({ windows: 'Windows voice options', linux: 'Linux voice options' }), `
    <p>${systemText({
      windows: 'Voices depend on your Windows language packs and WebView2 runtime.',
      linux: 'Voices depend on the speech voices installed on your system and on WebKitGTK.',
    })} A spoken question is recorded in memory, sent to Gemini with your key to be answered, and not kept. Text questions always remain available.</p>
    <div class="field">
      <label for="desktop-voice">Narration voice</label>
      <select id="desktop-voice"><option value="">System default</option></select>
    </div>
    <div class="field">
      <label for="desktop-rate">Speech speed</label>
      <input id="desktop-rate" type="number" min="0.5" max="2" step="0.1">
    </div>
    <div class="controls">
      <button type="button" class="secondary" id="desktop-preview-voice">Preview</button>
      <button type="button" class="primary" id="desktop-save-voice">Use voice</button>
    </div>`);
  if (!opened) return;
  const voiceField = document.getElementById('desktop-voice');
  // Built as elements, so that the names the platform gives stay text.
  voiceField.append(...voices.map((voice) => new Option(`${voice.name} (${voice.lang})`, voiceId(voice))));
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
