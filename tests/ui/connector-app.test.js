'use strict';
// The connector as a person meets it through the guide application's own controls.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs/promises');
const { useApp } = require('./harness');
const { fakeGemini, speechStub } = require('./support/connector');

const app = useApp();
const KEY = 'AIzaSy-person-Key_9876543210';

async function openProfile(...setups) {
  const context = await app.context();
  for (const setup of setups) await context.addInitScript(setup);
  const page = app.watch(await context.newPage());
  await page.goto(app.origin);
  await page.locator('#sidebar').getByRole('button', { name: 'Profile' }).click();
  return page;
}

test('connecting, choosing a model and testing from the profile, without the key ever leaving memory', async () => {
  const page = await openProfile();
  const seen = await fakeGemini(page, ({ method }) => (method === 'GET'
    ? { json: { models: [
      { name: 'models/gemini-2.5-flash', supportedGenerationMethods: ['generateContent'] },
      { name: 'models/gemini-2.5-pro', supportedGenerationMethods: ['generateContent'] },
    ] } }
    : { json: { candidates: [{ content: { parts: [{ text: 'Connection confirmed.' }] } }] } }));
  const main = page.locator('#app');

  await main.getByRole('button', { name: 'Connect Gemini' }).click();
  await page.getByLabel('Gemini API key').fill(KEY);
  await page.getByRole('button', { name: 'Connect for this session' }).click();
  // Shown as a toast, since the guide view is not open.
  await page.getByText('Key connected for this session. Use Available models, then Test connection.').first().waitFor();
  await main.getByText('Gemini key saved · not verified', { exact: false }).first().waitFor();

  await main.getByRole('button', { name: 'Available models' }).click();
  const choice = page.locator('#modal select');
  await choice.waitFor();
  await choice.selectOption('gemini-2.5-pro');
  await page.getByRole('button', { name: 'Use selected model' }).click();
  await main.getByText('Selected model: gemini-2.5-pro').waitFor();
  assert.deepEqual(JSON.parse(await page.evaluate(() => KestravaNative.getStatus())), { aiConfigured: true, model: 'gemini-2.5-pro' });

  await main.getByRole('button', { name: 'Test connection' }).click();
  await page.getByText('Gemini connected', { exact: false }).first().waitFor();
  assert.equal(seen.length, 2);
  assert.ok(seen.every((call) => call.headers['x-goog-api-key'] === KEY));
  assert.match(seen[1].url, /\/v1beta\/models\/gemini-2\.5-pro:generateContent$/);

  await page.locator('#sidebar').getByRole('button', { name: 'Profile' }).click();
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    main.getByRole('button', { name: 'Export text summary' }).click(),
  ]);
  const exported = await fs.readFile(await download.path(), 'utf8');
  const pageText = await page.evaluate(() => JSON.stringify({ ...localStorage })
    + document.documentElement.outerHTML
    + [...document.querySelectorAll('input')].map((f) => f.value).join());
  assert.ok(!exported.includes(KEY), 'not in the export');
  assert.ok(!pageText.includes(KEY), 'not in storage or the page');

  await main.getByRole('button', { name: 'Remove key' }).click();
  assert.deepEqual(JSON.parse(await page.evaluate(() => KestravaNative.getStatus())), { aiConfigured: false, model: '' });
});

test('voice options from the profile preview the guide voice', async () => {
  const page = await openProfile(speechStub);
  await page.locator('#app').getByRole('button', { name: 'Voice options and preview' }).click();
  await page.fill('#desktop-rate', '1.5');
  await page.locator('#modal').getByRole('button', { name: 'Preview', exact: true }).click();
  assert.deepEqual((await page.evaluate(() => window.__speech)).at(-1),
    { text: 'Hello, I am your Kestrava guide. Where shall we explore today?', rate: 1.5, voiceURI: null });
  await page.getByRole('button', { name: 'Use voice' }).click();
  assert.equal(await page.evaluate(() => document.getElementById('modal').open), false);
});

test('"Find / create Gemini key" opens the provider key page outside the window', async () => {
  const page = await openProfile(/* @page */ () => {
    window.__opened = [];
    window.desktopOpenExternal = (url) => { window.__opened.push(url); return Promise.reject('refused'); };
  });
  await page.locator('#app').getByRole('button', { name: 'Find / create Gemini key' }).click();
  assert.deepEqual(await page.evaluate(() => window.__opened), ['https://aistudio.google.com/apikey']);
});
