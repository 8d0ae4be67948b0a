// Toasts, errors, banners, the connection badge and the connect button, the login form's tabs, and the
// closing of the two popovers (server menu, opacity flyout) that other controls close.
import { $, isPublicWebHostEnv, local, logRemote, t } from './env.js';
import { escapeHtml, formatDeviceIdString } from '../lib/format.js';
import { serverMenuHostLine } from '../lib/toolbar.js';
import { state } from './state.js';

export function showToast(msg) {
  const toast = $('toastNotification');
  if (!toast) return;
  toast.textContent = String(msg);
  toast.classList.remove('hidden');
  toast.classList.add('visible');
  setTimeout(() => {
    if (toast.textContent === String(msg)) {
      toast.classList.remove('visible');
      toast.classList.add('hidden');
    }
  }, 3000);
}

export function showError(msg, isHtml = false) {
  const box = $('errorMessage');
  if (!box) return;
  if (isHtml) box.innerHTML = msg;
  else box.textContent = msg;
  box.classList.remove('hidden');
  setTimeout(() => box.scrollIntoView?.({ block: 'nearest', behavior: 'smooth' }), 50);
}

export function hideError() {
  const box = $('errorMessage');
  if (!box) return;
  box.textContent = '';
  box.classList.add('hidden');
}

// An "error" the host sent.
export function showHostError(msg) {
  const message = typeof msg.message === 'string' ? msg.message : String(msg.error ?? '');
  showError(escapeHtml(message), true);
  logRemote(`Server error: ${message}`);
}

export function isErrorShown() {
  const box = $('errorMessage');
  return !!box && !box.classList.contains('hidden') && box.textContent.trim() !== '';
}

// Error markup: a bold first line and a smaller block of explanation. Lines are markup already; anything
// from a peer or a field is escaped by the caller.
export function errorMarkup(title, ...lines) {
  const body = lines.filter((line) => line !== undefined && line !== null && line !== '').join('<br>');
  return `<strong>${title}</strong>${body ? `<div class="error-detail">${body}</div>` : ''}`;
}

export function showGlobalError(msg) {
  const text = String(msg ?? '');
  if (/abort/i.test(text)) return;
  const banner = $('globalErrorBanner');
  if (!banner) return;
  banner.textContent = '';
  const span = document.createElement('span');
  span.textContent = text;
  const close = document.createElement('button');
  close.type = 'button';
  close.className = 'banner-close';
  close.textContent = '✕';
  close.addEventListener('click', () => banner.classList.add('hidden'));
  banner.append(span, close);
  banner.classList.remove('hidden');
}

export function activeOrLastDeviceId() {
  const id = state.activeTargetDevId || local.get('orvantLastDeviceId', '');
  return /^\d{9}$/.test(id) ? id : '';
}

const badgeSubtitles = { online: 'statusConnected', connecting: 'statusConnecting', offline: 'statusOffline' };

export function updateConnectionBadge(badgeState, text) {
  const badge = $('connectionBadge');
  if (badge) {
    badge.className = `badge badge-${badgeState}`;
    badge.textContent = text;
  }
  for (const id of ['serverStatusDot', 'smStatusDot']) {
    const dot = $(id);
    if (dot) dot.className = `status-dot dot-${badgeState}`;
  }
  const id = activeOrLastDeviceId();
  const name = $('serverNameText');
  if (name) {
    if (id) name.textContent = `ID ${formatDeviceIdString(id)}`;
    else name.textContent = badgeState === 'online' ? t('macServer') : t('server');
  }
  const subtitle = $('smStatusSubtitle');
  if (subtitle) {
    const key = badgeSubtitles[badgeState];
    subtitle.textContent = `${t('serverSubtitlePrefix')}${key ? t(key) : text}`;
  }
  renderServerHostLine();
}

// The server menu's host line: the device ID, else the address typed, else the page's host.
export function renderServerHostLine() {
  const host = $('smServerHost');
  if (!host) return;
  const id = activeOrLastDeviceId();
  host.textContent = serverMenuHostLine(id ? formatDeviceIdString(id) : '', $('serverAddress')?.value, window.location.host);
}

export function setConnectingState(connecting) {
  state.isConnecting = !!connecting;
  const button = $('connectBtn');
  if (button) button.disabled = !!connecting;
  const label = $('connectBtnText');
  if (label) label.textContent = connecting ? t('connecting') : t('connectButton');
  $('connectSpinner')?.classList.toggle('hidden', !connecting);
}

export function showAccessibilityBanner(show, msg) {
  let banner = $('accessibilityWarningBanner');
  if (!show) {
    banner?.remove();
    return;
  }
  if (!banner) {
    banner = document.createElement('div');
    banner.id = 'accessibilityWarningBanner';
    banner.className = 'accessibility-banner';
    document.body.append(banner);
  }
  banner.textContent = '';
  const span = document.createElement('span');
  span.textContent = `⚠️ ${msg || t('accessibilityDefault')}`;
  const close = document.createElement('button');
  close.type = 'button';
  close.className = 'banner-close';
  close.textContent = '✕';
  close.addEventListener('click', () => banner.remove());
  banner.append(span, close);
}

export function showLoginScreen(show) {
  $('loginOverlay')?.classList.toggle('hidden', !show);
}

const isTouchDevice = () => 'ontouchstart' in window || (navigator.maxTouchPoints ?? 0) > 0;

export function switchLoginTab(tab, focusInput = false) {
  const chosen = isPublicWebHostEnv() || tab !== 'lan' ? 'id' : 'lan';
  state.activeLoginTab = chosen;
  local.set('orvantActiveTab', chosen);
  for (const [name, buttonId, panelId] of [['id', 'tabBtnId', 'groupDeviceId'], ['lan', 'tabBtnLan', 'groupServerAddress']]) {
    const active = name === chosen;
    $(buttonId)?.classList.toggle('active', active);
    $(buttonId)?.setAttribute('aria-selected', String(active));
    $(panelId)?.classList.toggle('hidden', !active);
  }
  const label = $('passwordLabel');
  const field = $('password');
  if (chosen === 'id') {
    if (label) label.textContent = t('sessionPasswordPin');
    if (field) field.placeholder = t('sessionPasswordPinPlaceholder');
  } else {
    if (label) label.textContent = t('serverPasswordOnMac');
    if (field) field.placeholder = t('serverPasswordPlaceholder');
    const address = $('serverAddress');
    if (address && !address.value.trim()) address.value = window.location.host;
  }
  if (focusInput && !isTouchDevice()) $(chosen === 'id' ? 'deviceIdInput' : 'serverAddress')?.focus();
}

export function closeServerMenu() {
  $('serverMenuPopover')?.classList.add('hidden');
}

export function closeOpacityFlyout() {
  $('iosOpacityFlyout')?.classList.add('hidden');
}
