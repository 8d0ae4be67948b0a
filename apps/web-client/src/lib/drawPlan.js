// Whether a decoded picture may be drawn as its changed rectangles only, over the picture the canvas
// already shows, or has to be drawn whole. A canvas that holds anything but the picture decoded just before
// this one would keep a stale region, and so would one the picture reaches scaled (a view drawn apart is
// filtered at its own edges).
//
// picture: {isKey, changedRects ([{x, y, width, height}] in pixels of the coded picture; null: not
//   known), follows (the time stamp of the picture decoded just before it; null: not known),
//   visibleRect {x, y, width, height}, displayWidth, displayHeight}
// canvas: {holds (the time stamp of the picture it shows; null: none or not known), width, height}
// Gives {whole: true, reason}, or {whole: false, rects}: the rectangles clipped to the visible picture,
// their left and top edges on even pixels (views of a 4:2:0 picture start on a chroma sample), in pixels
// of the coded picture; none when nothing changed.
export function planDraw(picture, canvas) {
  const visible = picture.visibleRect;
  if (picture.isKey) return { whole: true, reason: 'key frame' };
  if (!picture.changedRects) return { whole: true, reason: 'no rectangles' };
  if (canvas.holds === null) return { whole: true, reason: 'canvas shows no picture' };
  if (picture.follows !== canvas.holds) return { whole: true, reason: 'canvas shows another picture' };
  if (picture.displayWidth !== visible.width || picture.displayHeight !== visible.height) return { whole: true, reason: 'scaled picture' };
  if (canvas.width !== visible.width || canvas.height !== visible.height) return { whole: true, reason: 'canvas size' };
  const rects = [];
  for (const r of picture.changedRects) {
    const left = Math.max(visible.x, r.x - (r.x % 2));
    const top = Math.max(visible.y, r.y - (r.y % 2));
    const right = Math.min(visible.x + visible.width, r.x + r.width);
    const bottom = Math.min(visible.y + visible.height, r.y + r.height);
    if (right > left && bottom > top) rects.push({ x: left, y: top, width: right - left, height: bottom - top });
  }
  return { whole: false, rects };
}

const MAX_WAITING = 64;

// The chunks handed to one decoder, each with the time stamp of the one handed over before it, matched to
// the decoder's pictures by time stamp; and the picture the canvas shows. A picture decoded but never
// reported shown (document hidden, closed before its turn, a failed draw) leaves the canvas on an older
// one, so the picture after it is drawn whole.
export class PictureChain {
  #waiting = [];
  #lastSubmitted = null;
  #shown = null;

  // The decoder was reset, configured again or replaced (an engine switch, a reconnect).
  restart() {
    this.#waiting = [];
    this.#lastSubmitted = null;
    this.#shown = null;
  }

  // chunk: {timestamp, isKey, changedRects}
  submitted(chunk) {
    this.#waiting.push({ ...chunk, follows: this.#lastSubmitted });
    if (this.#waiting.length > MAX_WAITING) this.#waiting.shift();
    this.#lastSubmitted = chunk.timestamp;
  }

  // The chunk of a decoded picture, or null; chunks before it that gave no picture are dropped with it.
  decoded(timestamp) {
    const index = this.#waiting.findIndex((chunk) => chunk.timestamp === timestamp);
    if (index < 0) return null;
    const chunk = this.#waiting[index];
    this.#waiting.splice(0, index + 1);
    return chunk;
  }

  // chunk: from decoded(), or null; frame: the decoded picture's geometry.
  plan(chunk, { visibleRect, displayWidth, displayHeight }, canvas) {
    if (!chunk) return { whole: true, reason: 'no chunk of its time stamp' };
    const picture = { isKey: chunk.isKey, changedRects: chunk.changedRects, follows: chunk.follows, visibleRect, displayWidth, displayHeight };
    return planDraw(picture, { holds: this.#shown, width: canvas.width, height: canvas.height });
  }

  shown(timestamp) {
    this.#shown = timestamp;
  }

  // The canvas was cleared or resized, or a draw failed half way.
  canvasLost() {
    this.#shown = null;
  }
}
