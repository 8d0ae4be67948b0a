// Reconnection after a lost session: 1.8 s, 1.8 s, then every 3 s, with the stored password or resume
// token, until a login succeeds or 90 s have passed; after 4 attempts and 20 s the outage counts as a
// reboot, whose progress is shown up to its limit (and survives a reload), then the help card.
import { digitsOnly, formatDeviceIdString } from '../lib/format.js';
import { REBOOT_LIMIT_SECONDS, rebootProgress, storedRebootState } from '../lib/reboot.js';
import { $, local, session, t } from './env.js';
import { clearTimer, state } from './state.js';
import { setConnectingState, showToast, updateConnectionBadge } from './ui.js';
import { registerMessageHandler, sendJson } from './session.js';
import { selectedQuality } from './quality.js';
import { abortRemoteDiscovery, discoverRemoteServer, stopContinuousScan, updateVncLink } from './discovery.js';

const SHORT_DELAY_MS = 1800;
const LONG_DELAY_MS = 3000;
const GIVE_UP_AFTER_MS = 90000;
const REBOOT_AFTER_ATTEMPTS = 4;
const REBOOT_AFTER_MS = 20000;
const REBOOT_KEY = 'orvantRebootState';

// The connection's start and abort (connection.js), given at bind: the connection reports its losses here,
// so this module cannot import it.
let connection = { startConnection: () => {}, abortPendingAttempt: () => false };

const SEARCH_FROM_ATTEMPT = 3;

const outage = { attempts: 0, startedAt: null, searching: false };
let reboot = null; // the running wait's record
let rebootTicker = null;

export function updateReconnectBanner(isReconnecting, title = t('reconnecting'), sub = '') {
  const banner = $('reconnectBanner');
  if (!banner) return;
  banner.classList.toggle('hidden', !isReconnecting || reboot !== null);
  const titleEl = $('reconnectStatusText');
  if (titleEl) titleEl.textContent = title;
  const subEl = $('reconnectSubText');
  if (subEl) subEl.textContent = sub;
}

// An outage is running: its attempts follow one another until a login or its limits.
export function isReconnecting() {
  return outage.startedAt !== null;
}

// An outage ends only with a login: an attempt that opens and then fails (a host that never answers the
// handshake, a node that cannot reach the host) is one more failure of the same outage.
export function onAuthenticated() {
  outage.attempts = 0;
  outage.startedAt = null;
  updateReconnectBanner(false);
  if (reboot) {
    clearRebootTracking();
    showToast(t('rebootDoneToast'));
  }
}

// ---- the reboot wait ----

const rebootElapsedSeconds = () => Math.floor((Date.now() - reboot.startTime) / 1000);

function dottedQuad(text) {
  return /^(\d{1,3}(?:\.\d{1,3}){3})(?::\d+)?$/.exec(String(text ?? '').trim())?.[1] ?? '';
}

export function updateRebootProgressUI() {
  if (!reboot) return;
  const elapsed = rebootElapsedSeconds();
  const progress = rebootProgress(elapsed, reboot.timeoutSeconds, outage.attempts);
  if (progress.timedOut) {
    showRebootTimeoutHelp();
    return;
  }
  const stage = t(progress.stage, progress.values) + (progress.withAttempt ? t('rebootAttemptSuffix', { n: outage.attempts }) : '');
  setText('rebootStageText', stage);
  setText('rebootCountdown', `${progress.remaining}s`);
  const fill = $('rebootProgressFill');
  if (fill) fill.style.width = `${progress.percent}%`;
  const where = reboot.isRelay ? `ID ${formatDeviceIdString(reboot.deviceId)}` : (reboot.target || reboot.ip || 'LAN');
  setText('rebootTargetText', t('rebootTarget', { name: reboot.targetName, where, e: elapsed }));
  updateConnectionBadge('connecting', t('rebootingBadge', { e: elapsed }));
}

function setText(id, text) {
  const el = $(id);
  if (el) el.textContent = text;
}

function startRebootTicker() {
  clearInterval(rebootTicker);
  rebootTicker = setInterval(updateRebootProgressUI, 1000);
  $('rebootHelpCard')?.classList.add('hidden');
  $('reconnectBanner')?.classList.add('hidden');
  $('rebootProgressBanner')?.classList.remove('hidden');
  updateRebootProgressUI();
}

export function initiateRebootTracking(opts = {}) {
  const idField = state.activeLoginTab === 'id' ? digitsOnly($('deviceIdInput')?.value) : '';
  const deviceId = state.activeTargetDevId || idField;
  const isRelay = opts.isRelay ?? (state.activeIsRelayMode || state.activeLoginTab === 'id' || /^\d{9}$/.test(deviceId));
  const target = opts.target ?? (isRelay ? deviceId : (state.activeConnectTarget || $('serverAddress')?.value || ''));
  const ip = opts.ip ?? (dottedQuad(target) || dottedQuad($('serverAddress')?.value) || '127.0.0.1');
  const hostName = local.get('lastConnectedServerName', '');
  const targetName = opts.targetName ?? (hostName || (isRelay ? t('macWithId', { id: formatDeviceIdString(deviceId) }) : t('macWithIp', { ip })));
  let startTime = Date.now();
  if (!opts.resetStartTime) startTime = opts.startTime ?? reboot?.startTime ?? startTime;
  reboot = {
    isRebooting: true, startTime, timeoutSeconds: opts.timeoutSeconds ?? REBOOT_LIMIT_SECONDS, target, deviceId, isRelay,
    isAuthRestart: opts.isAuthRestart ?? true, targetName, ip,
  };
  session.set(REBOOT_KEY, JSON.stringify(reboot));
  startRebootTicker();
}

export function clearRebootTracking() {
  reboot = null;
  clearInterval(rebootTicker);
  rebootTicker = null;
  session.remove(REBOOT_KEY);
  $('rebootProgressBanner')?.classList.add('hidden');
}

export function showRebootTimeoutHelp() {
  const ip = reboot?.ip || dottedQuad($('serverAddress')?.value) || '127.0.0.1';
  // An attempt still under way must not report its failure over the card.
  connection.abortPendingAttempt();
  clearRebootTracking();
  clearTimer('reconnect');
  outage.attempts = 0;
  outage.startedAt = null;
  updateReconnectBanner(false);
  outage.searching = false;
  abortRemoteDiscovery();
  const link = $('btnRebootVncLink');
  if (link) {
    link.classList.toggle('hidden', local.get('lastConnectedVncAvailable', '') === 'false');
    link.href = `vnc://${ip}:5900`;
    link.title = t('rebootVncTitle', { ip });
  }
  $('rebootHelpCard')?.classList.remove('hidden');
  setConnectingState(false);
  updateConnectionBadge('offline', t('timeout90'));
}

export function cancelRebootTracking() {
  clearRebootTracking();
  stopReconnecting();
  updateConnectionBadge('offline', t('offline'));
  showToast(t('rebootCancelled'));
}

// At page load: a wait that was running goes on, or ends with the help card when its time is up.
export function resumeRebootTracking() {
  const stored = storedRebootState(session.get(REBOOT_KEY, null));
  if (!stored) return;
  reboot = stored;
  if (rebootElapsedSeconds() >= reboot.timeoutSeconds) showRebootTimeoutHelp();
  else startRebootTicker();
}

function bindRebootControls() {
  $('btnCancelReboot')?.addEventListener('click', cancelRebootTracking);
  $('btnRebootDismiss')?.addEventListener('click', () => {
    $('rebootHelpCard')?.classList.add('hidden');
    clearRebootTracking();
    setConnectingState(false);
  });
  $('btnRebootRetry')?.addEventListener('click', () => {
    $('rebootHelpCard')?.classList.add('hidden');
    initiateRebootTracking({ resetStartTime: true, isAuthRestart: reboot?.isAuthRestart });
    outage.attempts = 0;
    scheduleReconnect();
  });
  $('btnCancelReconnect')?.addEventListener('click', () => {
    stopReconnecting();
    updateConnectionBadge('offline', t('offline'));
    showToast(t('reconnectCancelled'));
  });
}

export function bindReconnect(connectionControl) {
  connection = connectionControl;
  bindRebootControls();
  bindAuthRestart();
  resumeRebootTracking();
}

export function cancelReconnect() {
  clearTimer('reconnect');
}

export function stopReconnecting() {
  clearTimer('reconnect');
  outage.attempts = 0;
  outage.startedAt = null;
  outage.searching = false;
  abortRemoteDiscovery();
  stopContinuousScan(false);
  updateReconnectBanner(false);
  setConnectingState(false);
}

function reconnectTarget() {
  const idField = digitsOnly($('deviceIdInput')?.value);
  const key = state.activeTargetDevId || (state.activeLoginTab === 'id' ? idField : '');
  // A session that went to an address comes back there, even when its host told its device ID: the
  // relay nodes may be out of reach from where the host is.
  const wasDirect = !state.activeIsRelayMode && state.activeDirectAddress !== '';
  const relay = !wasDirect && (state.activeIsRelayMode || state.activeLoginTab === 'id' || /^\d{9}$/.test(key));
  const target = relay ? (key || state.activeConnectTarget) : (state.activeConnectTarget || $('serverAddress')?.value || '');
  return { key, relay, target };
}

// The limits of an outage: true when it goes on (the help card ends a wait that ran out, or an outage
// of 90 s; 4 attempts and 20 s start a reboot wait counted from the outage's start).
function withinLimits() {
  if (reboot) {
    if (rebootElapsedSeconds() >= reboot.timeoutSeconds) {
      showRebootTimeoutHelp();
      return false;
    }
    updateRebootProgressUI();
    return true;
  }
  const elapsed = Date.now() - outage.startedAt;
  if (elapsed >= GIVE_UP_AFTER_MS) {
    showRebootTimeoutHelp();
    return false;
  }
  if (outage.attempts >= REBOOT_AFTER_ATTEMPTS && elapsed >= REBOOT_AFTER_MS) {
    initiateRebootTracking({ isAuthRestart: false, startTime: outage.startedAt, timeoutSeconds: REBOOT_LIMIT_SECONDS });
  }
  return true;
}

function attemptNow() {
  if (!withinLimits()) return;
  const elapsed = Date.now() - outage.startedAt;
  const { key, relay, target } = reconnectTarget();
  const password = $('password')?.value || state.activeSessionPassword || '';
  const token = local.get(`orvantResumeToken_${key}`, '') || local.get('orvantResumeToken_direct', '') || state.activeResumeToken;
  if (!password && !token) {
    stopReconnecting();
    return;
  }
  const seconds = Math.round(elapsed / 1000);
  const n = outage.attempts;
  updateConnectionBadge('connecting', t('reconnectingAttempt', { n }));
  const detail = relay
    ? t('reconnectAttemptRelay', { n, s: seconds, id: formatDeviceIdString(target) })
    : t('reconnectAttemptDirect', { n, s: seconds, target });
  const { fps, scale } = selectedQuality();
  // Every other attempt from the third on searches; the rest go to the session's own address, where a
  // restarted host comes back.
  if (!relay && n >= SEARCH_FROM_ATTEMPT && (n - SEARCH_FROM_ATTEMPT) % 2 === 0 && local.get('hasConnectedViaIp', '') === 'true') {
    if (!outage.searching) searchKnownAddresses(n, seconds, password, fps, scale);
    return;
  }
  connection.startConnection(target, password, fps, scale, relay);
  updateReconnectBanner(true, t('reconnecting'), detail);
}

// From the third direct attempt on: the host may have come back at another of its known addresses.
async function searchKnownAddresses(n, seconds, password, fps, scale) {
  const outageStart = outage.startedAt;
  const isSameOutage = () => outage.searching && outage.startedAt === outageStart;
  outage.searching = true;
  updateConnectionBadge('connecting', t('waitingForMacBadge', { s: seconds }));
  updateReconnectBanner(true, t('rebootWaitTitle'), t('reconnectAttemptScanning', { n, s: seconds }));
  const progress = (status) => {
    if (isSameOutage()) updateReconnectBanner(true, t('rebootWaitTitle'), `(${Math.round((Date.now() - outageStart) / 1000)}s) ${status}`);
  };
  let server = null;
  try {
    server = await discoverRemoteServer(local.get('lastConnectedServerUUID', ''), progress);
  } catch {
    server = null;
  }
  if (!isSameOutage()) return;
  outage.searching = false;
  if (!server) {
    scheduleReconnect();
    if (state.timers.reconnect !== null) updateReconnectBanner(true, t('waitingForMac'), t('reconnectAttemptRebooting', { n, s: seconds }));
    return;
  }
  const address = `${server.ip}:${server.port}`;
  const field = $('serverAddress');
  if (field) field.value = address;
  updateVncLink();
  const name = typeof server.serverName === 'string' && server.serverName ? server.serverName : 'PC';
  showToast(t('serverDiscoveredToast', { name, ip: server.ip }));
  updateReconnectBanner(true, t('serverFound'), t('connectingToFound', { name, ip: server.ip, port: server.port }));
  // The count starts again; the outage's limit still counts from the loss.
  outage.attempts = 0;
  state.activeConnectTarget = address;
  connection.startConnection(address, password, fps, scale, false);
}

export function scheduleReconnect() {
  clearTimer('reconnect');
  outage.attempts += 1;
  if (outage.startedAt === null) outage.startedAt = Date.now();
  if (!withinLimits()) return;
  updateReconnectBanner(true);
  state.timers.reconnect = setTimeout(attemptNow, outage.attempts <= 2 ? SHORT_DELAY_MS : LONG_DELAY_MS);
}

// ---- the restart dialog ----

const restart = { pending: false, userName: '', fileVault: false };

export function isAuthRestartPending() {
  return restart.pending;
}

// From "sessionReady": the host's user name and whether FileVault is on.
export function rememberRestartHost(msg) {
  if (typeof msg.macUser === 'string') restart.userName = msg.macUser;
  restart.fileVault = msg.fileVaultActive === true;
}

function setRestartBusy(busy) {
  $('authRestartSpinner')?.classList.toggle('hidden', !busy);
  const button = $('btnAuthRestartConfirm');
  if (button) button.disabled = busy;
}

function showRestartError(text) {
  const line = $('authRestartError');
  if (!line) return;
  line.textContent = text;
  line.classList.toggle('hidden', !text);
}

export function openAuthRestartModal() {
  $('serverMenuPopover')?.classList.add('hidden');
  showRestartError('');
  setRestartBusy(false);
  const user = $('authRestartUser');
  if (user && !user.value) user.value = restart.userName;
  const password = $('authRestartPassword');
  if (password) password.value = '';
  $('authRestartFileVaultNote')?.classList.toggle('hidden', !restart.fileVault);
  $('authRestartModal')?.classList.remove('hidden');
  setTimeout(() => password?.focus(), 100);
}

function closeAuthRestartModal() {
  $('authRestartModal')?.classList.add('hidden');
}

export function confirmAuthRestart() {
  const password = $('authRestartPassword')?.value ?? '';
  if (!password) {
    showRestartError(t('restartNeedsPassword'));
    $('authRestartPassword')?.focus();
    return;
  }
  showRestartError('');
  setRestartBusy(true);
  restart.pending = true;
  sendJson({
    type: 'authRestart', username: ($('authRestartUser')?.value ?? '').trim(), password, reopenWindows: !!$('authRestartReopen')?.checked,
  });
}

// The host's answer: on success the wait starts at once, before the socket closes.
export function handleAuthRestartResult(msg) {
  setRestartBusy(false);
  restart.pending = false;
  if (msg.success === true) {
    closeAuthRestartModal();
    const password = $('authRestartPassword');
    if (password) password.value = '';
    showToast(typeof msg.message === 'string' && msg.message ? msg.message : t('restartInitiated'));
    initiateRebootTracking({ isAuthRestart: true, timeoutSeconds: REBOOT_LIMIT_SECONDS, resetStartTime: true });
    scheduleReconnect();
    return;
  }
  showRestartError(typeof msg.message === 'string' && msg.message ? msg.message : t('restartError'));
}

export function bindAuthRestart() {
  for (const id of ['btnAuthRestartTop', 'btnAuthRestartTouch', 'smBtnReboot']) $(id)?.addEventListener('click', openAuthRestartModal);
  $('btnAuthRestartCancel')?.addEventListener('click', closeAuthRestartModal);
  $('btnAuthRestartConfirm')?.addEventListener('click', confirmAuthRestart);
  $('authRestartPassword')?.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      confirmAuthRestart();
    }
  });
  $('authRestartModal')?.addEventListener('click', (event) => {
    if (event.target === $('authRestartModal')) closeAuthRestartModal();
  });
  registerMessageHandler('authRestartResult', handleAuthRestartResult);
}
