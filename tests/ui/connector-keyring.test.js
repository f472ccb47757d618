'use strict';
// The key kept in the system keyring on the user's request: the connect dialog's option and its
// words, the start with a saved key, a keyring that answers late, and a saved key that Google
// refuses. The desktop host's keyring is played by a stand-in `window.desktopKeyring` that keeps
// what it saved across reloads (the window's restarts); the real one is tested in the window
// suite (tests/desktop/keyring.test.js).
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { recordCallbacks, reports, connect, askLive, fakeGemini, waitForReport } = require('./support/connector');
const { ERRORS } = require('./support/gemini-replies');

const app = useApp();
const REMEMBER = 'Remember the key on this computer (in the system keyring)';
const IN_MEMORY = 'Use your own Google Gemini API key. The key stays in memory only and is sent directly to Google over HTTPS. '
  + 'Re-enter it after closing the app. Google account quotas and charges apply.';
const IN_KEYRING = 'Use your own Google Gemini API key. The key is saved in your system keyring and is sent directly to Google '
  + 'over HTTPS. Google account quotas and charges apply.';

// The stand-in: `saved` ({ key, model } or null) is what the keyring holds at the first start;
// `available` and `reason` what the host says of it; `holdRead` keeps each read waiting until the
// test calls window.__keyring.release() (an unlock prompt left open). Calls land in
// window.__keyring.calls, without the key.
async function openWithKeyring({ saved = null, available = true, reason = '', holdRead = false } = {}) {
  const context = await app.context();
  await context.addInitScript((options) => {
    if (!sessionStorage.getItem('__keyringSeeded')) {
      sessionStorage.setItem('__keyringSeeded', '1');
      sessionStorage.setItem('__keyring', JSON.stringify(options.saved));
    }
    const held = () => JSON.parse(sessionStorage.getItem('__keyring'));
    const calls = [];
    const waiting = [];
    // Answers the waiting reads, and returns once the page has taken the answers (a task later).
    const release = () => {
      waiting.splice(0).forEach((answer) => answer());
      return new Promise((resolve) => setTimeout(resolve));
    };
    window.__keyring = { calls, held, release };
    Object.defineProperty(window, 'desktopKeyring', {
      value: Object.freeze({
        status: async () => {
          calls.push('status');
          return { available: options.available, reason: options.reason, saved: held() !== null };
        },
        read: () => {
          calls.push('read');
          if (!options.holdRead) return Promise.resolve(held());
          return new Promise((resolve) => waiting.push(() => resolve(held())));
        },
        save: async (key, model) => {
          calls.push(`save ${model}`);
          sessionStorage.setItem('__keyring', JSON.stringify({ key, model }));
          return null;
        },
        forget: async () => {
          calls.push('forget');
          sessionStorage.setItem('__keyring', 'null');
          return null;
        },
      }),
    });
  }, { saved, available, reason, holdRead });
  const page = app.watch(await context.newPage());
  await page.goto(`${app.origin}/`);
  return page;
}

const calls = (page) => page.evaluate(() => window.__keyring.calls.slice());
const held = (page) => page.evaluate(() => window.__keyring.held());
const status = (page) => page.evaluate(() => JSON.parse(KestravaNative.getStatus()));
const words = (page) => page.locator('#desktop-connect p').first().textContent();

// Every text the page keeps in its own storage, to look for the key in.
const stored = (page) => page.evaluate(() => Object.keys(localStorage).map((k) => `${k}=${localStorage.getItem(k)}`).join('\n'));

test('a plain browser offers no keyring: the dialog keeps its words and has no option', async () => {
  const page = await app.open();
  await page.evaluate(() => KestravaNative.configureAI());
  assert.equal(await words(page), IN_MEMORY);
  assert.equal(await page.locator('#desktop-remember, #desktop-forget').count(), 0);
});

test('remembering: off by default, the key saved with its model, then the words say where it is', async () => {
  const page = await openWithKeyring();
  await recordCallbacks(page);
  await page.evaluate(() => KestravaNative.configureAI());
  const remember = page.getByLabel(REMEMBER);
  await remember.waitFor();
  assert.deepEqual(await remember.evaluate((box) => [box.id, box.type, box.checked, box.disabled]),
    ['desktop-remember', 'checkbox', false, false]);
  assert.equal(await page.locator('#desktop-forget').isVisible(), false, 'nothing saved to forget');
  assert.equal(await words(page), IN_MEMORY);

  // Without the tick nothing is saved.
  await connect(page, 'typed-key-1', 'gemini-2.5-flash');
  assert.deepEqual(await calls(page), ['status']);

  await page.evaluate(() => KestravaNative.configureAI());
  await page.fill('#desktop-key', 'typed-key-2');
  await remember.check();
  await page.click('#desktop-connect button[type=submit]');
  await page.waitForFunction(() => window.__reports.some(([, text]) => text === 'Key saved in your system keyring.'));
  assert.deepEqual(await held(page), { key: 'typed-key-2', model: 'gemini-2.5-flash' });
  assert.deepEqual(await status(page), { aiConfigured: true, model: 'gemini-2.5-flash' }, 'the status tells no more than before');

  await page.evaluate(() => KestravaNative.configureAI());
  assert.equal(await words(page), IN_KEYRING);
  assert.equal(await page.getByRole('button', { name: 'Forget the saved key' }).isVisible(), true);
  assert.equal(await remember.isChecked(), false, 'off again, however the last connect went');

  // A model chosen later goes with the saved key.
  await page.evaluate(() => KestravaNative.setModel('gemini-2.5-pro'));
  await page.waitForFunction(() => window.__keyring.held()?.model === 'gemini-2.5-pro');
  assert.doesNotMatch(await stored(page), /typed-key/);
});

test('a saved key connects the next start without asking; forgetting keeps this session\'s key', async () => {
  const page = await openWithKeyring({ saved: { key: 'saved-key', model: 'gemini-2.5-flash' } });
  await page.waitForFunction(() => JSON.parse(KestravaNative.getStatus()).aiConfigured);
  assert.deepEqual(await status(page), { aiConfigured: true, model: 'gemini-2.5-flash' });
  assert.deepEqual(await calls(page), ['status', 'read']);
  assert.equal(await page.locator('#modal').evaluate((d) => d.open), false, 'nothing asked');

  // The first request goes out with the saved key.
  await recordCallbacks(page);
  const seen = await fakeGemini(page, () => ({ json: { candidates: [{ content: { parts: [{ text: 'Connected.' }] } }] } }));
  await askLive(page, { id: 'r1', question: 'Connection check', era: 'modern', context: '', diagnostic: true });
  await waitForReport(page, 'onLiveAIResult');
  assert.equal(seen[0].headers['x-goog-api-key'], 'saved-key');

  await page.evaluate(() => KestravaNative.configureAI());
  assert.equal(await words(page), IN_KEYRING);
  await page.getByRole('button', { name: 'Forget the saved key' }).click();
  await page.locator('#desktop-connect-status').filter({ hasText: 'removed' }).waitFor();
  assert.equal(await page.locator('#desktop-connect-status').textContent(),
    'The saved key was removed from your system keyring. The key connected now stays until you close Kestrava.');
  assert.equal(await words(page), IN_MEMORY);
  assert.equal(await page.locator('#desktop-forget').isVisible(), false);
  assert.equal(await held(page), null);
  assert.deepEqual(await status(page), { aiConfigured: true, model: 'gemini-2.5-flash' });

  // The start after it asks again.
  await page.reload();
  await page.waitForFunction(() => window.__keyring.calls.includes('status'));
  assert.deepEqual(await calls(page), ['status']);
  assert.deepEqual(await status(page), { aiConfigured: false, model: '' });
});

test('a keyring that answers late never blocks the page, nor replaces a key typed meanwhile', async () => {
  const page = await openWithKeyring({ saved: { key: 'saved-key', model: 'gemini-2.5-flash' }, holdRead: true });
  await page.waitForFunction(() => window.__keyring.calls.includes('read'));
  // The page works unconnected while the keyring waits for its unlock.
  await page.click('[data-action="nav"][data-value="explore"]');
  assert.deepEqual(await status(page), { aiConfigured: false, model: '' });
  await connect(page, 'typed-key', '');
  await page.evaluate(() => window.__keyring.release());
  const seen = await fakeGemini(page, () => ({ json: { models: [] } }));
  await recordCallbacks(page);
  await askLive(page, { id: 'm1', models: true });
  await waitForReport(page, 'onLiveAIResult');
  assert.equal(seen[0].headers['x-goog-api-key'], 'typed-key');
  assert.deepEqual(await status(page), { aiConfigured: true, model: '' });
});

test('without a reachable keyring the option is there but off, with the reason beside it', async () => {
  const reason = 'No system keyring is running (no Secret Service on the session bus).';
  const page = await openWithKeyring({ available: false, reason });
  await page.waitForFunction(() => window.__keyring.calls.includes('status'));
  await page.evaluate(() => KestravaNative.configureAI());
  const remember = page.getByLabel(REMEMBER);
  assert.equal(await remember.isDisabled(), true);
  assert.equal(await page.locator('#desktop-remember-note').textContent(), reason);
  await connect(page, 'typed-key', 'gemini-2.5-flash');
  assert.deepEqual(await status(page), { aiConfigured: true, model: 'gemini-2.5-flash' });
  assert.deepEqual(await calls(page), ['status']);
});

test('a saved key that Google refuses opens the dialog with the reason and stays until the user forgets it', async () => {
  const page = await openWithKeyring({ saved: { key: 'revoked-key', model: 'gemini-2.5-flash' } });
  await page.waitForFunction(() => JSON.parse(KestravaNative.getStatus()).aiConfigured);
  await recordCallbacks(page);
  await fakeGemini(page, () => ({ status: 400, json: ERRORS.keyInvalid }));
  await askLive(page, { id: 'r1', question: 'Who built this?', era: 'modern', context: '' });
  const [[, result]] = await waitForReport(page, 'onLiveAIResult');
  assert.equal(result.error, 'HTTP 400: API key not valid. Please pass a valid API key.');
  await page.locator('#desktop-connect').waitFor();
  assert.equal(await page.locator('#desktop-connect-status').textContent(),
    'Google refused the key saved in your system keyring (HTTP 400: API key not valid. Please pass a valid API key.). '
    + 'Enter a new key, or forget the saved one.');
  assert.deepEqual(await held(page), { key: 'revoked-key', model: 'gemini-2.5-flash' }, 'kept until the user chooses');

  // Asked once: a second refusal does not open it again.
  await page.keyboard.press('Escape');
  await askLive(page, { id: 'r2', question: 'And now?', era: 'modern', context: '' });
  await page.waitForFunction(() => window.__reports.filter(([name]) => name === 'onLiveAIResult').length === 2);
  assert.equal(await page.locator('#modal').evaluate((d) => d.open), false);

  await page.evaluate(() => KestravaNative.configureAI());
  await page.getByRole('button', { name: 'Forget the saved key' }).click();
  await page.waitForFunction(() => window.__keyring.held() === null);
  assert.deepEqual(await calls(page), ['status', 'read', 'forget']);
  const texts = (await reports(page)).map((entry) => JSON.stringify(entry)).join('\n');
  assert.doesNotMatch(texts, /revoked-key/);
});
