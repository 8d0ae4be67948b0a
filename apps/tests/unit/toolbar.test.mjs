import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  clampOpacity, hostCursorFromMessage, isIPhoneLike, opacityAtFraction, pictureCursor, serverMenuHostLine, serverMenuPlacement,
  storedOpacity, toolbarPlacement, wantsLandscapeFullscreen,
} from '../../web-client/src/lib/toolbar.js';

const PNG = 'data:image/png;base64,iVBORw0KGgo=';

describe('toolbar and cursor rules', () => {
  it('keeps the vertical toolbar 4 px inside the window', () => {
    const size = { width: 32, height: 260 };
    const cases = [
      [{ x: 0.5, y: 0.5 }, { width: 1000, height: 800 }, { left: 500, top: 400 }],
      [{ x: 1, y: 1 }, { width: 1000, height: 800 }, { left: 964, top: 536 }],
      [{ x: 0.99, y: 0.9 }, { width: 400, height: 300 }, { left: 364, top: 36 }],
      [{ x: -1, y: -1 }, { width: 1000, height: 800 }, { left: 4, top: 4 }],
      [{ x: 0.5, y: 0.5 }, { width: 30, height: 100 }, { left: 4, top: 4 }], // smaller than the toolbar
    ];
    for (const [position, viewport, expected] of cases) assert.deepEqual(toolbarPlacement(position, size, viewport), expected);
  });

  it('clamps a chosen opacity and ignores a stored one out of range', () => {
    assert.deepEqual([10, 15, 50.4, 100, 130].map(clampOpacity), [15, 15, 50, 100, 100]);
    assert.deepEqual([null, '10', '15', '50', '100', '101', 'abc'].map(storedOpacity), [88, 88, 15, 50, 100, 88, 88]);
  });

  it('chooses the picture cursor and reads the host cursor safely', () => {
    const host = hostCursorFromMessage({ style: 'pointer', dataUrl: PNG, hotX: 3.6, hotY: 'x' });
    assert.deepEqual(host, { style: 'pointer', dataUrl: PNG, hotX: 4, hotY: 0 });
    assert.equal(pictureCursor(host, { viewOnly: false, clientCursor: true }), `url("${PNG}") 4 0, pointer`);
    assert.equal(pictureCursor(host, { viewOnly: true, clientCursor: true }), 'default');
    assert.equal(pictureCursor(host, { viewOnly: false, clientCursor: false }), 'none');
    assert.equal(pictureCursor({ ...host, dataUrl: '' }, { viewOnly: false, clientCursor: true }), 'pointer');
    assert.deepEqual(hostCursorFromMessage({ style: 'x; background: red', dataUrl: 'data:image/png;base64,a") , url("http://x' }),
      { style: 'default', dataUrl: '', hotX: 0, hotY: 0 });
  });

  it('places the server menu beside the vertical toolbar on the roomier side and below the horizontal one', () => {
    const viewport = { width: 1000, height: 700 };
    const cases = [
      // vertical, at the left edge: to the right, 12 px from the button, 20 px above it
      [true, { left: 8, right: 32, top: 300, bottom: 324 }, 400, { left: 44, top: 280 }],
      // vertical, near the right edge: to the left
      [true, { left: 900, right: 924, top: 300, bottom: 324 }, 400, { left: 568, top: 280 }],
      // vertical, low in the window: kept 12 px inside the bottom; high: 12 px inside the top
      [true, { left: 8, right: 32, top: 600, bottom: 624 }, 400, { left: 44, top: 288 }],
      [true, { left: 8, right: 32, top: 10, bottom: 34 }, 400, { left: 44, top: 12 }],
      // horizontal: 8 px under the button, the left edge 12 px inside the window
      [false, { left: 120, right: 260, top: 4, bottom: 34 }, 400, { left: 120, top: 42 }],
      [false, { left: 4, right: 140, top: 4, bottom: 34 }, 400, { left: 12, top: 42 }],
      [false, { left: 800, right: 940, top: 4, bottom: 34 }, 400, { left: 668, top: 42 }],
    ];
    for (const [vertical, button, height, expected] of cases) {
      assert.deepEqual(serverMenuPlacement(button, height, viewport, vertical), expected, JSON.stringify(button));
    }
  });

  it('reads a slider press as 15 to 100 % and names the host in the menu', () => {
    assert.deepEqual([-0.2, 0, 0.5, 1, 1.3].map(opacityAtFraction), [15, 15, 58, 100, 100]);
    assert.equal(serverMenuHostLine('123 456 789', '10.0.0.2:49393', 'page:1'), 'ID: 123 456 789');
    assert.equal(serverMenuHostLine('', ' 10.0.0.2:49393 ', 'page:1'), '10.0.0.2:49393');
    assert.equal(serverMenuHostLine('', '', 'page:1'), 'page:1');
    assert.equal(serverMenuHostLine('', '', ''), '127.0.0.1');
  });

  it('tells an iPhone and its small landscape window', () => {
    const phone = { userAgent: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', platform: 'iPhone', maxTouchPoints: 5, screenWidth: 390, screenHeight: 844 };
    const cases = [
      [phone, true],
      [{ ...phone, userAgent: 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', platform: 'iPad', screenWidth: 820, screenHeight: 1180 }, false],
      [{ ...phone, userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', platform: 'MacIntel', maxTouchPoints: 0, screenWidth: 1440, screenHeight: 900 }, false],
      [{ ...phone, userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8)', platform: 'Linux armv8l' }, false],
    ];
    for (const [device, expected] of cases) assert.equal(isIPhoneLike(device), expected, device.userAgent);
    assert.equal(wantsLandscapeFullscreen(true, true, { width: 844, height: 390 }), true);
    assert.equal(wantsLandscapeFullscreen(true, true, { width: 844, height: 521 }), false);
    assert.equal(wantsLandscapeFullscreen(true, true, { width: 390, height: 844 }), false);
    assert.equal(wantsLandscapeFullscreen(true, false, { width: 844, height: 390 }), false);
    assert.equal(wantsLandscapeFullscreen(false, true, { width: 844, height: 390 }), false);
  });
});
