// The video pipeline in Chromium, fed a real H.264 stream in the host's frame format: WebCodecs in both
// input forms, changed rectangles drawn as views, the MSE player, the first key frame rule and the
// verifier's move to the next engine.
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { bundleScript } from '../../web-client/build.mjs';
import { launchBrowser } from '../harness/browser.mjs';
import { appLoaded, openClientPage } from '../harness/clientPage.mjs';
import { accessUnitFrame, configFrame, encodeTestStream, TEST_PATTERN } from '../harness/h264Stream.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const TOLERANCE = 40;

describe('video pipeline', () => {
  let browser;
  let script;
  let stream;
  let slicedStream;
  const clients = [];

  before(async () => {
    browser = await launchBrowser({ hostMap: {} });
    script = await bundleScript('ru', path.join(here, 'fixtures', 'pipeline-entry.js'));
    stream = encodeTestStream({ frames: 40, keyInterval: 20 });
    slicedStream = encodeTestStream({ frames: 40, keyInterval: 20, slices: 4 });
  });
  after(async () => {
    for (const client of clients) await client.close();
    await browser?.close();
  });

  async function pipelinePage(options = {}) {
    const client = await openClientPage(browser, { ...options, serve: { replace: { 'app.js': script } } });
    clients.push(client);
    await appLoaded(client.page);
    await client.page.evaluate(({ width, height }) => {
      const { state, video } = window.__pipeline;
      state.isStreaming = true;
      state.isAuthenticated = true;
      document.getElementById('loginOverlay').classList.add('hidden');
      video.startVideoPipeline({ pixelWidth: width, pixelHeight: height });
    }, stream);
    return client.page;
  }

  // Frames go in as the session layer hands them over once opened; paced so the decoder queue stays short.
  async function feed(page, frames, gapMs = 30) {
    await page.evaluate(async ({ frames: encoded, gapMs: gap }) => {
      for (const text of encoded) {
        const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
        window.__pipeline.video.handleBinaryMessage(bytes, true);
        if (gap > 0) await new Promise((resolve) => setTimeout(resolve, gap));
      }
    }, { frames: frames.map((f) => Buffer.from(f).toString('base64')), gapMs });
  }

  // Records the time stamp of every picture drawn onto a canvas, in window.__drawn.
  const recordDrawnPictures = (p) => p.addInitScript(() => {
    const draw = CanvasRenderingContext2D.prototype.drawImage;
    window.__drawn = [];
    CanvasRenderingContext2D.prototype.drawImage = function drawImage(source, ...rest) {
      if (source instanceof VideoFrame) window.__drawn.push(source.timestamp);
      return draw.call(this, source, ...rest);
    };
  });

  const streamFrames = (s, from = 0, to = s.accessUnits.length) => s.accessUnits.slice(from, to).map((au, i) => accessUnitFrame(au, from + i));
  const counters = (page) => page.evaluate(() => window.__pipeline.video.videoCounters());
  const videoState = (page) => page.evaluate(() => window.__pipeline.video.videoState());

  // The colours at the left and right quarter of the picture, at the given heights (fractions).
  async function samplePicture(page, element, heights = [0.5]) {
    return page.evaluate(({ id, ys }) => {
      const source = document.getElementById(id);
      const width = source.videoWidth || source.width;
      const height = source.videoHeight || source.height;
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const ctx = canvas.getContext('2d');
      ctx.drawImage(source, 0, 0, width, height);
      return ys.map((y) => [0.25, 0.75].map((x) => [...ctx.getImageData(Math.floor(width * x), Math.floor(height * y), 1, 1).data].slice(0, 3)));
    }, { id: element, ys: heights });
  }

  function assertPattern(samples) {
    for (const [left, right] of samples) {
      for (const [actual, expected, side] of [[left, TEST_PATTERN.left, 'left'], [right, TEST_PATTERN.right, 'right']]) {
        for (let c = 0; c < 3; c += 1) {
          assert.ok(Math.abs(actual[c] - expected[c]) <= TOLERANCE, `${side} half ${actual} is not ${expected}`);
        }
      }
    }
  }

  it('draws the stream with WebCodecs, on a configuration the browser accepts', async () => {
    const page = await pipelinePage();
    await feed(page, [configFrame(stream), ...streamFrames(stream)]);
    await page.waitForFunction(() => window.__pipeline.video.videoCounters().rendered >= 30);
    const state = await videoState(page);
    assert.equal(state.candidate, 'webcodecs-avcc');
    assert.equal(state.codec, 'avc1.64001e');
    const hardwareAccepted = await page.evaluate((codec) => VideoDecoder.isConfigSupported({ codec, hardwareAcceleration: 'prefer-hardware' }).then((r) => r.supported), state.codec);
    assert.equal(state.acceleration, hardwareAccepted ? 'prefer-hardware' : 'no-preference');
    assertPattern(await samplePicture(page, 'videoCanvas'));
    assert.equal((await counters(page)).malformed, 0);
  });

  it('draws start-code input when the candidate is Annex-B', async () => {
    const page = await pipelinePage();
    await page.evaluate(() => window.__pipeline.video.applyCandidate(window.__pipeline.CANDIDATES.annexb));
    await feed(page, [configFrame(stream), ...streamFrames(stream)]);
    await page.waitForFunction(() => window.__pipeline.video.videoCounters().rendered >= 30);
    assert.equal((await videoState(page)).mode, 'annexb');
    assertPattern(await samplePicture(page, 'videoCanvas'));
  });

  it('refuses a configuration frame with a short SPS through the decoder error and keeps the one in use', async () => {
    const page = await pipelinePage();
    await feed(page, [configFrame(stream), ...streamFrames(stream, 0, 10)]);
    await page.waitForFunction(() => window.__pipeline.video.videoCounters().rendered >= 1);
    await feed(page, [configFrame({ ...stream, sps: Uint8Array.of(0x67, 0x64) })], 0);
    const state = await videoState(page);
    assert.match(state.lastError, /^DECODER_ERROR: SPS of 2 bytes/);
    assert.equal(state.codec, 'avc1.64001e');
    await feed(page, streamFrames(stream, 10));
    await page.waitForFunction(() => window.__pipeline.video.videoCounters().rendered >= 25);
    assertPattern(await samplePicture(page, 'videoCanvas'));
  });

  it('drops delta frames until the first key frame, without an error', async () => {
    const page = await pipelinePage();
    await feed(page, [configFrame(stream)], 0);
    await page.waitForFunction(() => window.__pipeline.video.videoState().acceleration !== null);
    await feed(page, streamFrames(stream, 1, 20));
    const before = await counters(page);
    assert.equal(before.submitted, 0);
    assert.equal(before.frames, 19);
    assert.equal((await videoState(page)).lastError, '');
    await feed(page, streamFrames(stream, 20));
    await page.waitForFunction(() => window.__pipeline.video.videoCounters().rendered >= 15);
    assertPattern(await samplePicture(page, 'videoCanvas'));
  });

  it('draws only the newest of the pictures decoded before a draw could run, and closes the others', async () => {
    const page = await pipelinePage({
      init: (p) => recordDrawnPictures(p).then(() => p.addInitScript(() => {
        // A decoder that got ahead of the page: its pictures come two at a time, in one task.
        const Native = window.VideoDecoder;
        window.__pairs = [];
        window.VideoDecoder = class extends Native {
          constructor(init) {
            let held = null;
            super({
              output: (frame) => {
                if (!held) {
                  held = frame;
                  return;
                }
                window.__pairs.push([held, frame]);
                init.output(held);
                init.output(frame);
                held = null;
              },
              error: init.error,
            });
          }
        };
      })),
    });
    await feed(page, [configFrame(stream), ...streamFrames(stream, 0, 20)]);
    await page.waitForFunction(() => window.__pipeline.video.videoCounters().rendered >= 10);
    const outcome = await page.evaluate(() => ({
      drawn: window.__drawn,
      newest: window.__pairs.map(([, newer]) => newer.timestamp),
      olderClosed: window.__pairs.every(([older]) => older.format === null),
      counters: window.__pipeline.video.videoCounters(),
    }));
    assert.deepEqual(outcome.drawn, outcome.newest.slice(0, outcome.drawn.length));
    assert.equal(outcome.drawn.length, 10);
    assert.equal(outcome.olderClosed, true);
    assert.equal(outcome.counters.decoded, 20);
    assert.equal(outcome.counters.rendered, 10);
    assertPattern(await samplePicture(page, 'videoCanvas'));
  });

  it('leaves a picture undrawn while its successor waits for the decoder, never more than two in a row', async () => {
    const page = await pipelinePage({
      init: (p) => recordDrawnPictures(p).then(() => p.addInitScript(() => {
        const Native = window.VideoDecoder;
        window.__decoded = [];
        window.VideoDecoder = class extends Native {
          constructor(init) {
            super({ output: (frame) => { window.__decoded.push(frame.timestamp); init.output(frame); }, error: init.error });
          }
        };
      })),
    });
    await feed(page, [configFrame(stream), ...streamFrames(stream, 0, 1)]);
    await page.waitForFunction(() => window.__drawn.length === 1);
    // As a page that fell behind receives them: all at once (fewer than the queue's limit), so chunks wait
    // for the decoder.
    await feed(page, streamFrames(stream, 1, 8), 0);
    await page.waitForFunction(() => window.__pipeline.video.videoCounters().decoded >= 8);
    await page.waitForFunction(() => window.__drawn.at(-1) === window.__decoded.at(-1));
    const { decoded, drawn } = await page.evaluate(() => ({ decoded: window.__decoded, drawn: window.__drawn }));
    assert.ok(drawn.length < decoded.length, `all ${decoded.length} pictures drawn`);
    let undrawn = 0;
    for (const timestamp of decoded) {
      undrawn = drawn.includes(timestamp) ? 0 : undrawn + 1;
      assert.ok(undrawn <= 2, `three pictures in a row undrawn: ${decoded} against ${drawn}`);
    }
    assertPattern(await samplePicture(page, 'videoCanvas'));
  });

  it('draws the visible 1920x1080 of a picture coded with 1088 rows, to a canvas of that size', async () => {
    const tall = encodeTestStream({ width: 1920, height: 1080, frames: 3, keyInterval: 30, bottomRows: 8 });
    const page = await pipelinePage({
      init: (p) => p.addInitScript(() => {
        const draw = CanvasRenderingContext2D.prototype.drawImage;
        window.__frames = [];
        CanvasRenderingContext2D.prototype.drawImage = function drawImage(source, ...rest) {
          if (source instanceof VideoFrame) {
            const { x, y, width, height } = source.visibleRect;
            window.__frames.push({ coded: [source.codedWidth, source.codedHeight], display: [source.displayWidth, source.displayHeight], visible: [x, y, width, height] });
          }
          return draw.call(this, source, ...rest);
        };
      }),
    });
    await feed(page, [configFrame(tall), ...streamFrames(tall)]);
    await page.waitForFunction(() => window.__pipeline.video.videoCounters().rendered >= 1);
    const drawn = await page.evaluate(() => {
      const el = document.getElementById('videoCanvas');
      const ctx = el.getContext('2d');
      const row = (y) => [0.25, 0.75].map((x) => [...ctx.getImageData(Math.floor(el.width * x), y, 1, 1).data].slice(0, 3));
      return { frame: window.__frames[0], size: [el.width, el.height], aboveBand: row(1071), bandTop: row(1072), lastRow: row(el.height - 1) };
    });
    // The decoder hands over more rows than the picture shows (x264 codes 1088; Chromium's software decoder
    // reports 1090), the cropping as the visible rectangle.
    assert.ok(drawn.frame.coded[1] > 1080, `coded ${drawn.frame.coded}`);
    assert.deepEqual(drawn.frame.visible, [0, 0, 1920, 1080]);
    assert.deepEqual(drawn.frame.display, [1920, 1080]);
    assert.deepEqual(drawn.size, [1920, 1080]);
    // Squeezing 1088 rows into 1080 would lift the band by 8 rows; drawing them 1:1 would end in padding.
    assertPattern([drawn.aboveBand]);
    for (const [left, right] of [drawn.bandTop, drawn.lastRow]) {
      for (const actual of [left, right]) {
        for (let c = 0; c < 3; c += 1) assert.ok(Math.abs(actual[c] - TEST_PATTERN.bottom[c]) <= TOLERANCE, `${actual} is not the bottom band`);
      }
    }
  });

  it('draws the changed rectangles as views that leave the canvas as a whole draw does, with smoothing on and off', async () => {
    const banded = encodeTestStream({ frames: 8, keyInterval: 30, bottomRows: 8 });
    // Rectangles over the whole coded picture (640x368): true of any picture, and each of them drawn.
    const tiles = [];
    for (let y = 0; y < 368; y += 16) for (let x = 0; x < 640; x += 48) tiles.push({ x, y, width: 48, height: 16 });
    const countViews = (p) => p.addInitScript(() => {
      const draw = CanvasRenderingContext2D.prototype.drawImage;
      window.__views = 0;
      CanvasRenderingContext2D.prototype.drawImage = function drawImage(source, ...rest) {
        if (source instanceof VideoFrame && source.visibleRect.width < this.canvas.width) window.__views += 1;
        return draw.call(this, source, ...rest);
      };
    });
    // The canvas after the stream, as a digest of its pixels, and the views drawn.
    async function canvasAfter(changedRects, smoothing) {
      const page = await pipelinePage({ init: countViews });
      await page.evaluate((on) => window.__pipeline.presenter.setCanvasSmoothing(on), smoothing);
      const frames = banded.accessUnits.map((au, i) => accessUnitFrame({ ...au, changedRects: au.isKey ? null : changedRects }, i));
      await feed(page, [configFrame(banded), ...frames]);
      await page.waitForFunction((n) => window.__pipeline.video.videoCounters().rendered >= n, frames.length);
      return page.evaluate(async () => {
        const el = document.getElementById('videoCanvas');
        const pixels = el.getContext('2d').getImageData(0, 0, el.width, el.height).data;
        const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', pixels));
        return { digest: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join(''), views: window.__views };
      });
    }
    for (const smoothing of [true, false]) {
      const whole = await canvasAfter(null, smoothing);
      const inViews = await canvasAfter(tiles, smoothing);
      assert.equal(whole.views, 0);
      assert.equal(inViews.views, 7 * 14 * 23, 'every delta drawn as its views, clipped to the visible 640x360');
      assert.equal(inViews.digest, whole.digest, `smoothing ${smoothing ? 'on' : 'off'}`);
    }
  });

  it('plays a multi-slice stream through the MSE player when asked for it', async () => {
    const page = await pipelinePage({ path: '/?engine=mse' });
    assert.equal((await videoState(page)).candidate, 'mse');
    await feed(page, [configFrame(slicedStream), ...streamFrames(slicedStream)], 33);
    await page.waitForFunction(() => window.__pipeline.video.videoCounters().rendered >= 10);
    assert.equal(await page.locator('#mseVideo').isVisible(), true);
    assertPattern(await samplePicture(page, 'mseVideo', [0.1, 0.5, 0.9]));
  });

  it('moves to the next engine when no picture appears within 3 s', async () => {
    const page = await pipelinePage({
      fakeClock: true,
      init: (p) => p.addInitScript(() => {
        const Native = window.VideoDecoder;
        window.VideoDecoder = class extends Native {
          constructor(init) {
            super({ output: (frame) => frame.close(), error: init.error });
          }
        };
      }),
    });
    await feed(page, [configFrame(stream)], 0);
    await page.waitForFunction(() => window.__pipeline.video.videoState().acceleration !== null);
    await feed(page, streamFrames(stream, 0, 6), 0);
    await page.clock.runFor(2900);
    assert.equal((await videoState(page)).candidate, 'webcodecs-avcc');
    await page.clock.runFor(400);
    assert.equal((await videoState(page)).candidate, 'webcodecs-annexb');
    assert.equal(await page.textContent('#toastNotification'), '🔄 Пробуем видеорежим: WebCodecs (Annex-B)…');
  });
});
