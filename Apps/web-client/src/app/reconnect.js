// Reconnection after a lost session: 1.8 s, 1.8 s, then every 3 s, with the stored password or resume
// token, until a login succeeds or 90 s have passed.
import { digitsOnly, formatDeviceIdString } from '../lib/format.js';
import { $, local, t } from './env.js';
import { clearTimer, state } from './state.js';
import { setConnectingState, updateConnectionBadge } from './ui.js';
import { startConnection } from './connection.js';
import { selectedQuality } from './quality.js';

const SHORT_DELAY_MS = 1800;
const LONG_DELAY_MS = 3000;
const GIVE_UP_AFTER_MS = 90000;

const outage = { attempts: 0, startedAt: null };

export function updateReconnectBanner(isReconnecting, title = t('reconnecting'), sub = '') {
  const banner = $('reconnectBanner');
  if (!banner) return;
  banner.classList.toggle('hidden', !isReconnecting);
  const titleEl = $('reconnectStatusText');
  if (titleEl) titleEl.textContent = title;
  const subEl = $('reconnectSubText');
  if (subEl) subEl.textContent = sub;
}

export function onSocketOpened() {
  outage.attempts = 0;
  outage.startedAt = null;
  updateReconnectBanner(false);
}

export function onAuthenticated() {
  outage.attempts = 0;
  outage.startedAt = null;
}

export function cancelReconnect() {
  clearTimer('reconnect');
}

function stopReconnecting() {
  clearTimer('reconnect');
  outage.attempts = 0;
  outage.startedAt = null;
  updateReconnectBanner(false);
  setConnectingState(false);
}

function reconnectTarget() {
  const idField = digitsOnly($('deviceIdInput')?.value);
  const key = state.activeTargetDevId || (state.activeLoginTab === 'id' ? idField : '');
  const relay = state.activeIsRelayMode || state.activeLoginTab === 'id' || /^\d{9}$/.test(key);
  const target = relay ? (key || state.activeConnectTarget) : (state.activeConnectTarget || $('serverAddress')?.value || '');
  return { key, relay, target };
}

function attemptNow() {
  const elapsed = Date.now() - outage.startedAt;
  if (elapsed >= GIVE_UP_AFTER_MS) {
    stopReconnecting();
    updateConnectionBadge('offline', t('offline'));
    return;
  }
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
  startConnection(target, password, fps, scale, relay);
  updateReconnectBanner(true, t('reconnecting'), detail);
}

export function scheduleReconnect() {
  clearTimer('reconnect');
  outage.attempts += 1;
  if (outage.startedAt === null) outage.startedAt = Date.now();
  if (Date.now() - outage.startedAt >= GIVE_UP_AFTER_MS) {
    stopReconnecting();
    return;
  }
  updateReconnectBanner(true);
  state.timers.reconnect = setTimeout(attemptNow, outage.attempts <= 2 ? SHORT_DELAY_MS : LONG_DELAY_MS);
}
