'use strict';
// The virtual X display of the window and WebKitGTK suites and their benchmarks, started in this
// one place. Xvfb picks a free display number itself and writes it to the pipe given by
// -displayfd; it takes no connections from the network. It keeps running as it is when its last
// client leaves (-noreset): a server that resets then can leave a program that connects in that
// moment waiting for ever, which each test's next start would do.
//
// Like a desktop's session, each display comes with a D-Bus session bus of its own
// (tests/support/session-bus.js): programs started on it get both through `screen.env`, and never
// reach the machine's bus or start one of their own.
//
//   const screen = await startDisplay(1600, 1000);   // screen.display is ":N"
//   spawn(program, args, { env: { ...process.env, ...screen.env } });
//   await screen.stop();
//
// As a program, for the shell suites: runs a command with DISPLAY and DBUS_SESSION_BUS_ADDRESS
// set to a new display of the given size and its bus, and answers the command's exit status.
//
//   node tests/support/display.js 1600x1000 COMMAND [ARG...]
const { spawn } = require('node:child_process');
const { startSessionBus } = require('./session-bus');

// Displays still running when this process ends (a test that failed before stop()) end with it.
const running = new Set();
process.on('exit', () => { for (const server of running) server.kill('SIGKILL'); });

async function startDisplay(width = 1600, height = 1000) {
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  running.add(server);
  let said = '';
  server.stderr.on('data', (chunk) => { said = (said + chunk).slice(-4000); });
  const exited = new Promise((resolve) => server.on('exit', (code, signal) => {
    running.delete(server);
    resolve(signal ?? code);
  }));
  const number = await new Promise((resolve, reject) => {
    let text = '';
    server.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    exited.then((how) => reject(new Error(`Xvfb did not start (${how}): ${said}`)));
  });
  const bus = await startSessionBus();
  const display = `:${number}`;
  sessions.set(display, bus.address);
  return {
    display,
    env: sessionEnv(display),
    async stop() {
      sessions.delete(display);
      await bus.stop();
      if (server.exitCode === null && server.signalCode === null) server.kill('SIGTERM');
      await exited;
    },
  };
}

// The session bus of each display started here, by its name.
const sessions = new Map();

// What a program needs to run in the session of `display`, a display started here.
function sessionEnv(display) {
  return { DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: sessions.get(display) };
}

async function main([size, ...command]) {
  const [width, height] = (/^(\d+)x(\d+)$/.exec(size ?? '') ?? []).slice(1).map(Number);
  if (!width || !command.length) {
    console.error('usage: node tests/support/display.js WIDTHxHEIGHT COMMAND [ARG...]');
    return 2;
  }
  const screen = await startDisplay(width, height);
  try {
    const child = spawn(command[0], command.slice(1), { stdio: 'inherit', env: { ...process.env, ...screen.env } });
    for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, () => child.kill(signal));
    return await new Promise((resolve) => {
      child.on('error', (error) => { console.error(`${command[0]}: ${error.message}`); resolve(127); });
      child.on('exit', (code, signal) => resolve(code ?? 128 + require('node:os').constants.signals[signal]));
    });
  } finally {
    await screen.stop();
  }
}

if (require.main === module) main(process.argv.slice(2)).then((status) => { process.exitCode = status; });

module.exports = { startDisplay, sessionEnv };
