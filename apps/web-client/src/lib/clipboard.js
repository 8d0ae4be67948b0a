// The pure rules of pasting into the host: the duplicate guards, what a text paste sends, the preview in
// the toasts and the size an image is scaled to.

export const PASTE_REPEAT_MS = 850;
export const IMAGE_REPEAT_MS = 1500;
export const IMAGE_IN_FLIGHT_MS = 850;
export const MAX_IMAGE_DIMENSION = 1920;
export const MAX_IMAGE_BYTES = 600 * 1024;

// What a pasted text does, given the last pasted text and its time and what is known of the host's
// clipboard: 'ignore' (the same text just now), 'keystrokeImage' or 'keystrokeText' (the host's clipboard
// already holds it: only the paste keystroke), or 'send'.
export function textPasteAction(text, last, known, nowMs) {
  if (last && last.text === text && nowMs - last.at < PASTE_REPEAT_MS) return 'ignore';
  if (known.hasImage) return 'keystrokeImage';
  if (known.text !== null && known.text === text) return 'keystrokeText';
  return 'send';
}

// An image of the same size and type within 1.5 s, or one still in flight, is not sent again.
export function imagePasteAllowed(fingerprint, last, nowMs, inFlightSince) {
  if (inFlightSince !== null && nowMs - inFlightSince < IMAGE_IN_FLIGHT_MS) return false;
  return !(last && last.fingerprint === fingerprint && nowMs - last.at < IMAGE_REPEAT_MS);
}

export function preview(text, length = 25) {
  return text.length > length ? `${text.slice(0, length)}…` : text;
}

// The size a large image is drawn at: its longer side at most 1920 px, never enlarged.
export function scaledImageSize(width, height, maxDimension = MAX_IMAGE_DIMENSION) {
  const factor = Math.min(maxDimension / width, maxDimension / height, 1);
  return { width: Math.round(width * factor), height: Math.round(height * factor) };
}
