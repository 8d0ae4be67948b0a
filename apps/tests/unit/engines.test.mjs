import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  candidateList, firstSupportedDecoderConfig, initialEngine, isLegacyIosDevice, mseFrameDurationMs, playbackRateForLag,
} from '../../web-client/src/lib/engines.js';
import { fitPicture, normalisedPosition } from '../../web-client/src/lib/layout.js';

describe('display engines', () => {
  it('orders the supported candidates by preference', () => {
    const all = { webcodecs: true, mse: true };
    const cases = [
      ['auto', all, ['webcodecs-avcc', 'webcodecs-annexb', 'mse']],
      ['webcodecs', all, ['webcodecs-avcc', 'webcodecs-annexb', 'mse']],
      ['mse', all, ['mse', 'webcodecs-avcc', 'webcodecs-annexb']],
      ['auto', { webcodecs: false, mse: true }, ['mse']],
      ['mse', { webcodecs: true, mse: false }, ['webcodecs-avcc', 'webcodecs-annexb']],
      ['auto', { webcodecs: false, mse: false }, []],
    ];
    for (const [preference, support, ids] of cases) {
      assert.deepEqual(candidateList(preference, support).map((c) => c.id), ids, `${preference} ${JSON.stringify(support)}`);
    }
    assert.equal(initialEngine([], { webcodecs: false, mse: false }), 'none');
    assert.equal(initialEngine(candidateList('mse', all), all), 'mse');
  });

  it('recognises legacy iOS devices, iPads that report a Mac included', () => {
    assert.equal(isLegacyIosDevice('Mozilla/5.0 (iPhone; CPU iPhone OS 15_0)', 'iPhone', 5), true);
    assert.equal(isLegacyIosDevice('Mozilla/5.0 (Macintosh)', 'MacIntel', 5), true);
    assert.equal(isLegacyIosDevice('Mozilla/5.0 (Macintosh)', 'MacIntel', 0), false);
  });

  it('retries a decoder configuration without the hardware preference the browser refuses', async () => {
    const asked = [];
    const noGpu = async (config) => {
      asked.push(config.hardwareAcceleration);
      return { supported: config.hardwareAcceleration !== 'prefer-hardware', config };
    };
    const config = await firstSupportedDecoderConfig(noGpu, { codec: 'avc1.64002a', optimizeForLatency: true });
    assert.deepEqual(asked, ['prefer-hardware', 'no-preference']);
    assert.deepEqual(config, { codec: 'avc1.64002a', optimizeForLatency: true, hardwareAcceleration: 'no-preference' });

    const gpu = async () => ({ supported: true });
    assert.equal((await firstSupportedDecoderConfig(gpu, { codec: 'x' })).hardwareAcceleration, 'prefer-hardware');
    const throwsThenRefuses = async (c) => {
      if (c.hardwareAcceleration === 'prefer-hardware') throw new TypeError('bad');
      return { supported: false };
    };
    assert.equal(await firstSupportedDecoderConfig(throwsThenRefuses, { codec: 'x' }), null);
  });
});

describe('MSE player rules', () => {
  it('steers the playback rate by the buffered lag and recovers from a severe one', () => {
    const cases = [[20, 'recover'], [15.01, 'recover'], [15, 1.35], [2, 1.35], [1.0, 1.15], [0.3, 1.05], [0.1, 1.0], [0.05, 0.95], [0, 0.95]];
    for (const [lag, rate] of cases) assert.equal(playbackRateForLag(lag), rate, `lag ${lag}`);
  });

  it('takes the frame duration from the frame, else the time-stamp gap, else the session rate', () => {
    const cases = [
      [16666, 1000000, null, 60, 17],
      [400, 0, null, 60, 1],
      [0, 1033333, 1000000, 60, 33],
      [250000, 1033333, 1000000, 60, 33],
      [0, 1000000, 1000000, 30, 33],
      [0, 1500000, 1000000, 60, 17],
      [0, 1000000, null, 0, 17],
    ];
    for (const [duration, pts, previous, fps, ms] of cases) {
      assert.equal(mseFrameDurationMs(duration, pts, previous, fps), ms, JSON.stringify({ duration, pts, previous, fps }));
    }
  });
});

describe('picture geometry', () => {
  it('normalises a position to the picture and ignores positions outside it', () => {
    const rect = { left: 100, top: 50, width: 800, height: 400 };
    assert.deepEqual(normalisedPosition(100, 50, rect), { x: 0, y: 0 });
    assert.deepEqual(normalisedPosition(500, 250, rect), { x: 0.5, y: 0.5 });
    assert.deepEqual(normalisedPosition(900, 450, rect), { x: 1, y: 1 });
    assert.equal(normalisedPosition(99, 250, rect), null);
    assert.equal(normalisedPosition(500, 451, rect), null);
    assert.equal(normalisedPosition(10, 10, { left: 0, top: 0, width: 0, height: 10 }), null);
  });

  it('fits the picture with pillar or letter boxes', () => {
    assert.deepEqual(fitPicture(1920, 1080, 1000, 1000), { width: 1000, height: 562 });
    assert.deepEqual(fitPicture(1920, 1080, 2000, 500), { width: 888, height: 500 });
    assert.deepEqual(fitPicture(0, 0, 640, 480), { width: 640, height: 480 });
  });
});
