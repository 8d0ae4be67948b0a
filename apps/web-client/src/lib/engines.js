// The display engines and the order they are tried in, and the pure rules of the MSE player.

export const CANDIDATES = Object.freeze({
  avcc: Object.freeze({ id: 'webcodecs-avcc', engine: 'webcodecs', mode: 'avcc', label: 'WebCodecs (AVCC)' }),
  annexb: Object.freeze({ id: 'webcodecs-annexb', engine: 'webcodecs', mode: 'annexb', label: 'WebCodecs (Annex-B)' }),
  mse: Object.freeze({ id: 'mse', engine: 'mse', mode: 'mse', label: 'MediaSource (MSE)' }),
});

export function normaliseEnginePreference(value) {
  return value === 'webcodecs' || value === 'mse' ? value : 'auto';
}

// support: {webcodecs: bool, mse: bool}
export function candidateList(preference, support) {
  const order = preference === 'mse' ? ['mse', 'avcc', 'annexb'] : ['avcc', 'annexb', 'mse'];
  return order
    .filter((name) => (name === 'mse' ? support.mse : support.webcodecs))
    .map((name) => CANDIDATES[name]);
}

export function initialEngine(candidates, support) {
  if (candidates.length > 0) return candidates[0].engine;
  if (support.webcodecs) return 'webcodecs';
  if (support.mse) return 'mse';
  return 'none';
}

export function isLegacyIosDevice(userAgent, platform, maxTouchPoints) {
  return /iPad|iPhone|iPod/.test(userAgent ?? '') || (platform === 'MacIntel' && (maxTouchPoints ?? 0) > 1);
}

// Playback rate that keeps the MSE player at the live edge without seeking; lag in seconds of buffered
// data ahead of the play position. 'recover' above 15 s.
export function playbackRateForLag(lag) {
  if (lag > 15.0) return 'recover';
  if (lag > 1.5) return 1.35;
  if (lag > 0.6) return 1.15;
  if (lag > 0.18) return 1.05;
  if (lag < 0.06) return 0.95;
  return 1.0;
}

// Milliseconds JMuxer is told a frame lasts: the frame's own duration, else the gap to the previous
// presentation time, else one frame at the session rate.
export function mseFrameDurationMs(durationMicros, ptsMicros, previousPtsMicros, sessionFps) {
  if (durationMicros > 0 && durationMicros < 200000) return Math.max(1, Math.round(durationMicros / 1000));
  const gap = previousPtsMicros === null ? 0 : ptsMicros - previousPtsMicros;
  if (gap > 0 && gap < 200000) return Math.max(1, Math.round(gap / 1000));
  return Math.round(1000 / (sessionFps || 60));
}

// The hardware preferences a decoder configuration is tried with, in order. A browser without a GPU
// refuses "prefer-hardware", and software decoding is far better than falling back to another engine.
export const HARDWARE_ACCELERATION_ORDER = Object.freeze(['prefer-hardware', 'no-preference']);

// The first configuration the decoder reports as supported, or null. isConfigSupported is
// VideoDecoder.isConfigSupported.
export async function firstSupportedDecoderConfig(isConfigSupported, baseConfig) {
  for (const hardwareAcceleration of HARDWARE_ACCELERATION_ORDER) {
    const config = { ...baseConfig, hardwareAcceleration };
    try {
      const answer = await isConfigSupported(config);
      if (answer?.supported) return config;
    } catch {
      // A preference the browser cannot even evaluate counts as refused.
    }
  }
  return null;
}
