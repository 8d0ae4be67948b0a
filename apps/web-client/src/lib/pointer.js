// Mouse, pen and wheel rules.

// The button of a move: the first one held, by the buttons mask.
export function moveButton(buttons) {
  if (buttons & 1) return 'primary';
  if (buttons & 2) return 'secondary';
  if (buttons & 4) return 'tertiary';
  return 'none';
}

// The button of a press or release, by the event's button number.
export function eventButton(button) {
  if (button === 1) return 'tertiary';
  if (button === 2) return 'secondary';
  return 'primary';
}

export const WHEEL_DELTA_LINE = 1;
const LINE_FACTOR = 20;

// Content follows the fingers: the host scrolls by the negated browser delta; lines become 20 pixels.
export function scrollMessage(deltaX, deltaY, deltaMode) {
  const factor = deltaMode === WHEEL_DELTA_LINE ? LINE_FACTOR : 1;
  return { type: 'scroll', deltaX: -deltaX * factor, deltaY: -deltaY * factor, precise: true };
}

export function pointerMessage(kind, position, button) {
  return { type: 'pointer', kind, x: position.x, y: position.y, button };
}
