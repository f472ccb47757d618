'use strict';
// A large, realistic stored record for the page benchmarks: 8 photos as 900 px JPEG data, 60 log
// entries, 1,000 conversation records, 200 places of the user's, 50 tours and 40 memories.
// Scenario files receive this module as `fixtures`; `seed(page)` stores the whole record and redraws.
const { execFileSync } = require('node:child_process');

const AT = '2026-06-14T09:30:00.000Z';
const count = (n, make) => Array.from({ length: n }, (_, i) => make(i));

// Photo-like content (a fractal plasma with grain) compresses like a real picture, about 100 kB at
// quality 0.7, where a flat colour would be a few hundred bytes.
function jpegData(noiseSeed) {
  const jpeg = execFileSync('convert', ['-size', '900x675', '-seed', String(noiseSeed), 'plasma:fractal',
    '-attenuate', '0.7', '+noise', 'Gaussian', '-quality', '70', 'jpg:-'], { maxBuffer: 8 << 20 });
  return `data:image/jpeg;base64,${jpeg.toString('base64')}`;
}

const photos = count(8, (i) => ({ id: `bench-photo-${i}`, data: jpegData(i + 1), caption: `Shoreline walk ${i + 1}`, at: AT }));

const logs = count(60, (i) => ({ at: `10:${String(59 - i).padStart(2, '0')}:00`, text: `Stop ${60 - i}: story told · Red Oak Victory area` }));

const messages = count(1000, (i) => (i % 2 === 0
  ? { role: 'user', text: `What changed along this shore after ${1900 + (i % 120)}?`, place: 'Marina Bay waterfront', era: 'modern', mode: 'live' }
  : {
    role: 'guide', text: `${'The shoreline filled with workshops, then slowly returned to open water and trails. '.repeat(5)}(${i})`,
    place: 'Question context', era: i % 4 === 1 ? 'past' : 'modern', mode: 'live', diagnostic: false, searchRequested: true,
    sources: [{ title: 'Local history archive', url: 'https://archive.example.org/shore' }], retrievedAt: AT,
  }));

const custom = count(200, (i) => ({
  id: `bench-place-${i}`, name: `Harbor lookout ${i + 1}`, region: i % 3 ? 'Added by you' : 'Richmond',
  category: i % 3 ? 'Personal place' : 'Live discovery', emoji: '⌖', x: 10 + (i * 7) % 80, y: 10 + (i * 11) % 65,
  story: 'A place worth a second look, with questions about who built it and why. '.repeat(3),
  past: 'No historical evidence has been added for this personal place.',
  question: 'What would you like to learn about this place?', ...(i % 3 ? {} : { live: true, retrievedAt: AT }),
}));

const plans = count(50, (i) => ({
  id: `bench-plan-${i}`, title: `Weekend walk ${i + 1}`,
  stops: ['p1', 'p2', 'p3', 'p4', ...custom.slice(i, i + 8).map((p) => p.id)],
  duration: [15, 30, 45, 60][i % 4], mode: ['Walking', 'Passenger', 'Vessel guest'][i % 3], audience: 'Adults', sample: false,
}));

const memories = count(40, (i) => ({
  id: `bench-memory-${i}`, title: `Walk ${i + 1}`, text: 'Wind off the water, a heron on the pilings, the old crane against the sky. '.repeat(2),
  place: 'Marina Bay waterfront', at: AT,
}));

// A fresh copy each call, so a scenario may change it freely.
function record() {
  return structuredClone({
    version: 1, favorites: ['p1', 'p4', 'bench-place-3'], plans, memories, photos, installed: [0],
    settings: { voice: false, search: true, large: false, family: false, age: '6–9', quiet: false },
    messages, custom, logs, savedAnswers: messages.filter((m) => m.role === 'guide').slice(0, 10),
  });
}

// Stores the record through the page's own save and shows the home dashboard.
async function seed(page, fields = {}) {
  await page.evaluate((stored) => {
    state = stored;
    persist();
    nav('home');
  }, { ...record(), ...fields });
}

// One redraw of the current view with the layout it forces: the page's own work before the next
// frame. Runs in the page (scenario measures travel as source text).
// @page
const redraw = () => {
  render();
  document.body.getBoundingClientRect();
};

// The engine's own write of the large record: the floor of every scenario that saves it once.
const STORAGE_FLOOR = 'bare localStorage.setItem of the same texts (the floor)';

module.exports = { photos, logs, messages, custom, plans, memories, record, seed, redraw, STORAGE_FLOOR };
