'use strict';
// The page in WebKitGTK, the Linux window's engine, beside Chromium, the Windows window's engine:
// every view and dialog from a first run and from a kept record, the main controls, the record
// across reloads and browser restarts, speech with the system's voices, what the computer lacks, and
// screenshots of every view at 1280 and 800 px in both engines ($KESTRAVA_BUILD/engine-shots).
const { test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { BUILD, ACTION_LIMIT } = require('../ui/harness');
const { launchChromium } = require('../support/chromium');
const { startWebKit } = require('./driver');
const { VIEWS, dialogsWith } = require('../support/views');
const { SAMPLE_PLANS, DEFAULT_SETTINGS } = require('../ui/support/foundation');

const KEY = 'kestrava-windows-v1';
const AT = '2026-06-14T09:30:00.000Z';
const SHOTS = path.join(BUILD, 'engine-shots');

// A small picture that decodes like a photo.
const JPEG = `data:image/jpeg;base64,${execFileSync('convert', ['-size', '160x120', 'gradient:#3a6f8f-#e5c583', 'jpg:-']).toString('base64')}`;

// A kept record with something in every list, and a place name that must stay text.
const POPULATED = {
  version: 1,
  favorites: ['p1', 'p3', 'mine-1'],
  plans: [
    SAMPLE_PLANS[0],
    { id: 'mine-plan', title: 'Evening shore walk', stops: ['p2', 'mine-1', 'p4'], duration: 30, mode: 'Walking',
      audience: 'Adults', sample: false },
  ],
  memories: [{ id: 'memory-1', title: 'Heron on the pilings', text: 'Wind off the water.', place: 'Marina Bay waterfront', at: AT }],
  photos: [{ id: 'photo-1', data: JPEG, caption: 'Shoreline walk', at: AT }],
  installed: [0],
  settings: { ...DEFAULT_SETTINGS, search: true },
  messages: [
    { role: 'user', text: 'What changed along this shore?', place: 'Marina Bay waterfront', era: 'modern', mode: 'live' },
    { role: 'guide', text: 'Workshops came, then trails.', place: 'Question context', era: 'modern', mode: 'live',
      diagnostic: false, searchRequested: true, sources: [{ title: 'Local history archive', url: 'https://archive.example.org/shore' }],
      retrievedAt: AT },
  ],
  custom: [{ id: 'mine-1', name: 'Tom\'s <b>pier</b> & co', region: 'Added by you', category: 'Personal place', emoji: '⌖',
    x: 40, y: 30, story: 'A place worth a second look.', past: 'No historical evidence has been added for this personal place.',
    question: 'What would you like to learn about this place?' }],
  logs: [{ at: '10:15:00', text: 'Stop 1: story told · Marina Bay waterfront' }],
  savedAnswers: [],
};
const RECORDS = { 'first run': {}, 'kept record': { [KEY]: POPULATED } };

// What each record holds for the dialogs that need it; neither has a camera or a service here.
const HOLDS = { 'first run': [], 'kept record': ['an answer with sources', 'a memory', 'a photo'] };

let webkit;
let chromium;

before(async () => {
  webkit = await startWebKit();
  chromium = await launchChromium();
});
afterEach(async () => {
  assert.deepEqual(await webkit.problems(), [], 'the page reported errors in WebKitGTK');
});
after(async () => {
  await chromium?.close();
  await webkit?.stop();
});

const stored = () => webkit.script((key) => JSON.parse(localStorage.getItem(key)), KEY);
const modal = () => webkit.script(() => {
  const dialog = document.getElementById('modal');
  return { open: dialog.open, title: dialog.open ? document.getElementById('modal-title')?.textContent ?? '' : null };
});
const toast = () => webkit.script(() => document.getElementById('toast').textContent);

// Shows a view as a person reaches it: its control, on the view it is offered from.
async function showView(name) {
  const { control, from } = VIEWS.find((view) => view.name === name);
  if (from) await webkit.script((p) => nav(p), from);
  await webkit.click(control);
  await webkit.waitFor((p) => page === p, { args: [name] });
}

// The main area's text as laid out, off-screen cards included, drop-downs left out: the engines
// differ in whether `innerText` reads cards that `content-visibility: auto` has not drawn yet and
// the options of a drop-down drawn by the page.
function viewText(view) {
  if (view) nav(view);
  const unskip = document.createElement('style');
  unskip.textContent = '#app * { content-visibility: visible !important; } #app select { display: none !important; }';
  document.head.append(unskip);
  const text = document.getElementById('app').innerText;
  unskip.remove();
  return text;
}

// The main area's text in Chromium, for the same record and view.
async function chromiumText(storage, view) {
  const context = await chromium.newContext({ viewport: { width: 1280, height: 850 } });
  context.setDefaultTimeout(ACTION_LIMIT);
  try {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${webkit.origin}/health`);
    await page.evaluate((entries) => {
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, JSON.stringify(v));
    }, storage);
    await page.goto(`${webkit.origin}/`);
    const text = await page.evaluate(viewText, view);
    assert.deepEqual(errors, [], `${view} in Chromium`);
    return text;
  } finally {
    await context.close();
  }
}

const words = (text) => text.replace(/\s+/g, ' ').trim();

for (const [record, storage] of Object.entries(RECORDS)) {
  test(`${record}: every view opens and reads as in Chromium`, async () => {
    await webkit.open({ storage });
    for (const { name } of VIEWS) {
      await showView(name);
      const text = await webkit.script(viewText);
      assert.equal(words(text), words(await chromiumText(storage, name)), `${name} reads differently`);
      assert.deepEqual(await webkit.problems(), [], `${name} view`);
    }
  });

  test(`${record}: every dialog opens with its title and closes with Escape`, async () => {
    await webkit.open({ storage });
    for (const { name, view, control, title } of dialogsWith(HOLDS[record])) {
      await webkit.script((p) => nav(p), view);
      await webkit.click(control);
      const shown = await modal();
      assert.equal(shown.open, true, `${name} opens`);
      assert.equal(shown.title, title, name);
      await webkit.press('Escape');
      await webkit.waitFor(() => !document.getElementById('modal').open);
      assert.deepEqual(await webkit.problems(), [], `${name} dialog`);
    }
  });
}

test('the main controls change the record', async (t) => {
  await webkit.open();

  await t.test('a favourite toggled', async () => {
    await showView('explore');
    await webkit.click('#app [data-action=favorite][data-value=p2]');
    assert.deepEqual((await stored()).favorites, ['p1', 'p4', 'p2']);
    assert.equal(await toast(), 'Saved to favorites.');
    await webkit.click('#app [data-action=favorite][data-value=p2]');
    assert.deepEqual((await stored()).favorites, ['p1', 'p4']);
  });

  await t.test('a personal place added', async () => {
    await webkit.click('#app [data-action=manual-place]');
    await webkit.type('#place-name', 'Ferry <slip> "No. 4"');
    await webkit.click('#modal [data-action=save-place]');
    const mine = (await stored()).custom;
    assert.deepEqual(mine.map((p) => p.name), ['Ferry <slip> "No. 4"']);
    assert.match(await webkit.script(() => document.getElementById('app').textContent), /Ferry <slip> "No\. 4"/);
  });

  await t.test('a tour built and reordered', async () => {
    await showView('builder');
    for (const stop of ['p2', 'p5']) {
      await webkit.script((v) => { document.getElementById('add-stop').value = v; }, stop);
      await webkit.click('#app [data-action=add-stop]');
    }
    await webkit.click('#app .plan-stop [data-action=move-stop][data-value="0:1"]');
    const plan = (await stored()).plans.at(-1);
    assert.deepEqual(plan.stops, ['p5', 'p2']);
  });

  await t.test('a timed trip started, paused and ended into a memory', async () => {
    await showView('tours');
    await webkit.click('#app [data-action=start][data-value=sample-richmond]');
    await webkit.waitFor(() => page === 'live' && trip?.state === 'Running');
    await webkit.click('#app [data-action=pause]');
    await webkit.waitFor(() => trip?.state === 'Paused');
    await webkit.click('#app [data-action=end]');
    await webkit.waitFor(() => page === 'memories' && trip === null);
    assert.equal((await stored()).memories.length, 1);
    assert.equal(await toast(), 'Trip memory saved.');
  });

  await t.test('a photo imported and removed', async () => {
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'kestrava-photo-')), 'harbor.jpg');
    fs.writeFileSync(file, Buffer.from(JPEG.split(',')[1], 'base64'));
    await webkit.type('#photo-input', file);
    await webkit.waitFor(() => JSON.parse(localStorage.getItem('kestrava-windows-v1')).photos.length === 1);
    assert.equal(await toast(), 'Photo saved privately, without EXIF or location.');
    await webkit.click('#app [data-action=delete-photo]');
    await webkit.click('#modal [data-action=confirm-item-delete]');
    assert.deepEqual((await stored()).photos, []);
    fs.rmSync(path.dirname(file), { recursive: true });
  });

  await t.test('a setting changed', async () => {
    await showView('profile');
    await webkit.click('#setting-large');
    assert.equal((await stored()).settings.large, true);
    assert.equal(await webkit.script(() => document.body.classList.contains('large-text')), true);
  });

  await t.test('data cleared', async () => {
    await webkit.click('#app [data-action=reset]');
    await webkit.click('#modal [data-action=confirm-reset]');
    await webkit.waitFor(() => !document.getElementById('modal').open);
    const cleared = await webkit.script(() => ({ memories: state.memories.length, custom: state.custom.length, large: state.settings.large }));
    assert.deepEqual(cleared, { memories: 0, custom: 0, large: false });
  });
});

test('the record survives a reload and a browser restart on the same profile', async () => {
  await webkit.open({ storage: { [KEY]: POPULATED } });
  await webkit.script(() => nav('explore'));
  await webkit.click('#app [data-action=favorite][data-value=p2]');
  const kept = await stored();
  await webkit.reload();
  await webkit.waitFor(() => document.readyState === 'complete' && typeof state === 'object');
  assert.deepEqual(await webkit.script(() => state), kept);
  await webkit.restart();
  await webkit.open({ keep: true });
  assert.deepEqual(await webkit.script(() => state), kept);
  assert.deepEqual(kept.favorites, ['p1', 'p3', 'mine-1', 'p2']);
});

test('a backup made on one profile restores whole on a fresh one, and survives a reload', async () => {
  await webkit.open({ storage: { [KEY]: POPULATED } });
  // The download's content, read from the blob the page hands to the download.
  await webkit.script(() => {
    window.madeBlobs = [];
    const make = URL.createObjectURL;
    URL.createObjectURL = (blob) => { window.madeBlobs.push(blob); return make(blob); };
  });
  await showView('profile');
  await webkit.click('#app [data-action=backup]');
  const text = await webkit.waitFor(async () => window.madeBlobs[0] && window.madeBlobs[0].text());
  const record = await webkit.script(() => state);
  assert.deepEqual(JSON.parse(text).record, record);
  assert.equal(record.photos[0].data, JPEG);

  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'kestrava-backup-')), 'Kestrava_Backup.json');
  fs.writeFileSync(file, text);
  await webkit.open();
  await showView('profile');
  await webkit.type('#backup-input', file);
  await webkit.waitFor(() => document.getElementById('modal').open);
  assert.equal((await modal()).title, 'Restore this backup?');
  await webkit.click('#modal [data-action=confirm-restore]');
  await webkit.waitFor(() => !document.getElementById('modal').open);
  assert.equal(await toast(), 'Backup restored.');
  assert.deepEqual(await stored(), record);
  await webkit.reload();
  await webkit.waitFor(() => document.readyState === 'complete' && typeof state === 'object');
  assert.deepEqual(await webkit.script(() => state), record);
  await webkit.script(() => nav('memories'));
  await webkit.waitFor(() => document.querySelector('#app .photo-card img')?.naturalWidth === 160);
  fs.rmSync(path.dirname(file), { recursive: true });
});

// Every status the connector reports about speech, in order.
function recordSpeech() {
  return webkit.script(() => {
    window.heard = [];
    const report = onNativeSpeechStatus;
    onNativeSpeechStatus = (status) => { window.heard.push(status); report(status); };
    // On the prototype: WebKit drops the speechSynthesis object that nothing holds at its next
    // garbage collection, and a replacement set on it goes with it.
    const { speak } = SpeechSynthesis.prototype;
    SpeechSynthesis.prototype.speak = function (utterance) {
      window.heard.push(`voice ${utterance.voice?.name ?? 'default'}`);
      speak.call(this, utterance);
    };
  });
}
const spoken = () => webkit.waitFor(() => (window.heard.some((s) => s === 'done' || s === 'error') ? window.heard : null));

async function connectGemini() {
  await showView('profile');
  await webkit.click('#app [data-action=connect-ai]');
  await webkit.type('#desktop-key', 'test-key-123');
  await webkit.type('#desktop-model', 'gemini-2.5-flash');
  await webkit.click('#desktop-connect button[type=submit]');
  await showView('guide');
}

async function ask(question) {
  await webkit.type('#question', question);
  await webkit.click('#chat-form button[type=submit]');
  await webkit.waitFor(() => !aiBusy);
}

test('speech: the system\'s voices are offered, and the chosen one speaks the preview', async () => {
  await webkit.open();
  await showView('guide');
  await webkit.click('#app [data-action=voice-options]');
  const { offered, system } = await webkit.script(() => ({
    offered: [...document.querySelectorAll('#desktop-voice option')].map((o) => o.textContent),
    system: speechSynthesis.getVoices().map((v) => `${v.name} (${v.lang})`),
  }));
  assert.ok(system.length > 1, 'the system has voices to choose from');
  assert.deepEqual(offered, ['System default', ...system]);

  const chosen = await webkit.script(() => {
    const list = document.getElementById('desktop-voice');
    list.selectedIndex = list.options.length - 1;
    return speechSynthesis.getVoices().at(-1).name;
  });
  await recordSpeech();
  await webkit.click('#desktop-preview-voice');
  assert.deepEqual(await spoken(), [`voice ${chosen}`, 'speaking', 'done']);
  await webkit.press('Escape');
});

test('a spoken answer reports speaking, then done', async () => {
  await webkit.open({ storage: { [KEY]: { version: 1, settings: { voice: true } } } });
  await connectGemini();
  // The service, answered in the page: the only part of this test that is not the real thing.
  await webkit.script(() => {
    const real = fetch;
    window.fetch = async (request, init) => {
      const address = request instanceof Request ? request.url : String(request);
      if (!address.startsWith('https://generativelanguage.googleapis.com/')) return real(request, init);
      // Answers are asked for as server-sent events: one event here, whole, with its finish reason.
      const candidates = [{ content: { parts: [{ text: 'A quiet harbour with a long history.' }], role: 'model' }, finishReason: 'STOP', index: 0 }];
      return new Response(`data: ${JSON.stringify({ candidates })}\r\n\r\n`, { headers: { 'Content-Type': 'text/event-stream' } });
    };
  });
  await recordSpeech();
  await ask('What is this place?');
  assert.deepEqual(await spoken(), ['voice default', 'speaking', 'done']);
  assert.equal(await webkit.script(() => state.messages.at(-1).text), 'A quiet harbour with a long history.');
});

test('a service that cannot be reached reads as an interrupted connection', async () => {
  await webkit.open();
  await connectGemini();
  await ask('Is anyone there?');
  assert.equal(await webkit.text('.chat-head .pill'), 'Connection interrupted');
  assert.match(await webkit.script(() => state.messages.at(-1).text), /^Network error: /);
});

test('what the computer lacks is said in the app\'s own words', async () => {
  await webkit.open();
  await showView('explore');
  await webkit.click('#app [data-action=location]');
  const said = await webkit.waitFor(() => /Location unavailable: .+/.exec(document.getElementById('app').innerText)?.[0]);
  assert.match(said, /^Location unavailable: /);
});

test('keyboard alone: Tab walks the navigation, Enter opens a view, a dialog keeps and returns the focus', async () => {
  await webkit.open();
  const focused = () => webkit.script(() => {
    const e = document.activeElement;
    return `${e.tagName.toLowerCase()} ${e.textContent.trim()}`;
  });
  const walked = [];
  for (let i = 0; i < 3; i += 1) {
    await webkit.press('Tab');
    walked.push(await focused());
  }
  assert.deepEqual(walked, ['a Skip to main content', 'button Home', 'button Explore']);
  await webkit.press('Enter');
  await webkit.waitFor(() => page === 'explore');

  await webkit.click('#app [data-action=place][data-value=p1]');
  assert.equal(await focused(), 'button Close', 'a new dialog opens on its first control');
  await webkit.press('Tab');
  assert.equal(await webkit.script(() => document.getElementById('modal').contains(document.activeElement)), true);
  await webkit.press('Escape');
  await webkit.waitFor(() => !document.getElementById('modal').open);
  assert.equal(await webkit.script(() => document.activeElement.dataset.value), 'p1');
});

test('drop-downs are drawn like the text fields beside them', async () => {
  await webkit.open();
  await showView('curate');
  const looks = await webkit.script(() => [...document.querySelectorAll('#app input[type=text], #app select')].map((field) => {
    const style = getComputedStyle(field);
    return `${field.getBoundingClientRect().height} ${style.backgroundColor} ${style.borderTopColor}`;
  }));
  assert.ok(looks.length > 2);
  assert.deepEqual(new Set(looks).size, 1, looks.join(' | '));
});

test('screenshots of every view at 1280 and 800 px in both engines', async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const storage = { [KEY]: POPULATED };
  const context = await chromium.newContext();
  context.setDefaultTimeout(ACTION_LIMIT);
  try {
    const page = await context.newPage();
    await page.goto(`${webkit.origin}/health`);
    await page.evaluate(([k, v]) => localStorage.setItem(k, JSON.stringify(v)), [KEY, POPULATED]);
    await page.goto(`${webkit.origin}/`);
    await webkit.open({ storage });
    for (const width of [1280, 800]) {
      await page.setViewportSize({ width, height: 850 });
      await webkit.setSize(width, 850);
      for (const { name } of VIEWS) {
        const file = (engine) => path.join(SHOTS, `${name}-${width}-${engine}.png`);
        await page.evaluate((p) => { nav(p); return document.fonts.ready.then(() => {}); }, name);
        await page.screenshot({ path: file('chromium'), fullPage: true });
        await webkit.script((p) => { nav(p); return document.fonts.ready.then(() => {}); }, name);
        await webkit.screenshot(file('webkit'), { fullPage: true });
        execFileSync('convert', [file('chromium'), file('webkit'), '+append', path.join(SHOTS, `${name}-${width}.png`)]);
      }
    }
  } finally {
    await context.close();
    await webkit.setSize(1280, 850);
  }
});
