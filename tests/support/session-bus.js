'use strict';
// A D-Bus session bus of the test's own, so that the programs a test starts never reach the
// machine's bus, and never make GLib start one through dbus-launch (which would stay in the
// program's process group after it ends). The bus can start only the services named (by their
// file in /usr/share/dbus-1/services): by default the accessibility bus, which GTK asks for and
// warns without; the daemon's own words go to the test, not to the program's standard error.
//
//   const bus = await startSessionBus();            // bus.address for DBUS_SESSION_BUS_ADDRESS
//   await bus.stop();
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const SERVICES = '/usr/share/dbus-1/services';
const running = new Set();
process.on('exit', () => { for (const daemon of running) { try { process.kill(-daemon.pid, 'SIGKILL'); } catch { /* gone */ } } });

async function startSessionBus({ services = ['org.a11y.Bus'], env = {} } = {}) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrava-bus-'));
  const serviceFolder = path.join(folder, 'services');
  fs.mkdirSync(serviceFolder);
  for (const name of services) fs.copyFileSync(path.join(SERVICES, `${name}.service`), path.join(serviceFolder, `${name}.service`));
  const config = path.join(folder, 'session.conf');
  fs.writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${folder}</listen>
  <servicedir>${serviceFolder}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`);
  // The services it starts keep their files in the bus's folder, gone with it.
  const runtime = path.join(folder, 'runtime');
  fs.mkdirSync(runtime, { mode: 0o700 });
  // Without a display of their own, the services leave no trace on any X display (the
  // accessibility bus would name itself on the root window) and are found through this bus.
  const environment = { ...process.env, HOME: folder, XDG_RUNTIME_DIR: runtime, XDG_CACHE_HOME: path.join(folder, 'cache'), ...env };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS']) delete environment[name];
  const daemon = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'],
    { detached: true, stdio: ['ignore', 'pipe', 'pipe'], env: environment });
  running.add(daemon);
  let said = '';
  daemon.stderr.on('data', (chunk) => { said = (said + chunk).slice(-4000); });
  const exited = new Promise((resolve) => daemon.on('exit', () => {
    running.delete(daemon);
    resolve();
  }));
  const address = await new Promise((resolve, reject) => {
    let text = '';
    daemon.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    exited.then(() => reject(new Error(`the session bus did not start: ${said}`)));
  });
  return {
    address,
    said: () => said,
    // Ends the bus and the services it started (its process group), and removes its folder.
    async stop() {
      try { process.kill(-daemon.pid, 'SIGTERM'); } catch { /* gone */ }
      await exited;
      fs.rmSync(folder, { recursive: true, force: true });
    },
  };
}

module.exports = { startSessionBus };
