// The pure rules of the toolbar and the page cursor.

export const TOOLBAR_MARGIN_PX = 4;
export const DEFAULT_OPACITY = 88;
const MIN_OPACITY = 15;
const MAX_OPACITY = 100;

const clamp = (value, low, high) => Math.min(Math.max(value, low), Math.max(low, high));

// The vertical toolbar's top-left corner for a stored position (fractions of the window), kept 4 px inside.
export function toolbarPlacement(position, size, viewport) {
  return {
    left: clamp(position.x * viewport.width, TOOLBAR_MARGIN_PX, viewport.width - size.width - TOOLBAR_MARGIN_PX),
    top: clamp(position.y * viewport.height, TOOLBAR_MARGIN_PX, viewport.height - size.height - TOOLBAR_MARGIN_PX),
  };
}

export function clampOpacity(value) {
  return clamp(Math.round(Number(value)), MIN_OPACITY, MAX_OPACITY);
}

// A stored opacity outside 15..100 (or none) is not applied.
export function storedOpacity(text) {
  const value = Number(text);
  return text !== null && Number.isFinite(value) && value >= MIN_OPACITY && value <= MAX_OPACITY ? Math.round(value) : DEFAULT_OPACITY;
}

// The CSS cursor over the picture: the plain arrow in the viewer role, none with the client cursor off,
// else the host's image with its hot spot and its style name as fallback.
export function pictureCursor(hostCursor, { viewOnly, clientCursor }) {
  if (viewOnly) return 'default';
  if (!clientCursor) return 'none';
  if (hostCursor.dataUrl) return `url("${hostCursor.dataUrl}") ${hostCursor.hotX} ${hostCursor.hotY}, ${hostCursor.style}`;
  return hostCursor.style;
}

// "cursorStyle" from the host: hot spots rounded, anything not a number 0.
export function hostCursorFromMessage(msg) {
  const hot = (value) => (typeof value === 'number' && Number.isFinite(value) ? Math.round(value) : 0);
  const style = typeof msg.style === 'string' && /^[a-z-]+$/.test(msg.style) ? msg.style : 'default';
  const dataUrl = typeof msg.dataUrl === 'string' && /^data:image\/(?:png|webp);base64,[A-Za-z0-9+/=]+$/.test(msg.dataUrl) ? msg.dataUrl : '';
  return { style, dataUrl, hotX: hot(msg.hotX), hotY: hot(msg.hotY) };
}
