import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { menuBitrate, resizeDecision, saverAfterChoice, saverDefaultForUserAgent } from '../../web-client/src/lib/quality.js';

describe('stream quality rules', () => {
  it('turns the saver on by default only for old Mac systems', () => {
    const cases = [
      ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15', true],
      ['Mozilla/5.0 (Macintosh; Intel Mac OS X 11_2) Safari', true],
      ['mozilla/5.0 (macintosh; intel mac os x 10_9) safari', true],
      ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_1) Safari', false],
      ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10.15; rv:120.0) Gecko Firefox/120.0', false],
      ['Mozilla/5.0 (X11; Linux x86_64) Chrome/156', false],
    ];
    for (const [ua, expected] of cases) assert.equal(saverDefaultForUserAgent(ua), expected, ua);
  });

  it('couples frame-rate and scale choices with the saver and picks the menu bit rate', () => {
    const cases = [
      // [fps, scale, saver after, bit rate with the saver on, bit rate with it off]
      [30, 1, true, 3000, 12000],
      [60, 1, false, 12000, 12000],
      [30, 2, false, 20000, 20000],
      [60, 2, false, 20000, 20000],
    ];
    for (const [fps, scale, saver, on, off] of cases) {
      assert.equal(saverAfterChoice(fps, scale), saver, `${fps}/${scale}`);
      assert.deepEqual([menuBitrate(true, fps, scale), menuBitrate(false, fps, scale)], [on, off], `${fps}/${scale}`);
    }
  });

  it('sends a resize only for 32 px or a new scale, and holds one back until 3 s after the last', () => {
    const last = { width: 1600, height: 1000, scale: 2, sentAt: 10000 };
    const cases = [
      [null, { width: 10, height: 10, scale: 1 }, 0, { action: 'send' }],
      [last, { width: 1631, height: 969, scale: 2 }, 20000, { action: 'same' }],
      [last, { width: 1632, height: 1000, scale: 2 }, 20000, { action: 'send' }],
      [last, { width: 1600, height: 1000, scale: 1 }, 20000, { action: 'send' }],
      [last, { width: 1700, height: 1000, scale: 2 }, 12999, { action: 'wait', retryAt: 13000 }],
      [last, { width: 1700, height: 1000, scale: 2 }, 13000, { action: 'send' }],
      [last, { width: 1610, height: 1000, scale: 2 }, 11000, { action: 'same' }],
    ];
    for (const [before, request, now, expected] of cases) assert.deepEqual(resizeDecision(before, request, now), expected, JSON.stringify([request, now]));
  });
});
