// The WebCodecs engine: a VideoDecoder configured for the stream's codec (length-prefixed "avcc" input,
// else start codes), its decoding with a bounded queue, and the hand-over of decoded pictures to the
// presenter.
import { avccToAnnexB } from '../lib/avc.js';
import { firstSupportedDecoderConfig } from '../lib/engines.js';
import { pipeline, requestKeyFrame, v } from './pipelineState.js';
import { drawDecodedFrame, setStatDecoder } from './presenter.js';

const MAX_DECODE_QUEUE = 8;

export function currentWebCodecsMode() {
  const mode = v.candidate?.engine === 'webcodecs' ? v.candidate.mode : v.mode;
  return mode === 'avcc' && v.avccRuntimeFailed ? 'annexb' : mode;
}

export function createDecoder() {
  if (typeof window.VideoDecoder !== 'function') return null;
  const decoder = new VideoDecoder({
    output: (frame) => pictureDecoded(decoder, frame),
    error: (error) => onDecoderError(decoder, error),
  });
  v.decoder = decoder;
  v.isDecoderConfigured = false;
  return decoder;
}

export function closeDecoder() {
  const decoder = v.decoder;
  discardWaitingPicture();
  v.pictureChain.restart();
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
    pipeline.cycleToNextDisplayOption(v.lastError);
  } else {
    pipeline.recoverStalledDecoder('decoder_error');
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
      pipeline.cycleToNextDisplayOption(v.lastError);
      return false;
    };
    if (!config) return fail('unsupported configuration');
    try {
      v.pictureChain.restart();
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

export function decodeWebCodecs(frame) {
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
    v.pictureChain.restart();
    v.counters.submitted = v.counters.decoded;
    v.hasReceivedFirstKeyFrame = false;
    v.isDecoderConfigured = false;
    configureDecoder();
    requestKeyFrame(true);
    return;
  }
  try {
    v.pictureChain.submitted({ timestamp: frame.ptsMicros, isKey: frame.isKey, changedRects: frame.changedRects });
    decoder.decode(new EncodedVideoChunk({ type: frame.isKey ? 'key' : 'delta', timestamp: frame.ptsMicros, data: payload }));
    v.counters.submitted += 1;
    describeChunk(v.mode, frame.isKey, payload, frame.ptsMicros);
  } catch (error) {
    v.lastError = `decoder.decode error (${v.mode}): ${error?.message ?? error}`;
    if (v.mode === 'avcc') {
      v.avccRuntimeFailed = true;
      v.mode = 'annexb';
      pipeline.recoverStalledDecoder('avcc_decode_error');
    } else if (v.candidates.length > 1) {
      pipeline.cycleToNextDisplayOption(v.lastError);
    } else {
      requestKeyFrame();
    }
  }
}

// A decoded picture is drawn in a task of its own, queued behind the decoder's own: the decoder is handed
// its next chunk before the draw instead of after it, so decoding and drawing overlap, and a picture that a
// newer one replaced while it waited is closed undrawn. Each picture goes with its chunk's changed
// rectangles.
let drawTask = null;

function pictureDecoded(decoder, frame) {
  v.counters.decoded += 1;
  if (decoder !== v.decoder) {
    frame.close();
    return;
  }
  const chunk = v.pictureChain.decoded(frame.timestamp);
  if (document.hidden) {
    frame.close();
    return;
  }
  const drawQueued = v.waitingPicture !== null;
  discardWaitingPicture();
  v.waitingPicture = { frame, chunk };
  if (drawQueued) return;
  if (!drawTask) {
    drawTask = new MessageChannel();
    drawTask.port1.onmessage = drawWaitingPicture;
  }
  drawTask.port2.postMessage(null);
}

export function discardWaitingPicture() {
  v.waitingPicture?.frame.close();
  v.waitingPicture = null;
}

// Chromium's decoder falls behind while the page draws: with a whole-picture draw (10-15 ms at 1080p
// without a GPU) after every picture, a full screen of change 50 times a second left 4-8 chunks waiting in
// the decoder, 100-200 ms from decode to picture, for good. A picture whose successor already waits for
// the decoder is therefore left undrawn, at most two in a row, so the screen keeps moving while the
// decoder catches up.
const MAX_DRAWS_SKIPPED_IN_A_ROW = 2;
let drawsSkippedInARow = 0;

function drawWaitingPicture() {
  const picture = v.waitingPicture;
  v.waitingPicture = null;
  if (!picture) return;
  if (v.decoder?.decodeQueueSize > 0 && drawsSkippedInARow < MAX_DRAWS_SKIPPED_IN_A_ROW) {
    drawsSkippedInARow += 1;
    picture.frame.close();
    return;
  }
  drawsSkippedInARow = 0;
  drawDecodedFrame(picture.frame, picture.chunk);
}

// The first five chunks and every key frame, for the debug overlay.
function describeChunk(mode, isKey, payload, pts) {
  const n = v.counters.submitted;
  if (n > 5 && !isKey) return;
  const hex = Array.from(payload.subarray(0, 24), (b) => b.toString(16).padStart(2, '0')).join('');
  v.lastChunk = `#${n}: mode=${mode} key=${isKey} len=${payload.length} pts=${pts} hex=${hex}`;
}
