'use strict';
// Action dispatch: which listener sees a click, in what order, and what the others then see.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { useApp } = require('./harness');
const { stoppedClock } = require('./support/foundation');

const app = useApp();

// Registers recording handlers for test actions in each registry and draws one button per action,
// with a handler of its own, inside a link so that a default action would be visible.
async function recordingPage() {
  const page = await app.open();
  await page.evaluate(() => {
    window.seen = [];
    const recorder = (listener) => (value, element, event) => {
      window.seen.push([listener, element.dataset.action, value ?? null, event.defaultPrevented]);
    };
    CONVERSATION_ACTIONS['probe-conversation'] = recorder('conversation');
    SERVICE_ACTIONS['probe-service'] = recorder('service');
    GENERAL_ACTIONS['probe-general'] = recorder('general');
    const area = document.createElement('div');
    area.id = 'probe';
    area.innerHTML = ['probe-conversation', 'probe-service', 'probe-general', 'probe-unknown']
      .map((a) => `<a href="#followed" data-action="${a}" data-value="v-${a}"><span>${a}</span></a>`).join('')
      + '<a href="#plain" id="plain">no action</a>';
    document.getElementById('app').append(area);
    for (const link of area.querySelectorAll('a')) {
      link.addEventListener('click', () => window.seen.push(['own', link.dataset.action ?? null]));
    }
  });
  return page;
}

const seen = (page) => page.evaluate(() => window.seen.splice(0));
const hash = (page) => page.evaluate(() => location.hash);

test('a capture-listener action is claimed: no later listener sees it and its default is cancelled', async () => {
  const page = await recordingPage();
  for (const [action, listener] of [['probe-conversation', 'conversation'], ['probe-service', 'service']]) {
    await page.locator(`#probe [data-action="${action}"] span`).click();
    assert.deepEqual(await seen(page), [[listener, action, `v-${action}`, true]], action);
    assert.equal(await hash(page), '', `${action}: the link was not followed`);
  }
});

test('other actions pass the element’s own handler first and reach the general listener last', async () => {
  const page = await recordingPage();
  await page.locator('#probe [data-action="probe-general"] span').click();
  assert.deepEqual(await seen(page), [['own', 'probe-general'], ['general', 'probe-general', 'v-probe-general', false]]);

  await page.locator('#probe [data-action="probe-unknown"]').click();
  assert.deepEqual(await seen(page), [['own', 'probe-unknown']], 'an unknown action is ignored');
  await page.locator('#plain').click();
  assert.deepEqual(await seen(page), [['own', null]], 'a click without an action is ignored');
});

test('the capture listeners come in their registration order: conversation, then service', async () => {
  const page = await recordingPage();
  // One action name on two lists shows which capture listener sees the click first.
  await page.evaluate(() => {
    SERVICE_ACTIONS['probe-conversation'] = () => window.seen.push(['service too']);
    GENERAL_ACTIONS['probe-service'] = () => window.seen.push(['general too']);
  });
  await page.locator('#probe [data-action="probe-conversation"]').click();
  assert.deepEqual((await seen(page)).map(([listener]) => listener), ['conversation']);
  await page.locator('#probe [data-action="probe-service"]').click();
  assert.deepEqual((await seen(page)).map(([listener]) => listener), ['service']);
});

test('a value-less action hands its handler no value', async () => {
  const page = await recordingPage();
  await page.evaluate(() => document.querySelector('[data-action="probe-general"]').removeAttribute('data-value'));
  await page.locator('#probe [data-action="probe-general"]').click();
  assert.deepEqual((await seen(page)).at(-1), ['general', 'probe-general', null, false]);
});

test('changes go by element id; settings by name; the photo input only to its own listener', async () => {
  const page = await app.open();
  const calls = await page.evaluate(() => {
    const calls = [];
    CHANGE_HANDLERS.era = (element) => calls.push(['era', element.value]);
    CHANGE_HANDLERS['setting-'] = (element, name) => calls.push(['setting', name, element.checked]);
    CHANGE_HANDLERS['photo-input'] = (element) => calls.push(['photo', element.id]);
    document.getElementById('app').insertAdjacentHTML('beforeend',
      '<select id="era"><option>modern</option><option>past</option></select>'
      + '<input type="checkbox" id="setting-large"><input id="unhandled">');
    const fire = (element) => element.dispatchEvent(new Event('change', { bubbles: true }));
    document.getElementById('era').value = 'past';
    fire(document.getElementById('era'));
    document.getElementById('setting-large').checked = true;
    fire(document.getElementById('setting-large'));
    fire(document.getElementById('unhandled'));
    fire(document.getElementById('photo-input'));
    return calls;
  });
  assert.deepEqual(calls, [['era', 'past'], ['setting', 'large', true], ['photo', 'photo-input']]);
});

test('submitting the question form stays on the page and asks the typed question', async () => {
  const page = await app.open();
  await page.evaluate(() => {
    window.asked = [];
    window.ask = (question) => window.asked.push(question);
    document.getElementById('app').insertAdjacentHTML('beforeend',
      '<form id="chat-form"><input name="question"><button type="submit">Ask →</button></form>');
  });
  await page.fill('#chat-form input', 'Who built the pier?');
  await page.click('#chat-form button');
  assert.deepEqual(await page.evaluate(() => window.asked), ['Who built the pier?']);
  assert.equal(page.url(), app.origin + '/');
});

test('leaving the page stops the playback interval', async () => {
  const page = await app.open();
  await stoppedClock(page);
  await page.evaluate(() => { window.ticks = 0; timer = setInterval(() => { window.ticks += 1; }, 1000); });
  await page.clock.runFor(2000);
  await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide')));
  await page.clock.runFor(5000);
  assert.deepEqual(await page.evaluate(() => [window.ticks, timer]), [2, null]);
});
