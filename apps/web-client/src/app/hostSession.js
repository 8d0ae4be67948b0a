// What the host says of the session and what the page tells it at the start: the login's outcome
// ("authResult"), the page's display ("capabilities"), the stream's start ("sessionReady"), the end the host
// announces ("server_disconnect"), its permission alerts and its errors.
import { digitsOnly, escapeHtml } from '../lib/format.js';
import { $, BUILD_ID, edition, local, logRemote, session, t } from './env.js';
import { clearTimer, state } from './state.js';
import {
  errorMarkup, hideError, setConnectingState, showAccessibilityBanner, showError, showHostError, showLoginScreen,
  showToast, updateConnectionBadge,
} from './ui.js';
import { registerMessageHandler, sendJson } from './session.js';
import { forgetResumeTokens } from './auth.js';
import { resetConnection } from './connection.js';
import { cancelReconnect, onAuthenticated, rememberRestartHost, updateReconnectBanner } from './reconnect.js';
import { updateVncLink } from './discovery.js';
import { currentAttemptSettings, forgetRememberedPassword, rememberPasswordAfterLogin } from './login.js';
import { activeEngine, startVideoPipeline } from './video.js';
import { updateLanguageUI } from './input.js';
import { isBatterySaverEnabled } from './quality.js';
import { updateResolutionDisplays } from './resolution.js';
import { syncAutostartCheckbox } from './toolbar.js';

const STREAM_READY_TIMEOUT_MS = 10000;

function sendCapabilities(fps, scale) {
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

export function bindHostSession() {
  registerMessageHandler('authResult', (msg) => (msg.success === true ? handleAuthSuccess(msg) : handleAuthFailure(msg)));
  registerMessageHandler('server_disconnect', handleServerDisconnect);
  registerMessageHandler('sessionReady', handleSessionReady);
  registerMessageHandler('permissionAlert', handlePermissionAlert);
  registerMessageHandler('error', showHostError);
}
