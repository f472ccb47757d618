'use strict';
// The page in WebKitGTK, the Linux window's engine: WebKitWebDriver drives a bare WebKitGTK window
// (browser.c, built here on first use) on a virtual display of its own (tests/support/display.js),
// against the real kestrava-serve. Plain W3C WebDriver calls over fetch.
//
//   const webkit = await startWebKit();          // Xvfb, server, driver, one browser session
//   await webkit.open({ storage: { key: value } });
//   await webkit.click('[data-action=nav][data-value=tours]');
//   assert.deepEqual(await webkit.problems(), []);
//   await webkit.stop();
//
// The browser keeps its profile folder across restart(), like the window does across runs. A
// recorder runs at document start in every page and keeps what the page raised (uncaught errors,
// unhandled rejections, console errors, resources that failed to load, CSP violations) in session
// storage, so that it survives reloads until problems() reads it. Everything outside the loopback
// server goes to a closed proxy port, so nothing leaves the machine and a call to an outside
// service fails the way an unreachable network does.
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { BUILD, freePort, startServer } = require('../ui/harness');
const { startDisplay } = require('../support/display');

const DRIVER = 'WebKitWebDriver';
const PROBLEMS_KEY = 'webdriver-problems';
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// WebDriver's codes for the keys that tests press by name.
const KEYS = {
  Backspace: '\uE003', Tab: '\uE004', Enter: '\uE007', Shift: '\uE008', Control: '\uE009', Alt: '\uE00A',
  Escape: '\uE00C', Space: ' ', PageUp: '\uE00E', PageDown: '\uE00F', End: '\uE010', Home: '\uE011',
  ArrowLeft: '\uE012', ArrowUp: '\uE013', ArrowRight: '\uE014', ArrowDown: '\uE015', Delete: '\uE017',
};

// Runs at document start in every page of the browser.
const RECORDER = `(() => {
  const note = (text) => {
    try {
      const seen = JSON.parse(sessionStorage.getItem(${JSON.stringify(PROBLEMS_KEY)}) || '[]');
      sessionStorage.setItem(${JSON.stringify(PROBLEMS_KEY)}, JSON.stringify([...seen, text]));
    } catch { /* storage unavailable: nothing to keep it in */ }
  };
  addEventListener('error', (e) => {
    const from = e.target;
    note(from === window ? \`pageerror: \${e.message}\` : \`failed to load: \${from.currentSrc || from.src || from.href}\`);
  }, true);
  addEventListener('unhandledrejection', (e) => note(\`unhandled rejection: \${e.reason?.message ?? e.reason}\`));
  document.addEventListener('securitypolicyviolation', (e) => {
    // WebKitGTK itself reports a connect-src refusal of "blob" while it tears down a page that
    // showed pictures from object URLs; no script makes that request and nothing is lost.
    if (e.effectiveDirective === 'connect-src' && e.blockedURI === 'blob' && !e.sourceFile) return;
    note(\`CSP violation: \${e.violatedDirective} \${e.blockedURI} from \${e.sourceFile || 'the engine'}:\${e.lineNumber}\`);
  });
  const error = console.error;
  console.error = (...args) => { note(\`console: \${args.map(String).join(' ')}\`); error.apply(console, args); };
})();`;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Limits that only catch a hang: a busy two-core machine stretches every step many times over
// what it takes on a quiet one.
const WAIT_LIMIT = 120000;

// Children still running when this process ends (a test that failed before stop()) end with it.
const running = new Set();
process.on('exit', () => { for (const child of running) child.kill('SIGKILL'); });

// A child process with its exit as a promise and its last output kept for error messages.
function launch(command, args, options = {}) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
  running.add(child);
  let output = '';
  const keep = (d) => { output = (output + d).slice(-4000); };
  child.stdout?.on('data', keep);
  child.stderr?.on('data', keep);
  child.exited = new Promise((resolve) => child.on('exit', (code) => { running.delete(child); resolve(code); }));
  child.output = () => output;
  child.stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await child.exited;
  };
  return child;
}

// Builds the test browser beside the other programs, again when its source is newer. Built under
// another name and renamed, so that a suite starting beside this one never runs half a file.
function browserBinary() {
  const source = path.join(__dirname, 'browser.c');
  const binary = path.join(BUILD, 'webkit-test-browser');
  const stale = !fs.existsSync(binary) || fs.statSync(binary).mtimeMs < fs.statSync(source).mtimeMs;
  if (stale) {
    const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'webkit2gtk-4.1'], { encoding: 'utf8' }).trim().split(/\s+/);
    const building = `${binary}.${process.pid}`;
    execFileSync('cc', ['-O2', '-Wall', '-o', building, source, ...flags], { stdio: 'inherit' });
    fs.renameSync(building, binary);
  }
  return binary;
}

class WebDriverError extends Error {}

async function startDriver(screen, env) {
  const port = await freePort();
  const driver = launch(DRIVER, [`--port=${port}`], { env: { ...process.env, ...env, ...screen.env } });
  const url = `http://127.0.0.1:${port}`;
  for (const end = Date.now() + WAIT_LIMIT; ;) {
    try {
      if ((await fetch(`${url}/status`)).ok) break;
    } catch { /* not listening yet */ }
    if (driver.exitCode !== null || Date.now() > end) {
      await driver.stop();
      throw new Error(`${DRIVER} did not start: ${driver.output()}`);
    }
    await sleep(50);
  }
  async function call(method, route, body) {
    const response = await fetch(url + route, { method, body: body === undefined ? undefined : JSON.stringify(body) });
    const { value } = await response.json();
    if (!response.ok) {
      // A crashed or hung page says why only in the driver's and the browser's own output.
      const said = /unknown error|crash|hang/.test(`${value?.error} ${value?.message}`) ? `\n${driver.output()}` : '';
      throw new WebDriverError(`${method} ${route}: ${value?.error}: ${value?.message}${said}`);
    }
    return value;
  }
  return { call, stop: driver.stop };
}

// Starts everything one test file needs. Options: width and height of the page (default
// 1280 x 850), profile (a folder to keep; default a fresh temporary one), mockCapture (WebKit's
// mock camera and microphone in place of the computer's), hostScript (run at document start after
// the recorder, where a window's host defines what it gives the page), service (a stand-in for an
// outside service, { proxy, host, certificate }, that the browser reaches through its proxy and trusts),
// env (more environment for the browser and its engine's processes).
async function startWebKit({ width = 1280, height = 850, profile, mockCapture = false, hostScript = '', service, env = {} } = {}) {
  const binary = browserBinary();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrava-webkit-'));
  const profileDir = profile || path.join(work, 'profile');
  const recorder = path.join(work, 'recorder.js');
  fs.writeFileSync(recorder, `${RECORDER}\n${hostScript}`);
  const closedPort = await freePort();
  const stops = [];
  const stopAll = async () => {
    for (const stop of stops.splice(0).reverse()) await stop().catch(() => {});
    fs.rmSync(work, { recursive: true, force: true });
  };
  try {
    // Tall enough for a whole long page in one window, for screenshots.
    const screen = await startDisplay(1920, 6000);
    stops.push(screen.stop);
    const server = await startServer();
    stops.push(() => server.stop());
    const driver = await startDriver(screen, env);
    stops.push(driver.stop);
    const webkit = new WebKit(driver.call, server.origin, {
      binary,
      args: ['--profile', profileDir, '--init-script', recorder, '--proxy', service?.proxy ?? `http://127.0.0.1:${closedPort}`,
        ...(mockCapture ? ['--capture-devices', 'mock'] : []),
        ...(service ? ['--trust', `${service.host}=${service.certificate}`] : [])],
    });
    await webkit.startSession(width, height);
    stops.push(() => webkit.endSession());
    webkit.stop = stopAll;
    webkit.display = screen.display;
    return webkit;
  } catch (e) {
    await stopAll();
    throw e;
  }
}

class WebKit {
  constructor(call, origin, browserOptions) {
    this.call = call;
    this.origin = origin;
    this.browserOptions = browserOptions;
    this.session = null;
  }

  async startSession(width, height) {
    const { sessionId } = await this.call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': this.browserOptions } },
    });
    this.session = `/session/${sessionId}`;
    await this.request('POST', '/timeouts', { script: WAIT_LIMIT });
    await this.setSize(width, height);
  }

  async endSession() {
    if (!this.session) return;
    const session = this.session;
    this.session = null;
    await this.call('DELETE', session);
  }

  // Ends the browser and starts it again on the same profile folder, at the same size.
  async restart() {
    const { width, height } = await this.size();
    await this.endSession();
    await this.startSession(width, height);
  }

  request(method, route, body) {
    return this.call(method, this.session + route, body);
  }

  // Sets the page's own size (the window has nothing around the page).
  async setSize(width, height) {
    await this.request('POST', '/window/rect', { width, height });
  }

  size() {
    return this.script(() => ({ width: innerWidth, height: innerHeight }));
  }

  navigate(address) {
    return this.request('POST', '/url', { url: new URL(address, this.origin).href });
  }

  reload() {
    return this.request('POST', '/refresh', {});
  }

  // Opens the page, with `storage` (an object of localStorage entries; values that are not
  // strings are stored as JSON) in place before the page's scripts run, and what an earlier page
  // of this profile stored removed first unless `keep` is set.
  async open({ storage, path: address = '/', keep = false } = {}) {
    await this.navigate('/health');
    await this.script((entries, keepOld, problemsKey) => {
      if (!keepOld) {
        localStorage.clear();
        const problems = sessionStorage.getItem(problemsKey);
        sessionStorage.clear();
        if (problems) sessionStorage.setItem(problemsKey, problems);
      }
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, typeof v === 'string' ? v : JSON.stringify(v));
    }, storage || {}, keep, PROBLEMS_KEY);
    await this.navigate(address);
    await this.waitFor(() => document.readyState === 'complete');
  }

  // Runs a function in the page with the given arguments and returns its result, awaited. Text
  // runs as the body of an async function that sees the arguments as `arguments`.
  script(fn, ...args) {
    const body = typeof fn === 'function'
      ? `const done = arguments[arguments.length - 1];
         Promise.resolve().then(() => (${fn}).apply(null, Array.from(arguments).slice(0, -1)))
           .then((value) => done({ value }), (e) => done({ error: String(e?.stack || e) }));`
      : `const done = arguments[arguments.length - 1];
         Promise.resolve().then(async () => { ${fn} })
           .then((value) => done({ value }), (e) => done({ error: String(e?.stack || e) }));`;
    return this.request('POST', '/execute/async', { script: body, args }).then((result) => {
      if (result && 'error' in result) throw new Error(`page script failed: ${result.error}`);
      return result?.value;
    });
  }

  // Waits until a function run in the page returns something truthy, and returns that.
  async waitFor(fn, { timeout = WAIT_LIMIT, args = [] } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      const value = await this.script(fn, ...args).catch((e) => {
        if (e instanceof WebDriverError) return undefined;  // the page is between documents
        throw e;
      });
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for ${String(fn).slice(0, 200)}`);
      await sleep(50);
    }
  }

  async find(selector) {
    const end = Date.now() + WAIT_LIMIT;
    for (;;) {
      try {
        const found = await this.request('POST', '/element', { using: 'css selector', value: selector });
        return found[ELEMENT];
      } catch (e) {
        if (!(e instanceof WebDriverError) || Date.now() > end) throw new Error(`no element ${selector}: ${e.message}`);
      }
      await sleep(50);
    }
  }

  // Clicks the element as a mouse would, after scrolling it into view. A person's click comes
  // frames after the page last changed; WebKit lets nothing inside a `content-visibility: auto` box
  // be hit until a frame has been drawn since it was made.
  async click(selector) {
    await this.frame();
    await this.request('POST', `/element/${await this.find(selector)}/click`, {});
  }

  frame() {
    return this.script(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  }

  // Types into the element (focusing it first) as a keyboard would.
  async type(selector, text) {
    await this.request('POST', `/element/${await this.find(selector)}/value`, { text });
  }

  // Presses keys on whatever has focus: names from KEYS or single characters, with
  // "Shift+Tab"-style chords.
  async press(...names) {
    const actions = [];
    for (const name of names) {
      const keys = name.split('+').map((k) => KEYS[k] ?? k);
      for (const value of keys) actions.push({ type: 'keyDown', value });
      for (const value of [...keys].reverse()) actions.push({ type: 'keyUp', value });
    }
    await this.request('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await this.request('DELETE', '/actions');
  }

  text(selector) {
    return this.script((s) => document.querySelector(s)?.innerText ?? null, selector);
  }

  // A PNG of the page as drawn; with `fullPage`, of all of it, drawn in a window as tall as the
  // page (WebDriver's screenshots stop at the window's edge). Cards that were skipped off-screen
  // take their real height once in view, so the window grows until the page stops growing.
  async screenshot(file, { fullPage = false } = {}) {
    const size = fullPage && await this.size();
    const rounds = fullPage ? 5 : 0;
    for (let height = size.height, tries = 0; tries < rounds; tries += 1) {
      await this.frame();
      const needed = await this.script(() => document.documentElement.scrollHeight);
      if (needed <= height) break;
      height = needed;
      await this.setSize(size.width, height);
    }
    try {
      await this.frame();
      const png = Buffer.from(await this.request('GET', '/screenshot'), 'base64');
      if (file) fs.writeFileSync(file, png);
      return png;
    } finally {
      if (fullPage) await this.setSize(size.width, size.height);
    }
  }

  // What a dialog of the page (alert, confirm) says, and its answer.
  alertText() { return this.request('GET', '/alert/text'); }
  acceptAlert() { return this.request('POST', '/alert/accept', {}); }
  dismissAlert() { return this.request('POST', '/alert/dismiss', {}); }

  // What the page raised since the last call, and forgets it.
  problems() {
    return this.script((key) => {
      const seen = JSON.parse(sessionStorage.getItem(key) || '[]');
      sessionStorage.removeItem(key);
      return seen;
    }, PROBLEMS_KEY);
  }
}

module.exports = { startWebKit, KEYS };
