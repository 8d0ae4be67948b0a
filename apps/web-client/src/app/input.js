// Mouse, pen, wheel, touch and keyboard into the host's input messages while a session streams. Positions
// go out normalised to the picture; keys as USB HID usages with the modifier state.
import { CLIPBOARD_REQUEST_DELAY_MS, decideKey, isHudHotKey, isMacClient, KEYBOARD_LOCK_CODES, MODIFIER_USAGES, PASTE_COOLDOWN_MS,
  keyboardMessage, CODE_TO_HID } from '../lib/keymap.js';
import { normalisedPosition } from '../lib/layout.js';
import { eventButton, moveButton, pointerMessage, scrollMessage } from '../lib/pointer.js';
import { $, edition, local, t } from './env.js';
import { state } from './state.js';
import { showToast } from './ui.js';
import { sendJson, registerMessageHandler } from './session.js';
import { activeEngine } from './video.js';
import { isBatterySaverEnabled } from './quality.js';

const INTERACTIVE_REGIONS = ['loginOverlay', 'debugHud', 'detailedStats', 'touchToolbar', 'statusBar', 'clipboardModal',
  'serverMenuPopover', 'iosOpacityFlyout'];
const INTERACTIVE_SELECTOR = ['button', 'select', 'input', 'textarea', '.icon-btn', '.toolbar-btn', '.modifier-btn', '.special-btn',
  '.shortcut-btn', '.brand-badge', '.server-menu-btn', '.server-grid-btn', '.server-list-item', '.server-action-btn',
  '.server-footer-btn', '.cb-tab-btn', '.cb-primary-btn', '.cb-secondary-btn', '.cb-dropzone', '.ios-vertical-slider',
  '.ios-horizontal-slider', '.ios-preset-chip', '.ios-chip-btn'].join(',');
const FIELDS_THAT_KEEP_KEYS = ['serverAddress', 'password', 'clipboardText', 'authRestartUser', 'authRestartPassword'];
const TAP_MAX_MS = { trackpad: 350, direct: 400 };
const MOVE_THRESHOLD_PX = 8;
const SAVER_MOVE_GAP_MS = 16;

const input = {
  virtualPointer: { x: 0.5, y: 0.5 },
  activePointerButton: null,
  activeModifiers: { shift: false, control: false, option: false, command: false },
  touchMode: 'direct',
  touch: null,
  // The mouse, pen or finger is over the toolbar: the touch pointer is hidden meanwhile.
  overToolbar: false,
  currentRemoteLanguage: 'EN',
  isTerminalMode: false,
  lastSaverMoveAt: 0,
  lastPasteAt: -Infinity,
  pointerSent: 0,
  lastInputEvent: 'none',
  lastPosition: { x: 0, y: 0 },
};

function isInteractiveTarget(target) {
  if (!(target instanceof Element)) return false;
  if (INTERACTIVE_REGIONS.some((id) => $(id)?.contains(target))) return true;
  return target.closest(INTERACTIVE_SELECTOR) !== null;
}

function pictureElement() {
  const videoEl = $('mseVideo');
  if (activeEngine() === 'mse' && videoEl && !videoEl.classList.contains('hidden')) return videoEl;
  return $('videoCanvas');
}

function positionOf(clientX, clientY) {
  const el = pictureElement();
  return el ? normalisedPosition(clientX, clientY, el.getBoundingClientRect()) : null;
}

const POINTER_EVENT_NAMES = { move: 'ptrMove', down: 'ptrDown', up: 'ptrUp' };

function countInput(name, position) {
  input.pointerSent += 1;
  input.lastInputEvent = name;
  if (position) input.lastPosition = { x: position.x, y: position.y };
}

function sendPointer(kind, position, button) {
  if (state.isViewOnly) return;
  sendJson(pointerMessage(kind, position, button));
  countInput(POINTER_EVENT_NAMES[kind] ?? kind, position);
}

// What the debug overlay shows of the input.
export function inputStats() {
  return { pointerSent: input.pointerSent, lastInputEvent: input.lastInputEvent, touchMode: input.touchMode, ...input.lastPosition };
}

function setVirtualPointer(position) {
  input.virtualPointer = { x: position.x, y: position.y };
  updateVirtualCursor();
}

// The on-screen pointer of touch devices in trackpad mode, placed at the pointer's spot in the picture.
export function updateVirtualCursor() {
  const cursor = $('virtualCursor');
  const el = pictureElement();
  if (!cursor || !el) return;
  const touchDevice = 'ontouchstart' in window || (navigator.maxTouchPoints ?? 0) > 0;
  const show = touchDevice && input.touchMode === 'trackpad' && local.get('orvantClientCursor', 'true') !== 'false' && state.isStreaming;
  if (!show) {
    cursor.classList.add('hidden');
    return;
  }
  const rect = el.getBoundingClientRect();
  cursor.style.left = `${rect.left + input.virtualPointer.x * rect.width}px`;
  cursor.style.top = `${rect.top + input.virtualPointer.y * rect.height}px`;
  cursor.classList.toggle('hidden', input.overToolbar);
}

// ---- mouse and pen ----

function onPointerMove(event) {
  if (event.pointerType === 'touch' || !state.isStreaming) return;
  if (isInteractiveTarget(event.target)) return;
  const position = positionOf(event.clientX, event.clientY);
  if (!position) return;
  event.preventDefault();
  setVirtualPointer(position);
  const button = moveButton(event.buttons);
  if (isBatterySaverEnabled() && button === 'none') {
    const now = performance.now();
    if (now - input.lastSaverMoveAt < SAVER_MOVE_GAP_MS) return;
    input.lastSaverMoveAt = now;
  }
  sendPointer('move', position, button);
}

function onPointerDown(event) {
  if (event.pointerType === 'touch' || !state.isStreaming || state.isViewOnly) return;
  if (isInteractiveTarget(event.target)) return;
  const focused = document.activeElement;
  if (focused && focused !== document.body) focused.blur?.();
  const position = positionOf(event.clientX, event.clientY);
  if (!position) return;
  event.preventDefault();
  setVirtualPointer(position);
  input.activePointerButton = eventButton(event.button);
  sendPointer('down', position, input.activePointerButton);
}

function onPointerUp(event) {
  if (event.pointerType === 'touch' || !state.isStreaming || state.isViewOnly) return;
  if (isInteractiveTarget(event.target) && !input.activePointerButton) return;
  const position = positionOf(event.clientX, event.clientY);
  const button = input.activePointerButton ?? eventButton(event.button);
  if (!position) {
    if (input.activePointerButton) sendPointer('up', input.virtualPointer, input.activePointerButton);
  } else {
    event.preventDefault();
    setVirtualPointer(position);
    sendPointer('up', position, button);
  }
  input.activePointerButton = null;
}

function onWheel(event) {
  if (!state.isStreaming || state.isViewOnly || isInteractiveTarget(event.target)) return;
  if (!positionOf(event.clientX, event.clientY)) return;
  event.preventDefault();
  sendJson(scrollMessage(event.deltaX, event.deltaY, event.deltaMode));
  countInput('wheel');
}

function releaseEverything() {
  if (!state.isStreaming) return;
  if (input.activePointerButton) {
    sendPointer('up', input.virtualPointer, input.activePointerButton);
    input.activePointerButton = null;
  }
  for (const usage of MODIFIER_USAGES) sendJson(keyboardMessage(usage, false, {}, null, false));
  input.activeModifiers = { shift: false, control: false, option: false, command: false };
  renderActiveModifiers();
}

// ---- touch ----

function touchPoint(touch) {
  return { x: touch.clientX, y: touch.clientY };
}

function midpointOf(touches) {
  return { x: (touches[0].clientX + touches[1].clientX) / 2, y: (touches[0].clientY + touches[1].clientY) / 2 };
}

function newGesture(point) {
  return { startAt: performance.now(), start: point, last: point, moved: false, dragging: false, twoFinger: null };
}

function onTouchStart(event) {
  if (!state.isStreaming || state.isViewOnly || isInteractiveTarget(event.target)) return;
  event.preventDefault();
  if (event.touches.length !== 2 && input.touch) input.touch.twoFinger = null;
  // Both fingers of a scroll can land in one event: the gesture starts there, its first move records
  // the midpoint.
  if (event.touches.length === 2 && !input.touch) input.touch = newGesture(midpointOf(event.touches));
  if (event.touches.length !== 1) return;
  const point = touchPoint(event.touches[0]);
  input.touch = newGesture(point);
  if (input.touchMode === 'direct') {
    const position = positionOf(point.x, point.y);
    if (!position) return;
    setVirtualPointer(position);
    sendPointer('move', position, 'none');
  }
}

function onTouchMove(event) {
  if (!state.isStreaming || state.isViewOnly || isInteractiveTarget(event.target) || !input.touch) return;
  event.preventDefault();
  const gesture = input.touch;
  if (event.touches.length === 2) {
    const mid = midpointOf(event.touches);
    if (gesture.twoFinger) {
      sendJson({ type: 'scroll', deltaX: 2 * (mid.x - gesture.twoFinger.x), deltaY: 2 * (mid.y - gesture.twoFinger.y), precise: true });
      gesture.moved = true;
    }
    gesture.twoFinger = mid;
    return;
  }
  if (event.touches.length !== 1) return;
  const point = touchPoint(event.touches[0]);
  if (Math.hypot(point.x - gesture.start.x, point.y - gesture.start.y) > MOVE_THRESHOLD_PX) gesture.moved = true;
  if (input.touchMode === 'trackpad') {
    const clamp = (value) => Math.min(1, Math.max(0, value));
    const x = clamp(input.virtualPointer.x + (1.5 * (point.x - gesture.last.x)) / window.innerWidth);
    const y = clamp(input.virtualPointer.y + (1.5 * (point.y - gesture.last.y)) / window.innerHeight);
    gesture.last = point;
    setVirtualPointer({ x, y });
    sendPointer('move', input.virtualPointer, 'none');
    return;
  }
  gesture.last = point;
  const position = positionOf(point.x, point.y);
  if (!position) {
    if (gesture.dragging) {
      sendPointer('up', input.virtualPointer, 'primary');
      gesture.dragging = false;
    }
    return;
  }
  setVirtualPointer(position);
  if (gesture.moved && !gesture.dragging) {
    gesture.dragging = true;
    sendPointer('down', position, 'primary');
  }
  sendPointer('move', position, gesture.dragging ? 'primary' : 'none');
}

function onTouchEnd(event) {
  if (!state.isStreaming || state.isViewOnly || !input.touch) return;
  if (isInteractiveTarget(event.target)) return;
  event.preventDefault();
  const gesture = input.touch;
  if (event.touches.length > 0) return;
  input.touch = null;
  const quick = !gesture.moved && performance.now() - gesture.startAt < TAP_MAX_MS[input.touchMode];
  if (quick) {
    const at = { ...input.virtualPointer };
    sendPointer('down', at, 'primary');
    setTimeout(() => sendPointer('up', at, 'primary'), 40);
  } else if (gesture.dragging) {
    sendPointer('up', input.virtualPointer, 'primary');
  }
}

// ---- keyboard ----

function keyTargetIsField() {
  const active = document.activeElement;
  return !!active && FIELDS_THAT_KEEP_KEYS.includes(active.id);
}

function setTerminalMode(enabled, notify) {
  input.isTerminalMode = enabled;
  local.set('orvantTerminalMode', enabled ? 'true' : 'false');
  for (const id of ['btnTerminalMode', 'topBtnTerminalMode']) {
    const button = $(id);
    if (!button) continue;
    button.classList.toggle('active-terminal', enabled);
    button.title = enabled ? t('terminalModeOnTitle') : t('terminalModeOffTitle');
  }
  if (notify) showToast(enabled ? t('terminalModeOnToast') : t('terminalModeOffToast'));
}

export function switchLanguage() {
  sendJson({ type: 'switchLanguage' });
}

function languageDescription(lang, name) {
  if (lang === 'EN') return 'English 🇺🇸';
  if (lang === 'RU' && edition.tag === 'ru') return 'Русский 🇷🇺';
  return name || lang;
}

export function updateLanguageUI(lang, name, notifyToast) {
  const code = String(lang ?? '').toUpperCase();
  if (!code) return;
  input.currentRemoteLanguage = code;
  for (const id of ['languageBadge', 'btnLangLabel']) {
    const el = $(id);
    if (el) el.textContent = code;
  }
  if (notifyToast) showToast(t('macInputLanguage', { description: languageDescription(code, name) }));
}

export function renderActiveModifiers() {
  for (const button of document.querySelectorAll('.modifier-btn[data-key]')) {
    const key = { Meta: 'command', Alt: 'option', Control: 'control', Shift: 'shift' }[button.dataset.key];
    button.classList.toggle('active', !!input.activeModifiers[key]);
  }
}

function handleKey(event, isDown) {
  const keyEvent = {
    isDown, key: event.key, code: event.code, keyCode: event.keyCode, ctrlKey: event.ctrlKey, altKey: event.altKey,
    shiftKey: event.shiftKey, metaKey: event.metaKey, repeat: event.repeat,
  };
  if (isHudHotKey(keyEvent)) {
    event.preventDefault();
    if (isDown) window.dispatchEvent(new CustomEvent('orvant:toggle-hud'));
    return;
  }
  if (!state.isStreaming || keyTargetIsField()) return;
  if (state.isViewOnly) return;
  if (navigator.keyboard?.lock) navigator.keyboard.lock(KEYBOARD_LOCK_CODES).catch(() => {});
  const decision = decideKey(keyEvent, {
    macClient: isMacClient(navigator.platform, navigator.userAgent),
    terminalMode: input.isTerminalMode,
    latched: input.activeModifiers,
    remoteLanguage: input.currentRemoteLanguage,
    pasteCooldownActive: performance.now() - input.lastPasteAt < PASTE_COOLDOWN_MS,
  });
  if (decision.preventDefault) event.preventDefault();
  if (decision.toggleTerminalMode) setTerminalMode(!input.isTerminalMode, true);
  if (decision.switchLanguage) switchLanguage();
  if (decision.startPaste) {
    input.lastPasteAt = performance.now();
    window.dispatchEvent(new CustomEvent('orvant:paste-shortcut'));
  }
  if (decision.setLanguage) updateLanguageUI(decision.setLanguage, '', true);
  if (decision.latched) {
    input.activeModifiers = decision.latched;
    renderActiveModifiers();
  }
  for (const msg of decision.send) sendJson(msg);
  if (decision.clipboardRequest) setTimeout(() => sendJson({ type: 'getClipboard' }), CLIPBOARD_REQUEST_DELAY_MS);
}

// ---- on-screen keys ----

function sendKey(usage, isDown, modifiers) {
  sendJson(keyboardMessage(usage, isDown, modifiers, null, false));
}

function chord(modifierUsage, keyUsage, modifiers) {
  sendKey(modifierUsage, true, modifiers);
  setTimeout(() => sendKey(keyUsage, true, modifiers), 20);
  setTimeout(() => {
    sendKey(keyUsage, false, modifiers);
    sendKey(modifierUsage, false, modifiers);
  }, 60);
}

function terminalChord(keyUsage) {
  sendKey(0xe0, true, { control: true });
  setTimeout(() => sendKey(keyUsage, true, { control: true }), 20);
  setTimeout(() => {
    sendKey(keyUsage, false, { control: true });
    sendKey(0xe0, false, {});
  }, 60);
}

function bindButtons() {
  const terminalKeys = { CtrlC: 0x06, CtrlZ: 0x1d, CtrlD: 0x07, CtrlL: 0x0f };
  for (const [name, usage] of Object.entries(terminalKeys)) {
    for (const id of [`btn${name}`, `topBtn${name}`]) $(id)?.addEventListener('click', () => terminalChord(usage));
  }
  for (const id of ['btnTerminalMode', 'topBtnTerminalMode']) {
    $(id)?.addEventListener('click', () => setTerminalMode(!input.isTerminalMode, true));
  }
  $('btnSpotlight')?.addEventListener('click', () => chord(0xe3, 0x2c, input.activeModifiers));
  $('btnAppSwitch')?.addEventListener('click', () => chord(0xe3, 0x2b, input.activeModifiers));
  $('btnMissionControl')?.addEventListener('click', () => chord(0xe0, 0x52, input.activeModifiers));
  for (const button of document.querySelectorAll('.special-btn[data-code]')) {
    button.addEventListener('click', () => {
      const usage = CODE_TO_HID[button.dataset.code];
      if (usage === undefined) return;
      sendKey(usage, true, input.activeModifiers);
      setTimeout(() => sendKey(usage, false, input.activeModifiers), 40);
    });
  }
  for (const button of document.querySelectorAll('.modifier-btn[data-key]')) {
    button.addEventListener('click', () => {
      const key = { Meta: 'command', Alt: 'option', Control: 'control', Shift: 'shift' }[button.dataset.key];
      const usage = CODE_TO_HID[button.dataset.code];
      input.activeModifiers = { ...input.activeModifiers, [key]: !input.activeModifiers[key] };
      renderActiveModifiers();
      if (usage !== undefined) sendKey(usage, input.activeModifiers[key], input.activeModifiers);
    });
  }
  const hidden = $('hiddenMobileInput');
  $('keyboardToggleBtn')?.addEventListener('click', () => hidden?.focus());
  hidden?.addEventListener('input', () => {
    for (const ch of hidden.value) {
      const usage = CODE_TO_HID[`Key${ch.toUpperCase()}`] ?? 0x2c;
      sendKey(usage, true, input.activeModifiers);
      setTimeout(() => sendKey(usage, false, input.activeModifiers), 20);
    }
    hidden.value = '';
  });
  $('modeToggleBtn')?.addEventListener('click', () => {
    input.touchMode = input.touchMode === 'direct' ? 'trackpad' : 'direct';
    const direct = input.touchMode === 'direct';
    if ($('modeIcon')) $('modeIcon').textContent = direct ? '👆' : '🖱️';
    if ($('modeLabel')) $('modeLabel').textContent = direct ? t('touchModeLabel') : t('padModeLabel');
    showToast(direct ? t('directTouchToast') : t('trackpadToast'));
    updateVirtualCursor();
  });
  for (const id of ['languageBadge', 'btnSwitchLanguage']) $(id)?.addEventListener('click', switchLanguage);
}

export function bindInput() {
  const touchDevice = 'ontouchstart' in window || (navigator.maxTouchPoints ?? 0) > 0;
  input.touchMode = touchDevice ? 'trackpad' : 'direct';
  input.isTerminalMode = local.get('orvantTerminalMode', 'false') === 'true';
  setTerminalMode(input.isTerminalMode, false);
  const options = { passive: false };
  window.addEventListener('pointermove', onPointerMove, options);
  window.addEventListener('pointerdown', onPointerDown, options);
  window.addEventListener('pointerup', onPointerUp, options);
  window.addEventListener('pointercancel', onPointerUp, options);
  window.addEventListener('contextmenu', (event) => {
    if (!isInteractiveTarget(event.target)) event.preventDefault();
  }, options);
  window.addEventListener('wheel', onWheel, options);
  window.addEventListener('touchstart', onTouchStart, options);
  window.addEventListener('touchmove', onTouchMove, options);
  window.addEventListener('touchend', onTouchEnd, options);
  window.addEventListener('touchcancel', onTouchEnd, options);
  window.addEventListener('keydown', (event) => handleKey(event, true), options);
  window.addEventListener('keyup', (event) => handleKey(event, false), options);
  window.addEventListener('blur', releaseEverything);
  window.addEventListener('resize', updateVirtualCursor);
  window.addEventListener('orvant:layout', updateVirtualCursor);
  const bar = $('statusBar');
  for (const [type, over] of [['pointerenter', true], ['pointerleave', false]]) {
    bar?.addEventListener(type, () => {
      input.overToolbar = over;
      updateVirtualCursor();
    });
  }
  bindButtons();
  registerMessageHandler('inputSourceChanged', (msg) => updateLanguageUI(msg.language, msg.name, true));
  registerMessageHandler('cursorPos', (msg) => {
    const clamp = (value) => Math.min(1, Math.max(0, Number(value) || 0));
    setVirtualPointer({ x: clamp(msg.x), y: clamp(msg.y) });
  });
}
