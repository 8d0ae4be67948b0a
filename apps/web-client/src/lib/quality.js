// The pure rules of stream quality: the battery saver's default, the coupling of the frame-rate and
// scale choices with it, the bit rates the server menu asks for, and the window-resize throttle.

export const RESIZE_MIN_CHANGE_PX = 32;
export const RESIZE_MIN_INTERVAL_MS = 3000;

// Old Mac systems turn the saver on at the first visit.
export function saverDefaultForUserAgent(userAgent) {
  return /Mac OS X 10_\d|Mac OS X 11_/i.test(String(userAgent ?? ''));
}

// What a frame-rate or scale choice does to the saver: true (on), false (off) or null (unchanged).
export function saverAfterChoice(fps, scale) {
  if (scale >= 2 || fps === 60) return false;
  if (scale === 1 && fps === 30) return true;
  return null;
}

export function menuBitrate(saverOn, fps, scale) {
  if (saverOn && fps === 30 && scale === 1) return 3000;
  return scale >= 2 ? 20000 : 12000;
}

// A window-resize request against the last one sent: 'same' (nothing worth sending), 'wait' (sent too
// recently: retry at `retryAt`) or 'send'. Sizes in stream pixels, times in milliseconds.
export function resizeDecision(last, request, nowMs) {
  if (last) {
    const small = Math.abs(request.width - last.width) < RESIZE_MIN_CHANGE_PX &&
      Math.abs(request.height - last.height) < RESIZE_MIN_CHANGE_PX;
    if (small && request.scale === last.scale) return { action: 'same' };
    if (nowMs - last.sentAt < RESIZE_MIN_INTERVAL_MS) return { action: 'wait', retryAt: last.sentAt + RESIZE_MIN_INTERVAL_MS };
  }
  return { action: 'send' };
}

