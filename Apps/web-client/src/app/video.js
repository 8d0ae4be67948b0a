// The video pipeline: the host's binary frames into pictures, with WebCodecs (length-prefixed or
// start-code input) or JMuxer on Media Source Extensions, a verifier that moves on to the next engine when
// no picture appears, recovery, and the layout of the picture in the page.
import { handleAudioFrame } from './audio.js';
import JMuxer from 'jmuxer';
import { avccToAnnexB, buildAvcC, codecString, withAccessUnitDelimiter } from '../lib/avc.js';
import {
  candidateList, CANDIDATES, firstSupportedDecoderConfig, initialEngine, isLegacyIosDevice, mseFrameDurationMs,
  normaliseEnginePreference, playbackRateForLag,
} from '../lib/engines.js';
import { parseBinaryFrame } from '../lib/frames.js';
import { fitPicture } from '../lib/layout.js';
import { $, edition, local, logRemote, t } from './env.js';
import { state } from './state.js';
import { showGlobalError, showLoginScreen, showToast, setConnectingState } from './ui.js';
import { handleSealedFrame, sendJson } from './session.js';
import { updateDebugHud } from './stats.js';

const KEYFRAME_THROTTLE_MS = 1500;
const MAX_DECODE_QUEUE = 8;
const VERIFIER_INTERVAL_MS = 250;
const RECOVERY_GAP_MS = 2500;
const SWITCH_GAP_MS = 1500;
const MSE_MIME_CODECS = ['avc1.42E01E', 'avc1.4d401f', 'avc1.640028'];

const v = {
  preference: 'auto',
  candidates: [],
  candidate: null,
  engine: 'none',
  mode: 'annexb',
  sps: null,
  pps: null,
  avcC: null,
  codec: '',
  isDecoderConfigured: false,
  configuring: null,
  pendingKeyFrame: null,
  hasReceivedFirstKeyFrame: false,
  avccRuntimeFailed: false,
  decoder: null,
  waitingPicture: null,
  jmuxer: null,
  isMseReady: false,
  pendingMseKeyFrame: null,
  lastMsePts: null,
  presentationGeneration: 0,
  lastKeyFrameRequestAt: 0,
  lastBinaryAt: 0,
  lastAccessUnitAt: 0,
  drawnAnything: false,
  recovering: false,
  lastRecoveryAt: -Infinity,
  lastSwitchAt: -Infinity,
  hostPixelWidth: 0,
  hostPixelHeight: 0,
  lastError: '',
  lastRenderError: '',
  counters: null,
  verifier: null,
  patches: new Map(),
  backBuffer: null,
  imageSequence: 0,
  imageDrawn: 0,
  layoutKey: '',
  layoutPending: false,
  mseFrozen: { position: -1, since: 0 },
};

function freshCounters() {
  return {
    binary: 0, bytes: 0, config: 0, frames: 0, audio: 0, malformed: 0, unknown: 0, lastUnknownTag: null,
    lastUnknownLength: 0, submitted: 0, decoded: 0, dropped: 0, rendered: 0, tickFrames: 0, tickBytes: 0,
  };
}
v.counters = freshCounters();

const canvas = () => $('videoCanvas');
const video = () => $('mseVideo');
let ctx2d = null;

export function createCanvasContext() {
  const el = canvas();
  if (!el) return;
  ctx2d = el.getContext('2d', { alpha: false });
  applySmoothing();
}

// Smoothing off while the battery saver runs; a canvas resize resets it, so it is applied again then.
let smoothing = true;

function applySmoothing() {
  if (!ctx2d) return;
  ctx2d.imageSmoothingEnabled = smoothing;
  if (smoothing) ctx2d.imageSmoothingQuality = 'high';
}

export function setCanvasSmoothing(enabled) {
  smoothing = enabled;
  applySmoothing();
}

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

function mseClass() {
  return window.ManagedMediaSource || window.MediaSource || window.WebKitMediaSource || null;
}

export function engineSupport() {
  const source = mseClass();
  const mse = typeof JMuxer === 'function' && !!source &&
    MSE_MIME_CODECS.some((codec) => {
      try {
        return source.isTypeSupported(`video/mp4; codecs="${codec}"`);
      } catch {
        return false;
      }
    });
  return { webcodecs: typeof window.VideoDecoder === 'function', mse };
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

export function requestKeyFrame(force = false) {
  const now = performance.now();
  if (!force && now - v.lastKeyFrameRequestAt <= KEYFRAME_THROTTLE_MS) return;
  v.lastKeyFrameRequestAt = now;
  sendJson({ type: 'keyframe' });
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
    updateDebugHud(text);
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
      if (!isDecrypted) handleSealedFrame(frame.ivCiphertextTag);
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
  else if (frame.kind === 'image') handleImageFrame(frame);
  else if (frame.kind === 'patch') handlePatch(frame);
}

function setAspectRatio(width, height) {
  for (const el of [canvas(), video()]) if (el) el.style.aspectRatio = `${width} / ${height}`;
}

function sizeCanvas(width, height) {
  const el = canvas();
  if (!el || (el.width === width && el.height === height)) return false;
  el.width = width;
  el.height = height;
  applySmoothing();
  return true;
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
  if (frame.isKey) dropPatches();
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

// ---- WebCodecs ----

function currentWebCodecsMode() {
  const mode = v.candidate?.engine === 'webcodecs' ? v.candidate.mode : v.mode;
  return mode === 'avcc' && v.avccRuntimeFailed ? 'annexb' : mode;
}

function createDecoder() {
  if (typeof window.VideoDecoder !== 'function') return null;
  const decoder = new VideoDecoder({
    output: (frame) => pictureDecoded(decoder, frame),
    error: (error) => onDecoderError(decoder, error),
  });
  v.decoder = decoder;
  v.isDecoderConfigured = false;
  return decoder;
}

function closeDecoder() {
  const decoder = v.decoder;
  discardWaitingPicture();
  v.decoder = null;
  v.isDecoderConfigured = false;
  v.configuring = null;
  v.pendingKeyFrame = null;
  if (decoder && decoder.state !== 'closed') {
    try {
      decoder.close();
    } catch {
      // Already closed.
    }
  }
}

function onDecoderError(decoder, error) {
  if (decoder !== v.decoder) return;
  v.lastError = `DECODER_ERROR: ${error?.name}: ${error?.message} (${v.mode})`;
  v.counters.dropped += 1;
  v.isDecoderConfigured = false;
  if (v.mode === 'avcc') {
    v.avccRuntimeFailed = true;
    v.mode = 'annexb';
    closeDecoder();
    createDecoder();
    configureDecoder();
    requestKeyFrame(true);
  } else if (v.candidates.length > 1) {
    cycleToNextDisplayOption(v.lastError);
  } else {
    recoverStalledDecoder('decoder_error');
  }
}

// Configures the decoder for the saved codec. The configuration is first checked with the decoder: a
// browser without a GPU refuses "prefer-hardware", and then "no-preference" (software) is used.
export function configureDecoder() {
  if (!v.codec) return Promise.resolve(false);
  if (!v.decoder || v.decoder.state === 'closed') createDecoder();
  if (!v.decoder) return Promise.resolve(false);
  const decoder = v.decoder;
  const mode = currentWebCodecsMode();
  v.mode = mode;
  const base = { codec: v.codec, optimizeForLatency: true };
  if (mode === 'avcc') base.description = v.avcC;
  const attempt = {};
  v.configuring = attempt;
  return firstSupportedDecoderConfig((config) => VideoDecoder.isConfigSupported(config), base).then((config) => {
    if (v.configuring !== attempt || v.decoder !== decoder) return false;
    v.configuring = null;
    const fail = (message) => {
      if (mode === 'avcc') {
        v.avccRuntimeFailed = true;
        return configureDecoder();
      }
      v.lastError = `decoder.configure failed (${mode}): ${message}`;
      cycleToNextDisplayOption(v.lastError);
      return false;
    };
    if (!config) return fail('unsupported configuration');
    try {
      decoder.configure(config);
    } catch (error) {
      return fail(error?.message ?? String(error));
    }
    v.isDecoderConfigured = true;
    v.acceleration = config.hardwareAcceleration;
    setStatDecoder(`${v.codec} (${mode.toUpperCase()})`);
    const pending = v.pendingKeyFrame;
    v.pendingKeyFrame = null;
    if (pending && !v.hasReceivedFirstKeyFrame) {
      v.hasReceivedFirstKeyFrame = true;
      decodeWebCodecs(pending);
    }
    return true;
  });
}

function decodeWebCodecs(frame) {
  const decoder = v.decoder;
  if (!decoder || decoder.state !== 'configured') {
    if (!/^(DECODER_ERROR|decoder\.configure)/.test(v.lastError)) v.lastError = `Frame skipped: decoder state is ${decoder?.state ?? 'missing'}`;
    return;
  }
  const payload = v.mode === 'avcc' ? frame.data : avccToAnnexB(frame.data, frame.isKey, v.sps, v.pps);
  const queued = decoder.decodeQueueSize ?? v.counters.submitted - v.counters.decoded;
  if (queued > MAX_DECODE_QUEUE) {
    decoder.reset();
    discardWaitingPicture();
    v.counters.submitted = v.counters.decoded;
    v.hasReceivedFirstKeyFrame = false;
    v.isDecoderConfigured = false;
    configureDecoder();
    requestKeyFrame(true);
    return;
  }
  try {
    decoder.decode(new EncodedVideoChunk({ type: frame.isKey ? 'key' : 'delta', timestamp: frame.ptsMicros, data: payload }));
    v.counters.submitted += 1;
    describeChunk(v.mode, frame.isKey, payload, frame.ptsMicros);
  } catch (error) {
    v.lastError = `decoder.decode error (${v.mode}): ${error?.message ?? error}`;
    if (v.mode === 'avcc') {
      v.avccRuntimeFailed = true;
      v.mode = 'annexb';
      recoverStalledDecoder('avcc_decode_error');
    } else if (v.candidates.length > 1) {
      cycleToNextDisplayOption(v.lastError);
    } else {
      requestKeyFrame();
    }
  }
}

// A decoded picture is drawn in a task of its own, queued behind the decoder's own: the decoder is handed
// its next chunk before the draw instead of after it, so decoding and drawing overlap, and a picture that a
// newer one replaced while it waited is closed undrawn.
let drawTask = null;

function pictureDecoded(decoder, frame) {
  v.counters.decoded += 1;
  if (decoder !== v.decoder || document.hidden) {
    frame.close();
    return;
  }
  const drawQueued = v.waitingPicture !== null;
  discardWaitingPicture();
  v.waitingPicture = frame;
  if (drawQueued) return;
  if (!drawTask) {
    drawTask = new MessageChannel();
    drawTask.port1.onmessage = drawWaitingPicture;
  }
  drawTask.port2.postMessage(null);
}

function discardWaitingPicture() {
  v.waitingPicture?.close();
  v.waitingPicture = null;
}

function drawWaitingPicture() {
  const frame = v.waitingPicture;
  v.waitingPicture = null;
  if (frame) drawDecodedFrame(frame);
}

function drawDecodedFrame(frame) {
  try {
    if (document.hidden) return;
    const el = canvas();
    const width = frame.displayWidth;
    const height = frame.displayHeight;
    if (sizeCanvas(width, height)) {
      setAspectRatio(width, height);
      console.log(`Canvas dimensions updated to ${width}x${height}`);
      dropPatches();
      scheduleLayout();
    }
    if (v.patches.size === 0) {
      ctx2d.drawImage(frame, 0, 0, el.width, el.height);
    } else {
      const back = backBuffer(el.width, el.height);
      back.ctx.drawImage(frame, 0, 0, el.width, el.height);
      drawPatchesInto(back.ctx, el.width, el.height);
      ctx2d.drawImage(back.canvas, 0, 0);
    }
    pictureShown(1, width, height);
    if (/^(Frame skipped|DECODER_ERROR|decoder\.decode error)/.test(v.lastError)) v.lastError = '';
  } catch (error) {
    v.lastRenderError = `${error?.name}: ${error?.message}`;
    console.warn(`Canvas drawImage error: ${error?.name}: ${error?.message}`);
  } finally {
    frame.close();
  }
}

// The first five chunks and every key frame, for the debug overlay.
function describeChunk(mode, isKey, payload, pts) {
  const n = v.counters.submitted;
  if (n > 5 && !isKey) return;
  const hex = Array.from(payload.subarray(0, 24), (b) => b.toString(16).padStart(2, '0')).join('');
  v.lastChunk = `#${n}: mode=${mode} key=${isKey} len=${payload.length} pts=${pts} hex=${hex}`;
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

// A picture reached the screen (drawn, or presented by the video element).
function pictureShown(count, width, height) {
  v.counters.rendered += count;
  v.counters.tickFrames += count;
  if (v.verifier) v.verifier.rendered += count;
  if (!v.drawnAnything) {
    v.drawnAnything = true;
    logRemote(`First frame rendered: ${width}x${height}`);
    scheduleLayout();
  }
  if (v.verifier && !v.verifier.verified) verifierTick();
}

// ---- MSE through JMuxer ----

function destroyJmuxer() {
  const jm = v.jmuxer;
  v.jmuxer = null;
  v.isMseReady = false;
  v.pendingMseKeyFrame = null;
  v.lastMsePts = null;
  if (jm) {
    try {
      jm.destroy();
    } catch {
      // Its media source may already be gone.
    }
  }
}

function emptyVideoElement() {
  const el = video();
  if (!el) return;
  el.onerror = null;
  el.onwaiting = null;
  el.onresize = null;
  el.removeAttribute('src');
  try {
    el.load();
  } catch {
    // Nothing loaded.
  }
}

export function initMseDecoder() {
  destroyJmuxer();
  const el = video();
  if (!el) return;
  el.classList.remove('hidden');
  canvas()?.classList.add('hidden');
  const presentation = ++v.presentationGeneration;
  const generation = state.connectionGeneration;
  const jm = new JMuxer({
    node: el,
    mode: 'video',
    flushingTime: 0,
    maxDelay: 100000,
    fps: state.sessionFps || 60,
    clearBuffer: false,
    debug: false,
    onReady: () => {
      if (v.jmuxer !== jm) return;
      v.isMseReady = true;
      requestKeyFrame(true);
      const pending = v.pendingMseKeyFrame;
      v.pendingMseKeyFrame = null;
      if (pending) feedJmuxer(pending);
    },
    onError: (error) => {
      if (v.jmuxer === jm) recoverStalledDecoder(`jmuxer_error: ${error?.name}`);
    },
  });
  // The player's own delay cancelling seeks (and loops on iOS); the playback rate keeps the live edge.
  jm.cancelDelay = () => {};
  jm.reset = () => recoverStalledDecoder('jmuxer_reset_request');
  v.jmuxer = jm;
  el.muted = true;
  el.playsInline = true;
  el.play().catch(() => {});
  el.onerror = () => recoverStalledDecoder(`video_element_error_${el.error?.code}`);
  el.onwaiting = () => {
    const buffered = el.buffered;
    for (let i = 0; i < buffered.length; i += 1) {
      const ahead = buffered.start(i) - el.currentTime;
      if (ahead > 0 && ahead < 0.6) {
        el.currentTime = buffered.start(i);
        el.play().catch(() => {});
        break;
      }
    }
  };
  el.onresize = () => {
    if (el.videoWidth > 0 && el.videoHeight > 0) {
      sizeCanvas(el.videoWidth, el.videoHeight);
      setAspectRatio(el.videoWidth, el.videoHeight);
      scheduleLayout();
    }
  };
  observePresentation(el, presentation, generation, jm);
  setStatDecoder('MediaSource (H.264 MSE)');
}

function observePresentation(el, presentation, generation, jm) {
  if (typeof el.requestVideoFrameCallback !== 'function') return;
  let lastPresented = null;
  const step = (_now, metadata) => {
    if (v.presentationGeneration !== presentation || state.connectionGeneration !== generation || v.jmuxer !== jm) return;
    const presented = metadata.presentedFrames;
    const added = lastPresented === null ? 1 : presented - lastPresented;
    lastPresented = presented;
    if (added > 0) pictureShown(added, metadata.width, metadata.height);
    el.requestVideoFrameCallback(step);
  };
  el.requestVideoFrameCallback(step);
}

function feedJmuxer(chunk) {
  try {
    v.jmuxer.feed({ video: chunk.video, duration: chunk.duration, isLastVideoFrameComplete: true });
    v.counters.submitted += 1;
  } catch (error) {
    recoverStalledDecoder(`mse_feed_error: ${error?.message ?? error}`);
    return;
  }
  steerLiveEdge();
}

function feedMse(frame) {
  if (!v.jmuxer) initMseDecoder();
  const annexB = withAccessUnitDelimiter(avccToAnnexB(frame.data, frame.isKey, v.sps, v.pps));
  const duration = mseFrameDurationMs(frame.durationMicros, frame.ptsMicros, v.lastMsePts, state.sessionFps);
  v.lastMsePts = frame.ptsMicros;
  const chunk = { video: annexB, duration };
  if (!v.isMseReady) {
    if (frame.isKey) v.pendingMseKeyFrame = chunk;
    return;
  }
  feedJmuxer(chunk);
}

function steerLiveEdge() {
  const el = video();
  if (!el || el.buffered.length === 0) return;
  const start = el.buffered.start(0);
  if (el.currentTime < start) el.currentTime = start;
  if (el.paused) el.play().catch(() => {});
  const lag = el.buffered.end(el.buffered.length - 1) - el.currentTime;
  const rate = playbackRateForLag(lag);
  if (rate === 'recover') recoverStalledDecoder('severe_desync_lag');
  else if (el.playbackRate !== rate) el.playbackRate = rate;
}

// ---- engines, recovery and the verifier ----

function setStatDecoder(text) {
  const el = $('statDecoder');
  if (el) el.textContent = text;
}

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
  if (msg.codec === 'jpeg' || (msg.isVnc && msg.codec && msg.codec !== 'h264')) {
    v.engine = 'canvas';
    v.candidate = CANDIDATES.canvas;
    closeDecoder();
    destroyJmuxer();
    video()?.classList.add('hidden');
    canvas()?.classList.remove('hidden');
    refreshEngineDisplay();
    return;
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

function dropPatches() {
  for (const patch of v.patches.values()) patch.bitmap?.close?.();
  v.patches.clear();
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
  dropPatches();
  v.drawnAnything = false;
}

// ---- direct image frames and lossless patches ----

function backBuffer(width, height) {
  if (!v.backBuffer || v.backBuffer.canvas.width !== width || v.backBuffer.canvas.height !== height) {
    const surface = typeof OffscreenCanvas === 'function' ? new OffscreenCanvas(width, height) : Object.assign(document.createElement('canvas'), { width, height });
    v.backBuffer = { canvas: surface, ctx: surface.getContext('2d', { alpha: false }) };
  }
  return v.backBuffer;
}

function hostScaleTo(width, height) {
  const hostW = v.hostPixelWidth || width;
  const hostH = v.hostPixelHeight || height;
  return { sx: width / hostW, sy: height / hostH };
}

function drawPatchesInto(target, width, height) {
  const { sx, sy } = hostScaleTo(width, height);
  for (const patch of v.patches.values()) target.drawImage(patch.bitmap, patch.x * sx, patch.y * sy, patch.w * sx, patch.h * sy);
}

async function decodeImage(bytes, type) {
  const blob = new Blob([bytes], { type });
  if (typeof createImageBitmap === 'function') return createImageBitmap(blob);
  const url = URL.createObjectURL(blob);
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    return img;
  } finally {
    URL.revokeObjectURL(url);
  }
}

async function handleImageFrame(frame) {
  v.engine = 'canvas';
  canvas()?.classList.remove('hidden');
  video()?.classList.add('hidden');
  if (sizeCanvas(frame.width, frame.height)) {
    setAspectRatio(frame.width, frame.height);
    dropPatches();
    scheduleLayout();
  }
  const sequence = ++v.imageSequence;
  const type = frame.image[0] === 0x42 && frame.image[1] === 0x4d ? 'image/bmp' : 'image/jpeg';
  try {
    const image = await decodeImage(frame.image, type);
    if (sequence < v.imageDrawn) {
      image.close?.();
      return;
    }
    v.imageDrawn = sequence;
    const el = canvas();
    ctx2d.drawImage(image, 0, 0, el.width, el.height);
    image.close?.();
    v.counters.decoded += 1;
    v.hasReceivedFirstKeyFrame = true;
    pictureShown(1, el.width, el.height);
    if (v.verifier) v.verifier.verified = true;
    showLoginScreen(false);
    setConnectingState(false);
  } catch (error) {
    v.lastRenderError = `${error?.name}: ${error?.message}`;
  }
}

async function handlePatch(frame) {
  const type = frame.format === 0 ? 'image/webp' : 'image/png';
  try {
    const bitmap = await decodeImage(frame.image, type);
    const el = canvas();
    const { sx, sy } = hostScaleTo(el.width, el.height);
    ctx2d.drawImage(bitmap, frame.x * sx, frame.y * sy, frame.w * sx, frame.h * sy);
    backBuffer(el.width, el.height).ctx.drawImage(bitmap, frame.x * sx, frame.y * sy, frame.w * sx, frame.h * sy);
    const key = `${frame.x}_${frame.y}_${frame.w}_${frame.h}`;
    v.patches.get(key)?.bitmap?.close?.();
    v.patches.set(key, { x: frame.x, y: frame.y, w: frame.w, h: frame.h, bitmap });
  } catch (error) {
    v.lastRenderError = `${error?.name}: ${error?.message}`;
  }
}

function overlaps(a, b) {
  return a.x < b[0] + b[2] && b[0] < a.x + a.w && a.y < b[1] + b[3] && b[1] < a.y + a.h;
}

export function invalidatePatches(rects) {
  if (!Array.isArray(rects)) return;
  for (const [key, patch] of v.patches) {
    if (rects.some((rect) => Array.isArray(rect) && overlaps(patch, rect))) {
      patch.bitmap?.close?.();
      v.patches.delete(key);
    }
  }
}

// ---- layout ----

function scheduleLayout() {
  if (v.layoutPending) return;
  v.layoutPending = true;
  requestAnimationFrame(() => {
    v.layoutPending = false;
    adjustCanvasLayout();
  });
}

export function adjustCanvasLayout() {
  const container = $('displayContainer');
  const bar = $('statusBar');
  if (!container) return;
  const barHidden = !bar || bar.classList.contains('hidden') || getComputedStyle(bar).display === 'none';
  const vertical = !barHidden && bar.classList.contains('vertical');
  let top = 0;
  let left = 0;
  let right = 0;
  if (vertical) {
    const rect = bar.getBoundingClientRect();
    const gutter = Math.max(38, Math.ceil(rect.width + 12));
    const onLeft = rect.left + rect.width / 2 < window.innerWidth / 2;
    document.body.classList.add('toolbar-vertical');
    document.body.classList.toggle('dock-left', onLeft);
    document.body.classList.toggle('dock-right', !onLeft);
    if (onLeft) left = gutter;
    else right = gutter;
  } else {
    document.body.classList.remove('toolbar-vertical', 'dock-left', 'dock-right');
    if (!barHidden) top = bar.getBoundingClientRect().height || 38;
  }
  const mse = v.engine === 'mse' && !video()?.classList.contains('hidden');
  const pictureWidth = mse ? video().videoWidth || canvas()?.width : canvas()?.width;
  const pictureHeight = mse ? video().videoHeight || canvas()?.height : canvas()?.height;
  const areaWidth = window.innerWidth - left - right;
  const areaHeight = window.innerHeight - top;
  const key = [top, left, right, areaWidth, areaHeight, pictureWidth, pictureHeight].join('|');
  if (key === v.layoutKey) return;
  v.layoutKey = key;
  container.style.top = `${top}px`;
  container.style.left = `${left}px`;
  container.style.right = `${right}px`;
  const fit = fitPicture(pictureWidth, pictureHeight, areaWidth, areaHeight);
  for (const el of [canvas(), video()]) {
    if (!el) continue;
    el.style.width = `${fit.width}px`;
    el.style.height = `${fit.height}px`;
  }
  window.dispatchEvent(new CustomEvent('orvant:layout'));
}

export function bindLayout() {
  window.addEventListener('resize', scheduleLayout);
  const container = $('displayContainer');
  if (container && typeof ResizeObserver === 'function') new ResizeObserver(scheduleLayout).observe(container);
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

function watchMseElement() {
  const el = video();
  if (!el) return;
  if (el.error) {
    recoverStalledDecoder(`mse_video_error_${el.error.code}`);
    return;
  }
  if (el.paused && !document.hidden) el.play().catch(() => {});
  const now = performance.now();
  const ahead = el.buffered.length ? el.buffered.end(el.buffered.length - 1) - el.currentTime : 0;
  if (el.currentTime !== v.mseFrozen.position) {
    v.mseFrozen = { position: el.currentTime, since: now };
  } else if (now - v.mseFrozen.since > 4000 && ahead > 1.0 && now - v.lastBinaryAt < 1000) {
    v.mseFrozen.since = now;
    recoverStalledDecoder('mse_playhead_frozen');
  }
}
