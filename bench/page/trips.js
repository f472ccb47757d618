'use strict';
// Trips and memories over a large store: the live view of a running trip with a full event log,
// the memories view with 8 photos and 200 memories, and the judging of location fixes during a
// GPS trip, alone and with the live view redrawn as a location report does.

const { redraw } = require('./fixtures');

const MEMORIES = 200;

function tripMemories() {
  return Array.from({ length: MEMORIES }, (_, i) => ({
    id: `bench-memory-${i}`,
    title: `Weekend walk ${i + 1}`,
    at: '2026-06-14T09:30:00.000Z',
    places: ['p1', 'p2', 'p3', 'p4'],
    note: i % 2 ? 'A private memory from simulated playback.' : 'Wind off the water, a heron on the pilings. '.repeat(3),
    sample: i % 2 === 1,
  }));
}

// A GPS trip on the first tour with every stop pinned, judging fixes about 500 m from its target.
async function gpsTrip(page, fixtures) {
  await fixtures.seed(page);
  await page.evaluate(() => {
    const plan = state.plans[0];
    state.gpsPins = Object.fromEntries(plan.stops.map((id, i) => [id, { lat: 37.9 + i * 0.01, lon: -122.3, radius: 75 }]));
    persist();
    trip = {
      planId: plan.id, index: 0, phase: 'APPROACHING', state: 'Running', gps: true, targetIndex: 0,
      awaitingSpeech: false, visited: [], started: Date.now(), speed: 4000,
    };
    page = 'live';
    render();
    window.benchFixTime = Date.now();
    // A new timestamp for every fix, so that none is ignored as a repeat.
    window.benchFix = () => {
      window.benchFixTime = Math.max(window.benchFixTime + 1, Date.now());
      return { lat: 37.8955, lon: -122.3, accuracy: 12, timestamp: window.benchFixTime };
    };
  });
}

module.exports = [
  {
    name: 'live view render, running timed trip, 60 log entries',
    goalMs: 4,
    async setup(page, fixtures) {
      await fixtures.seed(page);
      await page.evaluate((logs) => {
        start(state.plans[0].id);
        stopTimer();  // the trip stays running; no step interferes with the timing
        state.logs = logs;
        persist();
      }, fixtures.logs);
    },
    measure: redraw,
  },
  {
    name: `memories view render, 8 photos and ${MEMORIES} memories`,
    goalMs: 4,
    async setup(page, fixtures) {
      await fixtures.seed(page, { memories: tripMemories() });
      await page.evaluate(() => nav('memories'));
    },
    measure: redraw,
  },
  {
    name: 'gpsUpdate, one valid fix outside the target radius',
    goalMs: 4,
    setup: gpsTrip,
    measure() { gpsUpdate(window.benchFix()); },
  },
  {
    name: 'location report during a GPS trip, judged and live view redrawn',
    goalMs: 4,
    setup: gpsTrip,
    measure() { onNativeLocation(null, window.benchFix()); },
  },
];
