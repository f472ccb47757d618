'use strict';
// The schematic route map: its fixed drawing, the route, the numbered circles and the active ring.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { seeded, personalPlace, sidebar } = require('./support/places');

const app = useApp();

// Draws map(...args) into a scratch element and reads back what a viewer would see.
function drawn(page, args) {
  return page.evaluate((callArgs) => {
    const box = document.createElement('div');
    box.innerHTML = map(...callArgs.map((a) => (a === 'UNDEFINED' ? undefined : a)));
    const svg = box.querySelector('svg');
    const markers = [...svg.querySelectorAll('circle[r="2.6"]')];
    const ring = svg.querySelector('circle[r="4.6"]');
    return {
      label: box.querySelector('.live-map .map-label')?.textContent,
      viewBox: svg.getAttribute('viewBox'),
      aspect: svg.getAttribute('preserveAspectRatio'),
      order: [...svg.children].map((el) => el.tagName + (el.getAttribute('r') ? `:${el.getAttribute('r')}` : '')),
      route: svg.querySelector('polyline[stroke-dasharray]').getAttribute('points'),
      circles: markers.map((c) => [c.getAttribute('cx'), c.getAttribute('cy'), c.getAttribute('fill')]),
      numbers: [...svg.querySelectorAll('text')].map((t) => [t.textContent, t.getAttribute('x'), t.getAttribute('y'), t.getAttribute('fill')]),
      ring: ring && [ring.getAttribute('cx'), ring.getAttribute('cy'), ring.getAttribute('stroke'), ring.getAttribute('fill')],
    };
  }, args);
}

const RICHMOND = ['p1', 'p2', 'p3', 'p4'];
const fills = (result) => result.circles.map((c) => c[2]);

test('the fixed drawing: label, view box, land, water, three roads, route, circles, then the ring', async () => {
  const page = await app.open();
  const result = await drawn(page, [RICHMOND, 0]);
  assert.equal(result.label, 'Sample route · Schematic, not navigation');
  assert.deepEqual([result.viewBox, result.aspect], ['0 0 100 85', 'none']);
  assert.deepEqual(result.order, [
    'rect', 'polygon', 'polyline', 'polyline', 'polyline', 'polyline',
    'circle:2.6', 'text', 'circle:2.6', 'text', 'circle:2.6', 'text', 'circle:2.6', 'text', 'circle:4.6',
  ]);
  const fixed = await page.evaluate(() => {
    const box = document.createElement('div');
    box.innerHTML = map([]);
    const svg = box.querySelector('svg');
    const attrs = (el, names) => names.map((n) => el.getAttribute(n));
    return {
      land: attrs(svg.querySelector('rect'), ['width', 'height', 'fill']),
      water: attrs(svg.querySelector('polygon'), ['points', 'fill']),
      roads: [...svg.querySelectorAll('polyline:not([stroke-dasharray])')].map((r) => attrs(r, ['points', 'stroke', 'stroke-width', 'fill'])),
      route: attrs(svg.querySelector('polyline[stroke-dasharray]'), ['stroke', 'stroke-width', 'stroke-dasharray', 'fill']),
    };
  });
  assert.deepEqual(fixed, {
    land: ['100', '85', '#edf1e9'],
    water: ['-5,85 10,65 28,55 30,35 52,20 57,-5 105,-5 105,90', '#c9dfe5'],
    roads: [
      ['-5,70 18,54 20,36 45,10', '#fff', '2', 'none'],
      ['5,90 24,70 44,61 48,36 64,16 75,-4', '#fff', '2', 'none'],
      ['65,90 67,74 86,55 94,20', '#fff', '2', 'none'],
    ],
    route: ['#bd9c5c', '1.2', '2 2', 'none'],
  });
});

test('progress picks the active stop, clamped to the last; no stops or no list', async () => {
  const page = await app.open();
  const cases = [
    ['progress 0', [RICHMOND, 0], ['#135b68', '#fff', '#fff', '#fff'], ['15', '65']],
    ['progress 2', [RICHMOND, 2], ['#fff', '#fff', '#135b68', '#fff'], ['48', '56']],
    ['progress 2.7 rounds down', [RICHMOND, 2.7], ['#fff', '#fff', '#135b68', '#fff'], ['48', '56']],
    ['progress 7 is the last stop', [RICHMOND, 7], ['#fff', '#fff', '#fff', '#135b68'], ['70', '29']],
    ['negative progress falls back to the first', [RICHMOND, -3], ['#135b68', '#fff', '#fff', '#fff'], ['15', '65']],
    ['no list draws p1 to p4', [], ['#135b68', '#fff', '#fff', '#fff'], ['15', '65']],
    ['an undefined list draws p1 to p4', ['UNDEFINED', 2], ['#fff', '#fff', '#135b68', '#fff'], ['48', '56']],
  ];
  for (const [name, args, expectedFills, ringAt] of cases) {
    const result = await drawn(page, args);
    assert.deepEqual(fills(result), expectedFills, name);
    assert.deepEqual(result.ring, [...ringAt, '#135b6833', 'none'], name);
    assert.equal(result.route, '15,65 31,42 48,56 70,29', name);
    const active = expectedFills.indexOf('#135b68');
    assert.deepEqual(result.numbers.map((n) => n[3]), expectedFills.map((f, i) => (i === active ? '#fff' : '#135b68')), name);
  }
  const numbers = (await drawn(page, [RICHMOND, 0])).numbers;
  assert.deepEqual(numbers.map((n) => n.slice(0, 3)), [['1', '15', '66'], ['2', '31', '43'], ['3', '48', '57'], ['4', '70', '30']]);

  const empty = await drawn(page, [[], 0]);
  assert.deepEqual([empty.circles, empty.numbers, empty.ring, empty.route], [[], [], null, '']);
});

test('unknown ids are left out; a missing or zero coordinate sits at 50 on the route', async () => {
  const custom = [
    personalPlace('zero', 'On the edge', { x: 0, y: 40 }),
    personalPlace('blank', 'Nowhere yet', { x: undefined, y: undefined }),
  ];
  const page = await app.open({ storage: seeded({ custom }) });
  const result = await drawn(page, [['gone', 'p5', 'zero', 'blank'], 1]);
  assert.equal(result.route, '18,31 50,40 50,50');
  assert.deepEqual(result.circles, [['18', '31', '#fff'], ['0', '40', '#135b68'], ['50', '50', '#fff']]);
  assert.deepEqual(result.numbers.map((n) => n[0]), ['1', '2', '3']);
});

test('the home trip card draws the default route when there are no plans', async () => {
  const page = await app.open({ storage: seeded({ plans: [] }) });
  await sidebar(page, 'home');
  const route = await page.locator('#app .trip-card polyline[stroke-dasharray]').getAttribute('points');
  assert.equal(route, '15,65 31,42 48,56 70,29');
  assert.equal(await page.locator('#app .trip-card .live-map text').count(), 4);
});
