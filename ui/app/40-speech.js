// Speech output: one gate for everything the guide says aloud, one way to silence it, and the
// user's controls (mute, quiet zone, voice options).

let muted = false;     // all guide output muted
let speaking = false;  // speech is under way
let chatVersion = 0;   // speech generation: an answer speaks only while it is the one it began in

// Speaks `text` when voice output is on, not muted, not in the quiet zone and no question is
// being recorded; `queued` text follows what is being spoken instead of cutting it off. Answers
// whether the text was handed over for speaking.
function speak(text, queued = false) {
  if (!state.settings.voice || muted || state.settings.quiet || recordingQuestion()) return false;
  speaking = true;  // timed playback holds from now, before the platform reports the start
  const nativeSpeak = nativeOperation('speak');
  if (nativeSpeak) {
    nativeSpeak(String(text), queued);
    return true;
  }
  return speakInPage(String(text), queued);
}

// Without the connector the page speaks for itself with the platform's default voice.
function speakInPage(text, queued) {
  const synthesis = window.speechSynthesis;
  if (!synthesis || typeof window.SpeechSynthesisUtterance !== 'function') {
    speaking = false;
    toast('Speech is unavailable. Captions remain available.');
    return false;
  }
  if (!queued) synthesis.cancel();
  const utterance = new SpeechSynthesisUtterance(text);
  utterance.rate = era === 'past' ? 0.92 : 1;
  utterance.onend = () => onNativeSpeechStatus('done');
  utterance.onerror = () => onNativeSpeechStatus('error');
  synthesis.speak(utterance);
  return true;
}

// Silences everything; the counter tells answers still on their way that they must stay quiet.
function stopSpeech() {
  speaking = false;
  chatVersion += 1;
  if (window.speechSynthesis) window.speechSynthesis.cancel();
  nativeCall('stopSpeaking');
}

function onNativeSpeechStatus(status) {
  speaking = status === 'speaking';
  if (status === 'error') {
    voiceStatusText = 'Speech could not complete. Read the captions or use Read this stop aloud.';
  }
  if (!speaking && narrationEnded()) render();
}

// Clearing all data silences the guide.
function resetSpeech() {
  stopSpeech();
}

GENERAL_ACTIONS.mute = () => {
  finishWaitingNarration();
  muted = !muted;
  nativeCall('stopVoice');
  stopSpeech();
  log(`Local output ${muted ? 'muted' : 'unmuted'}`);
  render();
  toast(muted ? 'Guide output muted.' : 'Guide output unmuted.');
};

// Operations that are about to speak for the user turn speech on first; a caller that saves
// right after passes save = false, so that the action stays one write.
function turnSpeechOn(save = true) {
  muted = false;
  state.settings.voice = true;
  state.settings.quiet = false;
  if (save) persist();
}

// What the user asked to hear (a replay, a stop read aloud) is spoken with speech turned on
// first. Answers whether the text was handed over for speaking.
function speakForUser(text) {
  turnSpeechOn();
  return speak(text);
}

CHANGE_HANDLERS.quiet = (element) => {
  state.settings.quiet = element.checked;
  stopSpeech();
  finishWaitingNarration();
  persist();
  render();
};

CONVERSATION_ACTIONS['voice-options'] = () => {
  const voiceOptions = nativeOperation('voiceOptions');
  if (voiceOptions) voiceOptions();
  else toast('Voice options are unavailable on this computer.');
};
