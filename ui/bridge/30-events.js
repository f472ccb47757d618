// The reader of a server-sent event stream. It needs nothing of the connector but the web
// platform's streams, so that it can be tried alone.

// Far above any real answer's event; a larger one is refused rather than held in memory.
const EVENT_LIMIT = 1024 * 1024;
const EVENT_TOO_LARGE = 'Google sent a piece of the answer larger than 1 MB; the answer was stopped.';
const EVENT_END = /\r?\n\r?\n/g;

// The data of each event of a server-sent event stream, parsed as JSON; an event whose data is
// not JSON is an unexpected shape. An event is whole once its blank line has come: an unfinished
// one at the end of the stream (a connection dropped and reported as a normal end) is dropped.
// Only the text just added is searched for the end of an event, so that a large event costs the
// same whatever the size of the pieces it comes in.
async function* serverEvents(body) {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  let pending = [];  // the texts of the unfinished event
  let size = 0;
  let tail = '';     // its last characters, where an event's end may begin
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      const added = decoder.decode(value, { stream: true });
      const searched = tail + added;
      EVENT_END.lastIndex = 0;
      if (!EVENT_END.test(searched)) {
        pending.push(added);
        size += added.length;
        if (size > EVENT_LIMIT) throw new Error(EVENT_TOO_LARGE);
        tail = searched.slice(-3);
        continue;
      }
      const text = pending.join('') + added;
      EVENT_END.lastIndex = Math.max(0, size - 3);
      let start = 0;
      const events = [];
      for (let end = EVENT_END.exec(text); end; end = EVENT_END.exec(text)) {
        events.push(text.slice(start, end.index));
        start = EVENT_END.lastIndex;
      }
      const rest = text.slice(start);
      if (rest.length > EVENT_LIMIT) throw new Error(EVENT_TOO_LARGE);
      pending = [rest];
      size = rest.length;
      tail = rest.slice(-3);
      for (const event of events) {
        if (event.length > EVENT_LIMIT) throw new Error(EVENT_TOO_LARGE);
        const data = eventData(event);
        if (data) yield JSON.parse(data);
      }
    }
  } finally {
    reader.cancel().catch(() => {});
  }
}

// The lines of one event that carry data, joined as the event's data.
function eventData(event) {
  return event.split(/\r?\n/).filter((line) => line.startsWith('data:'))
    .map((line) => line.slice(line.startsWith('data: ') ? 6 : 5)).join('\n');
}
