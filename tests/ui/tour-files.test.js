'use strict';
// Tour files: a tour saved as GPX opens whole in a fresh profile, follows the GPX 1.1 schema and is
// read by another GPS program (gpsbabel); GPX that gpsbabel writes, as waypoints and as a route,
// opens as a tour of pinned places drawn where they are; bad and hostile files change nothing.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { useApp } = require('./harness');
const { connect } = require('./support/connector');
const { personalPlace, seeded, stored, sidebar, expectToast, stopNames, HOSTILE, expectNoInjection } = require('./support/places');
const { downloaded } = require('./support/trips');

const app = useApp();
const KEY = 'kestrava-windows-v1';
const GPX_NS = 'http://www.topografix.com/GPX/1/1';
const REFUSED = 'This file is not a tour Kestrava can open: ';
const SECRET_KEY = 'AIzaSy-session-key-that-must-stay-in-memory';
const RED_OAK = 'Red Oak Victory area';

// A profile with a tour of own and sample places, some pinned, and private things that a tour file
// must never carry.
const GARDEN = personalPlace('c1', 'Secret garden', { x: 31, y: 44, story: 'Behind the wall,\nwhere the figs grow.' });
const BENCH = personalPlace('c2', 'Bench by the pier', { region: 'Point Richmond', category: 'Rest stop', emoji: '🪑', past: 'Once a net loft.' });
const HARBOUR = { id: 'mine', title: 'Harbour loop', stops: ['c1', 'p3', 'c2', 'p1'], duration: 45, mode: 'Vessel guest', audience: 'Family', sample: false };
const PINS = { c1: { lat: 37.9123, lon: -122.3811, radius: 75 }, p3: { lat: 37.9065, lon: -122.3652, radius: 120 } };
const PRIVATE = 'PRIVATE-MARKER';
const HARBOUR_PROFILE = {
  favorites: ['c2'],
  plans: [HARBOUR],
  custom: [GARDEN, BENCH],
  gpsPins: PINS,
  memories: [{ id: 'm1', title: `${PRIVATE} walk`, at: '2026-05-01T10:00:00.000Z', places: ['c1'], note: PRIVATE, sample: true }],
  photos: [{ id: 'ph1', data: 'data:image/jpeg;base64,AAAA', caption: `${PRIVATE} photo`, at: '2026-05-03T08:00:00.000Z' }],
  messages: [{ role: 'user', text: `${PRIVATE} question`, place: 'Secret garden', era: 'modern' }],
  savedAnswers: [{ role: 'guide', text: `${PRIVATE} answer`, place: 'Secret garden', era: 'modern' }],
};

const storedText = (page) => page.evaluate((key) => localStorage.getItem(key), KEY);
const dialog = (page) => page.evaluate(() => {
  const modal = document.getElementById('modal');
  return { open: modal.open, title: modal.open ? modal.querySelector('h2').textContent : null,
    texts: modal.open ? [...modal.querySelectorAll('p')].map((p) => p.textContent) : [] };
});

// Saves a tour from its card in the tour list, as the user does.
async function saveTourFile(page, title) {
  await sidebar(page, 'tours');
  const card = page.locator('#app .tour-card', { has: page.locator('h2', { hasText: title }) });
  return downloaded(page, () => card.getByRole('button', { name: 'Save as GPX' }).click());
}

// Chooses a file through "Open a tour file"; `file` is a path, or { name, text } kept in memory.
async function chooseTourFile(page, file) {
  await sidebar(page, 'tours');
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.getByRole('button', { name: 'Open a tour file' }).click()]);
  assert.equal(await page.getAttribute('#tour-input', 'accept'), '.gpx,application/gpx+xml');
  if (typeof file === 'string') await chooser.setFiles(file);
  else await chooser.setFiles({ name: file.name, mimeType: 'application/gpx+xml', buffer: Buffer.from(file.text) });
  // A large file is announced first; its answer takes the dialog's place.
  await page.waitForFunction(() => document.getElementById('modal').open
    && document.getElementById('modal-title').textContent !== 'Opening the tour file');
}

async function openTourFile(page, file) {
  await chooseTourFile(page, file);
  await page.click('#modal [data-action=confirm-import-tour]');
  await page.waitForSelector('#modal:not([open])', { state: 'attached' });
}

const newestPlan = (page) => page.evaluate(() => state.plans.at(-1));
const placesOf = (page, ids) => page.evaluate((list) => list.map((id) => place(id)), ids);
const pinsOf = (page, ids) => page.evaluate((list) => list.map((id) => state.gpsPins?.[id] ?? null), ids);
const ownFields = ({ name, region, category, emoji, story, past }) => ({ name, region, category, emoji, story, past });

function tempFolder(t) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrava-tour-'));
  t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
  return folder;
}

// One line of gpsbabel's CSV: fields, quoted where they hold commas or quotes.
function csvFields(line) {
  return [...line.matchAll(/("(?:[^"]|"")*"|[^,]*)(,|$)/g)].slice(0, -1)
    .map(([, field]) => (field.startsWith('"') ? field.slice(1, -1).replace(/""/g, '"') : field));
}

// What gpsbabel reads from a GPX file: its waypoints, or (`route`) its route points, as
// [name, latitude, longitude] in file order.
function gpsbabelPoints(file, { route = false } = {}) {
  const filters = route ? ['-x', 'nuketypes,waypoints', '-x', 'transform,wpt=rte'] : [];
  const csv = execFileSync('gpsbabel', ['-i', 'gpx', '-f', file, ...filters, '-o', 'unicsv', '-F', '-'], { encoding: 'utf8' });
  const [header, ...lines] = csv.trim().split('\n');
  const columns = csvFields(header);
  return lines.map(csvFields).map((fields) => {
    const field = (name) => fields[columns.indexOf(name)];
    return [field('Name'), Number(field('Latitude')), Number(field('Longitude'))];
  });
}

test('a tour saved as GPX opens whole in a fresh profile, without anything private, and survives a reload', async () => {
  const first = await app.open({ storage: seeded(HARBOUR_PROFILE) });
  await connect(first, SECRET_KEY);
  const file = await saveTourFile(first, 'Harbour loop');
  assert.equal(file.name, 'Harbour loop.gpx');
  await expectToast(first, 'Tour saved as a GPX file. Map programs will show its 2 pinned stops of 4.');
  for (const secret of [SECRET_KEY, PRIVATE]) assert.ok(!file.text.includes(secret), `the file holds ${secret}`);

  const second = await app.open();
  const before = await storedText(second);
  await chooseTourFile(second, { name: file.name, text: file.text });
  assert.deepEqual(await dialog(second), { open: true, title: 'Add this tour?', texts: [
    '“Harbour loop” has 4 stops. It brings 2 new places of your own.',
    'It is added as a new tour; your other tours stay as they are.',
  ] });
  // Cancel changes nothing.
  await second.locator('#modal').getByRole('button', { name: 'Cancel' }).click();
  await second.waitForSelector('#modal:not([open])', { state: 'attached' });
  assert.equal(await storedText(second), before);

  await openTourFile(second, { name: file.name, text: file.text });
  await expectToast(second, 'Tour added with 4 stops.');
  for (const reloaded of [false, true]) {
    if (reloaded) {
      await second.reload();
      await sidebar(second, 'tours');
      await second.locator('#app .tour-card', { hasText: 'Harbour loop' }).getByRole('button', { name: 'Edit tour' }).click();
    }
    assert.equal(await second.inputValue('#edit-title'), 'Harbour loop');
    assert.deepEqual(await stopNames(second), ['Secret garden', RED_OAK, 'Bench by the pier', 'Marina Bay waterfront']);
    const plan = await newestPlan(second);
    assert.deepEqual({ ...plan, id: 'mine', stops: HARBOUR.stops }, HARBOUR);
    assert.deepEqual([plan.stops[1], plan.stops[3]], ['p3', 'p1']);
    const [garden, , bench] = await placesOf(second, plan.stops);
    assert.deepEqual(ownFields(garden), ownFields(GARDEN));
    assert.deepEqual(ownFields(bench), ownFields(BENCH));
    assert.deepEqual(await pinsOf(second, plan.stops), [PINS.c1, PINS.p3, null, null]);
    const record = await stored(second);
    assert.deepEqual(record.custom.map((p) => p.name), ['Secret garden', 'Bench by the pier']);
    assert.deepEqual([record.favorites, record.memories, record.photos, record.messages, record.savedAnswers],
      [['p1', 'p4'], [], [], [], undefined]);
  }

  // Opened again where the places are kept already: a new tour of the same places, none doubled.
  await openTourFile(first, { name: file.name, text: file.text });
  const record = await stored(first);
  assert.deepEqual(record.plans.map((p) => p.title), ['Harbour loop', 'Harbour loop']);
  assert.deepEqual(record.plans[1].stops, HARBOUR.stops);
  assert.notEqual(record.plans[1].id, HARBOUR.id);
  assert.equal(record.custom.length, 2);
  assert.deepEqual(record.gpsPins, PINS);
});

test('the saved file follows the GPX 1.1 schema, and gpsbabel reads its pinned stops in order', async (t) => {
  // Positions at the edges of the ranges, one too small for plain notation, and a name with a
  // character that XML cannot carry.
  const edge = personalPlace('e1', 'Date line\u0007 pier', { story: 'Where the day changes & "begins".' });
  const tiny = personalPlace('e2', 'Null Island', { story: '' });
  const pins = { e1: { lat: -90, lon: 180, radius: 50 }, e2: { lat: 1e-7, lon: -180, radius: 500 }, p4: { lat: 90, lon: 179.9999999, radius: 25 } };
  const plan = { ...HARBOUR, title: 'Edges <of> the map', stops: ['e1', 'p2', 'e2', 'p4'] };
  const page = await app.open({ storage: seeded({ plans: [plan], custom: [edge, tiny], gpsPins: pins }) });
  const file = await saveTourFile(page, 'Edges <of> the map');
  assert.equal(file.name, 'Edges of the map.gpx');

  // The schema's rules, read with the page's own XML parser: namespace, version, creator, the
  // order of elements, coordinates in range and in decimal notation, extensions in other namespaces.
  const problems = await page.evaluate(([text, ns]) => {
    const found = [];
    const doc = new DOMParser().parseFromString(text, 'application/xml');
    if (doc.querySelector('parsererror')) return ['not well-formed'];
    const root = doc.documentElement;
    if (root.localName !== 'gpx' || root.namespaceURI !== ns) found.push('root');
    if (root.getAttribute('version') !== '1.1') found.push('version');
    if (!root.getAttribute('creator')) found.push('creator');
    const ORDER = {
      gpx: ['metadata', 'wpt', 'rte', 'trk', 'extensions'],
      metadata: ['name', 'desc', 'author', 'copyright', 'link', 'time', 'keywords', 'bounds', 'extensions'],
      wpt: ['ele', 'time', 'magvar', 'geoidheight', 'name', 'cmt', 'desc', 'src', 'link', 'sym', 'type', 'fix', 'sat', 'hdop',
        'vdop', 'pdop', 'ageofdgpsdata', 'dgpsid', 'extensions'],
      rte: ['name', 'cmt', 'desc', 'src', 'link', 'number', 'type', 'extensions', 'rtept'],
    };
    ORDER.rtept = ORDER.wpt;
    const ONCE = new Set(['metadata', 'extensions', 'name', 'desc', 'cmt', 'time']);
    const DECIMAL = /^-?\d+(\.\d+)?$/;
    const check = (element) => {
      if (element.localName === 'extensions') {
        for (const child of element.children) if (child.namespaceURI === ns) found.push('GPX element inside extensions');
        return;
      }
      const order = ORDER[element.localName];
      let at = 0;
      let last = null;
      for (const child of element.children) {
        if (child.namespaceURI !== ns) { found.push(`foreign ${child.localName} in ${element.localName}`); continue; }
        if (order) {
          const position = order.indexOf(child.localName);
          if (position < 0) found.push(`${child.localName} in ${element.localName}`);
          else if (position < at || (position === at && last === child.localName && ONCE.has(child.localName))) found.push(`${child.localName} out of order in ${element.localName}`);
          at = Math.max(at, position);
          last = child.localName;
        } else if (child.children.length) found.push(`${child.localName} has elements`);
        check(child);
      }
      if (element.localName === 'wpt' || element.localName === 'rtept') {
        const [lat, lon] = ['lat', 'lon'].map((name) => element.getAttribute(name));
        if (!DECIMAL.test(lat) || !DECIMAL.test(lon)) found.push(`coordinates ${lat} ${lon} not decimal`);
        if (!(Number(lat) >= -90 && Number(lat) <= 90 && Number(lon) >= -180 && Number(lon) < 180)) found.push(`coordinates ${lat} ${lon} out of range`);
      }
    };
    check(root);
    if (!root.querySelector('metadata > time') || Number.isNaN(Date.parse(root.querySelector('metadata > time').textContent))) found.push('time');
    return found;
  }, [file.text, GPX_NS]);
  assert.deepEqual(problems, []);
  assert.match(file.text, /^<\?xml version="1\.0" encoding="UTF-8"\?>\n<gpx version="1\.1" creator="Kestrava" xmlns="http:\/\/www\.topografix\.com\/GPX\/1\/1"/);
  assert.ok(file.text.includes('<metadata><name>Edges &lt;of&gt; the map</name>'));
  assert.ok(file.text.includes('<rte><name>Edges &lt;of&gt; the map</name>'));

  // Another program reads the pinned stops in tour order, as waypoints and as a route.
  const saved = path.join(tempFolder(t), file.name);
  fs.writeFileSync(saved, file.text);
  const expected = [['Date line pier', -90, -180], ['Null Island', 0.0000001, -180], ['Point Isabel shoreline', 90, 180]];
  for (const route of [false, true]) {
    const points = gpsbabelPoints(saved, { route });
    assert.deepEqual(points.map(([name]) => name), expected.map(([name]) => name), route ? 'route' : 'waypoints');
    // gpsbabel prints six decimals, and longitude 180 as it is: the same meridian as -180.
    for (const [index, [, lat, lon]] of points.entries()) {
      assert.ok(Math.abs(lat - expected[index][1]) < 1e-6, `latitude of ${index}`);
      assert.ok(Math.abs(Math.abs(lon) - Math.abs(expected[index][2])) < 1e-6, `longitude of ${index}`);
    }
  }
  assert.match(file.text, /<wpt lat="0\.0000001" lon="-180">/);
  assert.match(file.text, /<wpt lat="-90" lon="-180"><name>Date line pier<\/name><desc>Where the day changes &amp; &quot;begins&quot;\.<\/desc><\/wpt>/);
});

test('a tour with no pinned stop still saves; the builder saves its typed name as a safe file name', async () => {
  const page = await app.open({ storage: seeded({ plans: [{ ...HARBOUR, stops: ['c2', 'p5'] }], custom: [BENCH] }) });
  await sidebar(page, 'tours');
  await page.locator('#app .tour-card', { hasText: 'Harbour loop' }).getByRole('button', { name: 'Edit tour' }).click();
  await page.fill('#edit-title', '  Night/walk: "CON"?  ');
  const file = await downloaded(page, () => page.locator('#app').getByRole('button', { name: 'Save as GPX' }).click());
  assert.equal(file.name, 'Night walk CON.gpx');
  await expectToast(page, 'Tour saved as a GPX file. It has no pinned stops, so map programs will show no places for it.');
  assert.equal((await stored(page)).plans[0].title, 'Night/walk: "CON"?');
  assert.doesNotMatch(file.text, /<wpt|<rte/);

  // The file still holds the whole tour.
  await openTourFile(page, { name: file.name, text: file.text });
  assert.deepEqual(await stopNames(page), ['Bench by the pier', 'Locke streetscape']);
  const record = await stored(page);
  assert.equal(record.custom.length, 1, 'the bench is the one kept already');
  assert.equal(record.plans[1].title, 'Night/walk: "CON"?');

  // Names that would not do as file names on Linux or Windows.
  const names = await page.evaluate(() => ['CON', '...', 'a\u0001b', 'x'.repeat(300), '.hidden.'].map(tourFileName));
  assert.deepEqual(names, ['CON tour.gpx', 'Kestrava tour.gpx', 'a b.gpx', `${'x'.repeat(100)}.gpx`, 'hidden.gpx']);
});

test('GPX that gpsbabel writes, as waypoints and as a route, opens as a tour of pinned places drawn where they are', async (t) => {
  const folder = tempFolder(t);
  const csv = path.join(folder, 'places.csv');
  fs.writeFileSync(csv, ['Name,Latitude,Longitude,Description',
    'Harbour steps,37.9101,-122.3512,Old stone steps', '"Ferry, pier",37.9155,-122.3401,Where boats <land> & go',
    'Hill top,37.9202,-122.3555,', 'Fish market,37.9120,-122.3450,Fresh at dawn'].join('\n'));
  const write = (name, ...options) => {
    const file = path.join(folder, name);
    execFileSync('gpsbabel', ['-i', 'unicsv', '-f', csv, ...options, '-F', file]);
    return file;
  };
  const files = [
    ['waypoints, GPX 1.0', write('Harbour walk.gpx', '-o', 'gpx'), 'Harbour walk'],
    ['a route, GPX 1.1', write('Harbour route.gpx', '-x', 'transform,rte=wpt,del', '-o', 'gpx,gpxver=1.1'), 'Harbour route'],
  ];
  const page = await app.open();
  for (const [what, file, title] of files) {
    assert.equal(fs.readFileSync(file, 'utf8').includes('<rtept'), what.includes('route'), what);
    await openTourFile(page, file);
    assert.deepEqual(await stopNames(page), ['Harbour steps', 'Ferry, pier', 'Hill top', 'Fish market'], what);
    const plan = await newestPlan(page);
    assert.deepEqual({ ...plan, id: '', stops: [] },
      { id: '', title, stops: [], duration: 30, mode: 'Walking', audience: 'Adults', sample: false }, what);
    const places = await placesOf(page, plan.stops);
    assert.deepEqual(places.map((p) => p.story), ['Old stone steps', 'Where boats <land> & go',
      'A personal place with no verified guide story yet.', 'Fresh at dawn'], what);
    assert.deepEqual(places.map(({ region, category, emoji }) => [region, category, emoji]),
      Array(4).fill(['Added by you', 'Personal place', '⌖']), what);
    assert.deepEqual((await pinsOf(page, plan.stops)).map((pin) => [pin.lat, pin.lon, pin.radius]),
      [[37.9101, -122.3512, 75], [37.9155, -122.3401, 75], [37.9202, -122.3555, 75], [37.912, -122.345, 75]], what);
    // North up, east to the right, inside the grid's margins, and the same proportions as on the
    // ground (a degree of longitude shortened by the latitude).
    const [steps, ferry, hill, market] = places;
    assert.ok(hill.y < ferry.y && ferry.y < market.y && market.y < steps.y, `${what}: north is up`);
    assert.ok(hill.x < steps.x && steps.x < market.x && market.x < ferry.x, `${what}: east is right`);
    for (const p of places) assert.ok(p.x >= 10 && p.x <= 90 && p.y >= 18 && p.y <= 67, `${what}: ${p.name} inside`);
    assert.ok([ferry.x - hill.x, steps.y - hill.y].some((extent) => Math.abs(extent - 80) < 0.2 || Math.abs(extent - 49) < 0.2), what);
    const ground = ((-122.3401 + 122.3555) * Math.cos((37.91515 * Math.PI) / 180)) / (37.9202 - 37.9101);
    assert.ok(Math.abs((ferry.x - hill.x) / (steps.y - hill.y) - ground) < 0.02, `${what}: proportions`);
    // The map draws them there.
    const circles = await page.locator('#app .live-map circle[r="2.6"]').evaluateAll((all) => all.map((c) => [Number(c.getAttribute('cx')), Number(c.getAttribute('cy'))]));
    assert.deepEqual(circles, places.map((p) => [p.x, p.y]), what);
  }
  assert.equal((await stored(page)).custom.length, 4, 'the second file names the same places as the first');

  // One place alone is drawn in the middle.
  fs.writeFileSync(csv, 'Name,Latitude,Longitude\nLone pine,51.5,-0.12\n');
  await openTourFile(page, write('Lone.gpx', '-o', 'gpx'));
  const [lone] = await placesOf(page, (await newestPlan(page)).stops);
  assert.deepEqual([lone.name, lone.x, lone.y], ['Lone pine', 50, 42.5]);
});

test('a file from another program: its names, route name, comments and points in file order', async () => {
  const gpx = (body, ns = GPX_NS) => `<?xml version="1.0"?><gpx xmlns="${ns}" version="1.1" creator="test">${body}</gpx>`;
  const point = (tag, name, lat, lon, extra = '') => `<${tag} lat="${lat}" lon="${lon}">${name === null ? '' : `<name>${name}</name>`}${extra}</${tag}>`;
  const page = await app.open();
  // [what, file name, text, tour name, [place name, story] per stop]
  const cases = [
    ['the metadata name and a comment', 'a.gpx',
      gpx(`<metadata><name>  Old\n town </name></metadata>${point('wpt', 'Gate', 10, 20, '<cmt>Look up.</cmt>')}${point('wpt', null, 10.5, 20)}`),
      'Old town', [['Gate', 'Look up.'], ['Stop 2', 'A personal place with no verified guide story yet.']]],
    ['waypoints before the route, the route name else', 'b.gpx',
      gpx(`<rte><name>River run</name>${point('rtept', 'R1', 1, 1)}</rte>${point('wpt', 'W1', 2, 2, '<desc>First</desc><cmt>Not this</cmt>')}`),
      'River run', [['W1', 'First']]],
    ['every route point in file order, no namespace', 'My, trip.v2.gpx',
      gpx(`<rte>${point('rtept', 'A', 1, 1)}${point('rtept', 'B', 1, 2)}</rte><rte>${point('rtept', 'C', 2, 2)}</rte>`, ''),
      'My, trip.v2', [['A', 'A personal place with no verified guide story yet.'], ['B', 'A personal place with no verified guide story yet.'],
        ['C', 'A personal place with no verified guide story yet.']]],
  ];
  for (const [what, name, text, title, stops] of cases) {
    await openTourFile(page, { name, text });
    const plan = await newestPlan(page);
    assert.equal(plan.title, title, what);
    assert.deepEqual((await placesOf(page, plan.stops)).map((p) => [p.name, p.story]), stops, what);
  }
});

test('bad and hostile files change nothing, and a dialog says why in one sentence', async (t) => {
  const folder = tempFolder(t);
  const page = await app.open({ storage: seeded(HARBOUR_PROFILE) });
  const good = (await saveTourFile(page, 'Harbour loop')).text;
  const wpts = (count, lat = 1, lon = 1) => Array.from({ length: count }, (_, i) => `<wpt lat="${lat}" lon="${lon}"><name>P${i}</name></wpt>`).join('');
  const gpx = (body) => `<?xml version="1.0"?><gpx xmlns="${GPX_NS}" version="1.1" creator="test">${body}</gpx>`;
  const laughs = '<?xml version="1.0"?><!DOCTYPE gpx [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">'
    + '<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]>' + gpx('<wpt lat="1" lon="1"><name>&c;</name></wpt>').replace('<?xml version="1.0"?>', '');
  const big = path.join(folder, 'big.gpx');
  fs.writeFileSync(big, gpx(`<metadata><desc>${'x'.repeat(10 * 1024 * 1024)}</desc></metadata>${wpts(1)}`));
  const track = path.join(folder, 'track.gpx');
  const trackPoint = '<trkpt lat="37.9" lon="-122.3"><ele>4</ele><time>2026-05-01T10:00:00Z</time></trkpt>\n';
  fs.writeFileSync(track, gpx(`<trk><name>Day hike</name><trkseg>${trackPoint.repeat(Math.floor(9e6 / trackPoint.length))}</trkseg></trk>`));
  const cases = [
    ['not XML', 'Name,Latitude,Longitude\nGate,1,2\n', 'it is not an XML file'],
    ['empty', '', 'it is empty'],
    ['a backup', JSON.stringify({ format: 'kestrava-backup', record: {} }), 'it is not an XML file'],
    ['other XML', '<?xml version="1.0"?><kml xmlns="http://www.opengis.net/kml/2.2"><Placemark/></kml>', 'it is XML of another kind, not GPX'],
    ['XHTML', '<html xmlns="http://www.w3.org/1999/xhtml"><body><gpx/></body></html>', 'it is XML of another kind, not GPX'],
    ['a gpx of another namespace', '<gpx xmlns="urn:other"><wpt lat="1" lon="1"/></gpx>', 'it is XML of another kind, not GPX'],
    ['cut short', good.slice(0, Math.floor(good.length * 0.6)), 'it is cut short or damaged'],
    ['cut short before the last line', good.slice(0, good.lastIndexOf('</gpx>')), 'it is cut short or damaged'],
    ['no points', gpx('<metadata><name>Empty</name></metadata>'), 'it holds no waypoints or route points'],
    ['a track only', gpx('<trk><name>Run</name><trkseg><trkpt lat="1" lon="1"/><trkpt lat="1.1" lon="1"/></trkseg></trk>'),
      'it holds only a track, a path to follow, not a list of stops'],
    ['a large recorded track', track, 'it holds only a track, a path to follow, not a list of stops'],
    ['latitude out of range', gpx(wpts(1) + wpts(1, 90.5, 1)), 'the coordinates of point 2 are missing or out of range'],
    ['longitude out of range', gpx(wpts(1, 1, -180.01)), 'the coordinates of point 1 are missing or out of range'],
    ['coordinates missing', gpx('<wpt lon="1"><name>No latitude</name></wpt>'), 'the coordinates of point 1 are missing or out of range'],
    ['coordinates not numbers', gpx(wpts(1, '0x10', 1)), 'the coordinates of point 1 are missing or out of range'],
    ['coordinates empty', gpx(wpts(1, '', 1)), 'the coordinates of point 1 are missing or out of range'],
    ['a DOCTYPE', `<!DOCTYPE gpx SYSTEM "file:///etc/passwd">${gpx(wpts(1))}`, 'it declares a document type or entities, which tour files never hold'],
    ['entities', laughs, 'it declares a document type or entities, which tour files never hold'],
    ['over 10 MB', big, 'it is larger than 10 MB, more than any tour file needs'],
    ['more than 200 points', gpx(wpts(201)), 'it holds more than 200 points, more than a tour can take'],
    ['a later version', good.replace('<kestrava:tour version="1">', '<kestrava:tour version="2">'),
      'it was made by a later version of Kestrava; update Kestrava to open it'],
    ['a damaged version', good.replace('<kestrava:tour version="1">', '<kestrava:tour version="one">'), 'its Kestrava tour data is damaged'],
    ['an unknown sample place', good.replace('sample="p3"', 'sample="p99"'), 'stop 2 names a sample place that this version of Kestrava does not have'],
    ['a place without a name', good.replace('<kestrava:name>Secret garden</kestrava:name>', ''), 'stop 1 has no name'],
    ['a pin out of range', good.replace('lat="37.9123" lon="-122.3811" radius="75"/>', 'lat="97" lon="-122.3811" radius="75"/>'),
      'the pin of stop 1 is missing its coordinates or they are out of range'],
    ['a pin radius out of range', good.replace('radius="75"/>', 'radius="5000"/>'), 'the pin of stop 1 has a radius outside 25 to 500 metres'],
    ['more than 200 stops', good.replace('<kestrava:stop sample="p3">', '<kestrava:stop sample="p1"/>'.repeat(200) + '<kestrava:stop sample="p3">'),
      'it holds more than 200 stops, more than a tour can take'],
  ];
  const before = await storedText(page);
  // One page for the whole table: each refusal must leave it as it was, and working, for the next.
  for (const [what, file, reason] of cases) {
    await chooseTourFile(page, [big, track].includes(file) ? file : { name: `${what}.gpx`, text: file });
    assert.deepEqual(await dialog(page), { open: true, title: 'Tour not opened', texts: [`${REFUSED}${reason}.`] }, what);
    await page.keyboard.press('Escape');
    await page.waitForSelector('#modal:not([open])', { state: 'attached' });
    assert.equal(await storedText(page), before, what);
    assert.equal(await page.evaluate(() => pendingTour), null, what);
  }
  // The page still answers: the same good file opens, and a large one of waypoints and a long
  // track, announced before it is read.
  await openTourFile(page, { name: 'Harbour loop.gpx', text: good });
  const hike = path.join(folder, 'Day hike.gpx');
  fs.writeFileSync(hike, fs.readFileSync(track, 'utf8').replace('<trk>', `${wpts(3, 37.9, -122.3)}<trk>`));
  await openTourFile(page, hike);
  const record = await stored(page);
  assert.deepEqual(record.plans.map((plan) => [plan.title, plan.stops.length]), [['Harbour loop', 4], ['Harbour loop', 4], ['Day hike', 3]]);
});

test('texts from a file stay text, held to the place record\'s limits', async () => {
  const page = await app.open({ storage: seeded(HARBOUR_PROFILE) });
  const [tag, attribute] = HOSTILE;
  const xml = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  const long = (n) => 'ab'.repeat(n);
  const foreign = `<gpx xmlns="${GPX_NS}" version="1.1" creator="x"><metadata><name>${xml(tag)}${long(200)}</name></metadata>`
    + `<wpt lat="1" lon="2"><name>${xml(attribute)}${long(200)}</name><desc><![CDATA[${tag}]]>${long(3000)}</desc></wpt></gpx>`;
  await chooseTourFile(page, { name: 'hostile.gpx', text: foreign });
  const [asked] = (await dialog(page)).texts;
  assert.equal(asked, `“${`${tag}${long(200)}`.slice(0, 200)}” has 1 stop. It brings 1 new place of your own.`);
  await expectNoInjection(page);
  await page.click('#modal [data-action=confirm-import-tour]');
  const plan = await newestPlan(page);
  const [spot] = await placesOf(page, plan.stops);
  assert.equal(plan.title, `${tag}${long(200)}`.slice(0, 200));
  assert.equal(spot.name, `${attribute}${long(200)}`.slice(0, 200));
  assert.equal(spot.story, `${tag}${long(3000)}`.slice(0, 5000));
  assert.deepEqual(await stopNames(page), [spot.name]);
  await expectNoInjection(page);

  // A Kestrava file: the own place's texts too, its one glyph, and a mode and length it may hold.
  const file = await saveTourFile(page, 'Harbour loop');
  const changed = file.text.replace('<kestrava:name>Bench by the pier</kestrava:name>', `<kestrava:name>${xml(tag)}</kestrava:name>`)
    .replace('<kestrava:emoji>🪑</kestrava:emoji>', '<kestrava:emoji>👨‍👩‍👧 and more</kestrava:emoji>')
    .replace('<kestrava:region>Point Richmond</kestrava:region>', `<kestrava:region>${long(150)}</kestrava:region>`)
    .replace('<kestrava:mode>Vessel guest</kestrava:mode>', '<kestrava:mode>Jetpack</kestrava:mode>')
    .replace('<kestrava:duration>45</kestrava:duration>', '<kestrava:duration>-5</kestrava:duration>');
  await openTourFile(page, { name: file.name, text: changed });
  const rebuilt = await newestPlan(page);
  assert.deepEqual([rebuilt.mode, rebuilt.duration, rebuilt.audience], ['Walking', 30, 'Family']);
  const [, , bench] = await placesOf(page, rebuilt.stops);
  assert.deepEqual([bench.name, bench.emoji, bench.region], [tag, '👨‍👩‍👧', long(100)]);
  assert.deepEqual(await stopNames(page), ['Secret garden', RED_OAK, tag, 'Marina Bay waterfront']);
  await expectNoInjection(page);
});

test('a place that the user has pinned keeps the user\'s pin; a file with the same place pinned elsewhere makes a new one', async () => {
  const page = await app.open({ storage: seeded(HARBOUR_PROFILE) });
  const file = await saveTourFile(page, 'Harbour loop');
  // A friend pinned the sample place and the garden somewhere else.
  const moved = file.text.replace('<kestrava:pin lat="37.9065" lon="-122.3652" radius="120"/>', '<kestrava:pin lat="37.95" lon="-122.3" radius="200"/>')
    .replace('<kestrava:pin lat="37.9123" lon="-122.3811" radius="75"/>', '<kestrava:pin lat="37.93" lon="-122.39" radius="75"/>');
  await chooseTourFile(page, { name: file.name, text: moved });
  assert.deepEqual((await dialog(page)).texts, [
    '“Harbour loop” has 4 stops. It brings 1 new place of your own.',
    'It is added as a new tour; your other tours stay as they are. Where you have pinned a place already, your pin stays.',
  ]);
  await page.click('#modal [data-action=confirm-import-tour]');
  const plan = await newestPlan(page);
  assert.equal(plan.stops[1], 'p3');
  assert.notEqual(plan.stops[0], 'c1');
  assert.deepEqual(plan.stops.slice(2), ['c2', 'p1']);
  assert.deepEqual(await pinsOf(page, plan.stops), [{ lat: 37.93, lon: -122.39, radius: 75 }, PINS.p3, null, null]);
});
