'use strict';
// The Gemini key remembered in the desktop's keyring by the real window: GNOME Keyring, unlocked,
// on a session bus of the test's own, looked at with secret-tool; and a session bus with no
// keyring at all, where the option is off and connecting works as before.
const { test, before, after, afterEach } = require('node:test');
const { spawn, execFile } = require('node:child_process');
const { promisify } = require('node:util');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  ORIGIN, APP_ID, TITLE, startDisplay, makeHome, launch, allEnded, endAll, waitFor, findWindow, waitForPage, waitForPort,
  click, closeWindow, xdotool, looks, settledLook, copyText,
} = require('./support');
const { centres, closeLayout } = require('./layout');
const { startSessionBus } = require('../support/session-bus');

const run = promisify(execFile);
const SHOTS = process.env.KESTRAVA_SHOTS || os.tmpdir();
const KEY = 'AIzaTestKeyOnlyForTheKeyringSuite-0123456789';
const MODEL = 'gemini-2.5-flash';
let screen;
const homes = [];
const stops = [];

before(async () => { screen = await startDisplay(1600, 1000); });
afterEach(async () => {
  endAll();
  for (const stop of stops.splice(0).reverse()) await stop();
  for (const home of homes.splice(0)) home.remove();
});
after(async () => {
  await closeLayout();
  await screen.stop();
});

// GNOME Keyring's secret service on a bus of its own, its login keyring made and unlocked with a
// password given on standard input, as a desktop's login does.
async function startKeyring() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrava-keyring-'));
  const bus = await startSessionBus();
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address, HOME: folder, XDG_DATA_HOME: path.join(folder, 'data'),
    XDG_CONFIG_HOME: path.join(folder, 'config'), XDG_RUNTIME_DIR: folder };
  delete env.DISPLAY;
  const daemon = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'],
    { env, detached: true, stdio: ['pipe', 'ignore', 'pipe'] });
  let said = '';
  daemon.stderr.on('data', (chunk) => { said += chunk; });
  const exited = new Promise((resolve) => daemon.on('exit', resolve));
  daemon.stdin.end('keyring-suite-password');
  const owned = async () => (await run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
    '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.secrets'], { env })).stdout.includes('true');
  await waitFor(`the keyring on its bus (${said})`, owned);
  stops.push(async () => {
    try { process.kill(-daemon.pid, 'SIGTERM'); } catch { /* gone */ }
    await exited;
    await bus.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  });
  return {
    address: bus.address,
    // What secret-tool finds for the app, with the secrets (it gives the attributes on standard error).
    async search() {
      const { stdout, stderr } = await run('secret-tool', ['search', '--all', '--unlock', 'application', APP_ID], { env });
      return stdout + stderr;
    },
  };
}

async function openPage(home, env) {
  const app = launch(screen.display, home, env);
  await waitForPort(app);
  const id = await findWindow(screen.display, TITLE);
  await waitForPage(screen.display, id, path.join(SHOTS, 'kestrava-keyring.png'));
  return { app, id };
}

async function close({ app, id }) {
  await closeWindow(screen.display, id);
  const { code } = await app.exit;
  assert.equal(code, 0);
  await waitFor('the web view processes to end', async () => allEnded(app));
}

async function clickAndWait(id, point, what) {
  const earlier = await looks(screen.display, id);
  await click(screen.display, id, point);
  await waitFor(what, async () => (await looks(screen.display, id)) !== earlier);
  await settledLook(screen.display, id);
}

const profile = '[data-action="nav"][data-value="profile"]';
const connectAI = '[data-action="connect-ai"]';

// Opens the connect dialog from the profile, where Chromium draws the same page with the same
// keyring, and waits until the window shows the keyring's answer in it.
async function openDialog(window, keyring, shown) {
  const [toProfile, openButton] = await centres(ORIGIN, [profile, connectAI], { keyring });
  await clickAndWait(window.id, toProfile, 'the profile');
  await clickAndWait(window.id, openButton, 'the connect dialog');
  await waitFor(`the dialog to say "${shown}"`, async () => (await copyText(screen.display, window.id)).includes(shown));
}

// Types the key and the model in the open dialog; ticks the option when asked; connects. Past
// the key field, the keyboard alone moves on: keys keep their order, where a click could reach
// the page before the last typed keys.
async function connect(window, keyring, { remember }) {
  const [keyField] = (await centres(ORIGIN, [profile, connectAI, '#desktop-key'], { keyring })).slice(2);
  await click(screen.display, window.id, keyField);
  await xdotool(screen.display, 'type', '--delay', '20', KEY);
  await xdotool(screen.display, 'key', 'Tab');
  await xdotool(screen.display, 'type', '--delay', '20', MODEL);
  // From the option, Tab reaches the connect button (nothing saved: no Forget button between).
  const keys = remember ? ['Tab', 'space', 'Tab', 'Return'] : ['Return'];
  const earlier = await looks(screen.display, window.id);
  await xdotool(screen.display, 'key', '--delay', '100', ...keys);
  await waitFor('the dialog to close', async () => (await looks(screen.display, window.id)) !== earlier);
  await settledLook(screen.display, window.id);
}

// Every file of the profile, as bytes, to look for the key in (as UTF-8 and as UTF-16 text).
function holdsKey(folder) {
  const needles = [Buffer.from(KEY), Buffer.from(KEY, 'utf16le')];
  const files = fs.readdirSync(folder, { recursive: true, withFileTypes: true }).filter((entry) => entry.isFile());
  return files.map((entry) => path.join(entry.parentPath ?? entry.path, entry.name))
    .filter((file) => { const bytes = fs.readFileSync(file); return needles.some((needle) => bytes.includes(needle)); });
}

test('remembered in the keyring: the next start is connected, and after forgetting it asks again', async () => {
  const keyring = await startKeyring();
  const home = makeHome();
  homes.push(home);
  const env = { DBUS_SESSION_BUS_ADDRESS: keyring.address };
  const nothingSaved = { available: true, reason: '', saved: false };

  let window = await openPage(home, env);
  await openDialog(window, nothingSaved, 'Remember the key on this computer (in the system keyring)');
  await connect(window, nothingSaved, { remember: true });
  await waitFor('the key in the keyring', async () => (await keyring.search()).includes(KEY));
  const found = await keyring.search();
  assert.match(found, /^label = Kestrava: Gemini API key$/m);
  assert.match(found, new RegExp(`^secret = ${KEY}$`, 'm'));
  assert.match(found, /^attribute\.application = org\.example\.kestrava$/m);
  assert.match(found, new RegExp(`^attribute\\.model = ${MODEL}$`, 'm'));
  await close(window);
  assert.deepEqual(holdsKey(home.home), [], 'the key is nowhere in the data folder');
  assert.equal(window.app.stderr(), '');

  // The next start is connected without asking; the dialog says where the key is kept.
  window = await openPage(home, env);
  await waitFor('the page to be connected', async () => (await copyText(screen.display, window.id)).includes('Gemini key saved · not verified'));
  const saved = { available: true, reason: '', saved: true };
  await openDialog(window, saved, 'The key is saved in your system keyring');
  const [forget, title] = (await centres(ORIGIN, [profile, connectAI, '#desktop-forget', '#modal-title'], { keyring: saved })).slice(2);
  await click(screen.display, window.id, forget);
  await waitFor('the key to leave the keyring', async () => !(await keyring.search()).includes(KEY));
  // The focus goes to the key field, whose text cannot be copied; a click on the title takes it out.
  await click(screen.display, window.id, title);
  await waitFor('the dialog to say so', async () => {
    const shown = await copyText(screen.display, window.id);
    return shown.includes('The saved key was removed from your system keyring.') && shown.includes('The key stays in memory only');
  });
  await close(window);

  window = await openPage(home, env);
  await waitFor('the page to ask for a key', async () => (await copyText(screen.display, window.id)).includes('Connect Gemini'));
  assert.doesNotMatch(await copyText(screen.display, window.id), /Gemini key saved/);
  await close(window);
  assert.equal(window.app.stderr(), '');
});

test('without a keyring service the option is off, with the reason, and connecting works', async () => {
  const home = makeHome();
  homes.push(home);
  const reason = 'No system keyring is running (no Secret Service on the session bus).';
  const none = { available: false, reason, saved: false };
  const window = await openPage(home, {});
  await openDialog(window, none, reason);
  await connect(window, none, { remember: false });
  await waitFor('the page to be connected', async () => (await copyText(screen.display, window.id)).includes('Gemini key saved · not verified'));
  await close(window);
  assert.equal(window.app.stderr(), '');
  assert.deepEqual(holdsKey(home.home), []);
});
