'use strict';
// Property tests of the tour-file reader in the page (its own DOMParser): random texts, GPX built
// from random points and mutated tour files never throw, and each ends as a whole tour that keeps
// every rule of the record, or as a refusal with a reason; reading changes nothing.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fc = require('fast-check');
const { useApp } = require('./harness');
const { personalPlace, seeded } = require('./support/places');

const app = useApp();
const KEY = 'kestrava-windows-v1';
const GPX_NS = 'http://www.topografix.com/GPX/1/1';
// A fixed seed: the same cases on every run; a failure prints what it found.
const RUNS = { seed: 38, numRuns: 250 };
const SAMPLE_IDS = ['p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'p7', 'p8'];
const LIMITS = { name: 200, region: 200, category: 100, story: 5000, past: 5000, emoji: 16 };
const FIELDS = ['name', 'region', 'category', 'emoji', 'story', 'past'];

const codePoints = (text) => [...text].length;

// The rules that every tour read from a file keeps, whatever the file held.
function checkRead(read) {
  assert.ok(read && typeof read === 'object');
  if ('reason' in read) {
    assert.equal(typeof read.reason, 'string');
    assert.ok(read.reason.length > 0 && !read.reason.endsWith('.'), read.reason);
    assert.equal('tour' in read, false);
    return;
  }
  const { tour } = read;
  assert.deepEqual(Object.keys(tour).sort(), ['audience', 'duration', 'mode', 'stops', 'title']);
  assert.ok(typeof tour.title === 'string' && tour.title.length > 0 && codePoints(tour.title) <= 200);
  assert.ok(Number.isInteger(tour.duration) && tour.duration > 0);
  assert.ok(['Walking', 'Passenger', 'Vessel guest'].includes(tour.mode));
  assert.ok(['Adults', 'Family'].includes(tour.audience));
  assert.ok(Array.isArray(tour.stops) && tour.stops.length <= 200);
  for (const stop of tour.stops) {
    if (stop.sample !== undefined) assert.ok(SAMPLE_IDS.includes(stop.sample));
    else {
      assert.deepEqual(Object.keys(stop.texts), FIELDS);
      for (const field of FIELDS) {
        const value = stop.texts[field];
        assert.ok(typeof value === 'string' && value.length > 0 && codePoints(value) <= LIMITS[field], `${field}: ${value}`);
      }
    }
    if (stop.pin !== null) {
      const { lat, lon, radius } = stop.pin;
      assert.ok(Math.abs(lat) <= 90 && Math.abs(lon) <= 180 && radius >= 25 && radius <= 500, JSON.stringify(stop.pin));
    }
  }
}

async function readAll(page, texts) {
  return page.evaluate((list) => list.map((text) => readTourFile(text, 'random.gpx')), texts);
}

// A page with a tour of own and sample places, pinned and not, and its file.
async function pageWithTourFile() {
  const garden = personalPlace('c1', 'Secret <garden>', { story: 'Behind the wall & more.' });
  const plan = { id: 'mine', title: 'Harbour loop', stops: ['c1', 'p3', 'p1'], duration: 45, mode: 'Walking', audience: 'Family', sample: false };
  const page = await app.open({ storage: seeded({ plans: [plan], custom: [garden], gpsPins: { c1: { lat: 37.91, lon: -122.38, radius: 75 }, p3: { lat: 37.9, lon: -122.36, radius: 100 } } }) });
  const file = await page.evaluate(() => tourFileText(state.plans[0]));
  return { page, file };
}

const unchanged = async (page) => page.evaluate((key) => [JSON.stringify(state), localStorage.getItem(key), pendingTour], KEY);

test('random texts and random XML are refused or read whole, never thrown on, and change nothing', async () => {
  const { page } = await pageWithTourFile();
  const before = await unchanged(page);
  const markup = fc.oneof(
    fc.string({ unit: 'binary', maxLength: 200 }),
    fc.array(fc.constantFrom('<gpx>', `<gpx xmlns="${GPX_NS}">`, '</gpx>', '<wpt lat="1" lon="2">', '</wpt>', '<rte>', '</rte>',
      '<rtept lat="-90" lon="179.9">', '</rtept>', '<name>', '</name>', '<desc>', '</desc>', '<trk>', '&amp;', '&lt;', '<![CDATA[', ']]>',
      '<!DOCTYPE x>', '<?xml version="1.0"?>', '<extensions>', '</extensions>', 'x', ' ', '"', '\u0000', '\ud800'), { maxLength: 40 })
      .map((parts) => parts.join('')),
  );
  await fc.assert(fc.asyncProperty(fc.array(markup, { minLength: 1, maxLength: 20 }), async (texts) => {
    for (const read of await readAll(page, texts)) checkRead(read);
  }), RUNS);
  assert.deepEqual(await unchanged(page), before);
});

test('GPX of random points: a whole tour of every point in order exactly when every point can be kept', async () => {
  const { page } = await pageWithTourFile();
  const coordinate = fc.oneof(fc.double({ min: -200, max: 200, noNaN: true }), fc.constantFrom(-180, 180, -90, 90, 0));
  const text = fc.string({ unit: 'grapheme', maxLength: 30 });
  const point = fc.record({ lat: coordinate, lon: coordinate, name: text, desc: text });
  const escape = (value) => value.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  await fc.assert(fc.asyncProperty(fc.array(point, { maxLength: 12 }), fc.boolean(), async (points, asRoute) => {
    const tag = asRoute ? 'rtept' : 'wpt';
    const body = points.map((p) => `<${tag} lat="${p.lat}" lon="${p.lon}"><name>${escape(p.name)}</name><desc>${escape(p.desc)}</desc></${tag}>`).join('');
    const file = `<gpx xmlns="${GPX_NS}" version="1.1" creator="t">${asRoute ? `<rte>${body}</rte>` : body}</gpx>`;
    const [read] = await readAll(page, [file]);
    checkRead(read);
    // String(-0) is "0", and exponents are numbers too.
    const keepable = points.length > 0 && points.every((p) => Math.abs(p.lat) <= 90 && Math.abs(p.lon) <= 180);
    assert.equal('tour' in read, keepable, read.reason);
    if (!keepable) return;
    assert.deepEqual(read.tour.stops.map((stop) => [stop.pin.lat, stop.pin.lon, stop.pin.radius]),
      points.map((p) => [Number(String(p.lat)), Number(String(p.lon)), 75]));
    assert.deepEqual(read.tour.stops.map((stop) => stop.texts.name),
      points.map((p, i) => p.name.replace(/\s+/g, ' ').trim() || `Stop ${i + 1}`));
  }), RUNS);
});

test('a tour file cut short, or changed anywhere, is refused or read whole', async () => {
  const { page, file } = await pageWithTourFile();
  const before = await unchanged(page);
  const end = file.lastIndexOf('</gpx>') + '</gpx>'.length;
  // Every cut before the end of the document is refused.
  await fc.assert(fc.asyncProperty(fc.integer({ min: 0, max: end - 1 }), async (at) => {
    const [read] = await readAll(page, [file.slice(0, at)]);
    checkRead(read);
    assert.ok('reason' in read, `a file cut at ${at} was read`);
  }), RUNS);
  // A slice taken out, put in twice or replaced by other text.
  const change = fc.tuple(fc.integer({ min: 0, max: file.length }), fc.integer({ min: 0, max: 80 }),
    fc.oneof(fc.constant(null), fc.string({ unit: 'binary', maxLength: 12 }), fc.constantFrom('<', '>', '&', '"', '<kestrava:stop sample="p2"/>', '</kestrava:stop>')));
  await fc.assert(fc.asyncProperty(fc.array(change, { minLength: 1, maxLength: 4 }), async (changes) => {
    let text = file;
    for (const [at, length, insert] of changes) {
      text = text.slice(0, at) + (insert === null ? text.slice(at, at + length).repeat(2) : insert) + text.slice(at + length);
    }
    const [read] = await readAll(page, [text]);
    checkRead(read);
  }), RUNS);
  assert.deepEqual(await unchanged(page), before);
  // The file itself reads as the whole tour.
  const [read] = await readAll(page, [file]);
  assert.deepEqual(read.tour.stops.map((stop) => stop.sample ?? stop.texts.name), ['Secret <garden>', 'p3', 'p1']);
});
