'use strict';
// The connector's session: status, the connect dialog, key and model, downloads, outside links,
// and what happens when the window is hidden or the page goes away.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs/promises');
const { useApp } = require('./harness');
const {
  recordCallbacks, openWith, reports, settle, connect, microphoneStub, geolocationSpy,
} = require('./support/connector');

const app = useApp();
const status = (page) => page.evaluate(() => JSON.parse(KestravaNative.getStatus()));
// Location reports arrive on their own schedule; these tests look at everything else.
const withoutLocation = async (page) => (await reports(page)).filter(([name]) => name !== 'onNativeLocation');
const clearReports = (page) => page.evaluate(() => { window.__reports = []; });

test('the connect dialog holds the key for the session and reports key, model and status in order', async () => {
  const page = await app.open();
  await recordCallbacks(page);
  assert.equal(await page.evaluate(() => KestravaNative.getStatus()), '{"aiConfigured":false,"model":""}');

  await page.evaluate(() => KestravaNative.configureAI());
  const dialog = page.locator('#modal');
  assert.equal(await dialog.locator('#modal-title').textContent(), 'Connect Gemini for this session');
  assert.equal(await dialog.locator('#desktop-connect p').first().textContent(),
    'Use your own Google Gemini API key. The key stays in memory only and is sent directly to Google over HTTPS. '
    + 'Re-enter it after closing the app. Google account quotas and charges apply.');
  const key = dialog.getByLabel('Gemini API key');
  const model = dialog.getByLabel('Model (optional; use Available models to choose)');
  assert.deepEqual(await key.evaluate((f) => [f.id, f.type, f.required, f.autocomplete, f.value]),
    ['desktop-key', 'password', true, 'off', '']);
  assert.deepEqual(await model.evaluate((f) => [f.id, f.type, f.placeholder, f.autocomplete, f.value]),
    ['desktop-model', 'text', 'Select a model after connecting', 'off', '']);
  assert.equal(await dialog.locator('#desktop-connect-status').getAttribute('role'), 'status');
  assert.equal(await dialog.locator('#desktop-connect-status').textContent(), '');

  await key.fill('  my-secret-key  ');
  await model.fill(' gemini-2.5-flash ');
  await dialog.getByRole('button', { name: 'Connect for this session' }).click();
  assert.equal(await dialog.evaluate((d) => d.open), false);
  assert.deepEqual(await reports(page), [
    ['onNativeAIStatus', true],
    ['onNativeModel', 'gemini-2.5-flash'],
    ['onNativeVoiceStatus', 'Key connected for this session. Use Available models, then Test connection.'],
  ]);
  assert.deepEqual(await status(page), { aiConfigured: true, model: 'gemini-2.5-flash' });

  // Opening again shows the model but never the key; an empty model field clears the model.
  await page.evaluate(() => KestravaNative.configureAI());
  assert.equal(await key.inputValue(), '');
  assert.equal(await model.inputValue(), 'gemini-2.5-flash');
  await clearReports(page);
  await key.fill('second-key');
  await model.fill('');
  await key.press('Enter');
  assert.deepEqual(await reports(page), [
    ['onNativeAIStatus', true],
    ['onNativeModel', ''],
    ['onNativeVoiceStatus', 'Key connected for this session. Use Available models, then Test connection.'],
  ]);
  assert.deepEqual(await status(page), { aiConfigured: true, model: '' });

  await page.reload();
  assert.deepEqual(await status(page), { aiConfigured: false, model: '' }, 'a reload starts a fresh session');
});

test('the connect dialog ignores a blank key and refuses an invalid model without changing anything', async () => {
  const page = await app.open();
  await recordCallbacks(page);
  await page.evaluate(() => KestravaNative.setModel('gemini-1.5-pro'));
  await clearReports(page);
  const message = 'Select a Gemini generation model, or leave the model blank and list available models.';
  const cases = [
    { key: '', model: '', message: '' },                       // the field's required mark refuses it
    { key: '    ', model: 'gemini-2.5-flash', message: '' },   // blanks: no reaction at all
    { key: 'k', model: 'models/gemini-2.5-flash', message },
    { key: 'k', model: 'gemini-', message },
    { key: 'k', model: 'gemini-2.5 flash', message },
    { key: 'k', model: 'Gemini-2.5-flash', message },
    { key: 'k', model: 'gemini-2.5-flash\u00e9', message },
  ];
  for (const c of cases) {
    await page.evaluate(() => KestravaNative.configureAI());
    await page.fill('#desktop-key', c.key);
    await page.fill('#desktop-model', c.model);
    await page.click('#desktop-connect button[type=submit]');
    const label = JSON.stringify(c);
    assert.equal(await page.textContent('#desktop-connect-status'), c.message, label);
    assert.equal(await page.evaluate(() => document.getElementById('modal').open), true, label);
    assert.deepEqual(await reports(page), [], label);
    assert.deepEqual(await status(page), { aiConfigured: false, model: 'gemini-1.5-pro' }, label);
  }
});

test('the connector leaves only KestravaNative behind: its key, state and helpers stay inside', async () => {
  const context = await app.context();
  // The page alone with the connector: whatever the application would define is absent.
  await context.route('**/app.js', (route) => route.fulfill({ contentType: 'text/javascript', body: '' }));
  await context.addInitScript(() => {
    window.onNativeDialog = (title, body) => {
      const dialog = document.getElementById('modal');
      dialog.innerHTML = body;
      dialog.showModal();
    };
  });
  await context.addInitScript(() => { window.__before = new Set(Object.getOwnPropertyNames(window)); });
  const page = app.watch(await context.newPage());
  await page.goto(app.origin);
  await connect(page, 'scoped-key', 'gemini-2.5-flash');
  const added = await page.evaluate(() => Object.getOwnPropertyNames(window).filter((name) => !window.__before.has(name)));
  assert.deepEqual(added.filter((name) => name !== '__before'), ['KestravaNative']);
  // Names declared at the top of a classic script are shared without being properties of window.
  for (const name of ['apiKey', 'model', 'controller', 'recorder', 'notify', 'request', 'serverEvents', 'wav', 'SYSTEM', 'validModel']) {
    assert.equal(await page.evaluate(`typeof ${name}`), 'undefined', `${name} stays inside the connector`);
  }
  assert.deepEqual(await status(page), { aiConfigured: true, model: 'gemini-2.5-flash' });
});

test('setModel takes only valid names; clearAI forgets key and model', async () => {
  const page = await app.open();
  await recordCallbacks(page);
  for (const invalid of ['models/gemini-2.5-flash', 'gpt-4', '', 'gemini-a/b', 42, null]) {
    await page.evaluate((name) => KestravaNative.setModel(name), invalid);
  }
  assert.deepEqual(await reports(page), []);
  await page.evaluate(() => KestravaNative.setModel('gemini-2.0-flash-lite'));
  assert.deepEqual(await reports(page), [['onNativeModel', 'gemini-2.0-flash-lite']]);
  assert.deepEqual(await status(page), { aiConfigured: false, model: 'gemini-2.0-flash-lite' }, 'no key needed');

  await connect(page, 'a-key', 'gemini-2.5-pro');
  await clearReports(page);
  await page.evaluate(() => KestravaNative.clearAI());
  assert.deepEqual(await reports(page), [['onNativeAIStatus', false], ['onNativeModel', '']]);
  assert.deepEqual(await status(page), { aiConfigured: false, model: '' });
});

test('exportText downloads the text under its name and revokes the address 1000 ms later', async () => {
  const page = await app.open();
  const start = Date.parse('2026-05-01T10:00:00Z');
  await page.clock.install({ time: start });
  await page.clock.pauseAt(start + 1000);
  await page.evaluate(() => {
    window.__urls = [];
    const create = URL.createObjectURL;
    URL.createObjectURL = (blob) => {
      const url = create(blob);
      window.__urls.push({ url, type: blob.type, revoked: false });
      return url;
    };
    const revoke = URL.revokeObjectURL;
    URL.revokeObjectURL = (url) => {
      window.__urls.find((u) => u.url === url).revoked = true;
      revoke(url);
    };
  });
  const text = '{"memories":[{"title":"Caf\u00e9 <b>by</b> the harbour"}]}';
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.evaluate((t) => KestravaNative.exportText('Kestrava_Personal_Export.json', t, 'application/json'), text),
  ]);
  assert.equal(download.suggestedFilename(), 'Kestrava_Personal_Export.json');
  assert.equal(await fs.readFile(await download.path(), 'utf8'), text);
  assert.equal(await page.locator('a[download]').count(), 0, 'the anchor never enters the page');

  const urls = () => page.evaluate(() => window.__urls);
  assert.deepEqual((await urls()).map(({ type, revoked }) => ({ type, revoked })), [{ type: 'application/json', revoked: false }]);
  await page.clock.runFor(999);
  assert.equal((await urls())[0].revoked, false);
  await page.clock.runFor(1);
  assert.equal((await urls())[0].revoked, true);
});

test('links to other sites open outside the window, clicked or middle-clicked; links into the page keep their own handling', async () => {
  const cases = [
    { href: 'https://example.org/history?q=1#top', target: '_blank', opened: 'https://example.org/history?q=1#top' },
    { href: 'HTTP://Example.ORG/Archive', opened: 'http://example.org/Archive' },
    { href: 'https://example.org/inner', inner: true, opened: 'https://example.org/inner' },
    { href: 'http://127.0.0.1:9/elsewhere', opened: 'http://127.0.0.1:9/elsewhere' },
    { href: '/THIRD_PARTY_NOTICES.txt', opened: null },
    { href: 'THIRD_PARTY_NOTICES.txt', opened: null },
    { href: 'SAME_ORIGIN/THIRD_PARTY_NOTICES.txt', opened: null },
    { href: 'mailto:guide@example.org', opened: null },
    { href: null, opened: null },
  ];
  for (const host of ['host function', 'window.open']) {
    const context = await app.context();
    if (host === 'host function') {
      // The host refuses what it does not open; nobody waits for that, so nothing surfaces.
      await context.addInitScript(() => {
        window.desktopOpenExternal = (url) => {
          window.__opened.push([url]);
          return Promise.reject('Only HTTPS links are supported');
        };
      });
    }
    const page = app.watch(await context.newPage());
    await page.goto(app.origin);
    await page.evaluate(() => {
      window.__opened = [];
      window.__clicks = [];
      if (!window.desktopOpenExternal) window.open = (...args) => { window.__opened.push(args); return null; };
      // Registered last: sees whether the click went on and stops the page from navigating away.
      for (const type of ['click', 'auxclick']) {
        document.addEventListener(type, (event) => {
          window.__clicks.push(event.defaultPrevented);
          event.preventDefault();
        });
      }
    });
    for (const c of cases) {
      const href = c.href?.replace('SAME_ORIGIN', app.origin);
      await page.evaluate(({ href: h, target, inner }) => {
        document.getElementById('test-link')?.remove();
        const link = document.createElement('a');
        link.id = 'test-link';
        if (h !== null) link.setAttribute('href', h);
        if (target) link.target = target;
        link.innerHTML = inner ? '<span id="test-link-text">inside</span>' : 'link';
        document.getElementById('app').prepend(link);
      }, { href, target: c.target, inner: c.inner });
      const expected = c.opened === null ? []
        : [host === 'host function' ? [c.opened] : [c.opened, '_blank', 'noopener,noreferrer']];
      for (const button of ['left', 'middle']) {
        await page.evaluate(() => { window.__opened = []; window.__clicks = []; });
        await page.click(c.inner ? '#test-link-text' : '#test-link', { button });
        const label = `${host}, ${button} button: ${href}`;
        assert.deepEqual(await page.evaluate(() => window.__opened), expected, label);
        assert.deepEqual(await page.evaluate(() => window.__clicks), [c.opened !== null], `${label}: click went on`);
      }
      // The right button keeps its menu: no link opens.
      await page.evaluate(() => { window.__opened = []; });
      await page.click(c.inner ? '#test-link-text' : '#test-link', { button: 'right' });
      await page.keyboard.press('Escape');
      assert.deepEqual(await page.evaluate(() => window.__opened), [], `${host}, right button: ${href}`);
    }
    await settle(page);
    assert.equal(page.url(), `${app.origin}/`);
  }
});

// A connected page that is recording a voice question and watching the location.
async function openListening() {
  const page = await openWith(app, { geolocation: { latitude: 51.5, longitude: -0.12 }, permissions: ['geolocation'] },
    [microphoneStub], [geolocationSpy]);
  await connect(page, 'session-key', 'gemini-2.5-flash');
  await startListening(page);
  return page;
}

async function startListening(page) {
  await page.evaluate(() => { KestravaNative.requestLocation(); KestravaNative.startVoice(); });
  await page.waitForFunction(() => window.__reports.some((r) => r[1] === 'Listening…'));
  await clearReports(page);
}

const clearedWatches = (page) => page.evaluate(() => window.__watches.cleared.length);
const liveMicrophone = (page) => page.evaluate(() => window.__microphone.live);

test('hiding the window stops the request, voice input and location, then pauses, keeping the key', async () => {
  const page = await openListening();
  const hide = () => page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
    delete document.visibilityState;
  });

  for (const trip of [true, false]) {
    await page.evaluate((t) => KestravaNative.setTripActive(t), trip);
    if (!trip) await startListening(page);
    await clearReports(page);
    const cleared = await clearedWatches(page);
    await hide();
    await settle(page);
    const expected = [['onNativeVoiceStatus', 'Voice question canceled. Nothing was sent.'], ['onNativePause']];
    if (trip) expected.push(['onNativeVoiceStatus', 'Trip paused while the app is hidden. Refresh location and resume in Trip controls.']);
    assert.deepEqual(await withoutLocation(page), expected, `trip ${trip}`);
    assert.equal(await clearedWatches(page), cleared + 1, 'the watch was cleared');
    assert.equal(await liveMicrophone(page), 0, 'the microphone was released');
  }
  // Becoming visible again starts nothing; the key and model stay.
  await clearReports(page);
  await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  await settle(page);
  assert.deepEqual(await withoutLocation(page), []);
  assert.deepEqual(await status(page), { aiConfigured: true, model: 'gemini-2.5-flash' });
});

test('page hide forgets the key, stops voice input and location, and reports nothing', async () => {
  const page = await openListening();
  await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide')));
  await settle(page);
  assert.deepEqual(await status(page), { aiConfigured: false, model: 'gemini-2.5-flash' });
  assert.equal(await clearedWatches(page), 1);
  assert.equal(await liveMicrophone(page), 0, 'the microphone was released');
  assert.deepEqual(await withoutLocation(page), [], 'no callback');
});
