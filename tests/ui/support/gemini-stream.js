'use strict';
// The Gemini service for streamed answers: a real HTTPS server on the loopback that the browser
// reaches under the service's own name, whose replies the test sends event by event (a route
// fulfilled at once cannot trickle). Chromium finds it through a host mapping (`chromiumArgs`);
// WebKitGTK through its proxy, which this server also is: a CONNECT to the service's host is
// tunnelled to it, any other is refused. The certificate is made for the run and trusted only for
// the service's host (`certificate`).
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const https = require('node:https');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const HOST = 'generativelanguage.googleapis.com';
const CORS = { 'access-control-allow-origin': '*', 'access-control-expose-headers': 'Retry-After' };

function makeCertificate(folder) {
  const key = path.join(folder, 'key.pem');
  const certificate = path.join(folder, 'certificate.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', certificate,
    '-days', '2', '-subj', `/CN=${HOST}`, '-addext', `subjectAltName=DNS:${HOST}`], { stdio: 'ignore' });
  return { key: fs.readFileSync(key), cert: fs.readFileSync(certificate), file: certificate };
}

// One call that reached the service: what the browser sent, and the test's hands on the reply.
class Call {
  constructor(request, body, response) {
    this.method = request.method;
    this.url = `https://${HOST}${request.url}`;
    this.headers = request.headers;
    this.body = body;
    this.response = response;
    this.closed = new Promise((resolve) => response.on('close', resolve));
  }

  // Starts the event stream and sends one event (a partial reply, or an error body).
  send(data) {
    if (!this.response.headersSent) {
      this.response.writeHead(200, { ...CORS, 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
    }
    this.response.write(`data: ${JSON.stringify(data)}\r\n\r\n`);
  }

  end() {
    this.response.end();
  }

  // The body ends in the middle of an event, as a dropped connection reads to some engines and
  // proxies: half of `data`'s event is sent, then the normal end.
  endInside(data) {
    const event = `data: ${JSON.stringify(data)}`;
    this.response.end(event.slice(0, event.length / 2));
  }

  // The connection breaks in the middle of the stream.
  breakOff() {
    this.response.socket.destroy();
  }

  // The whole call's JSON reply, for a call that is not streamed.
  answerWhole(json) {
    this.response.writeHead(200, { ...CORS, 'content-type': 'application/json' });
    this.response.end(JSON.stringify(json));
  }

  // A refusal before any event: the whole call's JSON error.
  refuse(status, json) {
    this.response.writeHead(status, { ...CORS, 'content-type': 'application/json' });
    this.response.end(JSON.stringify(json));
  }
}

// A partial reply carrying `text`; `last` adds the finish reason and, with sources, the grounding.
function piece(text, { last = false, sources = [] } = {}) {
  const candidate = { content: { parts: [{ text }], role: 'model' }, index: 0 };
  if (last) candidate.finishReason = 'STOP';
  if (sources.length) {
    candidate.groundingMetadata = {
      webSearchQueries: ['harbour history'],
      groundingChunks: sources.map(({ title, url }) => ({ web: { uri: url, title } })),
    };
  }
  return { candidates: [candidate], usageMetadata: { promptTokenCount: 40 }, modelVersion: 'gemini-2.5-flash', responseId: 'stream-1' };
}

async function startGeminiStream() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrava-gemini-'));
  const { key, cert, file } = makeCertificate(folder);
  const calls = [];
  const waiting = [];
  const service = https.createServer({ key, cert }, (request, response) => {
    if (request.method === 'OPTIONS') {  // the browser's preflight for the key header
      response.writeHead(204, {
        ...CORS, 'access-control-allow-methods': 'GET, POST', 'access-control-allow-headers': 'content-type, x-goog-api-key',
      });
      response.end();
      return;
    }
    let body = '';
    request.setEncoding('utf8');
    request.on('data', (chunk) => { body += chunk; });
    request.on('end', () => {
      const call = new Call(request, body, response);
      const waiter = waiting.shift();
      if (waiter) waiter(call);
      else calls.push(call);
    });
  });
  // Every socket, tunnels included, so that stopping never waits for a browser to let go.
  const sockets = new Set();
  const track = (socket) => { sockets.add(socket); socket.on('close', () => sockets.delete(socket)); };
  service.on('connection', track);
  await new Promise((resolve) => service.listen(0, '127.0.0.1', resolve));
  const { port } = service.address();

  // The proxy for WebKitGTK: the service's host is tunnelled to the server above.
  const proxy = http.createServer((request, response) => { response.writeHead(403); response.end(); });
  proxy.on('connection', track);
  proxy.on('connect', (request, client, head) => {
    if (request.url !== `${HOST}:443`) {
      client.end('HTTP/1.1 403 Forbidden\r\n\r\n');
      return;
    }
    const upstream = net.connect(port, '127.0.0.1', () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    const close = () => { upstream.destroy(); client.destroy(); };
    upstream.on('error', close);
    client.on('error', close);
  });
  await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));

  return {
    host: HOST,
    certificate: file,
    proxy: `http://127.0.0.1:${proxy.address().port}`,
    chromiumArgs: [`--host-resolver-rules=MAP ${HOST}:443 127.0.0.1:${port}`, '--ignore-certificate-errors'],
    // The next call to reach the service, or the one that has reached it unanswered.
    nextCall() {
      return calls.length ? Promise.resolve(calls.shift()) : new Promise((resolve) => waiting.push(resolve));
    },
    async stop() {
      const closed = [service, proxy].map((server) => new Promise((resolve) => server.close(resolve)));
      for (const socket of sockets) socket.destroy();
      await Promise.all(closed);
      fs.rmSync(folder, { recursive: true, force: true });
    },
  };
}

module.exports = { startGeminiStream, piece, HOST };
