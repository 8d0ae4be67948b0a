// What travels over the open socket: the end-to-end handshake, sealing and opening, the one way out for
// every JSON message (sendJson), the login and its outcome, the display capabilities, and the dispatcher of
// the host's messages.
import {
  createClientHello, decodeServerHello, deriveSessionKeys, IdentityUnverifiable, IncomingOpener, OutgoingSealer,
  pinDecision, verifyHostSignature,
} from '../lib/e2ee.js';
import { fromBase64, toBase64, utf8 } from '../lib/bytes.js';
import { digitsOnly, escapeHtml } from '../lib/format.js';
import { $, BUILD_ID, edition, local, logRemote, session, t } from './env.js';
import { clearTimer, isCurrent, state } from './state.js';
import {
  errorMarkup, hideError, setConnectingState, showAccessibilityBanner, showError, showLoginScreen, showToast,
  updateConnectionBadge,
} from './ui.js';
import { continueOutageOf, retireSocket, resetConnection } from './connection.js';
import { cancelReconnect, onAuthenticated, rememberRestartHost, updateReconnectBanner } from './reconnect.js';
import { updateVncLink } from './discovery.js';
import { forgetRememberedPassword, rememberPasswordAfterLogin, currentAttemptSettings } from './login.js';
import { activeEngine, handleBinaryMessage, startVideoPipeline } from './video.js';
import { updateLanguageUI } from './input.js';
import { isBatterySaverEnabled } from './quality.js';
import { updateResolutionDisplays } from './stats.js';
import { setViewOnly, syncAutostartCheckbox } from './toolbar.js';

export const VIEW_ONLY_BLOCKED_TYPES = new Set(['pointer', 'scroll', 'keyboard', 'switchLanguage', 'setLanguage',
  'pasteText', 'pasteImage', 'typeText', 'setClipboard', 'setImageClipboard']);
const SEALING_EXEMPT_TYPES = new Set(['connect', 'e2ee_client_hello', 'ping']);

const HANDSHAKE_TIMEOUT_MS = 2500;
const STREAM_READY_TIMEOUT_MS = 10000;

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

// `retryable`: a failure a later attempt may not meet (no answer, a refusal), which a reconnection
// waits out; a host whose identity does not check out ends it.
function endAttemptWithError(markup, { badgeText, retryable = false } = {}) {
  const socket = state.ws;
  if (retryable && continueOutageOf(socket)) return;
  resetE2EE();
  retireSocket(socket);
  setConnectingState(false);
  updateConnectionBadge('offline', badgeText ?? t('offline'));
  showError(markup, true);
}

export async function startE2EEHandshake(generation, socket, onComplete) {
  resetE2EE();
  const webCrypto = window.crypto;
  if (!webCrypto?.subtle) {
    logRemote('[E2EE] WebCrypto is not available; refusing to connect without end-to-end encryption');
    endAttemptWithError(errorMarkup(t('e2eeUnavailableTitle'), t('e2eeUnavailableBody')));
    return;
  }
  const attempt = { onComplete, keyPair: null, clientNonce: null, done: false, timer: null };
  e2ee.attempt = attempt;
  attempt.timer = setTimeout(() => {
    if (e2ee.attempt !== attempt || attempt.done || !isCurrent(generation, socket)) return;
    logRemote('[E2EE] The host did not complete the encrypted handshake in time');
    endAttemptWithError(errorMarkup(t('e2eeNoAnswerTitle'), t('e2eeNoAnswerBody')), { retryable: true });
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
    endAttemptWithError(errorMarkup(t('e2eeNoAnswerTitle'), t('e2eeNoAnswerBody')), { retryable: true });
  }
}

function showIdentityError(logLine) {
  logRemote(logLine);
  endAttemptWithError(errorMarkup(t('mitmError')));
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
    endAttemptWithError(errorMarkup(t('e2eeNoAnswerTitle'), t('e2eeNoAnswerBody')), { retryable: true });
    return;
  }
  const pinKey = pinStorageKey();
  const pinned = local.get(pinKey, '');
  // The host's hello is always checked: an unsigned hello, or a browser that cannot check Ed25519, ends the
  // attempt before anything secret is sent.
  if (hello.hostIdentityPub.length === 0 || hello.signature.length === 0) {
    if (pinned) showIdentityError('[E2EE] Unsigned host hello for a pinned target');
    else showIdentityError('[E2EE] The host did not sign its handshake');
    return;
  }
  if (hello.hostIdentityPub.length !== 32 || hello.signature.length !== 64) {
    showIdentityError('[E2EE] The host identity key or signature has the wrong size');
    return;
  }
  let valid;
  try {
    valid = await verifyHostSignature(window.crypto, hello, attempt.clientNonce);
  } catch (error) {
    if (!isCurrent(generation, socket)) return;
    logRemote(`[E2EE] Ed25519 verification unavailable: ${error?.message ?? error}`);
    if (error instanceof IdentityUnverifiable) {
      endAttemptWithError(errorMarkup(t('ed25519UnavailableTitle'), t('ed25519UnavailableBody')));
    } else {
      endAttemptWithError(errorMarkup(t('mitmError')));
    }
    return;
  }
  if (!isCurrent(generation, socket)) return;
  const decision = valid ? pinDecision(pinned, hello.hostIdentityPub) : 'reject';
  if (decision === 'reject') {
    showIdentityError('[E2EE] Host identity signature verification failed');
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
    endAttemptWithError(errorMarkup(t('e2eeNoAnswerTitle'), t('e2eeNoAnswerBody')), { retryable: true });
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
  endAttemptWithError(errorMarkup(t('e2eeNoAnswerTitle'), t('e2eeNoAnswerBody'), escapeHtml(detail)), { retryable: true });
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

// A sealed binary frame (tag 0x0A): the decrypted frame goes back through the frame parser.
export async function handleSealedFrame(ivCiphertextTag) {
  const opener = e2ee.opener;
  if (!opener) return;
  const generation = state.connectionGeneration;
  const plain = await opener.open(ivCiphertextTag);
  if (!plain || generation !== state.connectionGeneration || e2ee.opener !== opener) return;
  handleBinaryMessage(plain, true);
}

export function resumeTokenForLogin() {
  const key = state.activeIsRelayMode ? (state.relayHostDeviceId || state.activeTargetDevId) : 'direct';
  return local.get(`orvantResumeToken_${key}`, '') || state.activeResumeToken || '';
}

export function sendAuth() {
  const attempt = state.activeAttempt ?? {};
  const password = attempt.password || state.activeSessionPassword || state.activeGrantToken || '';
  const msg = { type: 'auth', password };
  if (state.activeGrantToken) msg.grantToken = state.activeGrantToken;
  const token = resumeTokenForLogin();
  if (token) msg.reconnectToken = token;
  sendJson(msg);
}

export function sendCapabilities(fps, scale) {
  const saver = isBatterySaverEnabled();
  const useScale = saver ? 1 : Number(scale) || 1;
  const useFps = Number(fps) || 0;
  const screenWidth = window.screen?.availWidth || window.screen?.width || 1280;
  const screenHeight = window.screen?.availHeight || window.screen?.height || 800;
  const width = Math.round(Math.max(window.innerWidth || 1280, screenWidth) * useScale);
  const height = Math.round(Math.max(window.innerHeight || 800, screenHeight) * useScale);
  const mse = activeEngine() === 'mse';
  let rate;
  if (saver) rate = 30;
  else if (mse) rate = Math.min(useFps || 30, 30);
  else rate = useFps || 60;
  let bitrate;
  if (saver) bitrate = 3000;
  else if (mse) bitrate = 8000;
  else bitrate = useScale >= 2 ? 20000 : 12000;
  sendJson({
    type: 'capabilities', width, height, scaleNumerator: useScale, scaleDenominator: 1, fps: rate, bitrate,
    codec: 'h264', viewOnly: state.isViewOnly, showServerCursor: local.get('orvantServerCursor', 'false') === 'true',
  });
}

function showHostVersion(version, build) {
  const el = $('smServerVersion');
  if (el) el.textContent = `v${version || '1.0'} (${build || BUILD_ID})`;
  const subtitle = $('smStatusSubtitle');
  if (subtitle) subtitle.textContent = `${t('serverSubtitlePrefix')}${t('statusConnected')}`;
}

function subnetOf(address) {
  const match = /^(\d{1,3}\.\d{1,3}\.\d{1,3})\.\d{1,3}/.exec(String(address ?? '').trim());
  return match ? match[1] : '';
}

function rememberHost(msg) {
  if (typeof msg.serverUUID === 'string') local.set('lastConnectedServerUUID', msg.serverUUID);
  if (typeof msg.serverName === 'string') local.set('lastConnectedServerName', msg.serverName);
  if (typeof msg.bonjourHost === 'string') local.set('lastConnectedBonjourHost', msg.bonjourHost);
  if (typeof msg.vncPort === 'number') local.set('lastConnectedVncPort', msg.vncPort);
  if (typeof msg.vncAvailable === 'boolean') local.set('lastConnectedVncAvailable', String(msg.vncAvailable));
  if (Array.isArray(msg.localIPs) && msg.localIPs.length > 0) {
    const ips = msg.localIPs.filter((ip) => typeof ip === 'string');
    local.set('serverLocalIPs', JSON.stringify(ips));
    const subnets = [...new Set(ips.filter((ip) => !ip.startsWith('127.')).map(subnetOf).filter(Boolean))];
    local.set('knownSubnets', JSON.stringify(subnets));
    if (subnets.length > 0) local.set('lastConnectedSubnet', subnets[0]);
  }
  const address = ($('serverAddress')?.value ?? '').trim();
  if (!state.activeIsRelayMode && address) {
    local.set('hasConnectedViaIp', 'true');
    local.set('lastConnectedDirectAddress', address);
  }
  const subnet = subnetOf(address);
  if (subnet && !subnet.startsWith('127.')) local.set('lastConnectedSubnet', subnet);
}

function handleAuthSuccess(msg) {
  clearTimer('relayAuth');
  showHostVersion(msg.serverVersion, msg.serverBuildId);
  if (typeof msg.deviceID === 'string' && digitsOnly(msg.deviceID).length === 9) {
    state.activeTargetDevId = digitsOnly(msg.deviceID);
    local.set('orvantLastDeviceId', state.activeTargetDevId);
  }
  updateConnectionBadge('online', t('statusConnected'));
  state.isAuthenticated = true;
  updateReconnectBanner(false);
  if (msg.isVnc) showToast(t('vncLoginScreenToast'));
  onAuthenticated();
  updateConnectionBadge('connecting', t('negotiatingScreen'));
  rememberHost(msg);
  updateVncLink();
  rememberPasswordAfterLogin();
  if (typeof msg.reconnectToken === 'string' && msg.reconnectToken) {
    state.activeResumeToken = msg.reconnectToken;
    local.set(`orvantResumeToken_${state.activeTargetDevId || 'direct'}`, msg.reconnectToken);
  }
  logRemote('Authentication successful');
  const settings = currentAttemptSettings();
  sendCapabilities(settings.targetFps, settings.targetScale);
  clearTimer('streamReady');
  const generation = state.connectionGeneration;
  state.timers.streamReady = setTimeout(() => {
    if (generation !== state.connectionGeneration || state.isStreaming) return;
    showError(errorMarkup(t('streamTimeoutTitle'), t('streamTimeoutLine1'), t('streamTimeoutLine2')), true);
    setConnectingState(false);
    updateConnectionBadge('offline', t('streamTimeoutBadge'));
  }, STREAM_READY_TIMEOUT_MS);
}

export function forgetResumeTokens() {
  if (/^\d{9}$/.test(state.activeTargetDevId)) local.remove(`orvantResumeToken_${state.activeTargetDevId}`);
  local.remove('orvantResumeToken_direct');
  state.activeResumeToken = '';
}

function forgetTargetCredentials() {
  forgetResumeTokens();
  forgetRememberedPassword();
}

function isLockedText(text) {
  if (edition.tag === 'ru') return /заблокирован/i.test(text);
  return /locked|blocked/i.test(text);
}

function handleAuthFailure(msg) {
  state.isAuthFailure = true;
  updateReconnectBanner(false);
  cancelReconnect();
  forgetTargetCredentials();
  state.activeGrantToken = '';
  const href = window.location.href;
  if (href.includes('ov1_') || href.includes('grant_')) {
    window.history.replaceState(null, '', state.activeTargetDevId ? `/c/${state.activeTargetDevId}` : '/connect');
  }
  const error = typeof msg.error === 'string' ? msg.error : '';
  const lan = state.activeLoginTab === 'lan';
  let title = lan ? t('authInvalidServerPassword') : t('authPinExpired');
  let body;
  if (!error) body = t('authWrongPasswordBody');
  else if (isLockedText(error)) {
    title = t('authLockedTitle');
    body = escapeHtml(error);
  } else body = escapeHtml(error) + (lan ? t('authLanHint') : t('authPinHint'));
  showError(errorMarkup(title, body), true);
  logRemote(`Authentication failed: ${error || 'invalid session password'}`);
  setConnectingState(false);
  updateConnectionBadge('offline', t('authErrorBadge'));
  state.ws?.close();
  const field = $('password');
  if (field) {
    field.value = '';
    field.classList.add('input-error');
    field.focus();
  }
}

function handleServerDisconnect(msg) {
  state.isAuthFailure = true;
  state.isServerDisconnected = true;
  cancelReconnect();
  forgetTargetCredentials();
  session.remove(`orvantActive_${state.activeTargetDevId || 'direct'}`);
  const socket = state.ws;
  resetConnection(false);
  socket?.close();
  updateConnectionBadge('offline', t('sessionTerminatedBadge'));
  const reason = typeof msg.reason === 'string' && msg.reason ? msg.reason : '';
  showError(errorMarkup(t('sessionTerminatedTitle'), reason ? escapeHtml(reason) : t('sessionTerminatedBody')), true);
  showToast(reason || t('sessionTerminatedToast'));
}

function handleSessionReady(msg) {
  clearTimer('streamReady');
  showHostVersion(msg.serverVersion, msg.buildId);
  if (typeof msg.fps === 'number' && msg.fps > 0) state.sessionFps = msg.fps;
  showLoginScreen(false);
  state.isStreaming = true;
  setConnectingState(false);
  hideError();
  startVideoPipeline(msg);
  updateResolutionDisplays(msg.pixelWidth, msg.pixelHeight, msg.scale, msg.hostPixelWidth, msg.hostPixelHeight,
    msg.hostLogicalWidth, msg.hostLogicalHeight, msg.hostScale);
  session.set(`orvantActive_${state.activeTargetDevId || 'direct'}`, '1');
  updateConnectionBadge('online', t('statusConnected'));
  if (typeof msg.currentLanguage === 'string' && msg.currentLanguage) updateLanguageUI(msg.currentLanguage, '', false);
  if (typeof msg.autostart === 'boolean') syncAutostartCheckbox(msg.autostart);
  rememberRestartHost(msg);
  sendJson({ type: 'setServerCursor', show: local.get('orvantServerCursor', 'false') === 'true' });
  if (window.location.protocol === 'http:' && !window.isSecureContext) {
    setTimeout(() => showToast(t('httpsHintToast', { port: edition.defaultHttpsPort })), 3500);
  }
  const w = msg.pixelWidth;
  const h = msg.pixelHeight;
  if (msg.isVnc) showToast(t('vncLoginScreenToast'));
  else {
    const host = msg.hostPixelWidth && msg.hostPixelHeight ? t('connectedStreamHost', { w: msg.hostPixelWidth, h: msg.hostPixelHeight }) : '';
    showToast(t('connectedStream', { w, h }) + host);
  }
  logRemote(`Session ready: stream=${w}x${h} host=${msg.hostPixelWidth || 2940}x${msg.hostPixelHeight || 1912} build=${msg.buildId || BUILD_ID}`);
  state.hostSession = { macUser: msg.macUser, fileVaultActive: msg.fileVaultActive, supportsAuthRestart: msg.supportsAuthRestart };
  if (msg.accessibilityGranted === false) {
    state.lastError = t('accessibilityNotEnabled');
    showAccessibilityBanner(true, t('accessibilityNotEnabled'));
  } else if (msg.accessibilityGranted === true) {
    showAccessibilityBanner(false);
  }
}

function handlePermissionAlert(msg) {
  const message = typeof msg.message === 'string' && msg.message ? msg.message : '';
  state.lastError = message || t('accessibilityBlocked');
  showAccessibilityBanner(true, message || t('accessibilityBlocked'));
  showToast(`⚠️ ${message || t('accessibilityRequired')}`);
}

function handleHostError(msg) {
  const message = typeof msg.message === 'string' ? msg.message : String(msg.error ?? '');
  showError(escapeHtml(message), true);
  logRemote(`Server error: ${message}`);
}

const handlers = {
  pong: () => {},
  authResult: (msg) => (msg.success === true ? handleAuthSuccess(msg) : handleAuthFailure(msg)),
  server_disconnect: handleServerDisconnect,
  sessionReady: handleSessionReady,
  viewOnlyChanged: (msg) => {
    setViewOnly(!!msg.enabled, false);
    showToast(state.isViewOnly ? t('viewOnlyEnabled') : t('controlEnabled'));
  },
  permissionAlert: handlePermissionAlert,
  inputSourceChanged: (msg) => updateLanguageUI(msg.language, msg.name, true),
  error: handleHostError,
};

// Registered by the modules that own a message ("cursorStyle", "clipboardData", ...).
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

export { handleHostError };
