import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { rebootProgress, storedRebootState } from '../../web-client/src/lib/reboot.js';

describe('reboot wait', () => {
  it('names the stage and the time left', () => {
    const cases = [
      [0, 0, { stage: 'rebootStep1', remaining: 90, percent: 0, withAttempt: false }],
      [24, 3, { stage: 'rebootStep1', remaining: 66, percent: 27, withAttempt: true }],
      [25, 0, { stage: 'rebootStep2', remaining: 65, percent: 28 }],
      [40, 0, { stage: 'rebootStep2', remaining: 50, percent: 44 }],
      [55, 0, { stage: 'rebootStep3', remaining: 35, percent: 61 }],
      [89, 0, { stage: 'rebootStep3', remaining: 1, percent: 99 }],
    ];
    for (const [elapsed, attempts, expected] of cases) {
      const progress = rebootProgress(elapsed, 90, attempts);
      for (const [key, value] of Object.entries(expected)) assert.equal(progress[key], value, `${elapsed}s ${key}`);
    }
    assert.deepEqual(rebootProgress(90, 90, 0), { timedOut: true });
  });

  it('resumes only a well-formed running wait', () => {
    assert.equal(storedRebootState(JSON.stringify({ isRebooting: true, startTime: 5 })).timeoutSeconds, 90);
    assert.equal(storedRebootState(JSON.stringify({ isRebooting: true, startTime: 5, timeoutSeconds: 120 })).timeoutSeconds, 120);
    for (const bad of [null, '', '{', 'null', JSON.stringify({ isRebooting: false, startTime: 5 }), JSON.stringify({ isRebooting: true })]) {
      assert.equal(storedRebootState(bad), null, String(bad));
    }
  });
});
