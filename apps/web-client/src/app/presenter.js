// What the page shows of the picture: the canvas and the video element, the canvas's size and smoothing,
// the drawing of a decoded picture (whole, or its changed rectangles only), the count of pictures that
// reached the screen, the decoder's name in the statistics, and the layout of the picture in the page.
import { fitPicture } from '../lib/layout.js';
import { $, logRemote } from './env.js';
import { pipeline, v } from './pipelineState.js';

export const canvas = () => $('videoCanvas');
export const video = () => $('mseVideo');
let ctx2d = null;

export function createCanvasContext() {
  const el = canvas();
  if (!el) return;
  ctx2d = el.getContext('2d', { alpha: false });
  applySmoothing();
}

// Smoothing off while the battery saver runs; a canvas resize resets it, so it is applied again then.
let smoothing = true;

function applySmoothing() {
  if (!ctx2d) return;
  ctx2d.imageSmoothingEnabled = smoothing;
  if (smoothing) ctx2d.imageSmoothingQuality = 'high';
}

export function setCanvasSmoothing(enabled) {
  smoothing = enabled;
  applySmoothing();
}

export function setAspectRatio(width, height) {
  for (const el of [canvas(), video()]) if (el) el.style.aspectRatio = `${width} / ${height}`;
}

export function sizeCanvas(width, height) {
  const el = canvas();
  if (!el || (el.width === width && el.height === height)) return false;
  el.width = width;
  el.height = height;
  v.pictureChain.canvasLost();
  applySmoothing();
  return true;
}

// chunk: what the pipeline's picture chain knows of the picture's chunk (or null). Until the draw is over
// the canvas counts as showing no known picture, so a draw that fails half way makes the next one whole.
export function drawDecodedFrame(frame, chunk) {
  const chain = v.pictureChain;
  try {
    if (document.hidden) return;
    const el = canvas();
    const width = frame.displayWidth;
    const height = frame.displayHeight;
    if (sizeCanvas(width, height)) {
      setAspectRatio(width, height);
      console.log(`Canvas dimensions updated to ${width}x${height}`);
      scheduleLayout();
    }
    const plan = chain.plan(chunk, frame, el);
    chain.canvasLost();
    if (plan.whole) ctx2d.drawImage(frame, 0, 0, el.width, el.height);
    else drawRegions(frame, plan.rects);
    chain.shown(frame.timestamp);
    pictureShown(1, width, height);
    if (/^(Frame skipped|DECODER_ERROR|decoder\.decode error)/.test(v.lastError)) v.lastError = '';
  } catch (error) {
    v.lastRenderError = `${error?.name}: ${error?.message}`;
    console.warn(`Canvas drawImage error: ${error?.name}: ${error?.message}`);
  } finally {
    frame.close();
  }
}

// Each rectangle as a view of the picture: drawing a view converts only its own pixels, where
// drawImage of the picture with a source rectangle converts the whole picture, as a whole draw does.
function drawRegions(frame, rects) {
  const { x: left, y: top } = frame.visibleRect;
  for (const rect of rects) {
    const view = new VideoFrame(frame, { visibleRect: rect });
    try {
      ctx2d.drawImage(view, rect.x - left, rect.y - top, rect.width, rect.height);
    } finally {
      view.close();
    }
  }
}

// A picture reached the screen (drawn, or presented by the video element).
export function pictureShown(count, width, height) {
  v.counters.rendered += count;
  v.counters.tickFrames += count;
  if (v.verifier) v.verifier.rendered += count;
  if (!v.drawnAnything) {
    v.drawnAnything = true;
    logRemote(`First frame rendered: ${width}x${height}`);
    scheduleLayout();
  }
  if (v.verifier && !v.verifier.verified) pipeline.verifierTick();
}

export function setStatDecoder(text) {
  const el = $('statDecoder');
  if (el) el.textContent = text;
}

export function scheduleLayout() {
  if (v.layoutPending) return;
  v.layoutPending = true;
  requestAnimationFrame(() => {
    v.layoutPending = false;
    adjustCanvasLayout();
  });
}

export function adjustCanvasLayout() {
  const container = $('displayContainer');
  const bar = $('statusBar');
  if (!container) return;
  const barHidden = !bar || bar.classList.contains('hidden') || getComputedStyle(bar).display === 'none';
  const vertical = !barHidden && bar.classList.contains('vertical');
  let top = 0;
  let left = 0;
  let right = 0;
  if (vertical) {
    const rect = bar.getBoundingClientRect();
    const gutter = Math.max(38, Math.ceil(rect.width + 12));
    const onLeft = rect.left + rect.width / 2 < window.innerWidth / 2;
    document.body.classList.add('toolbar-vertical');
    document.body.classList.toggle('dock-left', onLeft);
    document.body.classList.toggle('dock-right', !onLeft);
    if (onLeft) left = gutter;
    else right = gutter;
  } else {
    document.body.classList.remove('toolbar-vertical', 'dock-left', 'dock-right');
    if (!barHidden) top = bar.getBoundingClientRect().height || 38;
  }
  const mse = v.engine === 'mse' && !video()?.classList.contains('hidden');
  const pictureWidth = mse ? video().videoWidth || canvas()?.width : canvas()?.width;
  const pictureHeight = mse ? video().videoHeight || canvas()?.height : canvas()?.height;
  const areaWidth = window.innerWidth - left - right;
  const areaHeight = window.innerHeight - top;
  const key = [top, left, right, areaWidth, areaHeight, pictureWidth, pictureHeight].join('|');
  if (key === v.layoutKey) return;
  v.layoutKey = key;
  container.style.top = `${top}px`;
  container.style.left = `${left}px`;
  container.style.right = `${right}px`;
  const fit = fitPicture(pictureWidth, pictureHeight, areaWidth, areaHeight);
  for (const el of [canvas(), video()]) {
    if (!el) continue;
    el.style.width = `${fit.width}px`;
    el.style.height = `${fit.height}px`;
  }
  window.dispatchEvent(new CustomEvent('orvant:layout'));
}

export function bindLayout() {
  window.addEventListener('resize', scheduleLayout);
  const container = $('displayContainer');
  if (container && typeof ResizeObserver === 'function') new ResizeObserver(scheduleLayout).observe(container);
}
