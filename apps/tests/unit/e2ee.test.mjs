// The browser's end-to-end encryption against the host's own implementation (through the peer program),
// with Node's WebCrypto standing in for the browser's.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { webcrypto } from 'node:crypto';
import { concatBytes, fromBase64, readUint64BE, toBase64, utf8 } from '../../web-client/src/lib/bytes.js';
import {
  createClientHello, decodeServerHello, deriveSessionKeys, E2EE_LABELS, IdentityUnverifiable, IncomingOpener,
  OutgoingSealer, pinDecision, verifyHostSignature,
} from '../../web-client/src/lib/e2ee.js';
import { HostPeer, PEER_PROGRAM } from '../harness/hostPeer.mjs';

const sourceDir = process.env.ORVANT_SOURCE_DIR ?? path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const skipWithoutPeer = PEER_PROGRAM ? false : 'ORVANT_E2EE_PEER not set; the test command builds and sets it';

describe('labels', () => {
  it('are the host\'s, byte for byte', () => {
    const header = readFileSync(path.join(sourceDir, 'security', 'E2EESessionManager.h'), 'utf8');
    const label = (name) => new RegExp(`${name}\\s*=\\s*"([^"]*)"`).exec(header)?.[1];
    assert.equal(E2EE_LABELS.signatureDomain, label('signatureDomainLabel'));
    assert.equal(E2EE_LABELS.hostToClient, label('hostToClientLabel'));
    assert.equal(E2EE_LABELS.clientToHost, label('clientToHostLabel'));
    assert.deepEqual([27, 34, 34], Object.values(E2EE_LABELS).map((l) => utf8(l).length));
  });
});

describe('end-to-end encryption with the host', { skip: skipWithoutPeer }, () => {
  let host;
  let session;

  async function agree(peer) {
    const client = await createClientHello(webcrypto);
    const hello = decodeServerHello(await peer.request({ op: 'hello', ...client.message }));
    const keys = await deriveSessionKeys(webcrypto, client.keyPair, hello, client.clientNonce);
    return { client, hello, keys };
  }

  before(async () => {
    host = new HostPeer();
    session = await agree(host);
  });
  after(() => host?.close());

  async function hostOpens(sealed) {
    const answer = await host.request({ op: 'open', packet: toBase64(concatBytes(Uint8Array.of(0x0b), sealed)) });
    return answer.error ? { error: answer.error } : { text: new TextDecoder().decode(fromBase64(answer.plaintext)) };
  }

  async function hostSeals(text) {
    const answer = await host.request({ op: 'seal', plaintext: toBase64(utf8(text)) });
    return fromBase64(answer.frame).subarray(1);
  }

  it('verifies the host signature over the handshake and pins by key', async () => {
    const { client, hello } = session;
    assert.equal(await verifyHostSignature(webcrypto, hello, client.clientNonce), true);
    const tampered = { ...hello, signature: hello.signature.map((b, i) => (i === 5 ? b ^ 1 : b)) };
    assert.equal(await verifyHostSignature(webcrypto, tampered, client.clientNonce), false);
    const otherNonce = webcrypto.getRandomValues(new Uint8Array(32));
    assert.equal(await verifyHostSignature(webcrypto, hello, otherNonce), false);

    const other = new HostPeer();
    try {
      const second = await agree(other);
      assert.equal(await verifyHostSignature(webcrypto, second.hello, second.client.clientNonce), true);
      const pinned = toBase64(hello.hostIdentityPub);
      assert.equal(pinDecision('', hello.hostIdentityPub), 'pin');
      assert.equal(pinDecision(pinned, hello.hostIdentityPub), 'accept');
      assert.equal(pinDecision(pinned, second.hello.hostIdentityPub), 'reject');
    } finally {
      other.close();
    }
  });

  it('refuses to go on when the browser cannot check Ed25519', async () => {
    const noEd25519 = {
      subtle: {
        importKey: async (format, data, algorithm) => {
          if (algorithm.name === 'Ed25519') throw new DOMException('Unrecognized name', 'NotSupportedError');
          return webcrypto.subtle.importKey(format, data, algorithm);
        },
      },
    };
    await assert.rejects(verifyHostSignature(noEd25519, session.hello, session.client.clientNonce), IdentityUnverifiable);
  });

  it('seals the browser messages with counters from 1 in call order, dropping a stale turn with its counter', async () => {
    const sealer = new OutgoingSealer(webcrypto, session.keys.sealKey, session.keys.clientPrefix);
    const sent = [];
    let open = true;
    const deliver = (bytes) => sent.push(bytes);
    const first = sealer.seal(utf8('{"type":"auth","n":1}'), () => open, deliver);
    const second = sealer.seal(utf8('{"type":"keyframe","n":2}'), () => open, deliver);
    assert.deepEqual(await Promise.all([first, second]), [true, true]);
    open = false;
    assert.equal(await sealer.seal(utf8('{"type":"keyframe","n":3}'), () => open, deliver), false);
    open = true;
    await sealer.seal(utf8('{"type":"keyframe","n":4}'), () => open, deliver);
    assert.deepEqual(sent.map((s) => Number(readUint64BE(s, 4))), [1, 2, 4]);
    assert.deepEqual([...sent[0].subarray(0, 4)], [...session.keys.clientPrefix]);
    for (const [i, bytes] of sent.entries()) {
      assert.match((await hostOpens(bytes)).text ?? '', new RegExp(`"n":${[1, 2, 4][i]}`));
    }
    assert.ok((await hostOpens(sent[1])).error, 'the host refuses a replayed browser message');
  });

  it('opens the host frames once each, in order, and a forgery does not move the counter', async () => {
    const opener = new IncomingOpener(webcrypto, session.keys.openKey);
    const frames = [];
    for (let i = 0; i < 6; i += 1) frames.push(await hostSeals(`{"type":"pong","i":${i}}`));
    assert.equal(Number(readUint64BE(frames[0], 4)), 0, 'the host counts from 0');
    assert.equal(new TextDecoder().decode(await opener.open(frames[0])), '{"type":"pong","i":0}');
    assert.equal(await opener.open(frames[0]), null, 'a second counter 0 is a replay');
    for (const frame of frames.slice(1)) assert.notEqual(await opener.open(frame), null);
    assert.equal(opener.lastCounter, 5n);
    for (const old of [frames[3], frames[5]]) assert.equal(await opener.open(old), null);

    const next = await hostSeals('{"type":"pong","i":6}');
    const forged = next.slice();
    forged[4] = 0x7f; // counter far ahead; the tag no longer matches
    assert.equal(await opener.open(forged), null);
    forged.set(next.subarray(0, 12));
    forged[forged.length - 1] ^= 1;
    assert.equal(await opener.open(forged), null);
    assert.equal(new TextDecoder().decode(await opener.open(next)), '{"type":"pong","i":6}');
    assert.equal(await opener.open(next.subarray(0, 27)), null, 'shorter than IV and tag');
  });
});
