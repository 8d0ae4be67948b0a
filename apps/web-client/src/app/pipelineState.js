// The video pipeline's one record, shared by the pipeline (video.js), its two engines (webcodecs.js,
// mse.js) and the presenter, and the key-frame request all of them make.
import { PictureChain } from '../lib/drawPlan.js';
import { sendJson } from './session.js';

const KEYFRAME_THROTTLE_MS = 1500;

export const v = {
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
  pictureChain: new PictureChain(),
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
  layoutKey: '',
  layoutPending: false,
  mseFrozen: { position: -1, since: 0 },
};

export function freshCounters() {
  return {
    binary: 0, bytes: 0, config: 0, frames: 0, audio: 0, malformed: 0, unknown: 0, lastUnknownTag: null,
    lastUnknownLength: 0, submitted: 0, decoded: 0, dropped: 0, rendered: 0, tickFrames: 0, tickBytes: 0,
  };
}
v.counters = freshCounters();

// What the engines and the presenter ask of the pipeline above them (video.js fills it in as it loads):
// recovery of a stalled decoder, the move to the next engine, and a look at the verifier after a picture.
export const pipeline = {
  recoverStalledDecoder: () => {},
  cycleToNextDisplayOption: () => {},
  verifierTick: () => {},
};

export function requestKeyFrame(force = false) {
  const now = performance.now();
  if (!force && now - v.lastKeyFrameRequestAt <= KEYFRAME_THROTTLE_MS) return;
  v.lastKeyFrameRequestAt = now;
  sendJson({ type: 'keyframe' });
}
