// A relay node for tests: a WebSocket server on a loopback address that speaks the relay messages the
// browser client and the host's relay client rely on. See README.md next to this file.
import { randomBytes, createPublicKey, verify as verifySignature } from 'node:crypto';
import { createServer as createHttpServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { WebSocket, WebSocketServer } from 'ws';

function parse(text) {
  try {
    const value = JSON.parse(text);
    return value && typeof value === 'object' && typeof value.type === 'string' ? value : null;
  } catch {
    return null;
  }
}

function fromBase64Url(text) {
  return Buffer.from(String(text).replace(/-/g, '+').replace(/_/g, '/'), 'base64');
}

// Ed25519 public key (32 raw bytes) as a Node key object.
function ed25519Key(raw) {
  const spkiPrefix = Buffer.from('302a300506032b6570032100', 'hex');
  return createPublicKey({ key: Buffer.concat([spkiPrefix, raw]), format: 'der', type: 'spki' });
}

export class RelayStandIn {
  // options:
  //   host, port          where to listen (127.0.0.1 and a free port by default)
  //   tls                 {cert, key} in PEM for wss; plain ws without
  //   hang                accept connections but never answer the WebSocket upgrade
  //   onBrowserMessage    (msg, browser) => true when the test handled the message itself
  //   upstreams           {deviceId: "wss://127.0.0.1:port/ws"}: a browser's "connect" for that ID opens a
  //                       WebSocket to that address (a host's direct endpoint) and pipes the session through
  //   challengeLabel      when set, "register" is answered with "register_challenge" and the proof is
  //                       checked: Ed25519 over label + device ID + "|" + nonce + "|" + timestamp
  //   faults              how the node misbehaves towards hosts (see setFaults); changeable at any time
  //   onEvent             (event) => void, told of every recorded event as it happens
  static async start(options = {}) {
    const relay = new RelayStandIn(options);
    await relay.#listen();
    return relay;
  }

  events = [];
  hosts = new Map(); // device ID -> {socket, verified}
  sessions = new Map(); // session ID -> {browser, host?, upstream?}
  #options;
  #server;
  #wss;
  #waiters = [];
  #sockets = new Set();
  #nextSession = 1;

  constructor(options) {
    this.#options = { host: '127.0.0.1', port: 0, faults: {}, ...options };
  }

  // Faults towards host links, merged into the current ones:
  //   refuseRegistration  answer "register" with an error and close the link (1008)
  //   dropAfterMs         cut a host link this long after confirming its registration (null: never)
  //   silence             send hosts nothing at all (no confirmation, no pong)
  //   noPong              leave pings unanswered
  //   delayMs             deliver everything to hosts this much later
  //   fractionalChallenge challenge with a timestamp that has a fraction (the proof covers its whole seconds)
  setFaults(faults) {
    this.#options.faults = { ...this.#options.faults, ...faults };
  }

  get #faults() {
    return this.#options.faults;
  }

  get url() {
    const { address, port } = this.#server.address();
    return `${this.#options.tls ? 'wss' : 'ws'}://${address}:${port}/ws`;
  }

  get port() {
    return this.#server.address().port;
  }

  async #listen() {
    const { tls, host, port, hang } = this.#options;
    this.#server = tls ? createHttpsServer({ cert: tls.cert, key: tls.key }) : createHttpServer();
    this.#server.on('connection', (socket) => {
      this.#sockets.add(socket);
      socket.on('close', () => this.#sockets.delete(socket));
    });
    this.#server.on('tlsClientError', (error) => this.#record('peer', 'tlsError', { code: error.code ?? null, message: error.message }));
    if (hang) {
      this.#server.on('upgrade', (request) => this.#record('browser', 'hang', { url: request.url, host: request.headers.host }));
    } else {
      this.#wss = new WebSocketServer({ server: this.#server, path: '/ws' });
      this.#wss.on('connection', (socket, request) => this.#accept(socket, request));
    }
    await new Promise((resolve, reject) => {
      this.#server.once('error', reject);
      this.#server.listen(port, host, resolve);
    });
  }

  #record(side, kind, msg) {
    const event = { side, kind, msg, at: Date.now() };
    this.events.push(event);
    this.#options.onEvent?.(event);
    this.#waiters = this.#waiters.filter((waiter) => {
      if (!waiter.predicate(event)) return true;
      clearTimeout(waiter.timer);
      waiter.resolve(event);
      return false;
    });
  }

  // The first recorded event (already there or still to come) that the predicate accepts.
  waitFor(predicate, timeoutMs = 20000, what = 'relay event') {
    const seen = this.events.find(predicate);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const waiter = { predicate, resolve };
      waiter.timer = setTimeout(() => {
        this.#waiters = this.#waiters.filter((w) => w !== waiter);
        reject(new Error(`timed out waiting for ${what}`));
      }, timeoutMs);
      this.#waiters.push(waiter);
    });
  }

  browserMessages(type) {
    return this.events.filter((e) => e.side === 'browser' && e.kind === 'in' && (!type || e.msg?.type === type)).map((e) => e.msg);
  }

  #accept(socket, request) {
    this.#record('peer', 'open', { url: request.url, host: request.headers.host, servername: request.socket.servername || null });
    let role = null;
    socket.on('message', (data, isBinary) => {
      if (isBinary) {
        if (role === 'host') this.#fromHostBinary(socket, data);
        else this.#fromBrowserBinary(socket, data);
        return;
      }
      const msg = parse(data.toString('utf8'));
      if (!msg) return;
      if (!role) role = msg.type === 'register' ? 'host' : 'browser';
      this.#record(role, 'in', msg);
      if (role === 'host') this.#fromHost(socket, msg);
      else this.#fromBrowser(socket, msg);
    });
    socket.on('close', (code) => {
      this.#record(role ?? 'peer', 'close', { code });
      if (role === 'browser') this.#browserGone(socket);
      if (role === 'host') this.#hostGone(socket);
    });
    socket.on('error', () => {});
  }

  sendToBrowser(browser, msg) {
    this.#record('browser', 'out', msg);
    browser?.send(JSON.stringify(msg));
  }

  #sendToHost(host, msg) {
    this.#record('host', 'out', msg);
    this.#deliverToHost(host, JSON.stringify(msg));
  }

  #deliverToHost(host, data) {
    const { silence, delayMs } = this.#faults;
    if (silence) return;
    const send = () => host.readyState === WebSocket.OPEN && host.send(data, { binary: Buffer.isBuffer(data) });
    if (delayMs) setTimeout(send, delayMs);
    else send();
  }

  #hostSocket(deviceId) {
    const socket = this.hosts.get(String(deviceId))?.socket;
    if (!socket) throw new Error(`no host registered as ${deviceId}`);
    return socket;
  }

  // A session the relay announces to a registered host without a browser behind it: what the host sends
  // it is only recorded.
  injectSession(deviceId, { sessionId, clientDeviceId = 'browser' }) {
    const host = this.#hostSocket(deviceId);
    this.sessions.set(sessionId, { browser: null, host });
    this.#sendToHost(host, { type: 'incoming_connect', session_id: sessionId, client_device_id: clientDeviceId });
  }

  // Anything to a registered host as it stands: a message object, raw text, or a Buffer.
  sendToHost(deviceId, message) {
    const host = this.#hostSocket(deviceId);
    const data = Buffer.isBuffer(message) || typeof message === 'string' ? message : JSON.stringify(message);
    this.#record('host', 'out', Buffer.isBuffer(message) ? { binary: message.toString('hex') } : message);
    this.#deliverToHost(host, data);
  }

  closeHost(deviceId, code = 1000) {
    this.#hostSocket(deviceId).close(code);
  }

  // ---- host links ----

  #fromHost(socket, msg) {
    switch (msg.type) {
      case 'register': {
        const deviceId = String(msg.device_id ?? '');
        if (this.#faults.refuseRegistration) {
          this.#sendToHost(socket, { type: 'error', message: 'registration refused' });
          socket.close(1008);
          return;
        }
        const entry = { socket, deviceId, publicKey: msg.public_key ?? '', verified: false, nonce: null, timestamp: 0 };
        this.hosts.set(deviceId, entry);
        if (this.#options.challengeLabel) {
          entry.nonce = randomBytes(16).toString('hex');
          entry.timestamp = Math.floor(Date.now() / 1000);
          const sent = this.#faults.fractionalChallenge ? entry.timestamp + 0.75 : entry.timestamp;
          this.#sendToHost(socket, { type: 'register_challenge', nonce: entry.nonce, timestamp: sent });
        } else {
          this.#confirm(socket, false);
        }
        return;
      }
      case 'register_proof': {
        const entry = this.hosts.get(String(msg.device_id ?? ''));
        if (!entry || entry.socket !== socket) return;
        const text = `${this.#options.challengeLabel}${entry.deviceId}|${entry.nonce}|${entry.timestamp}`;
        try {
          entry.verified = verifySignature(null, Buffer.from(text, 'utf8'), ed25519Key(fromBase64Url(entry.publicKey)), fromBase64Url(msg.signature));
        } catch {
          entry.verified = false;
        }
        if (entry.verified) this.#confirm(socket, true);
        else this.#sendToHost(socket, { type: 'error', message: 'proof of possession failed' });
        return;
      }
      case 'ping':
        if (!this.#faults.noPong) this.#sendToHost(socket, { type: 'pong', timestamp: msg.timestamp });
        return;
      case 'disconnect': {
        const session = this.sessions.get(msg.session_id);
        if (session?.host === socket) this.#endSession(msg.session_id, msg.reason ?? 'disconnect');
        return;
      }
      default: {
        const session = this.sessions.get(msg.session_id);
        if (session?.host === socket) this.sendToBrowser(session.browser, msg);
      }
    }
  }

  #confirm(socket, verified) {
    this.#sendToHost(socket, { type: 'registered', verified_pop: verified });
    const { dropAfterMs } = this.#faults;
    if (dropAfterMs != null) setTimeout(() => socket.terminate(), dropAfterMs);
  }

  #fromHostBinary(socket, data) {
    const length = data[0];
    if (!(length >= 1 && length <= 64) || data.length <= length + 1) return;
    const sessionId = data.subarray(1, 1 + length).toString('latin1');
    const session = this.sessions.get(sessionId);
    if (session?.host !== socket) return;
    this.#record('host', 'binary', { sessionId, length: data.length - length - 1, head: data.subarray(0, 24).toString('hex') });
    session.browser?.send(data.subarray(1 + length), { binary: true });
  }

  #hostGone(socket) {
    for (const [id, entry] of this.hosts) if (entry.socket === socket) this.hosts.delete(id);
    for (const [id, session] of this.sessions) if (session.host === socket) this.#endSession(id, 'host_disconnected');
  }

  // ---- browsers ----

  #sessionOf(browser) {
    for (const [id, session] of this.sessions) if (session.browser === browser) return [id, session];
    return [null, null];
  }

  #fromBrowser(socket, msg) {
    if (this.#options.onBrowserMessage?.(msg, socket, this)) return;
    const [sessionId, session] = this.#sessionOf(socket);
    if (msg.type === 'connect' && !session) {
      this.#connect(socket, String(msg.target_device_id ?? ''));
      return;
    }
    if (!session) return;
    if (session.upstream) {
      if (session.upstream.readyState === WebSocket.OPEN) session.upstream.send(JSON.stringify(msg));
      return;
    }
    this.#sendToHost(session.host, { ...msg, session_id: sessionId });
  }

  #fromBrowserBinary(socket, data) {
    const [sessionId, session] = this.#sessionOf(socket);
    if (!session) return;
    if (session.upstream) {
      if (session.upstream.readyState === WebSocket.OPEN) session.upstream.send(data, { binary: true });
      return;
    }
    const id = Buffer.from(sessionId, 'latin1');
    session.host.send(Buffer.concat([Buffer.from([id.length]), id, data]), { binary: true });
  }

  #connect(browser, deviceId) {
    const sessionId = `s${this.#nextSession++}_${randomBytes(4).toString('hex')}`;
    const upstreamUrl = this.#options.upstreams?.[deviceId];
    const host = this.hosts.get(deviceId);
    if (upstreamUrl) {
      const upstream = new WebSocket(upstreamUrl, { rejectUnauthorized: false });
      this.sessions.set(sessionId, { browser, upstream });
      upstream.on('open', () => this.sendToBrowser(browser, { type: 'session_ready', session_id: sessionId, host_device_id: deviceId }));
      upstream.on('message', (data, isBinary) => {
        if (isBinary) browser.send(data, { binary: true });
        else browser.send(data.toString('utf8'));
      });
      upstream.on('close', () => this.#endSession(sessionId, 'host_closed'));
      upstream.on('error', () => {});
      return;
    }
    if (!host || (this.#options.challengeLabel && !host.verified)) {
      this.sendToBrowser(browser, { type: 'error', message: 'Device not found or offline' });
      return;
    }
    this.sessions.set(sessionId, { browser, host: host.socket });
    this.#sendToHost(host.socket, { type: 'incoming_connect', session_id: sessionId, client_device_id: 'browser' });
    this.sendToBrowser(browser, { type: 'session_ready', session_id: sessionId, host_device_id: deviceId });
  }

  #endSession(sessionId, reason) {
    const session = this.sessions.get(sessionId);
    if (!session) return;
    this.sessions.delete(sessionId);
    if (session.browser?.readyState === WebSocket.OPEN) this.sendToBrowser(session.browser, { type: 'session_closed', reason });
    if (session.host?.readyState === WebSocket.OPEN) this.#sendToHost(session.host, { type: 'session_closed', session_id: sessionId });
    if (session.upstream) session.upstream.close();
  }

  #browserGone(socket) {
    const [sessionId, session] = this.#sessionOf(socket);
    if (!session) return;
    this.sessions.delete(sessionId);
    if (session.host?.readyState === WebSocket.OPEN) this.#sendToHost(session.host, { type: 'session_closed', session_id: sessionId });
    if (session.upstream) session.upstream.close();
  }

  async close() {
    for (const waiter of this.#waiters) clearTimeout(waiter.timer);
    this.#waiters = [];
    for (const client of this.#wss?.clients ?? []) client.terminate();
    for (const socket of this.#sockets) socket.destroy();
    await new Promise((resolve) => this.#server.close(() => resolve()));
  }
}
