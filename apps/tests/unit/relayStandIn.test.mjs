// The relay stand-in itself, as the host's relay client will meet it: registration with a proof of the
// host key, session text tagged with its ID, framed binary, and the session's end.
import assert from 'node:assert/strict';
import { generateKeyPairSync, sign } from 'node:crypto';
import { after, before, describe, it } from 'node:test';
import { WebSocket } from 'ws';
import { RelayStandIn } from '../relay/RelayStandIn.mjs';

const LABEL = 'test-relay-proof-v1 |';

function open(url) {
  const socket = new WebSocket(url);
  const inbox = [];
  const waiting = [];
  socket.on('message', (data, isBinary) => {
    const item = isBinary ? Buffer.from(data) : JSON.parse(data.toString());
    const waiter = waiting.shift();
    if (waiter) waiter(item);
    else inbox.push(item);
  });
  return {
    socket,
    ready: new Promise((resolve) => socket.once('open', resolve)),
    next: () => (inbox.length ? Promise.resolve(inbox.shift()) : new Promise((resolve) => waiting.push(resolve))),
    send: (value) => socket.send(Buffer.isBuffer(value) ? value : JSON.stringify(value)),
  };
}

describe('relay stand-in', () => {
  let relay;
  before(async () => {
    relay = await RelayStandIn.start({ challengeLabel: LABEL });
  });
  after(() => relay.close());

  it('registers a host that proves its key, and carries a browser session both ways', async () => {
    const { publicKey, privateKey } = generateKeyPairSync('ed25519');
    const rawPublic = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32);
    const host = open(relay.url);
    await host.ready;
    host.send({ type: 'register', role: 'host', binary_mode: 'framed', device_id: '294414422', edition: 'ru', public_key: rawPublic.toString('base64url') });
    const challenge = await host.next();
    assert.equal(challenge.type, 'register_challenge');
    const proof = sign(null, Buffer.from(`${LABEL}294414422|${challenge.nonce}|${challenge.timestamp}`), privateKey);
    host.send({ type: 'register_proof', device_id: '294414422', signature: proof.toString('base64url') });
    assert.deepEqual(await host.next(), { type: 'registered', verified_pop: true });

    const browser = open(relay.url);
    await browser.ready;
    browser.send({ type: 'connect', target_device_id: '294414422', edition: 'ru' });
    const incoming = await host.next();
    assert.equal(incoming.type, 'incoming_connect');
    const ready = await browser.next();
    assert.deepEqual(ready, { type: 'session_ready', session_id: incoming.session_id, host_device_id: '294414422' });

    browser.send({ type: 'e2ee_client_hello', client_ecdh_pub: 'AA==', client_nonce: 'AA==' });
    assert.deepEqual(await host.next(), { type: 'e2ee_client_hello', client_ecdh_pub: 'AA==', client_nonce: 'AA==', session_id: incoming.session_id });
    host.send({ type: 'e2ee_server_hello', session_id: incoming.session_id });
    assert.equal((await browser.next()).type, 'e2ee_server_hello');

    const id = Buffer.from(incoming.session_id);
    host.send(Buffer.concat([Buffer.from([id.length]), id, Buffer.from([0x0a, 1, 2])]));
    assert.deepEqual([...(await browser.next())], [0x0a, 1, 2]);
    browser.send(Buffer.from([0x0b, 9]));
    assert.deepEqual([...(await host.next())], [id.length, ...id, 0x0b, 9]);

    host.send({ type: 'disconnect', session_id: incoming.session_id, reason: 'server_disconnect_all' });
    assert.deepEqual(await browser.next(), { type: 'session_closed', reason: 'server_disconnect_all' });
    assert.deepEqual(await host.next(), { type: 'session_closed', session_id: incoming.session_id });
    host.socket.close();
    browser.socket.close();
  });

  it('refuses a wrong proof and answers an unknown device with an error', async () => {
    const { publicKey } = generateKeyPairSync('ed25519');
    const { privateKey: otherKey } = generateKeyPairSync('ed25519');
    const host = open(relay.url);
    await host.ready;
    host.send({ type: 'register', device_id: '111222333', public_key: publicKey.export({ format: 'der', type: 'spki' }).subarray(-32).toString('base64url') });
    const challenge = await host.next();
    const proof = sign(null, Buffer.from(`${LABEL}111222333|${challenge.nonce}|${challenge.timestamp}`), otherKey);
    host.send({ type: 'register_proof', device_id: '111222333', signature: proof.toString('base64url') });
    assert.equal((await host.next()).type, 'error');

    const browser = open(relay.url);
    await browser.ready;
    browser.send({ type: 'connect', target_device_id: '999888777', edition: 'global' });
    assert.deepEqual(await browser.next(), { type: 'error', message: 'Device not found or offline' });
    host.socket.close();
    browser.socket.close();
  });
});
