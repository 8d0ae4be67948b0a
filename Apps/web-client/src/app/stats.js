// The once-a-second statistics (toolbar, server menu, statistics panel), the resolution texts, and the
// debug overlay, whose text also goes to the host as "debugReport" every second while a session streams
// and to the host's log route while the overlay is shown and its text changed.
import { framesPerSecond, hostDescription, hudText, megabitsPerSecond } from '../lib/stats.js';
import { $, BUILD_ID, local, logRemote, t } from './env.js';
import { state } from './state.js';
import { showToast } from './ui.js';
import { sendJson } from './session.js';
import { pipelineSnapshot } from './video.js';
import { inputStats } from './input.js';
import { isAudioMuted } from './audio.js';

const HUD_KEY = 'remoteDebugHudVisible';
const TICK_MS = 1000;

const stats = {
  lastTickAt: 0,
  hudVisible: false,
  lastLoggedText: '',
  stream: { width: 0, height: 0, scale: 2 },
  host: { pixelWidth: 2940, pixelHeight: 1912, logicalWidth: 1470, logicalHeight: 956, scale: 2 },
};

function setText(id, text) {
  const el = $(id);
  if (el) el.textContent = String(text);
}

function setTitle(id, title) {
  const el = $(id);
  if (el) el.title = title;
}

const given = (value) => value !== undefined && value !== null && value !== '';

export function updateResolutionDisplays(width, height, scale, hostPixelWidth, hostPixelHeight, hostLogicalWidth,
  hostLogicalHeight, hostScale) {
  if (!width || !height) return;
  stats.stream = { width, height, scale: given(scale) ? scale : stats.stream.scale };
  const host = stats.host;
  if (given(hostPixelWidth)) host.pixelWidth = hostPixelWidth;
  if (given(hostPixelHeight)) host.pixelHeight = hostPixelHeight;
  if (given(hostLogicalWidth)) host.logicalWidth = hostLogicalWidth;
  if (given(hostLogicalHeight)) host.logicalHeight = hostLogicalHeight;
  if (given(hostScale)) host.scale = hostScale;
  const fps = $('targetFps')?.value || '60';
  const size = `${width}×${height}`;
  const described = hostDescription(host);
  const details = $('sessionDetails');
  if (details) {
    details.textContent = `${size} @ ${fps}fps\n${t('macHostScreen', { host: described })}`;
    details.title = t('videoStreamTitle', { size, fps });
  }
  setText('statResolution', `${size} [${t('macScreen')}: ${described}]`);
  setTitle('statResolution', t('resolutionTitle', {
    size, physical: `${host.pixelWidth}×${host.pixelHeight}`, points: `${host.logicalWidth}×${host.logicalHeight}`, scale: host.scale,
  }));
  renderMenuStreamSize();
  const id = state.activeTargetDevId;
  setTitle('serverMenuBtn', t(id ? 'serverMenuTitleWithId' : 'serverMenuTitle', { id, size, display: `${host.pixelWidth}×${host.pixelHeight}` }));
  setTitle('brandBadge', t('brandBadgeTitle', { size }));
}

export function renderMenuStreamSize() {
  const { width, height, scale } = stats.stream;
  if (!width || !height) return;
  setText('smResVal', `${width}×${height}`);
  setTitle('smResVal', t('screenResolutionTitle', { w: width, h: height, scale }));
}

function snapshot(note) {
  const pipeline = pipelineSnapshot();
  const c = pipeline.counters;
  return {
    ...pipeline,
    build: BUILD_ID,
    secure: window.isSecureContext,
    submitted: c.submitted,
    innerWidth: window.innerWidth,
    innerHeight: window.innerHeight,
    dpr: window.devicePixelRatio,
    touch: 'ontouchstart' in window || (navigator.maxTouchPoints ?? 0) > 0,
    userAgent: navigator.userAgent,
    streamWidth: stats.stream.width,
    streamHeight: stats.stream.height,
    streamScale: stats.stream.scale,
    muted: isAudioMuted(),
    input: inputStats(),
    note,
  };
}

export function updateDebugHud(extra) {
  if (!stats.hudVisible && !state.isStreaming && !extra) return;
  const text = hudText(snapshot(extra));
  if (stats.hudVisible) setText('debugHudContent', text);
  if (state.isStreaming && state.isAuthenticated) sendJson({ type: 'debugReport', report: text });
  if (stats.hudVisible && text !== stats.lastLoggedText) {
    stats.lastLoggedText = text;
    logRemote(text);
  }
}

export function setHudVisible(visible) {
  stats.hudVisible = !!visible;
  local.set(HUD_KEY, stats.hudVisible ? 'true' : 'false');
  $('debugHud')?.classList.toggle('hidden', !stats.hudVisible);
  $('toggleHudBtn')?.classList.toggle('active', stats.hudVisible);
  if (stats.hudVisible) updateDebugHud();
}

function tick() {
  const now = performance.now();
  const elapsed = now - stats.lastTickAt;
  stats.lastTickAt = now;
  const c = pipelineSnapshot().counters;
  if (!state.isStreaming && !state.isAuthenticated) {
    c.tickFrames = 0;
    c.tickBytes = 0;
    return;
  }
  const fps = framesPerSecond(c.tickFrames, elapsed);
  const mbps = megabitsPerSecond(c.tickBytes, elapsed);
  c.tickFrames = 0;
  c.tickBytes = 0;
  setText('statsFps', `${fps} FPS`);
  setText('smFpsVal', fps);
  setText('statsBitrate', `${mbps} Mbps`);
  setText('smBitrateVal', `${mbps} Mbps`);
  setText('statFramesDecoded', c.decoded);
  setText('statFramesDropped', c.dropped);
  if (stats.stream.width) {
    setText('statStreamSize', `${stats.stream.width}×${stats.stream.height} (${stats.stream.scale}x)`);
    renderMenuStreamSize();
  }
  updateDebugHud();
}

function copySessionDiagnostics() {
  const text = $('debugHudContent')?.textContent || stats.lastLoggedText;
  if (!text) {
    showToast(t('noDiagnostics'));
    return;
  }
  navigator.clipboard?.writeText(text).then(() => showToast(t('copiedToDevice')), () => showToast(t('selectAndCopy')));
}

export function bindStats() {
  stats.lastTickAt = performance.now();
  setInterval(tick, TICK_MS);
  setHudVisible(local.get(HUD_KEY, 'false') === 'true');
  const toggle = () => setHudVisible(!stats.hudVisible);
  window.addEventListener('orvant:toggle-hud', toggle);
  $('toggleHudBtn')?.addEventListener('click', toggle);
  $('closeHudBtn')?.addEventListener('click', () => setHudVisible(false));
  $('smBtnHud')?.addEventListener('click', toggle);
  $('smBtnStats')?.addEventListener('click', () => {
    $('detailedStats')?.classList.toggle('hidden');
    if (stats.stream.width) setText('statStreamSize', `${stats.stream.width}×${stats.stream.height} (${stats.stream.scale}x)`);
  });
  $('smBtnCopyDiag')?.addEventListener('click', copySessionDiagnostics);
}
