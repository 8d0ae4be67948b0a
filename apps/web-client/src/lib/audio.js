// The pure half of audio playback: which blocks are playable, their samples as floats, and when the next
// block starts on the audio clock.

// A lead that absorbs network jitter without audible gaps, and the backlog beyond which the schedule
// starts over, so that sound never trails the picture by more than a fraction of a second.
export const AUDIO_LEAD_SECONDS = 0.035;
export const AUDIO_MAX_BACKLOG_SECONDS = 0.150;

// The block's samples as 16-bit integers, or null when fewer sample bytes came than its header announces.
export function audioSamples(frame) {
  const needed = frame.frameCount * frame.channels * 2;
  if (frame.samples.length < needed) return null;
  const copy = new Uint8Array(needed);
  copy.set(frame.samples.subarray(0, needed));
  return new Int16Array(copy.buffer);
}

// Per output channel, the samples scaled to -1..1: two channels are de-interleaved; any other count fills
// one channel from the first frameCount samples.
export function channelData(samples, channels, frameCount) {
  if (channels === 2) {
    const left = new Float32Array(frameCount);
    const right = new Float32Array(frameCount);
    for (let i = 0; i < frameCount; i += 1) {
      left[i] = samples[2 * i] / 32768;
      right[i] = samples[2 * i + 1] / 32768;
    }
    return [left, right];
  }
  const mono = new Float32Array(frameCount);
  for (let i = 0; i < frameCount; i += 1) mono[i] = samples[i] / 32768;
  return [mono];
}

// When the next block starts, given the scheduled start and the audio clock's now (seconds): a start in
// the past (a stall) or too far ahead (a backlog) restarts the schedule just ahead of now.
export function blockStartTime(nextStartTime, now) {
  if (nextStartTime < now || nextStartTime > now + AUDIO_MAX_BACKLOG_SECONDS) return now + AUDIO_LEAD_SECONDS;
  return nextStartTime;
}
