'use strict';
// The location service as the window meets it on a Linux desktop, built from the system's own
// parts: a private system bus (dbus-daemon with a temporary configuration), Debian's GeoClue on it
// with its configuration file bind-mounted in a mount namespace of its own, and a GPS receiver
// that GeoClue reads NMEA sentences from through a unix socket. Needs root (the mount).
const { spawn, execFile } = require('node:child_process');
const { promisify } = require('node:util');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');

const run = promisify(execFile);
const GEOCLUE = '/usr/libexec/geoclue';
const GEOCLUE_CONFIG = '/etc/geoclue/geoclue.conf';
// The package's demo agent: GeoClue serves a user's clients only once an agent of that user has
// registered (a desktop's own agent, on a real desktop).
const DEMO_AGENT = '/usr/libexec/geoclue-2.0/demos/agent';
const DEMO_AGENT_ID = 'geoclue-demo-agent';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Processes started here, each in a group of its own, and the receivers' servers; stopAll() ends
// them.
const started = new Set();
const servers = new Set();

function start(command, args) {
  const child = spawn(command, args, { detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  started.add(child);
  let output = '';
  const keep = (chunk) => { output = (output + chunk).slice(-4000); };
  child.stdout.on('data', keep);
  child.stderr.on('data', keep);
  child.on('exit', () => started.delete(child));
  child.output = () => output;
  return child;
}

function stopAll() {
  for (const child of started) {
    try { process.kill(-child.pid, 'SIGKILL'); } catch { /* already gone */ }
  }
  started.clear();
  for (const server of servers) server.close();
  servers.clear();
}

async function waitFor(what, probe, child, timeout = 60000) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await probe().catch(() => false)) return;
    if (child.exitCode !== null || child.signalCode !== null) throw new Error(`${what}: the process ended\n${child.output()}`);
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}\n${child.output()}`);
    await sleep(100);
  }
}

// A system bus of its own in `folder`; the address goes to the program as DBUS_SYSTEM_BUS_ADDRESS.
// Every peer may own names and call every other: the bus only carries GeoClue and the window.
async function systemBus(folder) {
  const socket = path.join(folder, 'system_bus_socket');
  const config = path.join(folder, 'system-bus.conf');
  fs.writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=${socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
`);
  const daemon = start('dbus-daemon', ['--config-file', config, '--nofork', '--nopidfile']);
  const address = `unix:path=${socket}`;
  await waitFor('the system bus', async () => (await run('busctl', [`--address=${address}`, 'list'])).stdout.length > 0, daemon);
  return { address, daemon };
}

// GeoClue on `bus`, with only its NMEA source, read from `nmeaSocket`, and `appId` allowed. With no
// agents named, GeoClue waits for none, so no desktop has to answer for the user.
async function geoClue(bus, folder, { nmeaSocket, appId }) {
  const config = path.join(folder, 'geoclue.conf');
  fs.writeFileSync(config, [
    '[agent]', `whitelist=${DEMO_AGENT_ID}`,
    '[network-nmea]', 'enable=true', `nmea-socket=${nmeaSocket}`,
    '[3g]', 'enable=false', '[cdma]', 'enable=false', '[modem-gps]', 'enable=false',
    '[wifi]', 'enable=false', '[compass]', 'enable=false',
    `[${appId}]`, 'allowed=true', 'system=true', 'users=',
    '',
  ].join('\n'));
  const service = start('unshare', ['-m', '--propagation', 'private', 'sh', '-c',
    `mount --bind "$1" ${GEOCLUE_CONFIG} && DBUS_SYSTEM_BUS_ADDRESS="$2" G_MESSAGES_DEBUG=all exec ${GEOCLUE} --timeout 0`,
    'geoclue', config, bus.address]);
  await waitFor('GeoClue on the bus', async () =>
    (await run('busctl', [`--address=${bus.address}`, 'list', '--acquired'])).stdout.includes('org.freedesktop.GeoClue2'), service);
  const agent = start('env', [`DBUS_SYSTEM_BUS_ADDRESS=${bus.address}`, DEMO_AGENT]);
  await waitFor('the agent to register', async () => /New agent for user ID/.test(service.output()), agent);
  return { service, agent };
}

// NMEA 0183: the sentence's body between "$" and "*", and its checksum.
function sentence(body) {
  let sum = 0;
  for (const c of body) sum ^= c.charCodeAt(0);
  return `$${body}*${sum.toString(16).toUpperCase().padStart(2, '0')}\r\n`;
}

// Degrees as NMEA writes them: degrees and decimal minutes, and the hemisphere.
function angle(value, width, positive, negative) {
  const degrees = Math.floor(Math.abs(value));
  const minutes = (Math.abs(value) - degrees) * 60;
  return `${String(degrees).padStart(width, '0')}${minutes.toFixed(5).padStart(8, '0')},${value >= 0 ? positive : negative}`;
}

// A fix (GGA: GPS quality, 8 satellites, HDOP 0.9) and the recommended minimum (RMC) at `at`.
function fixSentences({ lat, lon }, at) {
  const iso = at.toISOString();
  const time = `${iso.slice(11, 13)}${iso.slice(14, 16)}${iso.slice(17, 19)}.${iso.slice(20, 22)}`;
  const date = `${iso.slice(8, 10)}${iso.slice(5, 7)}${iso.slice(2, 4)}`;
  const where = `${angle(lat, 2, 'N', 'S')},${angle(lon, 3, 'E', 'W')}`;
  return sentence(`GPGGA,${time},${where},1,08,0.9,12.0,M,-30.0,M,,`)
    + sentence(`GPRMC,${time},A,${where},2.7,180.0,${date},,,A`);
}

// Metres to degrees, near `lat`.
const north = (metres) => metres / 111320;
const east = (metres, lat) => metres / (111320 * Math.cos(lat * Math.PI / 180));

// The receiver: listens on `socketPath` and, once GeoClue connects, sends one fix a second along
// `route` (points in order), then keeps standing at the last one. Each fix moves a little (a
// couple of metres), as a receiver's readings do, so that every one is a new position. GeoClue
// does not connect again, so the connection stays open.
function gpsReceiver(socketPath, route) {
  const server = net.createServer((socket) => {
    let step = 0;
    const send = () => {
      const point = route[Math.min(step, route.length - 1)];
      const wobble = (step % 2 ? 1 : -1) * 2;
      step += 1;
      socket.write(fixSentences({ lat: point.lat, lon: point.lon + east(wobble, point.lat) }, new Date()));
    };
    send();
    const timer = setInterval(send, 1000);
    socket.on('close', () => clearInterval(timer));
    socket.on('error', () => clearInterval(timer));
    receiver.connected = true;
  });
  servers.add(server);
  const receiver = {
    connected: false,
    listening: new Promise((resolve) => server.listen(socketPath, resolve)),
  };
  return receiver;
}

// A walk from `from` to `to` at `speed` metres a second, one point a second, after standing at
// `from` for `wait` seconds.
function walk(from, to, { speed, wait }) {
  const dLat = to.lat - from.lat;
  const dLon = to.lon - from.lon;
  const metres = Math.hypot(dLat / north(1), dLon / east(1, from.lat));
  const steps = Math.ceil(metres / speed);
  const points = Array.from({ length: wait }, () => from);
  for (let i = 1; i <= steps; i += 1) points.push({ lat: from.lat + (dLat * i) / steps, lon: from.lon + (dLon * i) / steps });
  return points;
}

module.exports = { systemBus, geoClue, gpsReceiver, walk, north, east, stopAll };
