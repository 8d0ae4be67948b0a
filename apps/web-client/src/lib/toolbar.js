// The pure rules of the toolbar, the server menu, full screen and the page cursor.
import { isLegacyIosDevice } from './engines.js';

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

export const SERVER_MENU_WIDTH_PX = 320;
const MENU_GAP_PX = 12;
const MENU_RAISE_PX = 20;
const MENU_BELOW_PX = 8;

// The server menu's top-left corner: beside the vertical toolbar on the side with more room, 12 px from the
// button and 20 px above its top, kept 12 px inside the window; under the horizontal one 8 px below the
// button, its left edge kept 12 px inside.
export function serverMenuPlacement(button, menuHeight, viewport, vertical) {
  if (vertical) {
    const roomRight = viewport.width - button.right >= button.left;
    return {
      left: roomRight ? button.right + MENU_GAP_PX : button.left - MENU_GAP_PX - SERVER_MENU_WIDTH_PX,
      top: clamp(button.top - MENU_RAISE_PX, MENU_GAP_PX, viewport.height - menuHeight - MENU_GAP_PX),
    };
  }
  return {
    left: clamp(button.left, MENU_GAP_PX, viewport.width - SERVER_MENU_WIDTH_PX - MENU_GAP_PX),
    top: button.bottom + MENU_BELOW_PX,
  };
}

// The opacity a press on a slider stands for: 15 % at its low end, 100 % at its high end.
export function opacityAtFraction(fraction) {
  return clampOpacity(15 + clamp(fraction, 0, 1) * 85);
}

// The menu's host line: the device ID, else the typed address, else the page's host.
export function serverMenuHostLine(deviceIdText, addressField, pageHost) {
  if (deviceIdText) return `ID: ${deviceIdText}`;
  return String(addressField ?? '').trim() || pageHost || '127.0.0.1';
}

// An iPhone: an iOS device whose larger screen side is below 1024.
export function isIPhoneLike({ userAgent, platform, maxTouchPoints, screenWidth, screenHeight }) {
  return isLegacyIosDevice(userAgent, platform, maxTouchPoints) && Math.max(screenWidth, screenHeight) < 1024;
}

// The small landscape window of an iPhone in a session or an attempt, shown without the toolbar.
export function wantsLandscapeFullscreen(iPhone, inSession, viewport) {
  return iPhone && inSession && viewport.width > viewport.height && viewport.height <= 520;
}
