// The answer to a question: the request built from the conversation, and the reply read into the
// answer record that the application shows.

const GUIDE_INSTRUCTION = 'You are Kestrava, a clear, curious travel and local-history guide. ' +
  'Distinguish documented fact from interpretation. Never invent sources, opening hours, ' +
  'accessibility, safety, or current vessel/navigation conditions. You are not navigation ' +
  'equipment. Perspective: ';
const CONNECTION_TEST = 'Reply with a brief connection confirmation. Do not search the web.';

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
