// The once-a-second statistics (toolbar, server menu, statistics panel) and the debug overlay, whose text
// also goes to the host as "debugReport" every second while a session streams and to the host's log route
// while the overlay is shown and its text changed.
import { framesPerSecond, hudText, megabitsPerSecond } from '../lib/stats.js';
import { $, BUILD_ID, local, logRemote, t } from './env.js';
import { state } from './state.js';
import { showToast } from './ui.js';
import { sendJson } from './session.js';
import { onPipelineNote, pipelineSnapshot } from './video.js';
import { renderMenuStreamSize, streamSize } from './resolution.js';
import { inputStats } from './input.js';
import { isAudioMuted } from './audio.js';

const HUD_KEY = 'remoteDebugHudVisible';
const TICK_MS = 1000;

const stats = {
  lastTickAt: 0,
  hudVisible: false,
  lastLoggedText: '',
};

function setText(id, text) {
  const el = $(id);
  if (el) el.textContent = String(text);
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
    streamWidth: streamSize().width,
    streamHeight: streamSize().height,
    streamScale: streamSize().scale,
    muted: isAudioMuted(),
    input: inputStats(),
    note,
  };
}

function updateDebugHud(extra) {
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
  const stream = streamSize();
  if (stream.width) {
    setText('statStreamSize', `${stream.width}×${stream.height} (${stream.scale}x)`);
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
  onPipelineNote(updateDebugHud);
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
    const stream = streamSize();
    if (stream.width) setText('statStreamSize', `${stream.width}×${stream.height} (${stream.scale}x)`);
  });
  $('smBtnCopyDiag')?.addEventListener('click', copySessionDiagnostics);
}
