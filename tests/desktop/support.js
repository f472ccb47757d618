'use strict';
// Helpers for the window tests: a virtual X display per test file (tests/support/display.js), the
// real program started with its own folders and a recording xdg-open, and the X tools that look at
// what it shows.
const { spawn, execFile, execFileSync } = require('node:child_process');
const { promisify } = require('node:util');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startDisplay, sessionEnv } = require('../support/display');

const run = promisify(execFile);

const APP = process.env.KESTRAVA_APP;
const CLOSE_WINDOW = process.env.KESTRAVA_CLOSE_WINDOW;
const READ_CLIPBOARD = process.env.KESTRAVA_READ_CLIPBOARD;
const ORIGIN = 'http://127.0.0.1:18763';
const TITLE = 'Kestrava — Your Personal Guide | Linux Beta 0.1.0';
const BOX_TITLE = 'Kestrava Linux';
const MESSAGES = {
  portTaken: 'Kestrava is already running, or local port 18763 is in use. Close the other Kestrava window and try again.',
  noDataHome: 'Your user data folder (XDG_DATA_HOME or ~/.local/share) could not be opened.',
  noCacheFolder: 'Your user cache folder (XDG_CACHE_HOME or ~/.cache) could not be opened.',
  noDataFolder: (folder) => `Kestrava could not create its local data folder (${folder}).`,
};
const APP_ID = 'org.example.kestrava';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Waits only catch a hang: the window starts, draws and answers many times slower on a busy
// two-core machine than on a quiet one.
const WAIT_LIMIT = 180000;

async function waitFor(what, probe, timeout = WAIT_LIMIT) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await probe().catch(() => undefined);
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// A home of its own for each start: data and cache folders, downloads, and a bin folder whose
// xdg-open only writes down the arguments it was given. The profile lives in the data folder;
// versions before left it in the cache folder (`oldDataFolder`).
function makeHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrava-desktop-'));
  const bin = path.join(home, 'bin');
  const opened = path.join(home, 'opened.txt');
  fs.mkdirSync(bin);
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${opened}'\n`, { mode: 0o755 });
  return {
    home,
    data: path.join(home, 'data'),
    cache: path.join(home, 'cache'),
    dataFolder: path.join(home, 'data', APP_ID),
    oldDataFolder: path.join(home, 'cache', 'Kestrava', 'WindowsBeta'),
    webCache: path.join(home, 'cache', APP_ID),
    opened: () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []),
    remove() { fs.rmSync(home, { recursive: true, force: true }); },
  };
}

const started = new Set();

// The page's local storage as the web view keeps it: one SQLite file for the app's origin under
// the data folder, whose values are UTF-16 text.
const STORE = path.join('localstorage', 'http_127.0.0.1_18763.localstorage');

// `disk`: the store lies on that private disk (SQLite follows /proc's links out of it, so sqlite3
// runs inside).
const sqlite = (args, input, disk) => (disk
  ? execFileSync('nsenter', ['-t', String(disk.pid), '-m', '--', 'sqlite3', ...args], { encoding: 'utf8', input })
  : execFileSync('sqlite3', args, { encoding: 'utf8', input }));

function readStore(file, disk) {
  const entries = {};
  const rows = sqlite(['-separator', '\t', file, 'SELECT key, hex(value) FROM ItemTable'], undefined, disk);
  for (const row of rows.split('\n').filter(Boolean)) {
    const [key, hex] = row.split('\t');
    entries[key] = Buffer.from(hex, 'hex').toString('utf16le');
  }
  return entries;
}

// Writes a store as an earlier session left it.
function writeStore(file, entries, disk) {
  fs.mkdirSync(disk ? disk.path(path.dirname(file)) : path.dirname(file), { recursive: true, mode: 0o700 });
  const statements = ['CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL);'];
  for (const [key, value] of Object.entries(entries)) {
    statements.push(`INSERT INTO ItemTable VALUES ('${key}', X'${Buffer.from(value, 'utf16le').toString('hex')}');`);
  }
  sqlite([file], statements.join('\n'), disk);
}

// A small file system (tmpfs) of `size` mounted over the home's data folder in a mount namespace
// of its own, held open by a sleeping process. The program is started inside it (`launch`'s
// `disk`), and the test reaches its files through `path(...)`. Needs root.
async function privateDisk(home, size) {
  fs.mkdirSync(home.data, { recursive: true });
  const holder = spawn('unshare', ['-m', '--propagation', 'private', 'sh', '-c',
    `mount -t tmpfs -o size=${size},mode=0700 tmpfs '${home.data}' && echo ready && exec sleep 3600`],
  { detached: true, stdio: ['ignore', 'pipe', 'inherit'] });
  started.add(holder.pid);
  await new Promise((resolve, reject) => {
    holder.stdout.once('data', resolve);
    holder.on('exit', () => reject(new Error('the private disk could not be mounted')));
  });
  const inside = (file) => `/proc/${holder.pid}/root${file}`;
  const run = (...command) => execFileSync('nsenter', ['-t', String(holder.pid), '-m', '--', ...command], { encoding: 'utf8' });
  return {
    pid: holder.pid,
    path: inside,
    run,
    // Writes until the disk refuses even one more byte.
    fill() {
      const fd = fs.openSync(inside(path.join(home.data, 'filler')), 'w');
      for (const size of [1 << 20, 4096, 1]) {
        const chunk = Buffer.alloc(size);
        try { for (;;) fs.writeSync(fd, chunk); } catch (error) { if (error.code !== 'ENOSPC') throw error; }
      }
      fs.closeSync(fd);
    },
    free() { fs.rmSync(inside(path.join(home.data, 'filler'))); },
    available: () => Number(run('df', '--output=avail', '-B1', home.data).split('\n')[1]),
  };
}

// Starts the program in its own process group, so that it and everything it started can be
// ended by its id, in the display's session (its session bus too). `env` entries set to
// undefined are removed; with `disk`, it runs in that disk's mount namespace.
function launch(display, home, env = {}, disk = undefined) {
  const environment = {
    ...process.env,
    ...sessionEnv(display),
    HOME: home.home,
    XDG_DATA_HOME: home.data,
    XDG_CACHE_HOME: home.cache,
    XDG_DOWNLOAD_DIR: path.join(home.home, 'Downloads'),
    PATH: `${path.join(home.home, 'bin')}:${process.env.PATH}`,
    ...env,
  };
  for (const [name, value] of Object.entries(environment)) if (value === undefined) delete environment[name];
  const [program, args] = disk ? ['nsenter', ['-t', String(disk.pid), '-m', '--', APP]] : [APP, []];
  const child = spawn(program, args, { env: environment, detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exit = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal, at: Date.now() })));
  started.add(child.pid);
  exit.then(() => started.delete(child.pid));
  return { pid: child.pid, exit, stderr: () => stderr };
}

// Whether the program and every process it started (the web view's helpers, xdg-open) are gone.
function allEnded(app) {
  try {
    process.kill(-app.pid, 0);
    return false;
  } catch {
    return true;
  }
}

// The machine's processes, from /proc: id, name, state, parent and process group.
function processes() {
  const found = [];
  for (const entry of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const [state, parent, group] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      found.push({ pid: Number(entry), name, state, parent: Number(parent), group: Number(group) });
    } catch { /* gone meanwhile */ }
  }
  return found;
}

// Processes the program started and has not reaped.
function zombies(app) {
  return processes().filter((p) => p.state === 'Z' && p.parent === app.pid).map((p) => p.pid);
}

function endAll() {
  for (const pid of started) {
    try { process.kill(-pid, 'SIGKILL'); } catch { /* already gone */ }
  }
  started.clear();
}

// The program answers on its port once its libraries are loaded, which takes a few seconds on
// a quiet machine and can take far longer on a busy two-core one. Fails at once if `app` ends
// first, and on a hang tells what the program and its processes were doing.
async function waitForPort(app) {
  let ended = null;
  app?.exit.then((how) => { ended = how; });
  const end = Date.now() + WAIT_LIMIT;
  for (;;) {
    if (await health().catch(() => false)) return;
    if (ended) {
      throw new Error(`the program ended (${ended.signal ?? `status ${ended.code}`}) before it answered on its port; `
        + `it said: ${app.stderr() || 'nothing'}`);
    }
    if (Date.now() > end) throw new Error(`timed out waiting for the port to answer; ${app ? whatItDoes(app) : ''}`);
    await sleep(100);
  }
}

// A hung request counts as no answer, so that the wait above still ends.
async function health() {
  const response = await fetch(`${ORIGIN}/health`, { signal: AbortSignal.timeout(20000) });
  return response.ok;
}

// The program's processes (its process group) with their state and the kernel function they
// wait in, who holds the port, and what the program said.
function whatItDoes(app) {
  const waitingIn = (pid) => { try { return fs.readFileSync(`/proc/${pid}/wchan`, 'utf8'); } catch { return '?'; } };
  const group = processes().filter((p) => p.group === app.pid)
    .map((p) => `${p.pid} ${p.name} ${p.state} ${waitingIn(p.pid)}`);
  return `its processes: ${group.join(', ') || 'none'}; the port's holders: ${JSON.stringify(portHolders())}; `
    + `it said: ${app.stderr() || 'nothing'}${stacks(app.pid)}`;
}

// Where each of the program's threads is, where the machine has a debugger.
function stacks(pid) {
  try {
    const trace = execFileSync('gdb', ['-batch', '-p', String(pid), '-ex', 'thread apply all bt 15'],
      { encoding: 'utf8', timeout: 120000, stdio: ['ignore', 'pipe', 'ignore'] });
    return `\nits threads:\n${trace.split('\n').filter((line) => /^(Thread|#)/.test(line)).join('\n')}`;
  } catch {
    return '';
  }
}

async function portFree() {
  try {
    await fetch(`${ORIGIN}/health`);
    return false;
  } catch {
    return true;
  }
}

// The processes that hold a socket of the app's port on its side (the listener and the accepted
// connections), by process id with their names. Reads this network namespace's tables.
function portHolders() {
  const inodes = new Set();
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    for (const line of fs.readFileSync(table, 'utf8').split('\n').slice(1)) {
      const fields = line.trim().split(/\s+/);
      if (fields.length > 9 && parseInt(fields[1].split(':')[1], 16) === 18763 && fields[9] !== '0') inodes.add(fields[9]);
    }
  }
  const holders = {};
  for (const { pid, name } of processes()) {
    try {
      const held = fs.readdirSync(`/proc/${pid}/fd`).some((fd) => {
        try { return inodes.has(/^socket:\[(\d+)\]$/.exec(fs.readlinkSync(`/proc/${pid}/fd/${fd}`))?.[1]); } catch { return false; }
      });
      if (held) holders[pid] = name;
    } catch { /* gone meanwhile */ }
  }
  return holders;
}

// Whether a connection to the app's port is refused at once (rather than taken, or left waiting
// by a listener that no one serves).
function portRefuses() {
  return new Promise((resolve) => {
    const socket = require('node:net').connect(18763, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(false); });
    socket.once('error', (error) => resolve(error.code === 'ECONNREFUSED'));
  });
}

const regexEscape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

async function xdotool(display, ...args) {
  const { stdout } = await run('xdotool', args, { env: { ...process.env, DISPLAY: display } });
  return stdout.trim();
}

// The visible windows whose title is exactly `title`.
async function windowsTitled(display, title) {
  const found = await xdotool(display, 'search', '--onlyvisible', '--name', `^${regexEscape(title)}$`).catch(() => '');
  return found ? found.split('\n') : [];
}

const findWindow = (display, title) => waitFor(`a window titled "${title}"`, async () => (await windowsTitled(display, title))[0]);

async function geometry(display, id) {
  const { stdout } = await run('xwininfo', ['-id', id], { env: { ...process.env, DISPLAY: display } });
  const number = (label) => Number(stdout.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
  return { x: number('Absolute upper-left X'), y: number('Absolute upper-left Y'), width: number('Width'), height: number('Height') };
}

async function minimumSize(display, id) {
  const { stdout } = await run('xprop', ['-id', id, 'WM_NORMAL_HINTS'], { env: { ...process.env, DISPLAY: display } });
  const match = stdout.match(/program specified minimum size: (\d+) by (\d+)/);
  return match && { width: Number(match[1]), height: Number(match[2]) };
}

// Saves a picture of the window and answers how many colours it holds.
async function screenshot(display, id, file) {
  const env = { ...process.env, DISPLAY: display };
  await run('import', ['-window', id, file], { env });
  const { stdout } = await run('convert', [file, '-format', '%k', 'info:']);
  return Number(stdout);
}

// A fingerprint of what the window shows; `crop` (an ImageMagick geometry) limits it to a part.
async function looks(display, id, crop) {
  const { stdout } = await run('import', ['-window', id, ...(crop ? ['-crop', crop] : []), 'rgb:-'],
    { env: { ...process.env, DISPLAY: display }, encoding: 'buffer', maxBuffer: 64 << 20 });
  return require('node:crypto').createHash('sha1').update(stdout).digest('hex');
}

// What the window shows once it has stopped changing (two looks in a row alike), the page's
// overlay scroll bar at the right edge left out, as it may flash.
async function settledLook(display, id) {
  const { width, height } = await geometry(display, id);
  const crop = `${width - 20}x${height}+0+0`;
  let look;
  await waitFor('the page to settle', async () => {
    const previous = look;
    await sleep(400);
    look = await looks(display, id, crop);
    return look === previous;
  });
  return look;
}

// How many pixels of two pictures differ beyond the small shifts of anti-aliasing that redrawing
// the same page at the same size may bring; `crop` (an ImageMagick geometry) limits it to a part.
async function differingPixels(first, second, crop = '1260x850+0+0') {
  const pictures = [first, second].map((file) => `${file}[${crop}]`);
  const { stderr } = await run('compare', ['-metric', 'AE', '-fuzz', '15%', ...pictures, 'null:']).catch((error) => error);
  return Number(stderr.trim().split(/\s/)[0]);
}

// The page has drawn once the window shows more than its empty background.
async function waitForPage(display, id, file) {
  await waitFor('the page to be drawn', async () => (await screenshot(display, id, file)) > 1000);
}

async function pressReturn(display, id) {
  await xdotool(display, 'windowfocus', '--sync', id);
  await xdotool(display, 'key', 'Return');
}

async function click(display, id, { x, y }) {
  await xdotool(display, 'mousemove', '--window', id, String(Math.round(x)), String(Math.round(y)));
  await xdotool(display, 'click', '1');
}

// The text the window shows, as a user copies it: Ctrl+A, Ctrl+C, then the clipboard. The reader
// holds the clipboard until the window takes it, so only this copy's text is read. Keys that came
// before the page could take them copy nothing; they are pressed again until a copy lands.
async function copyText(display, id) {
  const reader = spawn(READ_CLIPBOARD, [], { env: { ...process.env, ...sessionEnv(display) }, stdio: ['ignore', 'pipe', 'inherit'] });
  let output = '';
  reader.stdout.setEncoding('utf8').on('data', (chunk) => { output += chunk; });
  const ended = new Promise((resolve) => reader.on('close', (code) => resolve(code)));
  try {
    await waitFor('the clipboard reader to hold the clipboard', async () => output.startsWith('ready\n') || reader.exitCode !== null);
    let status = null;
    const end = Date.now() + WAIT_LIMIT;
    while (status === null) {
      if (Date.now() > end) throw new Error('timed out waiting for a copy from the window');
      await xdotool(display, 'windowfocus', '--sync', id);
      await xdotool(display, 'key', 'ctrl+a', 'ctrl+c');
      status = await Promise.race([ended, sleep(3000).then(() => null)]);
    }
    if (status !== 0) throw new Error(`the clipboard held no text after the copy (status ${status})`);
    return output.slice('ready\n'.length);
  } finally {
    reader.kill();
  }
}

async function closeWindow(display, id) {
  await run(CLOSE_WINDOW, [id], { env: { ...process.env, DISPLAY: display } });
}

module.exports = {
  APP, APP_ID, ORIGIN, sessionEnv, TITLE, STORE, readStore, writeStore, privateDisk, regexEscape, BOX_TITLE, MESSAGES, sleep, waitFor, startDisplay, makeHome, launch, allEnded, zombies, endAll, health, waitForPort, portFree,
  portHolders, portRefuses,
  xdotool, windowsTitled, findWindow, geometry, minimumSize, screenshot, looks, settledLook, differingPixels, waitForPage, pressReturn, click, copyText, closeWindow,
};
