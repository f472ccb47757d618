'use strict';
// Tour files in WebKitGTK, the Linux window's engine: a tour saved as GPX (the text the page hands
// to the download) opens whole in a fresh profile and after a reload; GPX that gpsbabel writes
// opens as a tour of pinned places; a file that is not a tour is refused with nothing changed.
const { test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { BUILD } = require('../ui/harness');
const { startWebKit } = require('./driver');

const KEY = 'kestrava-windows-v1';
const RECORD = {
  version: 1,
  plans: [{ id: 'mine', title: 'Harbour loop', stops: ['c1', 'p3', 'c2'], duration: 45, mode: 'Walking', audience: 'Family', sample: false }],
  custom: [
    { id: 'c1', name: 'Secret <garden>', region: 'Added by you', category: 'Personal place', emoji: '⌖', x: 50, y: 50,
      story: 'Behind the wall,\nwhere the figs grow.', past: 'No historical evidence has been added for this personal place.' },
    { id: 'c2', name: 'Bench by the pier', region: 'Point Richmond', category: 'Rest stop', emoji: '🪑', x: 50, y: 50,
      story: 'A seat with a view.', past: 'Once a net loft.' },
  ],
  gpsPins: { c1: { lat: 37.9123, lon: -122.3811, radius: 75 }, p3: { lat: 37.9065, lon: -122.3652, radius: 120 } },
};

let webkit;
let folder;

before(async () => {
  webkit = await startWebKit();
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrava-tour-webkit-'));
});
afterEach(async () => {
  assert.deepEqual(await webkit.problems(), [], 'the page reported errors in WebKitGTK');
});
after(async () => {
  await webkit?.stop();
  fs.rmSync(folder, { recursive: true, force: true });
});

const stored = () => webkit.script((key) => JSON.parse(localStorage.getItem(key)), KEY);
const dialog = () => webkit.script(() => {
  const modal = document.getElementById('modal');
  return modal.open ? [modal.querySelector('h2').textContent, ...[...modal.querySelectorAll('p')].map((p) => p.textContent)] : null;
});

// Chooses the file in the tour list's file input, as the file chooser hands it over.
async function chooseTourFile(file) {
  await webkit.click('#sidebar [data-action=nav][data-value=tours]');
  await webkit.type('#tour-input', file);
  await webkit.waitFor(() => document.getElementById('modal').open);
}

async function openTourFile(file) {
  await chooseTourFile(file);
  await webkit.click('#modal [data-action=confirm-import-tour]');
  await webkit.waitFor(() => !document.getElementById('modal').open && page === 'builder');
}

const newestTour = () => webkit.script(() => {
  const plan = state.plans.at(-1);
  return { plan, places: plan.stops.map((id) => place(id)), pins: plan.stops.map((id) => state.gpsPins?.[id] ?? null) };
});

test('a tour saved as GPX opens whole in a fresh profile and survives a reload', async () => {
  await webkit.open({ storage: { [KEY]: RECORD } });
  // The file's text, read from the blob the page hands to the download.
  await webkit.script(() => {
    window.madeBlobs = [];
    const make = URL.createObjectURL;
    URL.createObjectURL = (blob) => { window.madeBlobs.push(blob); return make(blob); };
  });
  await webkit.click('#sidebar [data-action=nav][data-value=tours]');
  await webkit.click('#app [data-action=export-tour][data-value=mine]');
  const text = await webkit.waitFor(async () => window.madeBlobs[0] && window.madeBlobs[0].text());
  assert.match(text, /^<\?xml version="1\.0" encoding="UTF-8"\?>\n<gpx version="1\.1" creator="Kestrava"/);
  assert.equal(await webkit.script(() => document.getElementById('toast').textContent),
    'Tour saved as a GPX file. Map programs will show its 2 pinned stops of 3.');
  const file = path.join(folder, 'Harbour loop.gpx');
  fs.writeFileSync(file, text);
  // gpsbabel reads the pinned stops of the file WebKitGTK made.
  const csv = execFileSync('gpsbabel', ['-i', 'gpx', '-f', file, '-o', 'unicsv', '-F', '-'], { encoding: 'utf8' });
  assert.deepEqual(csv.trim().split('\n').slice(1).map((line) => line.split(',').slice(1, 4).join(',')),
    ['37.912300,-122.381100,"Secret <garden>"', '37.906500,-122.365200,"Red Oak Victory area"']);

  await webkit.open();
  await chooseTourFile(file);
  assert.deepEqual(await dialog(), ['Add this tour?', '“Harbour loop” has 3 stops. It brings 2 new places of your own.',
    'It is added as a new tour; your other tours stay as they are.']);
  await webkit.screenshot(path.join(BUILD, 'webkit-tour-file-dialog.png'));
  await webkit.click('#modal [data-action=confirm-import-tour]');
  await webkit.waitFor(() => !document.getElementById('modal').open && page === 'builder');
  for (const reloaded of [false, true]) {
    if (reloaded) {
      await webkit.reload();
      await webkit.waitFor(() => document.readyState === 'complete' && typeof state === 'object');
    }
    const { plan, places, pins } = await newestTour();
    assert.deepEqual({ ...plan, id: 'mine', stops: [] }, { ...RECORD.plans[0], stops: [] });
    assert.deepEqual(places.map((p) => [p.name, p.story]), [
      ['Secret <garden>', 'Behind the wall,\nwhere the figs grow.'],
      ['Red Oak Victory area', places[1].story],
      ['Bench by the pier', 'A seat with a view.'],
    ]);
    assert.equal(plan.stops[1], 'p3');
    assert.deepEqual(pins, [RECORD.gpsPins.c1, RECORD.gpsPins.p3, null]);
  }
});

test('GPX that gpsbabel writes opens as a tour of pinned places; a file that is not a tour changes nothing', async () => {
  await webkit.open();
  const csv = path.join(folder, 'places.csv');
  fs.writeFileSync(csv, 'Name,Latitude,Longitude,Description\nHarbour steps,37.9101,-122.3512,Old stone steps\nHill top,37.9202,-122.3555,\n');
  const route = path.join(folder, 'Harbour route.gpx');
  execFileSync('gpsbabel', ['-i', 'unicsv', '-f', csv, '-x', 'transform,rte=wpt,del', '-o', 'gpx', '-F', route]);
  await openTourFile(route);
  const { plan, places, pins } = await newestTour();
  assert.equal(plan.title, 'Harbour route');
  // North up and proportions kept: the two are as far apart across as on the ground, the height
  // of the grid's box (49) standing for their 0.0101° of latitude.
  const across = ((0.0043 * Math.cos((37.91515 * Math.PI) / 180)) / 0.0101) * 49;
  const round = (value) => Math.round(value * 10) / 10;
  assert.deepEqual(places.map((p) => [p.name, p.story, p.x, p.y]), [
    ['Harbour steps', 'Old stone steps', round(50 + across / 2), 67],
    ['Hill top', 'A personal place with no verified guide story yet.', round(50 - across / 2), 18],
  ]);
  assert.deepEqual(pins, [{ lat: 37.9101, lon: -122.3512, radius: 75 }, { lat: 37.9202, lon: -122.3555, radius: 75 }]);

  const storedBefore = await webkit.script((key) => localStorage.getItem(key), KEY);
  const notTour = path.join(folder, 'notes.gpx');
  fs.writeFileSync(notTour, 'Name,Latitude,Longitude\nGate,1,2\n');
  await chooseTourFile(notTour);
  assert.deepEqual(await dialog(), ['Tour not opened', 'This file is not a tour Kestrava can open: it is not an XML file.']);
  await webkit.press('Escape');
  await webkit.waitFor(() => !document.getElementById('modal').open);
  assert.equal(await webkit.script((key) => localStorage.getItem(key), KEY), storedBefore);
  assert.equal((await stored()).plans.length, 3);
});
