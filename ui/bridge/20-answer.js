// The answer to a question: the request built from the conversation, and the reply read into the
// answer record that the application shows.

const GUIDE_INSTRUCTION = 'You are Kestrava, a clear, curious travel and local-history guide. ' +
  'Distinguish documented fact from interpretation. Never invent sources, opening hours, ' +
  'accessibility, safety, or current vessel/navigation conditions. You are not navigation ' +
  'equipment. Perspective: ';
const CONNECTION_TEST = 'Reply with a brief connection confirmation. Do not search the web.';
// A spoken question is asked as its recording, and the reply brings the words heard on its first
// line: the question and its answer in one round trip.
const SPOKEN_QUESTION = 'The question is spoken in this recording. Begin your reply with one line that starts '
  + 'with "Heard:" followed by the words of the question exactly as spoken, then answer the question from '
  + 'the next line on. If the recording holds no spoken words, reply with the line "Heard:" alone.';
const NO_WORDS = 'Voice input unavailable: no words recognised. Type your question.';
const HEARD_LINE = /^heard\s*:\s*(.*)$/i;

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
  contents.push({ role: 'user', parts: newTurn(record) });
  return contents;
}

function newTurn(asked) {
  if (asked.diagnostic) return [{ text: CONNECTION_TEST }];
  if (typeof asked.audio !== 'string') return [{ text: asked.question }];
  return [{ text: SPOKEN_QUESTION }, { inline_data: { mime_type: 'audio/wav', data: asked.audio } }];
}

// The reply to a spoken question taken apart: the words heard (null when the reply does not
// begin with them) and the answer that follows. The model may dress the line in its own
// formatting (bold, a heading, quotation marks). Until the line is whole (`whole` false: the
// reply is still arriving) a beginning that may become it answers null: wait for more.
function splitHeard(text, whole = true) {
  const start = text.trimStart();
  const end = start.indexOf('\n');
  const line = (end < 0 ? start : start.slice(0, end)).replace(/[*_`]/g, '').replace(/^[#>\s]+/, '').trim();
  if (!whole && end < 0 && ('heard:'.startsWith(line.toLowerCase()) || HEARD_LINE.test(line))) return null;
  const match = HEARD_LINE.exec(line);
  if (!match) return { heard: null, answer: text };
  const heard = match[1].replace(/^["'“”‘’«»]+|["'“”‘’«»]+$/g, '').trim();
  return { heard, answer: end < 0 ? '' : start.slice(end + 1) };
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
// suggestions, which must be shown beside them. The reply to a spoken question brings the words
// heard (`heard`) beside its answer.
function answerResult(id, data, spoken) {
  const candidate = data?.candidates?.[0];
  const split = spoken ? splitHeard(candidateText(candidate)) : { heard: null, answer: candidateText(candidate) };
  const { heard } = split;
  const text = split.answer.trim();
  if (!text && heard === '') throw failure(NO_WORDS, { reason: 'NO_WORDS' });
  if (!text) throw Object.assign(noText(data, candidate), heard ? { heard } : {});
  const sources = webSources(candidate);
  const result = { id, text, sources, grounded: sources.length > 0, retrievedAt: new Date().toISOString() };
  if (heard) result.heard = heard;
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
  const spoken = typeof record.audio === 'string' && !record.diagnostic;
  if (record.stream === true && !record.diagnostic) {
    const shown = spoken ? spokenProgress : (text) => ({ text: text.trimStart() });
    const data = await streamedReply(`${path}:streamGenerateContent?alt=sse`, call, JSON.stringify(body), record.id, shown)
      .catch((error) => { throw spoken ? heardBeforeFailure(error) : error; });
    return answerResult(record.id, data, spoken);
  }
  const data = await request(`${path}:generateContent`, call, JSON.stringify(body));
  return answerResult(record.id, data, spoken);
}

// The answer so far to a spoken question, with the words heard once their line is whole.
function spokenProgress(text) {
  const split = splitHeard(text, false);
  return split && { text: split.answer.trimStart(), heard: split.heard };
}

// A spoken question's answer that broke off: the words heard still fill in the question.
function heardBeforeFailure(error) {
  if (!error?.partial) return error;
  const split = splitHeard(error.partial);
  if (split.heard) error.heard = split.heard;
  if (split.answer.trim()) error.partial = split.answer.trim();
  else delete error.partial;
  return error;
}
