'use strict';
// Shared set-up of the browser tests: the real kestrava-serve, Debian's Chromium
// (tests/support/chromium.js), and a fresh browser context per page so that local storage starts
// empty. Every page fails its test on a console error, an uncaught exception or a
// Content-Security-Policy violation.
const { spawn } = require('node:child_process');
const net = require('node:net');
const path = require('node:path');
const { before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { CHROMIUM_ARGS, launchChromium: launchBrowser } = require('../support/chromium');

const ROOT = path.resolve(__dirname, '../..');
const BUILD = path.resolve(ROOT, process.env.KESTRAVA_BUILD || 'build');
// Each test file serves on a free port of its own, so files can run side by side and beside a
// running Kestrava; KESTRAVA_PORT pins one.
const FIXED_PORT = process.env.KESTRAVA_PORT ? Number(process.env.KESTRAVA_PORT) : null;
const GEMINI = 'https://generativelanguage.googleapis.com';

// Limits that only catch a hang: a busy two-core machine (two browser files side by side, a build
// beside them) stretches every step many times over what it takes on a quiet one.
const START_LIMIT = 120000;   // the server answering
const ACTION_LIMIT = 120000;  // one Playwright step: a click, a navigation, a wait for a selector

async function waitForHealth(origin, deadlineMs = START_LIMIT) {
  const end = Date.now() + deadlineMs;
  for (;;) {
    try {
      const r = await fetch(`${origin}/health`);
      if (r.ok) return;
    } catch { /* not up yet */ }
    if (Date.now() > end) throw new Error(`kestrava-serve did not answer on ${origin}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// A port that the system just handed out for listening and is free again.
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Starts kestrava-serve and resolves to { port, origin, stop() }. A free port can be taken by
// another program before the server claims it; only then is another one tried.
async function startServer() {
  for (let attempt = 1; ; attempt++) {
    const port = FIXED_PORT ?? await freePort();
    try {
      return await serve(port);
    } catch (e) {
      if (FIXED_PORT || !e.portTaken || attempt === 3) throw e;
    }
  }
}

async function serve(port) {
  const origin = `http://127.0.0.1:${port}`;
  const child = spawn(path.join(BUILD, 'kestrava-serve'), ['--port', String(port)], {
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  try {
    await Promise.race([
      waitForHealth(origin),
      exited.then((code) => {
        const error = new Error(`kestrava-serve exited (${code}): ${stderr}`);
        error.portTaken = /cannot listen/.test(stderr);
        throw error;
      }),
    ]);
  } catch (e) { child.kill('SIGKILL'); throw e; }
  return {
    port,
    origin,
    async stop() {
      if (child.exitCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}

// Registers before/after hooks for one test file and returns the handle that tests use:
//   const app = useApp();
//   test('…', async () => { const page = await app.open(); … });
// `browserArgs` may be a function, called when the browser starts (after the file's earlier hooks).
// open(options): a fresh context (options go to browser.newContext, plus `storage`: an object of
// localStorage entries to set before the page's scripts run, and `path`: the address to open).
// The page's problems are collected in page.problems and asserted empty after each test unless
// the test calls app.allowProblems(page).
function useApp({ browserArgs = [] } = {}) {
  let server;
  let browser;
  const contexts = [];
  const pages = [];
  const allowed = new Set();

  before(async () => {
    server = await startServer();
    browser = await launchBrowser(typeof browserArgs === 'function' ? browserArgs() : browserArgs);
  });
  afterEach(async () => {
    const problems = pages.filter((p) => !allowed.has(p)).flatMap((p) => p.problems);
    pages.length = 0;
    allowed.clear();
    await Promise.all(contexts.splice(0).map((c) => c.close().catch(() => {})));
    assert.deepEqual(problems, [], 'the page reported errors');
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  return {
    get origin() { return server.origin; },
    gemini: GEMINI,
    get browser() { return browser; },
    async context(options = {}) {
      const { storage, path: _path, ...contextOptions } = options;
      const context = await browser.newContext({ viewport: { width: 1280, height: 850 }, ...contextOptions });
      context.setDefaultTimeout(ACTION_LIMIT);
      contexts.push(context);
      // Nothing leaves the machine: the Gemini origin is answered by each test's own route,
      // anything else outside the site is refused.
      const origin = server.origin;
      await context.route(/^https?:\/\//, (route) => {
        const url = route.request().url();
        if (url.startsWith(origin + '/') || url.startsWith('data:') || url.startsWith('blob:')) return route.fallback();
        return route.abort('blockedbyclient');
      });
      await context.addInitScript(() => {
        document.addEventListener('securitypolicyviolation', (e) => {
          console.error(`CSP violation: ${e.violatedDirective} ${e.blockedURI}`);
        });
      });
      if (storage) {
        await context.addInitScript((entries) => {
          if (sessionStorage.getItem('__seeded')) return;  // seed once, not again on reload
          sessionStorage.setItem('__seeded', '1');
          for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, typeof v === 'string' ? v : JSON.stringify(v));
        }, storage);
      }
      return context;
    },
    watch(page) {
      page.problems = [];
      page.on('console', (m) => { if (m.type() === 'error') page.problems.push(`console: ${m.text()}`); });
      page.on('pageerror', (e) => page.problems.push(`pageerror: ${e.message}`));
      pages.push(page);
      return page;
    },
    async open(options = {}) {
      const context = await this.context(options);
      const page = this.watch(await context.newPage());
      await page.goto(server.origin + (options.path || '/'));
      return page;
    },
    allowProblems(page) { allowed.add(page); },
  };
}

module.exports = { ROOT, BUILD, GEMINI, CHROMIUM_ARGS, ACTION_LIMIT, freePort, startServer, launchBrowser, useApp };
