'use strict';
// Helpers for the tests of the page's state, shell and layout.
const STATE_KEY = 'kestrava-windows-v1';
const TRIP_KEY = `${STATE_KEY}:trip`;

const SAMPLE_PLANS = [
  { id: 'sample-richmond', title: 'Richmond waterfront discovery', stops: ['p1', 'p2', 'p3', 'p4'], duration: 45,
    mode: 'Walking', audience: 'Adults', interests: ['history', 'nature'], sample: true },
  { id: 'sample-delta', title: 'Delta places and stories', stops: ['p5', 'p6', 'p7', 'p8'], duration: 60,
    mode: 'Passenger', audience: 'Adults', interests: ['boats', 'history'], sample: true },
];
const DEFAULT_SETTINGS = { voice: false, search: false, large: false, family: false, age: '6–9', quiet: false };

// A stored record of the current version, written as the test's own fixture.
function storedRecord(fields = {}) {
  return {
    version: 1, favorites: ['p1', 'p4'], plans: structuredClone(SAMPLE_PLANS), memories: [], photos: [],
    installed: [], settings: { ...DEFAULT_SETTINGS }, messages: [], custom: [], logs: [], ...fields,
  };
}

// A timed trip on the Richmond sample plan, as the page keeps it in storage.
function storedTrip(fields = {}) {
  return {
    planId: 'sample-richmond', index: 2, phase: 'STORY', state: 'Running', speed: 1500,
    visited: ['p1', 'p2'], started: '2026-12-16T10:00:00.000Z', ...fields,
  };
}

const readStorage = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const savedRecord = async (page) => JSON.parse(await readStorage(page, STATE_KEY));
const pageState = (page) => page.evaluate(() => state);

// Makes every later storage write fail, as a full or unavailable storage does.
const breakStorage = (page) => page.evaluate(() => {
  Storage.prototype.setItem = () => { throw new DOMException('The quota has been exceeded.', 'QuotaExceededError'); };
});

// Fake timers that move only when the test moves them (the page is reloaded under them).
async function stoppedClock(page) {
  await page.clock.install();
  await page.reload();
  await page.clock.pauseAt(new Date(Date.now() + 1000));
}

const markedNavEntry = (page) => page.locator('#sidebar nav button.active').evaluateAll(
  (buttons) => buttons.map((b) => [b.dataset.value, b.getAttribute('aria-current')]));

module.exports = {
  STATE_KEY, TRIP_KEY, SAMPLE_PLANS, DEFAULT_SETTINGS,
  storedRecord, storedTrip, readStorage, savedRecord, pageState, breakStorage, stoppedClock, markedNavEntry,
};
