import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { audioSamples, blockStartTime, channelData } from '../../web-client/src/lib/audio.js';

describe('audio playback rules', () => {
  it('starts a block 35 ms ahead of now after a stall or a backlog, else right after the previous one', () => {
    const cases = [
      // [scheduled next start, audio clock now, expected start]
      [1.0, 3.0, 3.035], // a 2 s stall: not 2 s late
      [0, 0.5, 0.535], // the first block
      [3.2, 3.0, 3.035], // more than 150 ms queued: the backlog is dropped
      [3.15, 3.0, 3.15], // exactly at the cap: kept
      [3.02, 3.0, 3.02], // a running schedule
      [3.0, 3.0, 3.0],
    ];
    for (const [next, now, expected] of cases) assert.ok(Math.abs(blockStartTime(next, now) - expected) < 1e-9, `${next} at ${now}`);
  });

  it('takes exactly the announced samples and drops a block with fewer', () => {
    const bytes = new Uint8Array(new Int16Array([1, -2, 3, -4, 5]).buffer);
    assert.deepEqual([...audioSamples({ frameCount: 2, channels: 2, samples: bytes })], [1, -2, 3, -4]);
    assert.equal(audioSamples({ frameCount: 3, channels: 2, samples: bytes }), null);
    assert.equal(audioSamples({ frameCount: 2, channels: 2, samples: bytes.subarray(1) }).length, 4, 'no alignment needed');
  });

  it('de-interleaves two channels and fills one channel from the first samples otherwise', () => {
    const samples = new Int16Array([16384, -32768, -16384, 8192, 32767, 0]);
    assert.deepEqual(channelData(samples, 2, 3).map((c) => [...c]), [[0.5, -0.5, 32767 / 32768], [-1, 0.25, 0]]);
    assert.deepEqual(channelData(samples, 1, 2).map((c) => [...c]), [[0.5, -1]]);
    assert.deepEqual(channelData(samples, 6, 1).map((c) => [...c]), [[0.5]]);
  });
});
