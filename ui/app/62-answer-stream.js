// An answer as it arrives: one message at the end of the conversation that fills in piece by
// piece, spoken sentence by sentence, and recorded only when the whole answer is in (by
// onLiveAIResult, exactly as an answer that came at once). Nothing of it is stored before then.

const BROKEN_OFF = 'Cut short: the answer broke off here and was not saved.';
// The end of a sentence: its mark, any closing quote or bracket, then the space before the next.
const SENTENCE_END = /[.!?…]+["'”’)\]]*\s+/g;

let growing = null;   // the answer arriving: { id, text, spoken (characters handed to speech) }
let brokenOff = null; // an answer that broke off: { text, before (index of its failure) }, until the next question
let frameClockKept = false;

// The connector's report of the text so far, and of a spoken question the words heard. Only
// answers grow; other replies wait to be whole.
/* exported onLiveAIProgress -- called by the connector */
function onLiveAIProgress(progress) {
  const pending = aiPending.get(progress?.id);
  if (!pending || pending.kind !== 'answer' || typeof progress.text !== 'string') return;
  if (takeHeard(pending, progress.heard)) render();
  if (!progress.text) return;  // the words of a spoken question came first
  if (growing?.id !== progress.id) growing = { id: progress.id, text: '', spoken: 0 };
  growing.text = progress.text;
  drawGrowingAnswer();
  if (pending.version === chatVersion) speakSentences(growing, false);
}

// WebKitGTK stops its frame clock after about 300 idle milliseconds, and starting it again costs
// a whole frame, which would hold back the words of an answer by that much. While an answer is on
// its way a frame is asked for every 200 ms, which keeps the clock running without tying every
// frame to it (an engine that draws at once when idle, like Chromium, stays idle in between).
// It ends by itself with the request.
const FRAME_CLOCK_TICK_MS = 200;

function keepFrameClock() {
  if (frameClockKept) return;
  frameClockKept = true;
  const frameTick = () => {
    frameClockKept = [...aiPending.values()].some((pending) => pending.kind === 'answer');
    if (frameClockKept) setTimeout(() => requestAnimationFrame(frameTick), FRAME_CLOCK_TICK_MS);
  };
  frameTick();
}

// Writes the new text into the growing message alone, and keeps it in view; the rest of the view
// stays as it is. Away from the guide view there is nothing to draw. Text that carries on from
// what is drawn is added as a text node of its own rather than replacing the whole, which spares
// the engine measuring the words already there again.
function drawGrowingAnswer() {
  const list = document.getElementById('messages');
  if (!list) return;
  const message = list.lastElementChild;
  if (message?.classList.contains('growing')) {
    const paragraph = message.firstElementChild;
    const drawn = paragraph.textContent;
    if (growing.text.startsWith(drawn)) paragraph.append(growing.text.slice(drawn.length));
    else paragraph.textContent = growing.text;
  } else list.insertAdjacentHTML('beforeend', growingMarkup());
  list.scrollTop = list.scrollHeight;
}

// Busy until complete, so that a screen reader takes the answer in once, whole.
function growingMarkup() {
  return growing ? `<div class="message growing" aria-busy="true"><p>${escapeHTML(growing.text)}</p></div>` : '';
}

function brokenOffMarkup(index) {
  if (!brokenOff || brokenOff.before !== index) return '';
  return `<div class="message broken-off"><p>${escapeHTML(brokenOff.text)}</p><p class="cut-short" role="note">${BROKEN_OFF}</p></div>`;
}

// Hands each complete sentence of `answer` not yet spoken to speech, each after the one before;
// `all` takes the rest too. Speech holds the same gate as for a whole answer.
function speakSentences(answer, all) {
  const rest = answer.text.slice(answer.spoken);
  let taken = 0;
  const sentences = [];
  for (const match of rest.matchAll(SENTENCE_END)) {
    sentences.push(rest.slice(taken, match.index + match[0].length));
    taken = match.index + match[0].length;
  }
  if (all) sentences.push(rest.slice(taken));
  for (const sentence of sentences) {
    const queued = answer.spoken > 0;
    answer.spoken += sentence.length;
    if (sentence.trim()) speak(sentence.trim(), queued);
  }
}

// The whole answer is in: the growing message gives way to the answer's record. Answers what had
// arrived of it, for speech to go on from.
function takeGrowingAnswer(id) {
  const arrived = growing?.id === id ? growing : null;
  growing = null;
  return arrived;
}

// Speech goes on with what was not spoken yet; an answer that came at once is spoken whole.
function speakAnswer(text, arrived) {
  if (arrived?.spoken) speakSentences({ text, spoken: arrived.spoken }, true);
  else speak(text);
}

// A cancel, the deadline or the window being hidden: the growing message goes and its speech stops.
function dropGrowingAnswer() {
  if (!growing) return;
  growing = null;
  stopSpeech();
}

// A failure after some text: the text stays in view, marked as cut short, above the failure.
function keepBrokenOff(id, partial) {
  const text = growing?.id === id ? growing.text.trim() : '';
  dropGrowingAnswer();
  brokenOff = text || partial ? { text: text || String(partial), before: state.messages.length } : null;
}
