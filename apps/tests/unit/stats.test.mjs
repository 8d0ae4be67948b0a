import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { framesPerSecond, hostDescription, hudText, megabitsPerSecond } from '../../web-client/src/lib/stats.js';

const counters = {
  binary: 12, config: 1, frames: 10, audio: 1, unknown: 0, lastUnknownTag: null, lastUnknownLength: 0, malformed: 0,
  submitted: 10, decoded: 8, rendered: 7, dropped: 1,
};
const snapshot = {
  build: '2026.12.12.0822', secure: true, engine: 'webcodecs', mode: 'avcc', decoderState: 'configured', innerWidth: 1280,
  innerHeight: 800, dpr: 2, touch: false, userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko)',
  streamWidth: 2560, streamHeight: 1600, streamScale: 2, canvasWidth: 2560, canvasHeight: 1600, counters, muted: false,
  input: { pointerSent: 5, lastInputEvent: 'ptrMove', touchMode: 'direct', x: 0.256, y: 0.5 }, lastError: '',
  renderError: '', lastChunk: '#1: mode=avcc key=true len=100 pts=0 hex=00', mse: null, note: undefined,
};

describe('statistics', () => {
  it('gives frame and bit rates over the tick', () => {
    assert.equal(megabitsPerSecond(250000, 1000), '2.0');
    assert.equal(megabitsPerSecond(125000, 500), '2.0');
    assert.equal(megabitsPerSecond(0, 0), '0.0');
    assert.equal(framesPerSecond(59, 1000), 59);
    assert.equal(framesPerSecond(30, 1100), 27);
    assert.equal(hostDescription({ pixelWidth: 2940, pixelHeight: 1912, logicalWidth: 1470, logicalHeight: 956, scale: 2 }),
      '2940×1912 (1470×956 pt @2x)');
  });

  it('writes the overlay text line by line', () => {
    assert.deepEqual(hudText(snapshot).split('\n'), [
      'BUILD: 2026.12.12.0822 | Secure: true | Engine: webcodecs | Mode: avcc | State: configured | inFlight: 2',
      'Client: 1280x800 (dpr=2) touch=false Mozilla/5.0 (X11; Linux x86_64) App',
      'Stream Res: 2560x1600 (2x) | Canvas: 2560x1600',
      'Packets: total=12, cfg=1, frames=10, audio=1 (muted=false)',
      'Submitted: 10, Decoded: 8, Rendered: 7',
      'Dropped: 1, PtrSent: 5 [ptrMove] mode=direct pos=(26%, 50%)',
      'Err: none',
      'RndErr: none',
      'Chunk: #1: mode=avcc key=true len=100 pts=0 hex=00',
    ]);
    const mse = hudText({
      ...snapshot, engine: 'mse', decoderState: undefined, streamWidth: 0, streamHeight: 0, canvasWidth: 640, canvasHeight: 360,
      counters: { ...counters, unknown: 2, lastUnknownTag: 0x7f, lastUnknownLength: 33, malformed: 1 },
      mse: { current: 1.234, bufferedEnd: 1.5, rate: 1.05, paused: false, ranges: [[0, 1.5]] }, note: 'user requested wake',
    }).split('\n');
    assert.match(mse[0], /Engine: mse \| Mode: avcc \| State: null/);
    assert.equal(mse[2], 'Stream Res: 640x360 (2x) | Canvas: 640x360');
    assert.equal(mse[3], 'Packets: total=12, cfg=1, frames=10, audio=1 (muted=false) | unk=2(0x7f len=33) | malf=1');
    assert.equal(mse[4], 'Submitted: 10, Decoded: unknown, Rendered: 7');
    assert.deepEqual(mse.slice(-2), ['MSE: cur=1.23s lag=0.27s rate=1.05 paused=false buf=[0.0-1.5]', 'Note: user requested wake']);
  });
});
