// Live discovery and curation: ask the model for real places near the user or for a whole tour,
// and turn its JSON reply into places and an editable tour.

const DISCOVERED_PLACES_LIMIT = 8;
const DISCOVERY_EXAMPLE_PLACE = { name: 'place', category: 'type', region: 'city' };

function researchPrompt() {
  const example = { places: [{ ...DISCOVERY_EXAMPLE_PLACE, summary: 'short source-backed description' }] };
  return 'Research interesting places near my supplied current location. Return ONLY JSON '
    + JSON.stringify(example)
    + '. Use Google Search. Do not invent access, opening hours or precision coordinates. If GPS is missing, ask for a location instead.';
}

function curationPrompt({ region, duration, interest, audience, access }) {
  const example = { title: 'tour title', duration: Number(duration), places: [{ ...DISCOVERY_EXAMPLE_PLACE, summary: 'short source-backed explanation' }] };
  return `Curate a ${duration} minute educational experience (not guaranteed travel time), destination ${region || 'current GPS location'}`
    + `, interest ${interest}, audience ${audience}, access requirement ${access}`
    + '. Use current Google Search evidence. Return ONLY JSON ' + JSON.stringify(example)
    + '. Include 2 to 6 relevant places. Do not invent safe access or verified accessibility. If required access or location cannot be established, explain rather than invent a plan.';
}

SERVICE_ACTIONS['discover-live'] = () => {
  if (!canRequest()) return;
  page = 'guide';
  requestAI('discover', researchPrompt());
};

SERVICE_ACTIONS['generate-plan'] = () => {
  const field = (id) => {
    const element = document.getElementById(id);
    return element ? element.value : '';
  };
  const choice = {
    region: clip(field('region').trim(), TEXT_LIMITS.region),
    duration: field('duration'),
    interest: field('interest'),
    audience: field('audience'),
    access: field('access'),
    mode: field('mode'),
  };
  // The audience choice is the user's preference from now on, even when the request is refused.
  state.settings.family = choice.audience === 'Family';
  state.settings.age = field('age');
  persist();
  if (!canRequest()) return;
  page = 'guide';
  requestAI('curate', curationPrompt(choice), { duration: choice.duration, mode: choice.mode, audience: choice.audience });
};

// The named place entries of a reply (at most eight), or null when the reply is prose: no JSON
// object, invalid JSON, `places` not a list, a null entry, or no entry with a name.
function replyPlaces(text) {
  const unfenced = text.replace(/^```(?:json)?\s*/, '').replace(/\s*```$/, '');
  const first = unfenced.indexOf('{');
  const last = unfenced.lastIndexOf('}');
  if (first < 0 || last < first) return null;
  let reply;
  try {
    reply = JSON.parse(unfenced.slice(first, last + 1));
  } catch {
    return null;
  }
  const entries = reply.places ?? [];
  if (!Array.isArray(entries) || entries.some((entry) => entry === null || entry === undefined)) return null;
  const named = entries.filter((entry) => typeof entry.name === 'string').slice(0, DISCOVERED_PLACES_LIMIT);
  return named.length ? { title: reply.title, entries: named } : null;
}

function textOr(value, length, fallback) {
  return typeof value === 'string' ? value.slice(0, length) : fallback;
}

// Places found with Google Search keep the search suggestions of their reply, shown with them.
function discoveredPlace(entry, position, sources, result) {
  const { retrievedAt, searchSuggestions } = result;
  return {
    id: ids(),
    name: entry.name.slice(0, 200),
    category: textOr(entry.category, 100, 'Live discovery'),
    region: textOr(entry.region, 200, 'Gemini suggestion'),
    emoji: '⌖',
    x: 15 + 9 * position,
    y: 35 + 12 * (position % 3),
    story: textOr(entry.summary, 5000, ''),
    past: 'Ask the live guide for historical interpretation.',
    question: 'What would you like to learn here?',
    source: sources.length ? sources[0].url : '',
    live: true,
    sourceIds: sources,
    retrievedAt,
    ...(typeof searchSuggestions === 'string' ? { searchSuggestions } : {}),
  };
}

// A successful reply to a research or curation request.
function takeResearchReply(pending, result, sources) {
  const text = String(result.text ?? '');
  const found = replyPlaces(text);
  if (!found) {
    page = 'guide';
    state.messages.push({
      role: 'guide', text, place: 'Live research', era, mode: 'live', searchRequested: pending.searchRequested, sources, ...replyExtras(result),
    });
    persist();
    render();
    toast('Gemini returned prose; read the live answer and sources.');
    return;
  }
  const places = found.entries.map((entry, position) => discoveredPlace(entry, position, sources, result));
  state.custom.push(...places);
  if (pending.kind === 'curate') {
    const { duration, mode, audience } = pending.meta;
    const plan = {
      id: ids(),
      title: textOr(found.title, 200, 'My discovery tour'),
      stops: places.map((discovered) => discovered.id),
      duration: Number(duration) || 30,
      mode: mode || 'Walking',
      audience: audience || 'Adults',
      sample: false,
      live: true,
    };
    state.plans.push(plan);
    editing = plan.id;
    page = 'builder';
  } else {
    page = 'explore';
  }
  persist();
  render();
  toast('Live suggestions saved. Verify access before traveling.');
}
