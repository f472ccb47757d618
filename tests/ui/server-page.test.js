'use strict';
// The real page through the real kestrava-serve in Chromium: it loads without a console error or
// a Content-Security-Policy violation, and the policy admits exactly the Gemini origin that the
// connector calls.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');

const app = useApp();

test('the page and everything it loads arrive with their types and the security headers', async () => {
  const context = await app.context();
  const page = app.watch(await context.newPage());
  const responses = [];
  page.on('response', (r) => responses.push(r));
  await page.goto(app.origin + '/');

  assert.equal(await page.evaluate(() => typeof window.KestravaNative), 'object');
  const byPath = new Map(responses.map((r) => [new URL(r.url()).pathname, r]));
  const expected = {
    '/': 'text/html; charset=utf-8',
    '/style.css': 'text/css; charset=utf-8',
    '/desktop-bridge.js': 'text/javascript; charset=utf-8',
    '/app.js': 'text/javascript; charset=utf-8',
  };
  for (const [path, type] of Object.entries(expected)) {
    const response = byPath.get(path);
    assert.ok(response, `the page did not load ${path}`);
    assert.equal(response.status(), 200, path);
    const headers = await response.allHeaders();
    assert.equal(headers['content-type'], type, path);
    assert.equal(headers['x-content-type-options'], 'nosniff', path);
    assert.equal(headers['x-frame-options'], 'DENY', path);
    assert.equal(headers['referrer-policy'], 'no-referrer', path);
    assert.equal(headers['cache-control'], 'no-store', path);
    assert.match(headers['content-security-policy'], /^default-src 'self'; script-src 'self';/, path);
  }
  for (const r of responses.filter((response) => response.url().startsWith(app.origin))) {
    assert.ok(r.status() < 400, `${r.url()} answered ${r.status()}`);
  }
});

test('the folder listing opens as a page of links', async () => {
  const page = await app.open({ path: '/assets' });
  assert.equal(new URL(page.url()).pathname, '/assets/');
  const links = await page.locator('pre a').evaluateAll((as) => as.map((a) => a.getAttribute('href')));
  assert.deepEqual(links, ['coast.jpg', 'guide.jpg']);
  const picture = await page.request.get(app.origin + '/assets/' + links[0]);
  assert.equal(picture.headers()['content-type'], 'image/jpeg');
});

test('the policy connects to the same Gemini origin that the served connector calls', async () => {
  const bridge = await fetch(app.origin + '/desktop-bridge.js');
  const source = await bridge.text();
  const match = source.match(/const GEMINI_ORIGIN = '(https:\/\/[^']+)'/);
  assert.ok(match, 'desktop-bridge.js defines GEMINI_ORIGIN');

  const page = await fetch(app.origin + '/');
  const policy = page.headers.get('content-security-policy');
  const connect = policy.split('; ').find((d) => d.startsWith('connect-src '));
  assert.deepEqual(connect.split(' ').slice(1), ["'self'", match[1]]);
  assert.equal(match[1], app.gemini, 'the tests fake the origin the page really calls');
});
