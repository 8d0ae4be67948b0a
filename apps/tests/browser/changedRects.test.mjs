// The picture over a real session: the host's web server on an X display of the test's own, small changes
// painted there one after another, and the page drawing only the rectangles that changed. The canvas
// equals the display (no stale region) once it shows the last change, also after pictures that were
// decoded and never drawn because the decoder handed them over with a newer one.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';
import { startDesktop } from '../../../tests/e2e/harness/desktop.mjs';
import { closeAll } from '../../../tests/e2e/harness/lines.mjs';
import { logIn, openViewer, waitForPattern } from '../../../tests/e2e/harness/viewerPage.mjs';
import { launchBrowser } from '../harness/browser.mjs';
import { startWebTestHost } from '../harness/webTestHost.mjs';

const run = promisify(execFile);

// Before the page loads: every picture the page decodes, and every VideoFrame it draws on its canvas,
// as whole (the frame's visible picture is the canvas) or in part (a view of it).
const DRAW_LOG = `(() => {
  const log = { decoded: [], whole: [], partial: [], inPairs: false };
  window.__drawLog = log;
  // With inPairs set, the decoder's pictures reach the page two at a time, in one task, as from a decoder
  // that got ahead of the page.
  const Decoder = window.VideoDecoder;
  if (Decoder) {
    window.VideoDecoder = class extends Decoder {
      constructor(init) {
        let held = null;
        super({ ...init, output: (frame) => {
          log.decoded.push(frame.timestamp);
          if (log.inPairs && !held) {
            held = frame;
            return;
          }
          if (held) init.output(held);
          held = null;
          init.output(frame);
        } });
      }
    };
  }
  const drawImage = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (image, ...rest) {
    if (typeof VideoFrame === 'function' && image instanceof VideoFrame && this.canvas.id === 'videoCanvas') {
      const whole = image.visibleRect.width >= this.canvas.width && image.visibleRect.height >= this.canvas.height;
      const list = whole ? log.whole : log.partial;
      if (list.at(-1) !== image.timestamp) list.push(image.timestamp);
    }
    return drawImage.call(this, image, ...rest);
  };
})();`;

// One colour per change, each at least 127 off every other in a channel and off the desktop's quadrants
// (red, blue, green, near white), so a change's colour on the canvas says its picture was drawn.
const QUADRANT_LIKE = ['255,0,0', '0,0,255', '0,255,0', '255,255,255'];
const COLOURS = [];
for (const r of [0, 128, 255]) for (const g of [0, 128, 255]) for (const b of [0, 128, 255]) if (!QUADRANT_LIKE.includes(`${r},${g},${b}`)) COLOURS.push([r, g, b]);
// A lossy picture moves a flat colour by a few steps, its edges by more; a region left stale by a missed
// change is off by at least 100 in a channel over the whole block.
const BLOCK = 16;
const BLOCK_TOLERANCE = 24;

// The display's pixels as RGB, read by ffmpeg's X11 grabber (without the pointer, which the host sends
// apart from the picture).
async function grabDisplay(desktop) {
  const { stdout } = await run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'x11grab', '-video_size', `${desktop.width}x${desktop.height}`,
    '-draw_mouse', '0', '-i', `${desktop.display}+0,0`, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', 'pipe:1'],
  { encoding: 'buffer', maxBuffer: 64 << 20 });
  return stdout;
}

// The 16x16 blocks where the canvas as last kept (window.__drawLog.kept) and the display differ by more
// than the tolerance (mean over the block's pixels and channels), with their mean difference.
async function blocksOffDisplay(page, desktop) {
  const display = (await grabDisplay(desktop)).toString('base64');
  return page.evaluate(async ({ rgb, block, tolerance }) => {
    const { width, height, data: shown } = window.__drawLog.kept;
    const expected = new Uint8Array(await (await fetch(`data:application/octet-stream;base64,${rgb}`)).arrayBuffer());
    const off = [];
    for (let by = 0; by < height; by += block) {
      for (let bx = 0; bx < width; bx += block) {
        let sum = 0;
        let count = 0;
        for (let y = by; y < Math.min(by + block, height); y += 1) {
          for (let x = bx; x < Math.min(bx + block, width); x += 1) {
            for (let c = 0; c < 3; c += 1) sum += Math.abs(shown[(y * width + x) * 4 + c] - expected[(y * width + x) * 3 + c]);
            count += 3;
          }
        }
        if (sum / count > tolerance) off.push({ x: bx, y: by, difference: Math.round(sum / count) });
      }
    }
    return { size: [width, height], off };
  }, { rgb: display, block: BLOCK, tolerance: BLOCK_TOLERANCE });
}

describe('changed rectangles over a real session', () => {
  const password = `rects-${randomBytes(6).toString('hex')}`;
  let desktop;
  let host;
  let browser;
  let viewer;

  before(async () => {
    desktop = await startDesktop();
    host = await startWebTestHost({ password, display: desktop.display });
    browser = await launchBrowser({ hostMap: {} });
    viewer = await openViewer(browser, `${host.origin}/`, { init: (page) => page.addInitScript(DRAW_LOG) });
    await logIn(viewer.page, { password });
    await waitForPattern(viewer.page);
  });
  after(async () => {
    await closeAll(viewer, browser, host, desktop);
  });

  const drawLog = () => viewer.page.evaluate(() => {
    const { decoded, whole, partial } = window.__drawLog;
    return { decoded, whole, partial };
  });

  // The n-th small change: a rectangle of its own size, place and colour, large enough to hold a whole
  // block wherever it lies.
  function change(n) {
    const width = 2 * BLOCK + ((n * 13) % 48);
    const height = 2 * BLOCK + ((n * 7) % 32);
    const x = (n * 197) % (desktop.width - width);
    const y = (n * 113) % (desktop.height - height);
    return [x, y, width, height, COLOURS[n]];
  }

  // Paints the change and waits for the page to decode a picture after it; unless its pictures come in
  // pairs, also for the canvas to show the change, and keeps the canvas as it is then: pictures that
  // follow (x264 goes on refining what changed) cannot hide a region it left stale.
  async function paintAndSee(n) {
    const decoded = (await drawLog()).decoded.length;
    const [x, y, width, height, rgb] = change(n);
    await desktop.fill(x, y, width, height, rgb);
    await viewer.page.waitForFunction(({ count, centre, colour, tolerance }) => {
      const log = window.__drawLog;
      if (log.decoded.length <= count) return false;
      if (log.inPairs) return true;
      const canvas = document.getElementById('videoCanvas');
      const ctx = canvas.getContext('2d');
      const shown = ctx.getImageData(centre[0], centre[1], 1, 1).data;
      if (colour.some((value, c) => Math.abs(shown[c] - value) > tolerance)) return false;
      log.kept = ctx.getImageData(0, 0, canvas.width, canvas.height);
      return true;
    }, { count: decoded, centre: [x + (width >> 1), y + (height >> 1)], colour: rgb, tolerance: BLOCK_TOLERANCE });
  }

  // The canvas kept after the last change equals the display's pixels in every block.
  async function assertCanvasShowsDisplay(what) {
    const result = await blocksOffDisplay(viewer.page, desktop);
    assert.deepEqual(result.size, [desktop.width, desktop.height], 'the canvas has the size of the display');
    assert.equal(result.off.length, 0, `${what}: ${result.off.length} blocks of the canvas differ from the display, first ${JSON.stringify(result.off.slice(0, 6))}`);
  }

  it('draws a series of small changes mostly in part, and the canvas shows the display', async () => {
    const start = await drawLog();
    for (let n = 0; n < 14; n += 1) await paintAndSee(n);
    await assertCanvasShowsDisplay('after 14 small changes');
    const log = await drawLog();
    const partial = log.partial.length - start.partial.length;
    const whole = log.whole.length - start.whole.length;
    assert.ok(partial > whole, `pictures drawn in part: ${partial}, whole: ${whole}`);
  });

  it('draws whole after pictures that were decoded and replaced by a newer one before their draw', async () => {
    const start = await drawLog();
    await viewer.page.evaluate(() => {
      window.__drawLog.inPairs = true;
    });
    for (let n = 14; n < 20; n += 1) await paintAndSee(n);
    await viewer.page.evaluate(() => {
      window.__drawLog.inPairs = false;
    });
    for (let n = 20; n < 23; n += 1) await paintAndSee(n);
    const log = await drawLog();
    const drawn = new Set([...log.whole, ...log.partial]);
    const undrawn = log.decoded.slice(start.decoded.length).filter((t) => !drawn.has(t));
    assert.ok(undrawn.length > 0, 'some decoded pictures were never drawn');
    await assertCanvasShowsDisplay('after pictures that were never drawn');
  });
});
