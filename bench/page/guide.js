'use strict';
// The guide view over a long conversation, and the handling of replies: an answer stored and
// drawn, and a discovery of eight places turned into places and drawn on the explore view. Each
// run takes its additions back out, so every run measures the same amount of work.

const { redraw, STORAGE_FLOOR } = require('./fixtures');

const RECORDS = 1000;  // the conversation of the shared fixture record

const DISCOVERY = JSON.stringify({
  places: Array.from({ length: 8 }, (_, i) => ({
    name: `Discovered place ${i + 1}`, category: 'Maritime heritage', region: 'Richmond', summary: 'A short source-backed description. '.repeat(8),
  })),
});

// Opens the guide over the large stored record (its 1,000 conversation records, photos and places).
async function openGuide(page, fixtures) {
  await fixtures.seed(page);
  await page.evaluate(() => nav('guide'));
}

module.exports = [
  {
    name: `guide view render, ${RECORDS} stored records`,
    goalMs: 4,
    async setup(page, fixtures) {
      await openGuide(page, fixtures);
    },
    measure: redraw,
  },
  {
    name: `answer handled (stored and drawn), ${RECORDS} stored records`,
    floor: STORAGE_FLOOR,
    goalMs: 16,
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
    floor: STORAGE_FLOOR,
    goalMs: 16,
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
