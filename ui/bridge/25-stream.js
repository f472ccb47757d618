// Streamed answers: the reply taken in piece by piece, the text so far shown as it grows.

const CUT_OFF = 'Network error: the connection closed before the answer was complete.';
// Far above any real answer; a reply that runs on beyond it is stopped rather than held in memory.
const ANSWER_LIMIT = 1024 * 1024;
const ANSWER_TOO_LONG = 'Google sent an answer longer than 1 MB; it was stopped.';

// The same call with the reply as server-sent events, each a partial reply whose first
// candidate's parts carry the next piece of the text; the last ones bring the finish reason and
// the grounding. The text so far goes to onLiveAIProgress as it grows, in the form that `shown`
// gives it (null: nothing to show yet); the pieces are then put
// together into one reply of the whole call's shape, read by the same functions. A failure
// after some text says how much arrived (`partial`), so that nothing cut short passes for whole.
async function streamedReply(path, call, body, id, shown) {
  const response = await send(path, call, body);
  // A refusal comes before any event, as the whole call's JSON error.
  if (!response.ok) throw serviceFailure(response, await response.json().catch(() => ({})), call.key);
  const reply = { pieces: [], length: 0, events: 0, candidate: null, promptFeedback: undefined };
  // A fault of the page in showing a piece must not cost the answer: it is raised apart.
  const progress = () => {
    if (call.signal.aborted) return;
    try {
      const report = shown(reply.pieces.join(''));
      if (report) notify('onLiveAIProgress', { id, ...report });
    } catch (error) {
      setTimeout(() => { throw error; });
    }
  };
  try {
    for await (const data of serverEvents(response.body)) {
      reply.events += 1;
      if (data?.error) throw serviceFailure(eventStatus(data.error), data, call.key);
      const grew = takePiece(reply, data);
      if (reply.length > ANSWER_LIMIT) throw failure(ANSWER_TOO_LONG);
      // The last piece comes with the finish reason: the whole answer follows at once.
      if (grew && !reply.candidate.finishReason) progress();
    }
    // The service ends every answer with a finish reason, and every stream with an event; one
    // closed before either broke off (some engines and proxies report a dropped connection as
    // the end of the body).
    if (!reply.events || (reply.candidate && !reply.candidate.finishReason)) throw failure(CUT_OFF);
  } catch (error) {
    const cut = error?.name === 'TypeError' ? failure(`Network error: ${error.message}`) : error;
    const partial = reply.pieces.join('').trim();
    if (partial && cut instanceof Error) cut.partial = partial;
    throw cut;
  }
  const candidates = reply.candidate ? [{ ...reply.candidate, content: { parts: [{ text: reply.pieces.join('') }] } }] : [];
  return { candidates, promptFeedback: reply.promptFeedback };
}

// Adds one partial reply to the reply so far; answers whether it brought text. The grounding
// comes in parts too: a later event that carries some of its fields keeps the others.
function takePiece(reply, data) {
  if (data?.promptFeedback) reply.promptFeedback = data.promptFeedback;
  const candidate = data?.candidates?.[0];
  if (!candidate) return false;
  reply.candidate ??= {};
  if (candidate.finishReason) reply.candidate.finishReason = candidate.finishReason;
  if (candidate.groundingMetadata) {
    reply.candidate.groundingMetadata = { ...reply.candidate.groundingMetadata, ...candidate.groundingMetadata };
  }
  const piece = candidateText(candidate, false);
  if (!piece) return false;
  reply.pieces.push(piece);
  reply.length += piece.length;
  return true;
}
