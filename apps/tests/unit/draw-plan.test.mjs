import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { PictureChain } from '../../web-client/src/lib/drawPlan.js';

// A 1080p picture as the decoder gives it: 1088 coded rows, 1080 visible.
const FRAME = { visibleRect: { x: 0, y: 0, width: 1920, height: 1080 }, displayWidth: 1920, displayHeight: 1080 };
const CANVAS = { width: 1920, height: 1080 };
const RECT = { x: 32, y: 48, width: 16, height: 16 };

const key = (timestamp) => ({ timestamp, isKey: true, changedRects: null });
const delta = (timestamp, changedRects = [RECT]) => ({ timestamp, isKey: false, changedRects });

// Hands the chunks to the chain, then decodes and draws the pictures the steps name; the plan of the
// last picture is the result. Steps: ['decode', t] (a picture, drawn as planned), ['hidden', t] (a picture
// decoded and never drawn), ['fail', t] (its draw failed), or a function of the chain.
function planAfter(chunks, steps, { frame = FRAME, canvas = CANVAS } = {}) {
  const chain = new PictureChain();
  let plan = null;
  for (const chunk of chunks) chain.submitted(chunk);
  for (const step of steps) {
    if (typeof step === 'function') {
      step(chain);
      continue;
    }
    const [what, timestamp] = step;
    plan = chain.plan(chain.decoded(timestamp), frame, canvas);
    if (what === 'decode') chain.shown(timestamp);
    else if (what === 'fail') chain.canvasLost();
  }
  return plan;
}

describe('whole or partial draw of a decoded picture', () => {
  it('draws the rectangles only over the picture decoded just before, and whole for every other reason', () => {
    const series = [key(0), delta(1), delta(2), delta(3)];
    const partial = { whole: false, rects: [RECT] };
    const whole = (reason) => ({ whole: true, reason });
    const cases = [
      ['a delta over its predecessor', series, [['decode', 0], ['decode', 1], ['decode', 2]], partial],
      ['a key frame', [key(0), key(1)], [['decode', 0], ['decode', 1]], whole('key frame')],
      ['a delta without rectangles', [key(0), delta(1, null)], [['decode', 0], ['decode', 1]], whole('no rectangles')],
      ['the first picture', [delta(5)], [['decode', 5]], whole('canvas shows no picture')],
      ['nothing changed: nothing to draw', [key(0), delta(1, [])], [['decode', 0], ['decode', 1]], { whole: false, rects: [] }],
      ['after a picture with no change', [key(0), delta(1, []), delta(2)], [['decode', 0], ['decode', 1], ['decode', 2]], partial],
      ['after a picture decoded and not drawn (hidden, closed or replaced before its turn)', series,
        [['decode', 0], ['decode', 1], ['hidden', 2], ['decode', 3]], whole('canvas shows another picture')],
      ['after a failed draw', series, [['decode', 0], ['fail', 1], ['decode', 2]], whole('canvas shows no picture')],
      ['after a chunk that gave no picture', series, [['decode', 0], ['decode', 1], ['decode', 3]], whole('canvas shows another picture')],
      ['a picture of no chunk handed over', series, [['decode', 0], ['decode', 7]], whole('no chunk of its time stamp')],
      ['after a canvas resize', series, [['decode', 0], ['decode', 1], (chain) => chain.canvasLost(), ['decode', 2]],
        whole('canvas shows no picture')],
      ['after a decoder reset, reconfiguration, reconnect or engine switch', [key(0), delta(1)],
        [['decode', 0], (chain) => chain.restart(), (chain) => chain.submitted(delta(2)), ['decode', 2]], whole('canvas shows no picture')],
    ];
    for (const [name, chunks, steps, expected] of cases) assert.deepEqual(planAfter(chunks, steps), expected, name);
  });

  it('draws whole where the picture is scaled or the canvas has another size', () => {
    const steps = [['decode', 0], ['decode', 1]];
    const chunks = [key(0), delta(1)];
    const cases = [
      ['display size differs from the visible rectangle', { frame: { ...FRAME, displayWidth: 1440 } }, 'scaled picture'],
      ['canvas of another size', { canvas: { width: 1280, height: 720 } }, 'canvas size'],
    ];
    for (const [name, geometry, reason] of cases) assert.deepEqual(planAfter(chunks, steps, geometry), { whole: true, reason }, name);
  });

  it('clips the rectangles to the visible picture and starts them on even pixels', () => {
    const rects = [
      { x: 1904, y: 1072, width: 16, height: 16 },
      { x: 0, y: 1080, width: 1920, height: 8 },
      { x: 33, y: 17, width: 7, height: 9 },
      { x: 1920, y: 0, width: 16, height: 16 },
    ];
    const plan = planAfter([key(0), delta(1, rects)], [['decode', 0], ['decode', 1]]);
    assert.deepEqual(plan, { whole: false, rects: [{ x: 1904, y: 1072, width: 16, height: 8 }, { x: 32, y: 16, width: 8, height: 10 }] });
    const offset = planAfter([key(0), delta(1, [{ x: 0, y: 0, width: 64, height: 64 }])], [['decode', 0], ['decode', 1]],
      { frame: { ...FRAME, visibleRect: { x: 8, y: 4, width: 1920, height: 1080 } } });
    assert.deepEqual(offset.rects, [{ x: 8, y: 4, width: 56, height: 60 }]);
  });
});
