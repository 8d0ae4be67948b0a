// The browser's side of the end-to-end encryption: P-256 key agreement with the host, the host identity's
// Ed25519 signature over the handshake, two AES-256-GCM keys from HKDF-SHA-256, and sealing and opening with
// a 64-bit counter per direction. Everything runs on WebCrypto, passed in as `webCrypto`.
import { concatBytes, fromBase64, readUint64BE, toBase64, uint64BE, utf8 } from './bytes.js';

// Shared with the host byte for byte (a test compares them with the host's source).
export const E2EE_LABELS = Object.freeze({
  signatureDomain: 'orvant-e2ee-v1-host-signing',
  hostToClient: 'orvant-e2ee-v1 host-to-client aead',
  clientToHost: 'orvant-e2ee-v1 client-to-host aead',
});

export const IV_LENGTH = 12;
export const GCM_TAG_LENGTH = 16;

// The identity check could not run at all (no Ed25519 in this browser, or a key that does not import).
export class IdentityUnverifiable extends Error {}

export async function createClientHello(webCrypto) {
  const keyPair = await webCrypto.subtle.generateKey({ name: 'ECDH', namedCurve: 'P-256' }, false, ['deriveBits']);
  const publicKey = new Uint8Array(await webCrypto.subtle.exportKey('raw', keyPair.publicKey));
  const clientNonce = webCrypto.getRandomValues(new Uint8Array(32));
  return {
    message: { type: 'e2ee_client_hello', client_ecdh_pub: toBase64(publicKey), client_nonce: toBase64(clientNonce) },
    keyPair,
    clientNonce,
  };
}

// The fields of "e2ee_server_hello" as bytes; throws on a field that is not base64.
export function decodeServerHello(msg) {
  const optional = (value) => (typeof value === 'string' && value !== '' ? fromBase64(value) : new Uint8Array(0));
  return {
    hostEcdhPub: fromBase64(msg.host_ecdh_pub),
    hostNonce: fromBase64(msg.host_nonce),
    hostIdentityPub: optional(msg.host_identity_pub),
    signature: optional(msg.signature),
  };
}

export function handshakeSignaturePayload(hostEcdhPub, clientNonce, hostNonce) {
  return concatBytes(utf8(E2EE_LABELS.signatureDomain), hostEcdhPub, clientNonce, hostNonce);
}

// True when the signature verifies; throws IdentityUnverifiable when the browser cannot check it.
export async function verifyHostSignature(webCrypto, hello, clientNonce) {
  let key;
  try {
    key = await webCrypto.subtle.importKey('raw', hello.hostIdentityPub, { name: 'Ed25519' }, false, ['verify']);
  } catch (error) {
    throw new IdentityUnverifiable(error?.message ?? String(error));
  }
  const payload = handshakeSignaturePayload(hello.hostEcdhPub, clientNonce, hello.hostNonce);
  try {
    return await webCrypto.subtle.verify({ name: 'Ed25519' }, key, hello.signature, payload);
  } catch (error) {
    throw new IdentityUnverifiable(error?.message ?? String(error));
  }
}

// What a presented, validly signed identity key means for the key pinned for the target: 'pin' (none yet),
// 'accept' (the same key) or 'reject' (another key).
export function pinDecision(pinnedBase64, presentedKey) {
  if (!pinnedBase64) return 'pin';
  return pinnedBase64 === toBase64(presentedKey) ? 'accept' : 'reject';
}

export async function deriveSessionKeys(webCrypto, keyPair, hello, clientNonce) {
  const { subtle } = webCrypto;
  const hostKey = await subtle.importKey('raw', hello.hostEcdhPub, { name: 'ECDH', namedCurve: 'P-256' }, false, []);
  const shared = await subtle.deriveBits({ name: 'ECDH', public: hostKey }, keyPair.privateKey, 256);
  const salt = new Uint8Array(await subtle.digest('SHA-256', concatBytes(hello.hostNonce, clientNonce)));
  const prefixes = new Uint8Array(await subtle.digest('SHA-256', salt));
  const secret = await subtle.importKey('raw', shared, 'HKDF', false, ['deriveKey']);
  const aesKey = (label, usage) =>
    subtle.deriveKey({ name: 'HKDF', hash: 'SHA-256', salt, info: utf8(label) }, secret,
      { name: 'AES-GCM', length: 256 }, false, [usage]);
  return {
    openKey: await aesKey(E2EE_LABELS.hostToClient, 'decrypt'),
    sealKey: await aesKey(E2EE_LABELS.clientToHost, 'encrypt'),
    hostPrefix: prefixes.slice(0, 4),
    clientPrefix: prefixes.slice(4, 8),
  };
}

// The highest counter accepted so far, with "none yet" kept apart from zero, so that the host's first
// counter 0 is taken once and never again.
export class ReplayGuard {
  #last = null;

  admits(counter) {
    return this.#last === null || counter > this.#last;
  }

  commit(counter) {
    this.#last = counter;
  }

  get last() {
    return this.#last;
  }
}

// Seals the browser's messages in call order: the counter is taken at the call (starting at 1), the
// encryption runs on one chain so that frames leave in counter order, and a message whose turn comes after
// its socket stopped being current is dropped with its counter.
export class OutgoingSealer {
  #subtle;
  #key;
  #prefix;
  #next = 1n;
  #chain = Promise.resolve();

  constructor(webCrypto, key, prefix) {
    this.#subtle = webCrypto.subtle;
    this.#key = key;
    this.#prefix = prefix;
  }

  get nextCounter() {
    return this.#next;
  }

  // deliver(ivCiphertextTag) runs only while isCurrent() holds; resolves once this message is done.
  seal(plaintext, isCurrent, deliver) {
    const counter = this.#next;
    this.#next += 1n;
    const step = this.#chain.then(async () => {
      if (!isCurrent()) return false;
      const iv = concatBytes(this.#prefix, uint64BE(counter));
      const sealed = new Uint8Array(await this.#subtle.encrypt({ name: 'AES-GCM', iv }, this.#key, plaintext));
      if (!isCurrent()) return false;
      deliver(concatBytes(iv, sealed));
      return true;
    });
    this.#chain = step.catch(() => false);
    return step;
  }
}

// Opens the host's sealed text envelopes and frames, one after another in arrival order, through one replay
// guard for the host's direction. The counter rises only for data that authenticates, so a forged frame
// with a huge counter cannot lock the session out. Resolves to the plaintext, or null when dropped.
export class IncomingOpener {
  #subtle;
  #key;
  #guard = new ReplayGuard();
  #chain = Promise.resolve();

  constructor(webCrypto, key) {
    this.#subtle = webCrypto.subtle;
    this.#key = key;
  }

  get lastCounter() {
    return this.#guard.last;
  }

  // ivCiphertextTag: the 12-byte IV, the ciphertext and the 16-byte tag.
  open(ivCiphertextTag) {
    const step = this.#chain.then(async () => {
      if (ivCiphertextTag.length < IV_LENGTH + GCM_TAG_LENGTH) return null;
      const iv = ivCiphertextTag.subarray(0, IV_LENGTH);
      const counter = readUint64BE(iv, 4);
      if (!this.#guard.admits(counter)) return null;
      let plain;
      try {
        plain = await this.#subtle.decrypt({ name: 'AES-GCM', iv }, this.#key, ivCiphertextTag.subarray(IV_LENGTH));
      } catch {
        return null;
      }
      this.#guard.commit(counter);
      return new Uint8Array(plain);
    });
    this.#chain = step.catch(() => null);
    return step;
  }
}
