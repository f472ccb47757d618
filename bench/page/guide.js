'use strict';
// The guide view over a long conversation, and the handling of replies: an answer stored, saved
// and drawn, and a discovery of eight places turned into places and drawn on the explore view.
// Each scenario leaves the state as it found it, so every run measures the same amount of work.

const RECORDS = 1000;

function conversation(count) {
  return Array.from({ length: count }, (_, i) => (i % 2 === 0
    ? { role: 'user', text: `What happened at stop ${i}? Tell me about the shipyards and the people who worked there.`, place: 'Marina Bay waterfront', era: 'modern', mode: 'live' }
    : {
      role: 'guide', text: `Stop ${i}: ${'During the war years the yards ran day and night, and the shoreline changed quickly. '.repeat(6)}`,
      place: 'Question context', era: i % 4 === 1 ? 'past' : 'modern', mode: 'live', diagnostic: false, searchRequested: true,
      sources: [{ title: 'City archive', url: 'https://archive.example.org/yards' }], retrievedAt: '2026-01-01T00:00:00.000Z',
    }));
}

const DISCOVERY = JSON.stringify({
  places: Array.from({ length: 8 }, (_, i) => ({
    name: `Discovered place ${i + 1}`, category: 'Maritime heritage', region: 'Richmond', summary: 'A short source-backed description. '.repeat(8),
  })),
});

// Opens the guide with the conversation stored and a key connected, so requests reach the connector.
async function openGuide(page, fixtures) {
  const messages = fixtures && Array.isArray(fixtures.messages) && fixtures.messages.length >= RECORDS
    ? fixtures.messages.slice(0, RECORDS) : conversation(RECORDS);
  await page.evaluate((records) => {
    state.messages = records;
    state.settings.search = true;
    persist();
    nav('guide');
  }, messages);
}

module.exports = [
  {
    name: `guide view render, ${RECORDS} stored records`,
    goalMs: 4,
    async setup(page, fixtures) {
      await openGuide(page, fixtures);
    },
    measure: () => render(),
  },
  {
    name: `answer handled (stored and drawn), ${RECORDS} stored records`,
    goalMs: 20,
    async setup(page, fixtures) {
      await openGuide(page, fixtures);
    },
    measure: () => {
      const id = `bench-${performance.now()}`;
      aiPending.set(id, { kind: 'answer', version: chatVersion - 1, meta: {}, question: 'Bench', era: 'modern', searchRequested: true });
      onLiveAIResult({ id, text: 'The yards closed after the war. '.repeat(10), sources: [], grounded: false, retrievedAt: new Date().toISOString() });
      state.messages.pop();
    },
  },
  {
    name: `discovery of 8 places handled (stored and drawn), ${RECORDS} stored records`,
    goalMs: 20,
    async setup(page, fixtures) {
      await openGuide(page, fixtures);
      await page.evaluate((text) => { window.benchDiscovery = text; }, DISCOVERY);
    },
    measure: () => {
      const id = `bench-${performance.now()}`;
      aiPending.set(id, { kind: 'discover', version: chatVersion, meta: {}, question: 'Bench', era: 'modern', searchRequested: true });
      onLiveAIResult({ id, text: window.benchDiscovery, sources: [{ title: 'Harbour trust', url: 'https://harbour.example.org/' }], grounded: true, retrievedAt: new Date().toISOString() });
      state.custom.splice(-8);
    },
  },
];
