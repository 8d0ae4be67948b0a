import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { clampOpacity, hostCursorFromMessage, pictureCursor, storedOpacity, toolbarPlacement } from '../../web-client/src/lib/toolbar.js';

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
});
