// The frame rate, scale and battery saver, and what the host is told of them: the selects in the login
// form's advanced settings, their server-menu twins, the saver's controls, the battery watch and the
// window's size while streaming.
import { menuBitrate, resizeDecision, saverAfterChoice, saverDefaultForUserAgent } from '../lib/quality.js';
import { $, local, t } from './env.js';
import { state } from './state.js';
import { showToast } from './ui.js';
import { sendJson } from './session.js';
import { updateResolutionDisplays } from './resolution.js';
import { setCanvasSmoothing } from './presenter.js';

const SAVER_KEY = 'orvantBatterySaver';
const SCALE_KEY = 'orvantTargetScale';
const LOW_BATTERY_LEVEL = 0.4;
const RESIZE_SETTLE_MS = 1000;

const quality = { lastResize: null, settleTimer: null, retryTimer: null, battery: null };

export function isBatterySaverEnabled() {
  return local.get(SAVER_KEY, '') === 'true';
}

// Scale 2 unless the select or the device says otherwise; frame rate 60.
export function selectedQuality() {
  const fps = Number($('targetFps')?.value) || 60;
  const scaleValue = Number($('targetScale')?.value);
  const scale = scaleValue || ((window.devicePixelRatio || 1) >= 1.5 ? 2 : 1);
  return { fps, scale };
}

function setSelect(id, value) {
  const select = $(id);
  if (select) select.value = String(value);
}

function markSegment(groupId, attribute, value) {
  for (const button of $(groupId)?.querySelectorAll(`[${attribute}]`) ?? []) {
    button.classList.toggle('active', button.getAttribute(attribute) === String(value));
  }
}

function renderBatteryTitle() {
  const button = $('btnBatterySaver');
  if (!button) return;
  const on = isBatterySaverEnabled();
  button.classList.toggle('active', on);
  if (!quality.battery) return;
  button.title = t(on ? 'batterySaverOnTitle' : 'batterySaverOffTitle', {
    pct: Math.round(quality.battery.level * 100), charging: quality.battery.charging ? t('batteryCharging') : '',
  });
}

function renderSaverControls(enabled) {
  document.body.classList.toggle('battery-saver-active', enabled);
  const menuBox = $('smChkBatterySaver');
  if (menuBox) menuBox.checked = enabled;
  const loginBox = $('chkBatterySaverLogin');
  if (loginBox) loginBox.checked = enabled;
  const badge = $('smBatteryBadge');
  if (badge) {
    badge.textContent = enabled ? t('batteryBadgeOn') : t('batteryBadgeOff');
    badge.classList.toggle('battery-badge', enabled);
    badge.classList.toggle('inactive', !enabled);
  }
  renderBatteryTitle();
}

// The server menu's frame-rate, scale and saver controls as the settings stand.
export function renderQualityMenu() {
  const { fps, scale } = selectedQuality();
  markSegment('smFpsGroup', 'data-fps', fps);
  markSegment('smScaleGroup', 'data-scale', scale);
  renderSaverControls(isBatterySaverEnabled());
}

function sendResize(width, height, scale, fps, bitrate) {
  const msg = { type: 'resize', width, height, scale, scaleNumerator: scale, fps };
  if (bitrate !== undefined) msg.bitrate = bitrate;
  sendJson(msg);
  quality.lastResize = { width, height, scale, sentAt: Date.now() };
}

function streamSize(scale) {
  return { width: Math.round(window.innerWidth * scale), height: Math.round(window.innerHeight * scale) };
}

const streaming = () => state.isStreaming && state.isAuthenticated;

export function applyBatterySaverState(enabled, notify, updateServer) {
  const fps = enabled ? 30 : 60;
  const scale = enabled ? 1 : 2;
  setSelect('targetFps', fps);
  setSelect('targetScale', scale);
  setCanvasSmoothing(!enabled);
  markSegment('smFpsGroup', 'data-fps', fps);
  markSegment('smScaleGroup', 'data-scale', scale);
  renderSaverControls(enabled);
  if (updateServer && streaming()) {
    const { width, height } = streamSize(scale);
    sendResize(width, height, scale, fps, enabled ? 2000 : 20000);
    updateResolutionDisplays(width, height, scale);
  }
  if (notify) showToast(t(enabled ? 'batterySaverEnabledToast' : 'maxQualityToast'));
}

export function setBatterySaver(enabled, notify, updateServer) {
  local.set(SAVER_KEY, enabled ? 'true' : 'false');
  applyBatterySaverState(enabled, notify, updateServer);
}

// A frame-rate or scale choice turns the saver on or off without telling the host, and counts as the
// viewer's own choice (the battery watch leaves it alone from then on). The selects keep what was chosen.
function coupleSaverToChoice() {
  const { fps, scale } = selectedQuality();
  const saver = saverAfterChoice(fps, scale);
  if (saver === null) return;
  local.set(SAVER_KEY, saver ? 'true' : 'false');
  renderSaverControls(saver);
  setCanvasSmoothing(!saver);
}

function chooseFromMenu(kind, value) {
  setSelect(kind === 'fps' ? 'targetFps' : 'targetScale', value);
  if (kind === 'scale') local.set(SCALE_KEY, String(value));
  const fps = Number($('targetFps')?.value) || 60;
  const scale = Number($('targetScale')?.value) || 1;
  markSegment('smFpsGroup', 'data-fps', fps);
  markSegment('smScaleGroup', 'data-scale', scale);
  if (streaming()) {
    const { width, height } = streamSize(scale);
    sendResize(width, height, scale, fps, menuBitrate(isBatterySaverEnabled() || saverAfterChoice(fps, scale) === true, fps, scale));
    updateResolutionDisplays(width, height, scale);
  }
  coupleSaverToChoice();
  showToast(kind === 'fps' ? t('fpsToast', { n: value }) : t('scaleToast', { n: value }));
}

// Sends the window's size once it settled, at most every 3 s; a change held back by that limit is sent
// when the 3 s have passed, so the stream never stays at a stale size.
function reportWindowSize() {
  clearTimeout(quality.retryTimer);
  quality.retryTimer = null;
  if (!streaming()) return;
  const scale = Number($('targetScale')?.value) || 2;
  const fps = Number($('targetFps')?.value) || 60;
  const request = { ...streamSize(scale), scale };
  const decision = resizeDecision(quality.lastResize, request, Date.now());
  if (decision.action === 'wait') quality.retryTimer = setTimeout(reportWindowSize, decision.retryAt - Date.now());
  else if (decision.action === 'send') sendResize(request.width, request.height, scale, fps);
}

function onWindowResize() {
  clearTimeout(quality.settleTimer);
  quality.settleTimer = setTimeout(reportWindowSize, RESIZE_SETTLE_MS);
}

function watchBattery() {
  if (typeof navigator.getBattery !== 'function') return;
  navigator.getBattery().then((battery) => {
    const update = () => {
      quality.battery = { level: battery.level, charging: battery.charging };
      renderBatteryTitle();
      if (!battery.charging && battery.level <= LOW_BATTERY_LEVEL && local.get(SAVER_KEY, null) === null) {
        setBatterySaver(true, true, true);
      }
    };
    battery.addEventListener('levelchange', update);
    battery.addEventListener('chargingchange', update);
    update();
  }).catch(() => {});
}

export function bindQuality() {
  const scaleSelect = $('targetScale');
  if (scaleSelect) scaleSelect.value = local.get(SCALE_KEY, '2') === '1' ? '1' : '2';
  let saver = local.get(SAVER_KEY, null);
  if (saver === null && saverDefaultForUserAgent(navigator.userAgent)) {
    saver = 'true';
    local.set(SAVER_KEY, saver);
  }
  if (saver === 'true') applyBatterySaverState(true, false, false);
  else renderSaverControls(false);
  scaleSelect?.addEventListener('change', () => {
    local.set(SCALE_KEY, scaleSelect.value);
    coupleSaverToChoice();
  });
  $('targetFps')?.addEventListener('change', coupleSaverToChoice);
  $('btnBatterySaver')?.addEventListener('click', () => setBatterySaver(!isBatterySaverEnabled(), true, true));
  $('smChkBatterySaver')?.addEventListener('change', (event) => setBatterySaver(event.target.checked, true, true));
  $('chkBatterySaverLogin')?.addEventListener('change', (event) => setBatterySaver(event.target.checked, true, false));
  for (const button of $('smFpsGroup')?.querySelectorAll('[data-fps]') ?? []) {
    button.addEventListener('click', () => chooseFromMenu('fps', Number(button.dataset.fps)));
  }
  for (const button of $('smScaleGroup')?.querySelectorAll('[data-scale]') ?? []) {
    button.addEventListener('click', () => chooseFromMenu('scale', Number(button.dataset.scale)));
  }
  window.addEventListener('resize', onWindowResize);
  watchBattery();
}
