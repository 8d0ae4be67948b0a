// The Media Source Extensions engine: JMuxer turns the stream into fragments for the video element, whose
// playback rate keeps it at the live edge; presented pictures are counted through the element's frame
// callback, and a stalled or frozen element asks the pipeline for recovery.
import JMuxer from 'jmuxer';
import { avccToAnnexB, withAccessUnitDelimiter } from '../lib/avc.js';
import { mseFrameDurationMs, playbackRateForLag } from '../lib/engines.js';
import { state } from './state.js';
import { pipeline, requestKeyFrame, v } from './pipelineState.js';
import { canvas, pictureShown, scheduleLayout, setAspectRatio, setStatDecoder, sizeCanvas, video } from './presenter.js';

const MSE_MIME_CODECS = ['avc1.42E01E', 'avc1.4d401f', 'avc1.640028'];

function mseClass() {
  return window.ManagedMediaSource || window.MediaSource || window.WebKitMediaSource || null;
}

// JMuxer bundled, a Media Source Extensions class, and one of the H.264 profiles the host sends.
export function mseSupported() {
  const source = mseClass();
  return typeof JMuxer === 'function' && !!source &&
    MSE_MIME_CODECS.some((codec) => {
      try {
        return source.isTypeSupported(`video/mp4; codecs="${codec}"`);
      } catch {
        return false;
      }
    });
}

export function destroyJmuxer() {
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

export function emptyVideoElement() {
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
      if (v.jmuxer === jm) pipeline.recoverStalledDecoder(`jmuxer_error: ${error?.name}`);
    },
  });
  // The player's own delay cancelling seeks (and loops on iOS); the playback rate keeps the live edge.
  jm.cancelDelay = () => {};
  jm.reset = () => pipeline.recoverStalledDecoder('jmuxer_reset_request');
  v.jmuxer = jm;
  el.muted = true;
  el.playsInline = true;
  el.play().catch(() => {});
  el.onerror = () => pipeline.recoverStalledDecoder(`video_element_error_${el.error?.code}`);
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
    pipeline.recoverStalledDecoder(`mse_feed_error: ${error?.message ?? error}`);
    return;
  }
  steerLiveEdge();
}

export function feedMse(frame) {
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
  if (rate === 'recover') pipeline.recoverStalledDecoder('severe_desync_lag');
  else if (el.playbackRate !== rate) el.playbackRate = rate;
}

export function watchMseElement() {
  const el = video();
  if (!el) return;
  if (el.error) {
    pipeline.recoverStalledDecoder(`mse_video_error_${el.error.code}`);
    return;
  }
  if (el.paused && !document.hidden) el.play().catch(() => {});
  const now = performance.now();
  const ahead = el.buffered.length ? el.buffered.end(el.buffered.length - 1) - el.currentTime : 0;
  if (el.currentTime !== v.mseFrozen.position) {
    v.mseFrozen = { position: el.currentTime, since: now };
  } else if (now - v.mseFrozen.since > 4000 && ahead > 1.0 && now - v.lastBinaryAt < 1000) {
    v.mseFrozen.since = now;
    pipeline.recoverStalledDecoder('mse_playhead_frozen');
  }
}
