// The one WebSocket a page holds at a time: direct to the host or through a relay node by device ID, with
// its time-outs, the single fail-over to the secondary relay endpoint, the keep-alive and the reset that
// returns the page to the login screen.
import { suspendAudio } from './audio.js';
import { resetHostCursor } from './hostCursor.js';
import {
  directWebSocketUrl, isDeviceIdAddress, isLanProxyPage, normaliseDirectAddress, relayEndpoints,
} from '../lib/endpoints.js';
import { digitsOnly, escapeHtml, formatDeviceIdString } from '../lib/format.js';
import { isPublicHostName } from '../lib/hosts.js';
import {
  $, edition, firstUsableLocalAddress, isPublicWebHostEnv, local, logRemote, page, serverConfig, session, t,
} from './env.js';
import { clearTimer, isCurrent, state } from './state.js';
import {
  errorMarkup, hideError, isErrorShown, setConnectingState, showAccessibilityBanner, showError, showHostError,
  showLoginScreen, showToast, updateConnectionBadge,
} from './ui.js';
import { handleTextMessage, resetE2EE, sendJson, startE2EEHandshake } from './session.js';
import { sendAuth } from './auth.js';
import { handleBinaryMessage, resetVideoPipeline } from './video.js';
import {
  initiateRebootTracking, isAuthRestartPending, isReconnecting, scheduleReconnect, updateReconnectBanner,
} from './reconnect.js';
import { isBatterySaverEnabled } from './quality.js';
import { stopContinuousScan } from './discovery.js';

const OPEN_TIMEOUT_MS = 7000;
const RELAY_SESSION_TIMEOUT_MS = 6000;
const RELAY_AUTH_TIMEOUT_MS = 6000;
const KEEPALIVE_INTERVAL_MS = 12000;
const FAILOVER_DELAY_MS = 200;
const HANDOVER_DELAY_MS = 800;

// Closes a socket of ours without its handlers running again: the attempt it belonged to is over.
export function retireSocket(socket) {
  if (!socket) return;
  socket.onopen = null;
  socket.onmessage = null;
  socket.onerror = null;
  socket.onclose = null;
  try {
    socket.close();
  } catch {
    // Already closed.
  }
  if (state.ws === socket) state.ws = null;
}

function knownDeviceId() {
  const candidates = [state.activeTargetDevId, digitsOnly($('deviceIdInput')?.value), local.get('orvantLastDeviceId', '')];
  return candidates.find((id) => /^\d{9}$/.test(id ?? '')) ?? '';
}

function hostOfAddress(address) {
  return String(address ?? '').trim().replace(/^(?:https?|wss?):\/\//i, '').replace(/[/?#].*$/, '').replace(/:\d+$/, '');
}

export function startConnection(address, password, targetFps, targetScale, isDevIdMode = false, overrideWsUrl = null) {
  state.connectionGeneration += 1;
  const generation = state.connectionGeneration;
  clearTimer('open');
  if (isBatterySaverEnabled()) {
    targetFps = 30;
    targetScale = 1;
  }
  state.sessionFps = Number(targetFps) || 60;
  clearTimer('reconnect');
  if (password) {
    state.activeSessionPassword = password;
    const field = $('password');
    if (field) field.value = password;
  }
  retireSocket(state.ws);
  resetConnection(true);
  state.isAuthFailure = false;
  state.isServerDisconnected = false;
  setConnectingState(true);
  updateConnectionBadge('connecting', t('connecting'));
  hideError();

  const pageInfo = page();
  const lanProxy = isLanProxyPage(pageInfo, edition, isPublicWebHostEnv());
  let target = String(address ?? '').trim();
  let relay = !lanProxy && (isDevIdMode || isDeviceIdAddress(target));

  if (!relay && !isDeviceIdAddress(target) && isPublicHostName(hostOfAddress(target), edition.publicWeb)) {
    const id = knownDeviceId();
    if (!id) {
      showError(errorMarkup(t('publicRelayTitle'), t('publicRelayLine1', { address: escapeHtml(target) }), t('publicRelayLine2')), true);
      setConnectingState(false);
      updateConnectionBadge('offline', t('idRequired'));
      return;
    }
    logRemote(`[Relay Guard] Direct connection to public host ${target} redirected to Relay ID ${id}`);
    relay = true;
    target = id;
  }

  if (!overrideWsUrl) state.peerRelayAttempted = false;
  state.activeConnectTarget = target;
  state.activeIsRelayMode = relay;
  state.relayHostDeviceId = '';
  state.activeAttempt = { address: target, password, targetFps, targetScale, isDevIdMode: relay };

  let url;
  let displayAddress;
  if (relay) {
    state.activeTargetDevId = digitsOnly(target).slice(0, 9);
    state.activeDirectAddress = '';
    url = overrideWsUrl || relayEndpoints(pageInfo, edition).primary;
    displayAddress = `ID ${formatDeviceIdString(state.activeTargetDevId)}`;
    updateConnectionBadge('connecting', t('searchingForMac'));
  } else if (lanProxy && isDeviceIdAddress(target)) {
    state.activeTargetDevId = target;
    state.activeDirectAddress = pageInfo.host;
    url = `${pageInfo.protocol === 'https:' ? 'wss:' : 'ws:'}//${pageInfo.host}/ws/client/${target}`;
    displayAddress = pageInfo.host;
  } else {
    const hostAndPort = normaliseDirectAddress(target, pageInfo, edition.defaultHttpsPort);
    state.activeTargetDevId = '';
    state.activeDirectAddress = hostAndPort;
    url = overrideWsUrl || directWebSocketUrl(hostAndPort, pageInfo);
    displayAddress = hostAndPort;
  }

  let socket;
  try {
    socket = new WebSocket(url);
    socket.binaryType = 'arraybuffer';
  } catch (error) {
    showError(errorMarkup(t('serverAddressError', { url: escapeHtml(url), message: escapeHtml(error?.message || 'Invalid format') })), true);
    updateConnectionBadge('offline', t('offline'));
    scheduleReconnect();
    return;
  }
  state.ws = socket;
  state.activeRelayUrl = url;
  const attempt = { generation, socket, url, displayAddress, relay };

  state.timers.open = setTimeout(() => onOpenTimeout(attempt), OPEN_TIMEOUT_MS);
  socket.onopen = () => onOpen(attempt);
  socket.onmessage = (event) => onMessage(attempt, event.data);
  socket.onerror = () => onError(attempt);
  socket.onclose = () => onClose(attempt);
}

// One fail-over per target to the secondary relay endpoint, for an attempt not yet authenticated.
function tryFailover(attempt, badgeText) {
  if (!attempt.relay || state.isAuthenticated || state.peerRelayAttempted) return false;
  const { secondary } = relayEndpoints(page(), edition);
  if (secondary === attempt.url) return false;
  state.peerRelayAttempted = true;
  updateConnectionBadge('connecting', badgeText);
  retireSocket(attempt.socket);
  const { address, password, targetFps, targetScale } = state.activeAttempt;
  setTimeout(() => {
    if (attempt.generation === state.connectionGeneration) {
      startConnection(address, password, targetFps, targetScale, true, secondary);
    }
  }, FAILOVER_DELAY_MS);
  return true;
}

// The "⚡ Connect to Mac IP" button and the HTTPS hint below a direct connection error.
function directErrorExtras(displayAddress) {
  const extras = [];
  const config = serverConfig();
  if (config) {
    const ip = firstUsableLocalAddress();
    const port = config.httpsPort || edition.defaultHttpsPort;
    const suggestion = `${ip}:${port}`;
    if (suggestion !== displayAddress) {
      extras.push(`<button type="button" class="inline-action" data-connect-address="${escapeHtml(suggestion)}">${escapeHtml(t('connectToMacIp', { address: suggestion }))}</button>`);
    }
  }
  if (window.location.protocol === 'https:') extras.push(t('httpsCertificateHint'));
  return extras;
}

function bindConnectAddressButtons() {
  for (const button of document.querySelectorAll('#errorMessage [data-connect-address]')) {
    button.addEventListener('click', () => {
      const field = $('serverAddress');
      if (field) field.value = button.dataset.connectAddress;
      $('connectForm')?.requestSubmit();
    });
  }
}

function onOpenTimeout(attempt) {
  if (!isCurrent(attempt.generation, attempt.socket) || attempt.socket.readyState === WebSocket.OPEN) return;
  if (attempt.relay && tryFailover(attempt, t('switchingRendezvous'))) return;
  if (continueOutage(attempt)) return;
  retireSocket(attempt.socket);
  setConnectingState(false);
  updateConnectionBadge('offline', t('timeout'));
  if (attempt.relay) {
    showError(errorMarkup(t('rendezvousTimeoutTitle'), t('rendezvousTimeoutLine1', { url: escapeHtml(attempt.url) }), t('rendezvousTimeoutLine2')), true);
  } else {
    showError(errorMarkup(t('serverTimeoutTitle', { address: escapeHtml(attempt.displayAddress) }), t('serverTimeoutLine'),
      t('serverTimeoutCauses'), ...directErrorExtras(attempt.displayAddress)), true);
    bindConnectAddressButtons();
  }
}

function onOpen(attempt) {
  if (!isCurrent(attempt.generation, attempt.socket)) return;
  clearTimer('open');
  clearTimer('keepAlive');
  state.timers.keepAlive = setInterval(() => {
    if (isCurrent(attempt.generation, attempt.socket) && attempt.socket.readyState === WebSocket.OPEN) {
      sendJson({ type: 'ping', timestamp: Date.now() });
    }
  }, KEEPALIVE_INTERVAL_MS);
  if (attempt.relay) {
    updateConnectionBadge('connecting', t('searchingForMac'));
    sendJson({ type: 'connect', target_device_id: state.activeTargetDevId, edition: edition.tag });
    state.timers.relaySession = setTimeout(() => onRelaySessionTimeout(attempt), RELAY_SESSION_TIMEOUT_MS);
  } else {
    updateConnectionBadge('connecting', t('authenticating'));
    startE2EEHandshake(attempt.generation, attempt.socket, sendAuth, endAttemptWithError);
  }
}

function onRelaySessionTimeout(attempt) {
  if (!isCurrent(attempt.generation, attempt.socket) || state.isAuthenticated) return;
  if (tryFailover(attempt, t('switchingRendezvous'))) return;
  if (continueOutage(attempt)) return;
  retireSocket(attempt.socket);
  showError(errorMarkup(t('hostResponseTimeoutTitle'), t('hostResponseTimeoutLine1', { id: formatDeviceIdString(state.activeTargetDevId) }),
    t('hostResponseTimeoutLine2')), true);
  setConnectingState(false);
  updateConnectionBadge('offline', t('timeout'));
}

function onRelayAuthTimeout(attempt) {
  if (!isCurrent(attempt.generation, attempt.socket) || state.isAuthenticated) return;
  if (tryFailover(attempt, t('switchingBackup'))) return;
  if (continueOutage(attempt)) return;
  retireSocket(attempt.socket);
  showError(errorMarkup(t('hostNotRespondingTitle'), t('hostNotRespondingLine1'), t('hostNotRespondingLine2')), true);
  updateConnectionBadge('offline', t('timeout'));
  setConnectingState(false);
}

// A hand-over reconnects only to a host whose identity key is already pinned for that device ID, and
// only through the relay by that ID, so the handshake checks it against the pin.
function handleHandover(attempt, msg) {
  const id = digitsOnly(msg.device_id);
  const pinned = /^\d{9}$/.test(id) && local.get(`orvantHostKey_${id}`, '') !== '';
  retireSocket(attempt.socket);
  resetConnection(false);
  if (!pinned) {
    logRemote('[Relay] Refused a hand-over to a host whose identity is not pinned');
    showError(errorMarkup(t('handoverRefusedTitle'), t('handoverRefusedBody')), true);
    setConnectingState(false);
    updateConnectionBadge('offline', t('offline'));
    return;
  }
  showToast(t('handoverToast'));
  updateConnectionBadge('connecting', t('transitioning'));
  const { targetFps, targetScale } = state.activeAttempt ?? {};
  const generation = state.connectionGeneration;
  setTimeout(() => {
    if (generation === state.connectionGeneration) {
      startConnection(id, state.activeSessionPassword, targetFps, targetScale, true);
    }
  }, HANDOVER_DELAY_MS);
}

// Messages of the relay node itself; true when handled here.
function handleRelayMessage(attempt, msg) {
  switch (msg.type) {
    case 'session_ready':
      clearTimer('relaySession');
      if (msg.mode === 'prelogin_vnc') {
        // A bridge without end-to-end encryption would see the credentials: never used.
        logRemote('[Relay] Refused a pre-login bridge without end-to-end encryption');
        retireSocket(attempt.socket);
        showError(errorMarkup(t('preloginRefusedTitle'), t('preloginRefusedBody')), true);
        setConnectingState(false);
        updateConnectionBadge('offline', t('offline'));
        return true;
      }
      state.relayHostDeviceId = digitsOnly(msg.host_device_id);
      updateConnectionBadge('connecting', t('verifyingPassword'));
      clearTimer('relayAuth');
      state.timers.relayAuth = setTimeout(() => onRelayAuthTimeout(attempt), RELAY_AUTH_TIMEOUT_MS);
      startE2EEHandshake(attempt.generation, attempt.socket, sendAuth, endAttemptWithError);
      return true;
    case 'handover_to_server':
      handleHandover(attempt, msg);
      return true;
    case 'session_closed':
      // Before the login a closed session is one more failed attempt of a reconnection.
      if (!state.isAuthenticated && continueOutage(attempt)) return true;
      retireSocket(attempt.socket);
      resetConnection(false);
      showToast(msg.reason ? t('sessionClosedReason', { reason: msg.reason }) : t('sessionClosed'));
      return true;
    case 'error':
      if (state.isAuthenticated) {
        showHostError(msg);
        return true;
      }
      if (tryFailover(attempt, t('searchingBackupRelay'))) return true;
      // A host that is away (rebooting, say) is what a reconnection waits out.
      if (continueOutage(attempt)) return true;
      retireSocket(attempt.socket);
      showError(errorMarkup(t('relayErrorTitle'), msg.message ? escapeHtml(msg.message) : t('hostUnavailable')), true);
      setConnectingState(false);
      updateConnectionBadge('offline', t('offline'));
      return true;
    default:
      return false;
  }
}

async function onMessage(attempt, data) {
  if (!isCurrent(attempt.generation, attempt.socket)) return;
  if (typeof data !== 'string') {
    const buffer = data instanceof Blob ? await data.arrayBuffer() : data;
    if (isCurrent(attempt.generation, attempt.socket)) handleBinaryMessage(buffer);
    return;
  }
  try {
    const msg = JSON.parse(data);
    if (!msg || typeof msg !== 'object' || typeof msg.type !== 'string') return;
    if (attempt.relay && handleRelayMessage(attempt, msg)) return;
    handleTextMessage(msg);
  } catch (error) {
    logRemote(`[ClientError] Error handling message: ${error?.message ?? error} stack=${String(error?.stack ?? '').slice(0, 150)}`);
  }
}

function onError(attempt) {
  if (!isCurrent(attempt.generation, attempt.socket)) return;
  if (state.isAuthenticated) {
    sessionLost(attempt);
    return;
  }
  if (attempt.relay && tryFailover(attempt, t('switchingRendezvous'))) return;
  if (continueOutage(attempt)) return;
  setConnectingState(false);
  updateConnectionBadge('offline', t('offline'));
  if (attempt.relay) {
    showError(errorMarkup(t('rendezvousErrorTitle', { url: escapeHtml(attempt.url) }), t('rendezvousErrorLine1'), t('rendezvousErrorLine2')), true);
  } else {
    showError(errorMarkup(t('connectionErrorTitle', { address: escapeHtml(attempt.displayAddress) }), t('connectionErrorLine'),
      ...directErrorExtras(attempt.displayAddress)), true);
    bindConnectAddressButtons();
  }
}

function clearWatchdogs() {
  for (const name of ['open', 'relaySession', 'relayAuth', 'streamReady']) clearTimer(name);
}

// A failed attempt of a reconnection is followed by the next one (until the outage's limits); false
// when no reconnection runs, or the host refused the login or ended the session.
function continueOutage(attempt) {
  return continueOutageOf(attempt.socket);
}

function continueOutageOf(socket) {
  if (!isReconnecting() || state.isAuthFailure || state.isServerDisconnected) return false;
  retireSocket(socket);
  clearWatchdogs();
  clearTimer('keepAlive');
  resetE2EE();
  scheduleReconnect();
  return true;
}

// The encrypted handshake failed. `retryable`: a failure a later attempt may not meet (no answer, a
// refusal), which a reconnection waits out; a host whose identity does not check out ends it.
function endAttemptWithError(markup, { retryable = false } = {}) {
  const socket = state.ws;
  if (retryable && continueOutageOf(socket)) return;
  resetE2EE();
  retireSocket(socket);
  setConnectingState(false);
  updateConnectionBadge('offline', t('offline'));
  showError(markup, true);
}

// A running session was lost: back to the login screen, and reconnect.
function sessionLost(attempt) {
  retireSocket(attempt.socket);
  clearWatchdogs();
  showToast(t('connectionInterrupted'));
  resetConnection(true);
  if (isAuthRestartPending()) initiateRebootTracking({ isAuthRestart: true, resetStartTime: true });
  scheduleReconnect();
}

function onClose(attempt) {
  if (!isCurrent(attempt.generation, attempt.socket)) return;
  clearWatchdogs();
  if (state.isAuthenticated && !state.isAuthFailure && !state.isServerDisconnected) {
    sessionLost(attempt);
    return;
  }
  if (continueOutage(attempt)) return;
  // The attempt is over: nothing of it may act any more.
  retireSocket(attempt.socket);
  clearTimer('keepAlive');
  resetE2EE();
  if (state.isServerDisconnected) {
    updateConnectionBadge('offline', t('sessionTerminatedBadge'));
  } else if (state.isAuthFailure) {
    updateConnectionBadge('offline', t('passwordErrorBadge'));
  } else {
    setConnectingState(false);
    updateConnectionBadge('offline', t('offline'));
    if (!isErrorShown()) {
      showError(errorMarkup(t('failedToConnectTitle'), t('failedToConnectLine1'), t('failedToConnectCause1'),
        t('failedToConnectCause2'), t('failedToConnectCause3')), true);
    }
  }
}

export function resetConnection(isReconnecting = false) {
  resetE2EE();
  clearWatchdogs();
  if (!isReconnecting) session.remove(`orvantActive_${state.activeTargetDevId || 'direct'}`);
  clearTimer('keepAlive');
  state.isAuthenticated = false;
  state.isStreaming = false;
  resetVideoPipeline();
  suspendAudio();
  resetHostCursor();
  stopContinuousScan(false);
  showLoginScreen(true);
  setConnectingState(isReconnecting);
  if (isReconnecting) updateConnectionBadge('connecting', t('reconnecting'));
  else updateConnectionBadge('offline', t('offline'));
  if (!isReconnecting) updateReconnectBanner(false);
  showAccessibilityBanner(false);
}

// Closes a hanging attempt that is not yet authenticated (a field was edited, or the form submitted again).
export function abortPendingAttempt() {
  if (state.isAuthenticated || !state.ws) return false;
  state.connectionGeneration += 1;
  retireSocket(state.ws);
  resetConnection(false);
  setConnectingState(false);
  hideError();
  return true;
}
