// The login form: its two tabs, the fields and their checks, the submit, the target of an automatic
// connection, and the remembered password.
import { digitsOnly, formatDeviceIdString, isNineDigitId } from '../lib/format.js';
import { isPublicHostName } from '../lib/hosts.js';
import { indexedDbKeyStore, makePasswordVault } from '../lib/passwordVault.js';
import { $, edition, isPublicWebHostEnv, local, logRemote, serverConfig, t } from './env.js';
import { state } from './state.js';
import { showError, switchLoginTab } from './ui.js';
import { abortPendingAttempt, startConnection } from './connection.js';
import { selectedQuality } from './quality.js';
import { firstDiscoveredAddress } from './discovery.js';

const SUBMIT_DEBOUNCE_MS = 800;
const TAB_DEBOUNCE_MS = 250;
const AUTO_CONNECT_DELAY_MS = 400;
const FOCUS_DELAY_MS = 200;

let lastSubmitAt = 0;
let lastTabReactionAt = 0;
let vault = null;

function passwordVault() {
  if (!vault && window.crypto?.subtle && window.indexedDB) {
    vault = makePasswordVault({ webCrypto: window.crypto, keyStore: indexedDbKeyStore(window.indexedDB) });
  }
  return vault;
}

function bindTabButton(buttonId, tab) {
  const react = () => {
    const now = Date.now();
    if (now - lastTabReactionAt < TAB_DEBOUNCE_MS) return;
    lastTabReactionAt = now;
    switchLoginTab(tab, true);
  };
  for (const type of ['click', 'touchend', 'pointerup']) $(buttonId)?.addEventListener(type, react);
}

function clearFieldErrors() {
  for (const id of ['deviceIdInput', 'serverAddress', 'password']) $(id)?.classList.remove('input-error');
}

function markField(id) {
  $(id)?.classList.add('input-error');
}

export function resumeTokenFor(target, isRelay) {
  return local.get(isRelay ? `orvantResumeToken_${target}` : 'orvantResumeToken_direct', '') || state.activeResumeToken;
}

export function currentAttemptSettings() {
  const attempt = state.activeAttempt;
  if (attempt) return { targetFps: attempt.targetFps, targetScale: attempt.targetScale };
  const { fps, scale } = selectedQuality();
  return { targetFps: fps, targetScale: scale };
}

export function handleConnectSubmit(event) {
  event?.preventDefault?.();
  const now = Date.now();
  if (now - lastSubmitAt < SUBMIT_DEBOUNCE_MS) return;
  lastSubmitAt = now;
  if (state.isAuthenticated) return;
  if ($('connectBtn')?.disabled) abortPendingAttempt();
  clearFieldErrors();
  const password = $('password')?.value ?? '';
  const { fps, scale } = selectedQuality();
  state.isViewOnly = !!$('roleViewer')?.checked;
  local.set('orvantViewOnly', state.isViewOnly ? '1' : '0');

  let target;
  let relay;
  if (state.activeLoginTab === 'id') {
    const id = digitsOnly($('deviceIdInput')?.value);
    if (!isNineDigitId(id)) {
      showError(t('invalidDeviceId'));
      markField('deviceIdInput');
      return;
    }
    local.set('orvantLastDeviceId', id);
    target = id;
    relay = true;
  } else {
    let address = ($('serverAddress')?.value ?? '').trim() || window.location.host;
    if (/^\d{9}$/.test(address)) {
      local.set('orvantLastDeviceId', address);
      target = address;
      relay = true;
    } else {
      if (isPublicHostName(address.replace(/^(?:https?|wss?):\/\//i, '').replace(/[/:].*$/, ''), edition.publicWeb)) address = firstDiscoveredAddress();
      if (!address) {
        showError(t('useIdTabForInternet'));
        markField('serverAddress');
        return;
      }
      target = address;
      relay = false;
    }
  }
  if (!password && !resumeTokenFor(target, relay) && !state.activeGrantToken) {
    showError(t('enterPassword'));
    markField('password');
    return;
  }
  if (password) state.activeSessionPassword = password;
  startConnection(target, password, fps, scale, relay);
}

export function getActiveConnectionEndpoint() {
  const publicMode = isPublicWebHostEnv();
  if (state.isAuthenticated || state.isConnecting || state.ws) {
    if (state.activeIsRelayMode) {
      const id = state.activeTargetDevId || digitsOnly(state.activeConnectTarget);
      return { target: id, isDevIdMode: true, isRelayMode: true };
    }
    const address = state.activeConnectTarget;
    if (publicMode && isPublicHostName(address, edition.publicWeb)) return null;
    return address ? { target: address, isDevIdMode: false, isRelayMode: false } : null;
  }
  if (state.activeLoginTab === 'lan') {
    const address = ($('serverAddress')?.value ?? '').trim();
    if (/^\d{9}$/.test(address)) return { target: address, isDevIdMode: true, isRelayMode: true };
    if (publicMode && isPublicHostName(address, edition.publicWeb)) return null;
    return address ? { target: address, isDevIdMode: false, isRelayMode: false } : null;
  }
  const id = digitsOnly($('deviceIdInput')?.value) || local.get('orvantLastDeviceId', '');
  return isNineDigitId(id) ? { target: id, isDevIdMode: true, isRelayMode: true } : null;
}

// After a successful login: keep the typed password sealed when "Remember password" is ticked, else
// forget it.
export async function rememberPasswordAfterLogin() {
  if (!$('rememberPassword')?.checked) {
    forgetRememberedPassword();
    return;
  }
  const typed = $('password')?.value || state.activeSessionPassword;
  if (!typed) return;
  try {
    const sealed = await passwordVault()?.seal(typed);
    if (sealed) local.set('orvantPassword', sealed);
  } catch (error) {
    console.warn('[Login] the password could not be sealed', error);
  }
}

export function forgetRememberedPassword() {
  local.remove('orvantPassword');
}

export async function rememberedPassword() {
  const stored = local.get('orvantPassword', null);
  if (stored === null) return '';
  const opened = (await passwordVault()?.unseal(stored)) ?? { unusable: true };
  if (opened.unusable) {
    forgetRememberedPassword();
    return '';
  }
  const password = opened.password ?? opened.legacyPassword;
  if (opened.legacyPassword !== undefined) {
    const sealed = await passwordVault().seal(password).catch(() => null);
    if (sealed) local.set('orvantPassword', sealed);
    else forgetRememberedPassword();
  }
  return password;
}

function bindFields() {
  const idField = $('deviceIdInput');
  idField?.addEventListener('input', () => {
    idField.value = formatDeviceIdString(idField.value);
  });
  for (const id of ['deviceIdInput', 'serverAddress', 'password']) {
    $(id)?.addEventListener('input', () => {
      $(id).classList.remove('input-error');
      if (!state.isAuthenticated && (state.isConnecting || state.ws)) abortPendingAttempt();
    });
  }
  const eye = $('togglePasswordBtn');
  eye?.addEventListener('click', () => {
    const field = $('password');
    const show = field.type === 'password';
    field.type = show ? 'text' : 'password';
    eye.textContent = show ? '🙈' : '👁️';
    eye.setAttribute('aria-label', show ? t('hidePassword') : t('showPassword'));
    eye.title = show ? t('hidePassword') : t('showPassword');
  });
  const syncRole = () => {
    const viewer = !!$('roleViewer')?.checked;
    $('chipRoleControl')?.classList.toggle('active', !viewer);
    $('chipRoleViewer')?.classList.toggle('active', viewer);
    $('chipRoleViewer')?.classList.toggle('viewer-active', viewer);
  };
  $('roleControl')?.addEventListener('change', syncRole);
  $('roleViewer')?.addEventListener('change', syncRole);
  const viewer = local.get('orvantViewOnly', '0') === '1';
  if ($('roleViewer')) $('roleViewer').checked = viewer;
  if ($('roleControl')) $('roleControl').checked = !viewer;
  syncRole();
}

export function bindLoginForm() {
  bindTabButton('tabBtnId', 'id');
  bindTabButton('tabBtnLan', 'lan');
  window.switchLoginTab = switchLoginTab;
  $('connectForm')?.addEventListener('submit', handleConnectSubmit);
  bindFields();
  // The host that served the page says when no relay node is configured for it: its ID cannot be reached.
  $('noRelayNotice')?.classList.toggle('hidden', serverConfig()?.relayConfigured !== false);
  switchLoginTab(local.get('orvantActiveTab', 'id'));
}

// Start-up: the remembered password into the form and, 400 ms later, an automatic connection; without one,
// the address and focus prepared 200 ms later.
export async function restorePasswordAndAutoConnect() {
  const password = await rememberedPassword().catch(() => '');
  const field = $('password');
  // A password from the page's link comes first.
  if (password && field && !field.value) {
    field.value = password;
    state.activeSessionPassword = password;
    setTimeout(() => {
      if (state.ws || state.isConnecting || state.isAuthenticated || isPublicWebHostEnv()) return;
      const endpoint = getActiveConnectionEndpoint();
      if (!endpoint) return;
      const { fps, scale } = selectedQuality();
      logRemote('Automatic connection with the remembered password');
      startConnection(endpoint.target, password, fps, scale, endpoint.isDevIdMode);
    }, AUTO_CONNECT_DELAY_MS);
    return;
  }
  setTimeout(() => {
    const address = $('serverAddress');
    if (address && !address.value.trim()) address.value = window.location.host || `127.0.0.1:${edition.defaultHttpsPort}`;
    const idField = $('deviceIdInput');
    if (state.activeLoginTab === 'id' && idField && !idField.value.trim()) idField.focus();
    else $('password')?.focus();
  }, FOCUS_DELAY_MS);
}
