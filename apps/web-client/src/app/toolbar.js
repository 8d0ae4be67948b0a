// The toolbar (horizontal along the top, or a vertical column that can be dragged), its opacity, the
// client and host cursor settings, the viewer role, the host's login item, wake and lock, and Escape.
import { clampOpacity, opacityAtFraction, storedOpacity, toolbarPlacement } from '../lib/toolbar.js';
import { $, local, t } from './env.js';
import { state } from './state.js';
import { closeOpacityFlyout, closeServerMenu, showToast } from './ui.js';
import { registerMessageHandler, sendJson } from './session.js';
import { adjustCanvasLayout } from './presenter.js';
import { recoverStalledDecoder } from './video.js';
import { applyCurrentCursorStyle } from './hostCursor.js';
import { bindServerMenu } from './serverMenu.js';
import { bindFullscreen, leavePseudoFullscreen } from './fullscreen.js';

const ORIENTATION_KEY = 'remoteStatusBarOrientation';
const POSITION_KEY = 'remoteStatusBarPos';
const OPACITY_KEY = 'remoteStatusBarOpacity';
const DRAG_THRESHOLD_PX = 3;
const OPACITY_WHEEL_STEP = 4;
const FLYOUT_WIDTH_PX = 184;
const KEY = { command: 0xe3, control: 0xe0, q: 0x14 };

const toolbar = { drag: null, justDragged: false, opacity: 88 };

const bar = () => $('statusBar');
const isVertical = () => bar()?.classList.contains('vertical') ?? false;

// ---- orientation and position ----

function storedPosition() {
  try {
    const position = JSON.parse(local.get(POSITION_KEY, 'null'));
    return position && Number.isFinite(position.x) && Number.isFinite(position.y) ? position : null;
  } catch {
    return null;
  }
}

export function applyStatusBarPosition() {
  const el = bar();
  if (!el) return;
  if (!isVertical()) {
    for (const property of ['left', 'top', 'transform']) el.style[property] = '';
    return;
  }
  const position = storedPosition();
  if (!position) {
    el.style.left = '8px';
    el.style.top = '50%';
    el.style.transform = 'translateY(-50%)';
    return;
  }
  const size = { width: el.offsetWidth || 32, height: el.offsetHeight || 260 };
  const { left, top } = toolbarPlacement(position, size, { width: window.innerWidth, height: window.innerHeight });
  el.style.left = `${left}px`;
  el.style.top = `${top}px`;
  el.style.transform = 'none';
}

export function setStatusBarOrientation(orientation, notify) {
  const vertical = orientation === 'vertical';
  bar()?.classList.toggle('vertical', vertical);
  document.body.classList.toggle('toolbar-vertical', vertical);
  document.body.classList.remove('dock-right');
  const icon = $('orientationIcon');
  if (icon) icon.textContent = vertical ? '⇄' : '⇅';
  const badge = $('brandBadge');
  if (badge) badge.title = t(vertical ? 'brandVerticalTitle' : 'brandHorizontalTitle');
  local.set(ORIENTATION_KEY, vertical ? 'vertical' : 'horizontal');
  if (notify) showToast(t(vertical ? 'toolbarVerticalToast' : 'toolbarHorizontalToast'));
  applyStatusBarPosition();
  adjustCanvasLayout();
}

export function toggleStatusBarOrientation() {
  setStatusBarOrientation(isVertical() ? 'horizontal' : 'vertical', true);
}

function onToolbarPointerDown(event) {
  if (!isVertical() || event.button !== 0) return;
  const button = event.target.closest?.('button, select, input');
  if (button && !$('brandBadge')?.contains(event.target)) return;
  const rect = bar().getBoundingClientRect();
  toolbar.drag = { startX: event.clientX, startY: event.clientY, dx: event.clientX - rect.left, dy: event.clientY - rect.top, moved: false };
}

function onToolbarPointerMove(event) {
  const drag = toolbar.drag;
  if (!drag) return;
  if (!drag.moved && Math.hypot(event.clientX - drag.startX, event.clientY - drag.startY) <= DRAG_THRESHOLD_PX) return;
  if (!drag.moved) closeServerMenu();
  drag.moved = true;
  const el = bar();
  const size = { width: el.offsetWidth, height: el.offsetHeight };
  const viewport = { width: window.innerWidth, height: window.innerHeight };
  const { left, top } = toolbarPlacement({ x: (event.clientX - drag.dx) / viewport.width, y: (event.clientY - drag.dy) / viewport.height }, size, viewport);
  el.style.left = `${left}px`;
  el.style.top = `${top}px`;
  el.style.transform = 'none';
}

function onToolbarPointerUp() {
  const drag = toolbar.drag;
  toolbar.drag = null;
  if (!drag?.moved) return;
  const rect = bar().getBoundingClientRect();
  local.set(POSITION_KEY, JSON.stringify({ x: rect.left / window.innerWidth, y: rect.top / window.innerHeight }));
  // The click that ends a drag must not toggle the orientation.
  toolbar.justDragged = true;
  setTimeout(() => { toolbar.justDragged = false; }, 0);
}

function onBrandClick() {
  if (toolbar.justDragged) {
    toolbar.justDragged = false;
    return;
  }
  toggleStatusBarOrientation();
}

function onBrandDoubleClick() {
  if (!isVertical()) return;
  local.remove(POSITION_KEY);
  applyStatusBarPosition();
  showToast(t('toolbarResetToast'));
}

// ---- opacity ----

export function setStatusBarOpacity(percent, save = true) {
  const value = clampOpacity(percent);
  toolbar.opacity = value;
  const css = (value / 100).toFixed(2);
  document.documentElement.style.setProperty('--status-bar-opacity', css);
  const el = bar();
  if (el) {
    el.style.setProperty('--status-bar-opacity', css);
    el.style.opacity = css;
  }
  const flyoutValue = $('flyoutOpacityPercent');
  if (flyoutValue) flyoutValue.textContent = `${value}%`;
  const fill = $('iosSliderFill');
  if (fill) fill.style.height = `${value}%`;
  for (const id of ['smOpacityBadge', 'smOpacityValue']) {
    const el = $(id);
    if (el) el.textContent = `${value}%`;
  }
  const menuFill = $('smOpacityFill');
  if (menuFill) menuFill.style.width = `${value}%`;
  for (const id of ['iosVerticalSlider', 'smOpacitySlider']) $(id)?.setAttribute('aria-valuenow', String(value));
  for (const chip of document.querySelectorAll('[data-opacity]')) {
    chip.classList.toggle('active', Math.abs(Number(chip.dataset.opacity) - value) <= 4);
  }
  if (save) local.set(OPACITY_KEY, String(value));
  return value;
}


function positionOpacityFlyout() {
  const flyout = $('iosOpacityFlyout');
  const button = $('btnOpacityToggle')?.getBoundingClientRect();
  if (!flyout || !button || flyout.classList.contains('hidden')) return;
  if (isVertical()) {
    const right = window.innerWidth - button.right > button.left;
    flyout.style.left = `${right ? button.right + 8 : Math.max(8, button.left - FLYOUT_WIDTH_PX - 8)}px`;
    flyout.style.top = `${Math.max(8, button.top - 20)}px`;
  } else {
    flyout.style.left = `${Math.max(8, Math.min(window.innerWidth - FLYOUT_WIDTH_PX - 8, button.left))}px`;
    flyout.style.top = `${button.bottom + 8}px`;
  }
}

function toggleOpacityFlyout() {
  const flyout = $('iosOpacityFlyout');
  if (!flyout) return;
  closeServerMenu();
  flyout.classList.toggle('hidden');
  positionOpacityFlyout();
}

// A slider takes the value from the press: the flyout's from its height (bottom 15 %, top 100 %), the
// menu's from its position (left 15 %, right 100 %); both follow drags and move by 4 a wheel notch.
function bindOpacitySlider(slider, fractionOf) {
  if (!slider) return;
  const follow = (event) => setStatusBarOpacity(opacityAtFraction(fractionOf(event, slider.getBoundingClientRect())));
  slider.addEventListener('pointerdown', (event) => {
    slider.setPointerCapture?.(event.pointerId);
    follow(event);
  });
  slider.addEventListener('pointermove', (event) => {
    if (event.buttons & 1) follow(event);
  });
  slider.addEventListener('wheel', (event) => {
    event.preventDefault();
    setStatusBarOpacity(toolbar.opacity + (event.deltaY < 0 ? OPACITY_WHEEL_STEP : -OPACITY_WHEEL_STEP));
  }, { passive: false });
}

function syncChecks(ids, checked) {
  for (const id of ids) {
    const box = $(id);
    if (box) box.checked = checked;
  }
}

export function setClientCursor(enabled, notify) {
  local.set('orvantClientCursor', enabled ? 'true' : 'false');
  document.body.classList.toggle('hide-client-cursor', !enabled);
  syncChecks(['smChkClientCursor', 'chkClientCursorLogin'], enabled);
  applyCurrentCursorStyle();
  if (notify) showToast(t(enabled ? 'clientCursorShown' : 'clientCursorHidden'));
}

export function setServerCursor(enabled, notify) {
  local.set('orvantServerCursor', enabled ? 'true' : 'false');
  syncChecks(['smChkServerCursor', 'chkServerCursorLogin'], enabled);
  sendJson({ type: 'setServerCursor', show: enabled });
  if (notify) showToast(t(enabled ? 'serverCursorShown' : 'serverCursorHidden'));
}

// ---- viewer role, login item, Mac controls ----

function setViewOnly(enabled, syncServer = true) {
  state.isViewOnly = !!enabled;
  local.set('orvantViewOnly', enabled ? '1' : '0');
  syncChecks(['smChkViewOnly', 'chkViewOnlyLogin', 'roleViewer'], enabled);
  syncChecks(['roleControl'], !enabled);
  $('chipRoleControl')?.classList.toggle('active', !enabled);
  $('chipRoleViewer')?.classList.toggle('active', enabled);
  $('chipRoleViewer')?.classList.toggle('viewer-active', enabled);
  $('smViewOnlyBadge')?.classList.toggle('hidden', !enabled);
  $('viewOnlyBadge')?.classList.toggle('hidden', !enabled);
  applyCurrentCursorStyle();
  if (syncServer && state.isAuthenticated) sendJson({ type: 'setViewOnly', enabled: !!enabled });
}

export function syncAutostartCheckbox(enabled) {
  syncChecks(['smChkAutostart'], !!enabled);
}

export function wakeDisplay() {
  sendJson({ type: 'wake' });
  recoverStalledDecoder('user requested wake');
  showToast(t('wakeSent'));
}

function keyboard(usage, isDown) {
  sendJson({ type: 'keyboard', hidUsage: usage, isDown, modifiers: { shift: false, control: true, option: false, command: true } });
}

export function lockMacScreen() {
  keyboard(KEY.command, true);
  keyboard(KEY.control, true);
  setTimeout(() => {
    keyboard(KEY.q, true);
    setTimeout(() => {
      keyboard(KEY.q, false);
      keyboard(KEY.control, false);
      keyboard(KEY.command, false);
    }, 50);
  }, 30);
  showToast(t('screenLocked'));
}

// Escape: leaves pseudo full screen, and closes the restart dialog, else the server menu, else the
// clipboard dialog.
function onEscape(event) {
  if (event.key !== 'Escape') return;
  leavePseudoFullscreen();
  for (const id of ['authRestartModal', 'serverMenuPopover', 'clipboardModal']) {
    const el = $(id);
    if (el && !el.classList.contains('hidden')) {
      el.classList.add('hidden');
      return;
    }
  }
}

export function bindToolbar() {
  setStatusBarOrientation(local.get(ORIENTATION_KEY, 'horizontal'), false);
  setStatusBarOpacity(storedOpacity(local.get(OPACITY_KEY, null)), false);
  setClientCursor(local.get('orvantClientCursor', 'true') !== 'false', false);
  syncChecks(['smChkServerCursor', 'chkServerCursorLogin'], local.get('orvantServerCursor', 'false') === 'true');
  setViewOnly(local.get('orvantViewOnly', '0') === '1', false);

  bindServerMenu();
  bindFullscreen();
  const brand = $('brandBadge');
  brand?.addEventListener('click', onBrandClick);
  brand?.addEventListener('dblclick', onBrandDoubleClick);
  brand?.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    toggleStatusBarOrientation();
  });
  bar()?.addEventListener('pointerdown', onToolbarPointerDown);
  window.addEventListener('pointermove', onToolbarPointerMove);
  window.addEventListener('pointerup', onToolbarPointerUp);
  window.addEventListener('resize', () => {
    applyStatusBarPosition();
    positionOpacityFlyout();
  });
  window.addEventListener('keydown', onEscape);
  window.addEventListener('pointerdown', (event) => {
    const flyout = $('iosOpacityFlyout');
    if (flyout && !flyout.classList.contains('hidden') && !flyout.contains(event.target) &&
        !$('btnOpacityToggle')?.contains(event.target)) closeOpacityFlyout();
  }, true);

  $('btnOpacityToggle')?.addEventListener('click', toggleOpacityFlyout);
  for (const chip of document.querySelectorAll('[data-opacity]')) {
    chip.addEventListener('click', () => setStatusBarOpacity(Number(chip.dataset.opacity)));
  }
  bindOpacitySlider($('iosVerticalSlider'), (event, rect) => 1 - (event.clientY - rect.top) / rect.height);
  bindOpacitySlider($('smOpacitySlider'), (event, rect) => (event.clientX - rect.left) / rect.width);

  $('smChkClientCursor')?.addEventListener('change', (event) => setClientCursor(event.target.checked, true));
  $('chkClientCursorLogin')?.addEventListener('change', (event) => setClientCursor(event.target.checked, false));
  $('chkServerCursorLogin')?.addEventListener('change', (event) => setServerCursor(event.target.checked, false));
  $('smChkServerCursor')?.addEventListener('change', (event) => setServerCursor(event.target.checked, true));
  $('smChkViewOnly')?.addEventListener('change', (event) => setViewOnly(event.target.checked, true));
  $('smChkAutostart')?.addEventListener('change', (event) => sendJson({ type: 'setAutostart', enabled: event.target.checked }));
  $('wakeScreenBtn')?.addEventListener('click', wakeDisplay);
  $('smBtnWake')?.addEventListener('click', wakeDisplay);
  $('smBtnLock')?.addEventListener('click', () => {
    lockMacScreen();
    closeServerMenu();
  });

  registerMessageHandler('viewOnlyChanged', (msg) => {
    setViewOnly(!!msg.enabled, false);
    showToast(state.isViewOnly ? t('viewOnlyEnabled') : t('controlEnabled'));
  });
  registerMessageHandler('autostartChanged', (msg) => {
    syncAutostartCheckbox(msg.enabled);
    // A failed switch leaves the box at the state the host kept, and says why.
    const text = t(msg.enabled ? 'autostartEnabledToast' : 'autostartDisabledToast');
    showToast(typeof msg.error === 'string' && msg.error ? t('autostartFailedToast', { state: text, error: msg.error }) : text);
  });
}
