// What travels over the open socket: the end-to-end handshake, sealing and opening, the one way out for
// every JSON message (sendJson), and the dispatcher of the host's messages to the handlers their modules
// register. It imports no module of the page above it: what a message or a failed handshake does is the
// business of the module that registers it or starts the handshake.
import {
  createClientHello, decodeServerHello, deriveSessionKeys, IdentityUnverifiable, IncomingOpener, OutgoingSealer,
  pinDecision, verifyHostSignature,
} from '../lib/e2ee.js';
import { fromBase64, toBase64, utf8 } from '../lib/bytes.js';
import { escapeHtml } from '../lib/format.js';
import { $, local, logRemote, t } from './env.js';
import { isCurrent, state } from './state.js';
import { errorMarkup } from './ui.js';

export const VIEW_ONLY_BLOCKED_TYPES = new Set(['pointer', 'scroll', 'keyboard', 'switchLanguage', 'setLanguage',
  'pasteText', 'pasteImage', 'typeText', 'setClipboard', 'setImageClipboard']);
const SEALING_EXEMPT_TYPES = new Set(['connect', 'e2ee_client_hello', 'ping']);

const HANDSHAKE_TIMEOUT_MS = 2500;

let e2ee = freshE2EE();

function freshE2EE() {
  return { attempt: null, sealer: null, opener: null, established: false };
}

export function resetE2EE() {
  if (e2ee.attempt?.timer) clearTimeout(e2ee.attempt.timer);
  e2ee = freshE2EE();
  $('e2eeBadge')?.classList.add('hidden');
}

// The key a target's host identity is pinned under: the device ID of a relay target, else "host:port".
function pinStorageKey() {
  const target = state.activeIsRelayMode ? state.activeTargetDevId : state.activeDirectAddress;
  return `orvantHostKey_${target}`;
}

// `onComplete` runs once the keys are agreed; `onFailure(markup, {retryable})` ends the attempt, `retryable`
// marking a failure a later attempt may not meet (no answer, a refusal), which a reconnection waits out; a
// host whose identity does not check out ends it.
export async function startE2EEHandshake(generation, socket, onComplete, onFailure) {
  resetE2EE();
  const webCrypto = window.crypto;
  if (!webCrypto?.subtle) {
    logRemote('[E2EE] WebCrypto is not available; refusing to connect without end-to-end encryption');
    onFailure(errorMarkup(t('e2eeUnavailableTitle'), t('e2eeUnavailableBody')));
    return;
  }
  const attempt = { onComplete, onFailure, keyPair: null, clientNonce: null, done: false, timer: null };
  e2ee.attempt = attempt;
  attempt.timer = setTimeout(() => {
    if (e2ee.attempt !== attempt || attempt.done || !isCurrent(generation, socket)) return;
    logRemote('[E2EE] The host did not complete the encrypted handshake in time');
    attempt.onFailure(errorMarkup(t('e2eeNoAnswerTitle'), t('e2eeNoAnswerBody')), { retryable: true });
  }, HANDSHAKE_TIMEOUT_MS);
  try {
    const hello = await createClientHello(webCrypto);
    if (e2ee.attempt !== attempt || !isCurrent(generation, socket)) return;
    attempt.keyPair = hello.keyPair;
    attempt.clientNonce = hello.clientNonce;
    sendJson(hello.message);
  } catch (error) {
    if (e2ee.attempt !== attempt || !isCurrent(generation, socket)) return;
    logRemote(`[E2EE] Handshake failed: ${error?.message ?? error}`);
    attempt.onFailure(errorMarkup(t('e2eeNoAnswerTitle'), t('e2eeNoAnswerBody')), { retryable: true });
  }
}

function showIdentityError(attempt, logLine) {
  logRemote(logLine);
  attempt.onFailure(errorMarkup(t('mitmError')));
}

async function handleServerHello(msg) {
  const attempt = e2ee.attempt;
  if (!attempt || !attempt.keyPair || attempt.done) return;
  attempt.done = true;
  clearTimeout(attempt.timer);
  const generation = state.connectionGeneration;
  const socket = state.ws;
  let hello;
  try {
    hello = decodeServerHello(msg);
  } catch {
    attempt.onFailure(errorMarkup(t('e2eeNoAnswerTitle'), t('e2eeNoAnswerBody')), { retryable: true });
    return;
  }
  const pinKey = pinStorageKey();
  const pinned = local.get(pinKey, '');
  // The host's hello is always checked: an unsigned hello, or a browser that cannot check Ed25519, ends the
  // attempt before anything secret is sent.
  if (hello.hostIdentityPub.length === 0 || hello.signature.length === 0) {
    if (pinned) showIdentityError(attempt, '[E2EE] Unsigned host hello for a pinned target');
    else showIdentityError(attempt, '[E2EE] The host did not sign its handshake');
    return;
  }
  if (hello.hostIdentityPub.length !== 32 || hello.signature.length !== 64) {
    showIdentityError(attempt, '[E2EE] The host identity key or signature has the wrong size');
    return;
  }
  let valid;
  try {
    valid = await verifyHostSignature(window.crypto, hello, attempt.clientNonce);
  } catch (error) {
    if (!isCurrent(generation, socket)) return;
    logRemote(`[E2EE] Ed25519 verification unavailable: ${error?.message ?? error}`);
    if (error instanceof IdentityUnverifiable) {
      attempt.onFailure(errorMarkup(t('ed25519UnavailableTitle'), t('ed25519UnavailableBody')));
    } else {
      attempt.onFailure(errorMarkup(t('mitmError')));
    }
    return;
  }
  if (!isCurrent(generation, socket)) return;
  const decision = valid ? pinDecision(pinned, hello.hostIdentityPub) : 'reject';
  if (decision === 'reject') {
    showIdentityError(attempt, '[E2EE] Host identity signature verification failed');
    return;
  }
  try {
    const keys = await deriveSessionKeys(window.crypto, attempt.keyPair, hello, attempt.clientNonce);
    if (!isCurrent(generation, socket) || e2ee.attempt !== attempt) return;
    if (decision === 'pin') local.set(pinKey, toBase64(hello.hostIdentityPub));
    e2ee.sealer = new OutgoingSealer(window.crypto, keys.sealKey, keys.clientPrefix);
    e2ee.opener = new IncomingOpener(window.crypto, keys.openKey);
    e2ee.established = true;
  } catch (error) {
    if (!isCurrent(generation, socket)) return;
    logRemote(`[E2EE] Key agreement failed: ${error?.message ?? error}`);
    attempt.onFailure(errorMarkup(t('e2eeNoAnswerTitle'), t('e2eeNoAnswerBody')), { retryable: true });
    return;
  }
  $('e2eeBadge')?.classList.remove('hidden');
  logRemote('[E2EE] Step 3: Session established! AES-256-GCM keys ready');
  attempt.onComplete();
}

// The host refused the key agreement: the attempt ends at once instead of waiting for the time-out.
function handleE2EEError(msg) {
  const attempt = e2ee.attempt;
  if (!attempt || attempt.done) return;
  attempt.done = true;
  clearTimeout(attempt.timer);
  const detail = typeof msg.error === 'string' ? msg.error : typeof msg.message === 'string' ? msg.message : '';
  logRemote(`[E2EE] The host refused the handshake: ${detail}`);
  attempt.onFailure(errorMarkup(t('e2eeNoAnswerTitle'), t('e2eeNoAnswerBody'), escapeHtml(detail)), { retryable: true });
}

export function sendJson(obj) {
  if (state.isViewOnly && VIEW_ONLY_BLOCKED_TYPES.has(obj.type)) return;
  const socket = state.ws;
  if (!socket || socket.readyState !== WebSocket.OPEN) return;
  if (SEALING_EXEMPT_TYPES.has(obj.type)) {
    socket.send(JSON.stringify(obj));
    return;
  }
  // Nothing but the handshake and the keep-alive ever leaves unsealed.
  if (!e2ee.established) return;
  const generation = state.connectionGeneration;
  const stillOpen = () => isCurrent(generation, socket) && socket.readyState === WebSocket.OPEN;
  e2ee.sealer
    .seal(utf8(JSON.stringify(obj)), stillOpen, (sealed) => socket.send(JSON.stringify({ type: 'e2ee', payload: toBase64(sealed) })))
    .catch((error) => console.warn('[E2EE] sealing failed', error));
}

// A sealed text envelope: dropped without keys, when shorter than IV and tag, when it does not open or
// replays an old counter.
async function handleSealedText(payload) {
  const opener = e2ee.opener;
  if (!opener) return;
  let bytes;
  try {
    bytes = fromBase64(payload);
  } catch {
    return;
  }
  if (bytes.length < 28) return;
  const generation = state.connectionGeneration;
  const plain = await opener.open(bytes);
  if (!plain || generation !== state.connectionGeneration || e2ee.opener !== opener) return;
  let inner;
  try {
    inner = JSON.parse(new TextDecoder().decode(plain));
  } catch (error) {
    console.warn('[E2EE] sealed message is not JSON', error);
    return;
  }
  if (inner && typeof inner === 'object') handleTextMessage(inner, true);
}

// A sealed binary frame (tag 0x0A): `deliver` takes the decrypted frame back through the frame parser.
export async function openSealedFrame(ivCiphertextTag, deliver) {
  const opener = e2ee.opener;
  if (!opener) return;
  const generation = state.connectionGeneration;
  const plain = await opener.open(ivCiphertextTag);
  if (!plain || generation !== state.connectionGeneration || e2ee.opener !== opener) return;
  deliver(plain);
}

const handlers = {
  pong: () => {},
};

// Registered by the modules that own a message ("authResult", "cursorStyle", "clipboardData", ...).
export function registerMessageHandler(type, handler) {
  handlers[type] = handler;
}

export function handleTextMessage(msg, sealed = false) {
  const type = msg?.type;
  if (typeof type !== 'string') return;
  if (type === 'e2ee') {
    if (typeof msg.payload === 'string') handleSealedText(msg.payload);
    return;
  }
  if (type === 'e2ee_server_hello') {
    handleServerHello(msg);
    return;
  }
  if (type === 'e2ee_error') {
    handleE2EEError(msg);
    return;
  }
  // Once the handshake is the first thing on every socket, a host message that is not sealed can only come
  // from someone in between.
  if (!sealed) {
    console.warn(`[E2EE] dropped an unsealed "${type}" message`);
    return;
  }
  const handler = handlers[type];
  if (handler) handler(msg);
  else console.log('[Session] unhandled message', type);
}

