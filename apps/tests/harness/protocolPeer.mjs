// The host's end of the browser protocol for tests of the client's own behaviour: a WSS server on a
// loopback port whose end-to-end encryption is the host's real E2EESessionManager (through HostPeer).
// It records what the browser sends (opened) and lets the test send sealed texts and frames, replay what
// it sent, or answer the handshake badly. The real host's end-to-end tests cover everything behind it.
import { randomBytes } from 'node:crypto';
import { createServer } from 'node:https';
import { WebSocketServer } from 'ws';
import { fromBase64, toBase64 } from '../../web-client/src/lib/bytes.js';
import { HostPeer } from './hostPeer.mjs';
import { selfSignedCertificate } from './certificates.mjs';

const tls = selfSignedCertificate();

// One browser connection.
class PeerSession {
  received = []; // {type, ...} as the browser sent them, with `sealed` and (when sealed) `counter`
  sentSealed = []; // the payloads sent, for replays
  #socket;
  #host;
  #options;
  #waiters = [];

  constructor(socket, options) {
    this.#socket = socket;
    this.#options = options;
    this.#host = new HostPeer({ identitySeed: options.identitySeed });
    socket.on('message', (data, isBinary) => {
      if (!isBinary) this.#onText(data.toString('utf8'));
    });
    socket.on('close', () => {
      this.closed = true;
      this.#host.close();
      this.#notify();
    });
  }

  #notify() {
    this.#waiters = this.#waiters.filter((waiter) => {
      const hit = waiter.predicate(this);
      if (hit) {
        clearTimeout(waiter.timer);
        waiter.resolve(hit);
      }
      return !hit;
    });
  }

  // Resolves with the predicate's first truthy answer over this session's state.
  waitFor(predicate, what, timeoutMs = 20000) {
    const hit = predicate(this);
    if (hit) return Promise.resolve(hit);
    return new Promise((resolve, reject) => {
      const waiter = { predicate, resolve };
      waiter.timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), timeoutMs);
      this.#waiters.push(waiter);
    });
  }

  message(type) {
    return this.waitFor((s) => s.received.find((m) => m.type === type), `a "${type}" message from the browser`);
  }

  async #onText(text) {
    let msg;
    try {
      msg = JSON.parse(text);
    } catch {
      return;
    }
    if (msg.type === 'e2ee_client_hello') {
      this.received.push({ ...msg, sealed: false });
      await this.#answerHello(msg);
    } else if (msg.type === 'e2ee' && typeof msg.payload === 'string') {
      const packet = toBase64(new Uint8Array([0x0b, ...fromBase64(msg.payload)]));
      const opened = await this.#host.request({ op: 'open', packet });
      if (opened.error) {
        this.received.push({ type: '(refused)', error: opened.error, sealed: true });
      } else {
        const counter = Number(new DataView(fromBase64(msg.payload).buffer).getBigUint64(4));
        this.received.push({ ...JSON.parse(new TextDecoder().decode(fromBase64(opened.plaintext))), sealed: true, counter });
      }
    } else {
      this.received.push({ ...msg, sealed: false });
    }
    this.#notify();
  }

  async #answerHello(msg) {
    const hello = await this.#host.request({ op: 'hello', client_ecdh_pub: msg.client_ecdh_pub, client_nonce: msg.client_nonce });
    if (this.#options.hello === 'silent') return;
    if (this.#options.hello === 'unsigned') {
      hello.signature = '';
      hello.host_identity_pub = '';
    }
    if (this.#options.identityKey) hello.host_identity_pub = this.#options.identityKey;
    this.hostIdentityKey = hello.host_identity_pub;
    this.#socket.send(JSON.stringify(hello));
  }

  async #seal(bytes) {
    const answer = await this.#host.request({ op: 'seal', plaintext: toBase64(bytes) });
    return fromBase64(answer.frame);
  }

  // A JSON message as the host sends it once encryption is agreed: an "e2ee" envelope.
  async sendSealed(msg) {
    const frame = await this.#seal(new TextEncoder().encode(JSON.stringify(msg)));
    const envelope = JSON.stringify({ type: 'e2ee', payload: toBase64(frame.subarray(1)) });
    this.sentSealed.push({ text: envelope });
    this.#socket.send(envelope);
  }

  // A binary frame (0x01, 0x02, ...) sealed into a 0x0A frame.
  async sendSealedFrame(bytes) {
    const frame = await this.#seal(bytes);
    this.sentSealed.push({ binary: frame });
    this.#socket.send(frame, { binary: true });
  }

  sendPlain(msg) {
    this.#socket.send(JSON.stringify(msg));
  }

  sendPlainFrame(bytes) {
    this.#socket.send(bytes, { binary: true });
  }

  // Sends the n-th sealed item again, byte for byte.
  replay(index) {
    const item = this.sentSealed.at(index);
    if (item.text) this.#socket.send(item.text);
    else this.#socket.send(item.binary, { binary: true });
  }

  close() {
    this.#socket.close();
  }
}

export class ProtocolPeer {
  sessions = [];
  #server;
  #wss;
  #options;
  #waiters = [];

  // options.hello: 'signed' (default), 'unsigned' or 'silent'; options.identityKey replaces the key sent;
  // options.port: the port to listen on (a host back on its own), any free one when absent;
  // options.identitySeed: the host's key, to be the same host as before.
  static async start(options = {}) {
    const peer = new ProtocolPeer(options);
    await new Promise((resolve) => peer.#server.listen(options.port ?? 0, '127.0.0.1', resolve));
    return peer;
  }

  constructor(options) {
    // One identity key for every connection, as one host has.
    this.#options = { identitySeed: randomBytes(32).toString('hex'), ...options };
    this.#server = createServer({ cert: tls.cert, key: tls.key });
    this.#wss = new WebSocketServer({ server: this.#server });
    this.#wss.on('connection', (socket) => {
      const session = new PeerSession(socket, this.#options);
      this.sessions.push(session);
      for (const waiter of this.#waiters.splice(0)) waiter(session);
    });
  }

  get port() {
    return this.#server.address().port;
  }

  get origin() {
    return `https://127.0.0.1:${this.port}`;
  }

  // The n-th browser connection, counting from 0, once it is there.
  session(n = 0) {
    if (this.sessions[n]) return Promise.resolve(this.sessions[n]);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('timed out waiting for the browser to connect')), 20000);
      const check = () => {
        if (this.sessions[n]) {
          clearTimeout(timer);
          resolve(this.sessions[n]);
        } else this.#waiters.push(check);
      };
      check();
    });
  }

  setOptions(options) {
    Object.assign(this.#options, options);
  }

  async close() {
    for (const client of this.#wss.clients) client.terminate();
    await new Promise((resolve) => this.#server.close(() => resolve()));
  }
}
