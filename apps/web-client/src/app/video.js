// The video pipeline: the host's binary frames (opened when sealed) to the engine in use, the choice of
// engine (WebCodecs with length-prefixed or start-code input, or JMuxer on Media Source Extensions), a
// verifier that moves on to the next engine when no picture appears, recovery, the session's start and
// reset, and the watchdogs. The engines are webcodecs.js and mse.js, the picture's display presenter.js.
import { handleAudioFrame } from './audio.js';
import { buildAvcC, codecString } from '../lib/avc.js';
import { candidateList, CANDIDATES, initialEngine, isLegacyIosDevice, normaliseEnginePreference } from '../lib/engines.js';
import { parseBinaryFrame } from '../lib/frames.js';
import { $, edition, local, t } from './env.js';
import { state } from './state.js';
import { showGlobalError, showToast } from './ui.js';
import { openSealedFrame } from './session.js';
import { freshCounters, pipeline, requestKeyFrame, v } from './pipelineState.js';
import { canvas, scheduleLayout, setAspectRatio, setStatDecoder, sizeCanvas, video } from './presenter.js';
import {
  closeDecoder, configureDecoder, createDecoder, currentWebCodecsMode, decodeWebCodecs, discardWaitingPicture,
} from './webcodecs.js';
import { destroyJmuxer, emptyVideoElement, feedMse, initMseDecoder, mseSupported, watchMseElement } from './mse.js';

export { requestKeyFrame };

const VERIFIER_INTERVAL_MS = 250;
const RECOVERY_GAP_MS = 2500;
const SWITCH_GAP_MS = 1500;

export function videoCounters() {
  return v.counters;
}

export function activeEngine() {
  return v.engine;
}

export function videoState() {
  return { engine: v.engine, mode: v.mode, codec: v.codec, candidate: v.candidate?.id ?? null, candidates: v.candidates.map((c) => c.id), lastError: v.lastError,
    acceleration: v.acceleration ?? null, verified: v.verifier?.verified ?? false };
}

export function engineSupport() {
  return { webcodecs: typeof window.VideoDecoder === 'function', mse: mseSupported() };
}

function enginePreferenceFromPage() {
  const params = new URLSearchParams(window.location.search);
  return normaliseEnginePreference(params.get('engine') || params.get('decoder') || local.get('preferredDecoderEngine', 'auto'));
}

// Start-up: the preference, the candidate list and the engine; a browser without any decoder gets the
// warning in the login form.
export function chooseEngines() {
  v.preference = enginePreferenceFromPage();
  const support = engineSupport();
  v.candidates = candidateList(v.preference, support);
  v.candidate = v.candidates[0] ?? null;
  v.engine = initialEngine(v.candidates, support);
  if (v.candidate && v.candidate.engine === 'webcodecs') v.mode = v.candidate.mode;
  const legacyIos = isLegacyIosDevice(navigator.userAgent, navigator.platform, navigator.maxTouchPoints);
  state.sessionFps = v.engine === 'mse' && legacyIos ? 30 : 60;
  if (v.engine === 'mse' && legacyIos && $('targetFps')?.value === '60') $('targetFps').value = '30';
  const select = $('selectDecoderEngine');
  if (select) {
    select.value = v.preference;
    select.addEventListener('change', () => switchDecoderEngine(select.value, false));
  }
  if (v.engine === 'none') {
    const warning = $('decoderWarning');
    if (warning) {
      warning.textContent = /Safari/.test(navigator.userAgent) && !/Chrome/.test(navigator.userAgent)
        ? t('noDecoderSafari') : t('noDecoder');
      warning.classList.remove('hidden');
    }
  }
}

// A note of the pipeline shown at once in the debug overlay (stats.js listens).
let noteListener = () => {};

export function onPipelineNote(listener) {
  noteListener = listener;
}

function throttledLog(kind, text) {
  const stamp = `${kind}LoggedAt`;
  const count = `${kind}Logged`;
  v[count] = (v[count] ?? 0) + 1;
  const now = performance.now();
  if (v[count] <= 3 || now - (v[stamp] ?? 0) >= 2000) {
    v[stamp] = now;
    console.warn(text);
    // The overlay shows it at once, as a note, not only at its next tick.
    noteListener(text);
  }
}

// Every binary frame of the socket, and every decrypted sealed frame with isDecrypted set. Media counts
// only when it arrived sealed: the host seals every frame, so a plain one was put in by someone between.
export function handleBinaryMessage(input, isDecrypted = false) {
  const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
  if (!isDecrypted) {
    v.counters.bytes += bytes.length;
    v.counters.tickBytes += bytes.length;
    v.counters.binary += 1;
    v.lastBinaryAt = performance.now();
  }
  const frame = parseBinaryFrame(bytes);
  switch (frame.kind) {
    case 'malformed':
      v.counters.malformed += 1;
      throttledLog('malformed', `[Video] malformed frame tag=${frame.tag} length=${frame.length}`);
      return;
    case 'unknown':
      v.counters.unknown += 1;
      v.counters.lastUnknownTag = frame.tag;
      v.counters.lastUnknownLength = frame.length;
      throttledLog('unknown', `[Video] unknown frame tag=0x${frame.tag.toString(16)} length=${frame.length}`);
      return;
    case 'sealed':
      if (!isDecrypted) openSealedFrame(frame.ivCiphertextTag, (plain) => handleBinaryMessage(plain, true));
      return;
    default:
      break;
  }
  if (!isDecrypted) {
    throttledLog('unsealed', `[Video] dropped an unsealed ${frame.kind} frame`);
    return;
  }
  if (frame.kind === 'config') handleConfig(frame);
  else if (frame.kind === 'accessUnit') handleAccessUnit(frame);
  else if (frame.kind === 'audio') {
    v.counters.audio += 1;
    handleAudioFrame(frame);
  }
}

function handleConfig(frame) {
  v.counters.config += 1;
  const codec = codecString(frame.sps);
  if (!codec) {
    // Refused like a picture the decoder cannot take; the configuration in use stays.
    v.lastError = `DECODER_ERROR: SPS of ${frame.sps.length} bytes in a configuration frame`;
    v.counters.dropped += 1;
    return;
  }
  const changed = codec !== v.codec;
  v.sps = frame.sps;
  v.pps = frame.pps;
  v.avcC = frame.avcC ?? buildAvcC(frame.sps, frame.pps);
  v.codec = codec;
  if (frame.width > 0 && frame.height > 0) {
    setAspectRatio(frame.width, frame.height);
    if (!v.drawnAnything && sizeCanvas(frame.width, frame.height)) scheduleLayout();
  }
  if (v.engine === 'mse') {
    if (!v.jmuxer) initMseDecoder();
    return;
  }
  if (v.engine !== 'webcodecs') return;
  const decoderState = v.decoder?.state;
  if (!v.isDecoderConfigured || changed || decoderState === 'unconfigured' || decoderState === 'closed') configureDecoder();
}

function handleAccessUnit(frame) {
  v.counters.frames += 1;
  if (v.verifier) v.verifier.packets += 1;
  v.lastAccessUnitAt = performance.now();
  if (v.verifier && !v.verifier.verified) verifierTick();
  if (!v.hasReceivedFirstKeyFrame) {
    if (!frame.isKey) return;
    if (v.engine === 'webcodecs' && v.decoder?.state !== 'configured') {
      // Kept while the decoder's configuration is being checked, so the first picture is not lost.
      if (v.configuring) v.pendingKeyFrame = frame;
      return;
    }
    v.hasReceivedFirstKeyFrame = true;
  }
  if (v.engine === 'mse') feedMse(frame);
  else if (v.engine === 'webcodecs') decodeWebCodecs(frame);
}

// What the debug overlay shows of the pipeline.
export function pipelineSnapshot() {
  const el = canvas();
  const media = video();
  let mse = null;
  if (v.engine === 'mse' && media) {
    const ranges = [];
    for (let i = 0; i < media.buffered.length; i += 1) ranges.push([media.buffered.start(i), media.buffered.end(i)]);
    mse = { current: media.currentTime, bufferedEnd: ranges.length > 0 ? ranges.at(-1)[1] : media.currentTime,
      rate: media.playbackRate, paused: media.paused, ranges };
  }
  return {
    engine: v.engine, mode: v.mode, decoderState: v.decoder?.state ?? null, lastError: v.lastError,
    renderError: v.lastRenderError ?? '', lastChunk: v.lastChunk ?? '', canvasWidth: el?.width ?? 0,
    canvasHeight: el?.height ?? 0, counters: v.counters, mse,
  };
}

// ---- engines, recovery and the verifier ----

function refreshEngineDisplay() {
  const select = $('selectDecoderEngine');
  if (select) select.value = v.preference;
  for (const button of document.querySelectorAll('#smDecoderGroup [data-engine]')) {
    button.classList.toggle('active', button.dataset.engine === v.preference);
  }
  if (v.engine === 'mse') setStatDecoder(CANDIDATES.mse.label);
  else if (v.codec) setStatDecoder(`${v.codec} (${currentWebCodecsMode().toUpperCase()})`);
  else setStatDecoder('WebCodecs (H.264)');
}

export function applyCandidate(candidate) {
  v.candidate = candidate;
  v.engine = candidate.engine;
  if (candidate.engine === 'webcodecs') v.mode = candidate.mode;
  startVerifierClock();
  v.hasReceivedFirstKeyFrame = false;
  if (candidate.engine === 'webcodecs') {
    destroyJmuxer();
    emptyVideoElement();
    video()?.classList.add('hidden');
    canvas()?.classList.remove('hidden');
    closeDecoder();
    createDecoder();
    if (v.codec) configureDecoder();
  } else if (candidate.engine === 'mse') {
    closeDecoder();
    canvas()?.classList.add('hidden');
    initMseDecoder();
  }
  refreshEngineDisplay();
  scheduleLayout();
}

export function cycleToNextDisplayOption(reason) {
  const now = performance.now();
  if (now - v.lastSwitchAt < SWITCH_GAP_MS || v.candidates.length < 2) return;
  v.lastSwitchAt = now;
  const index = v.candidates.indexOf(v.candidate);
  const next = v.candidates[(index + 1) % v.candidates.length];
  console.warn(`[Video] moving on from ${v.candidate?.id}: ${reason}`);
  showToast(t('tryingVideoMode', { label: next.label }));
  applyCandidate(next);
  requestKeyFrame(true);
}

export function switchDecoderEngine(engine, isAutomatic) {
  v.preference = normaliseEnginePreference(engine);
  if (!isAutomatic) local.set('preferredDecoderEngine', v.preference);
  v.candidates = candidateList(v.preference, engineSupport());
  if (v.candidates.length === 0) return;
  applyCandidate(v.candidates[0]);
  requestKeyFrame(true);
}

export function recoverStalledDecoder(reason) {
  if (!state.isStreaming || !state.isAuthenticated || v.recovering) return;
  const now = performance.now();
  if (now - v.lastRecoveryAt < RECOVERY_GAP_MS) return;
  v.lastRecoveryAt = now;
  v.recovering = true;
  console.warn(`[Video] recovering the decoder: ${reason}`);
  let busyMs = 1000;
  if (v.engine === 'mse') {
    initMseDecoder();
    busyMs = 1500;
  } else {
    try {
      if (v.decoder && v.decoder.state === 'configured') {
        v.decoder.reset();
        discardWaitingPicture();
        v.pictureChain.restart();
        v.isDecoderConfigured = false;
        configureDecoder();
      } else throw new Error('no configured decoder');
    } catch {
      closeDecoder();
      createDecoder();
      configureDecoder();
    }
  }
  v.hasReceivedFirstKeyFrame = false;
  requestKeyFrame(true);
  setTimeout(() => {
    v.recovering = false;
  }, busyMs);
}

function startVerifierClock() {
  const now = performance.now();
  v.verifier = { ...(v.verifier ?? {}), startedAt: now, packets: 0, rendered: 0, verified: false, lastRequestAt: -Infinity };
}

function verifierTick() {
  const verifier = v.verifier;
  if (!verifier || verifier.verified || !state.isStreaming || !state.isAuthenticated) return;
  if (verifier.rendered > 0) {
    verifier.verified = true;
    stopVisualVerifier();
    return;
  }
  const now = performance.now();
  const elapsed = now - verifier.startedAt;
  if (!v.hasReceivedFirstKeyFrame) {
    if (v.candidates.length > 1 && verifier.packets >= 6 && elapsed > 2500) {
      cycleToNextDisplayOption(`No valid keyframe decoded within ${Math.round(elapsed)}ms (${verifier.packets} packets received)`);
    } else if (elapsed > 1000 && now - verifier.lastRequestAt >= 1000) {
      verifier.lastRequestAt = now;
      requestKeyFrame(true);
    }
    return;
  }
  if (v.candidates.length > 1 && verifier.packets >= 4 && elapsed > 3000) {
    cycleToNextDisplayOption(`No visible frames decoded within ${Math.round(elapsed)}ms (${verifier.packets} packets received)`);
  } else if (elapsed > 3500 && verifier.packets === 0 && now - verifier.lastRequestAt >= 1500) {
    verifier.lastRequestAt = now;
    requestKeyFrame(true);
  }
}

export function startVisualVerifier() {
  stopVisualVerifier();
  startVerifierClock();
  v.verifier.timer = setInterval(verifierTick, VERIFIER_INTERVAL_MS);
}

export function stopVisualVerifier() {
  if (v.verifier?.timer) clearInterval(v.verifier.timer);
  if (v.verifier) v.verifier.timer = null;
}

// ---- session start and reset ----

export function startVideoPipeline(msg) {
  v.counters = freshCounters();
  v.hasReceivedFirstKeyFrame = false;
  v.drawnAnything = false;
  v.hostPixelWidth = msg.hostPixelWidth || 0;
  v.hostPixelHeight = msg.hostPixelHeight || 0;
  const w = msg.pixelWidth;
  const h = msg.pixelHeight;
  if (w > 0 && h > 0) {
    setAspectRatio(w, h);
    sizeCanvas(w, h);
    scheduleLayout();
    setTimeout(scheduleLayout, 100);
  }
  v.candidates = candidateList(v.preference, engineSupport());
  if (v.candidates.length === 0) {
    initVideoDecoder();
    return;
  }
  applyCandidate(v.candidates[0]);
  startVisualVerifier();
  requestKeyFrame(true);
}

// The decoder of the current engine, or the explanation of why there is none.
export function initVideoDecoder() {
  closeDecoder();
  v.hasReceivedFirstKeyFrame = false;
  const support = engineSupport();
  if (v.engine === 'mse' || !support.webcodecs) {
    if (support.mse) {
      v.engine = 'mse';
      initMseDecoder();
      return;
    }
    v.engine = 'none';
    if (window.location.protocol === 'http:' && !window.isSecureContext) {
      const url = `https://${window.location.hostname}:${window.location.port || edition.defaultHttpsPort}${window.location.pathname}`;
      v.lastError = t('videoDecoderNeedsHttps', { url });
      showHttpsNotice(url);
    } else {
      v.lastError = t('noVideoSupport');
      $('iosWebCodecsModal')?.classList.remove('hidden');
    }
    showGlobalError(v.lastError);
    return;
  }
  canvas()?.classList.remove('hidden');
  video()?.classList.add('hidden');
  createDecoder();
  if (v.codec) configureDecoder();
}

function showHttpsNotice(url) {
  const notice = $('httpsNotice');
  const link = $('httpsNoticeLink');
  if (link) link.href = url;
  notice?.classList.remove('hidden');
}

export function resetVideoPipeline() {
  v.isDecoderConfigured = false;
  v.hasReceivedFirstKeyFrame = false;
  v.codec = '';
  v.mode = 'annexb';
  v.sps = null;
  v.pps = null;
  v.avcC = null;
  v.avccRuntimeFailed = false;
  stopVisualVerifier();
  v.verifier = null;
  v.presentationGeneration += 1;
  v.counters = freshCounters();
  closeDecoder();
  destroyJmuxer();
  v.recovering = false;
  emptyVideoElement();
  v.drawnAnything = false;
}

// ---- watchdogs ----

export function startVideoWatchdogs() {
  setInterval(() => {
    if (!state.isStreaming || !state.isAuthenticated || state.ws?.readyState !== WebSocket.OPEN) return;
    if (!v.hasReceivedFirstKeyFrame) requestKeyFrame(true);
    else if (performance.now() - v.lastBinaryAt > 5000) requestKeyFrame();
  }, 2000);
  setInterval(() => {
    if (!state.isStreaming) return;
    if (v.engine === 'webcodecs' && (!v.decoder || v.decoder.state === 'closed') && !v.configuring) {
      recoverStalledDecoder('decoder closed or missing');
    } else if (v.engine === 'mse') watchMseElement();
  }, 1000);
  document.addEventListener('visibilitychange', () => {
    if (document.hidden || !state.isStreaming) return;
    if (v.engine === 'mse') {
      video()?.play().catch(() => {});
      recoverStalledDecoder('visibility_resumed');
    } else requestKeyFrame(true);
  });
  window.addEventListener('pageshow', () => {
    if (!state.isStreaming || v.engine !== 'mse') return;
    video()?.play().catch(() => {});
    recoverStalledDecoder('pageshow_resumed');
  });
  window.addEventListener('pointerdown', () => {
    const el = video();
    if (v.engine === 'mse' && el?.paused) el.play().catch(() => {});
  }, { passive: true });
}

Object.assign(pipeline, { recoverStalledDecoder, cycleToNextDisplayOption, verifierTick });
