import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { imagePasteAllowed, preview, scaledImageSize, textPasteAction } from '../../web-client/src/lib/clipboard.js';

describe('paste rules', () => {
  it('sends a text once within 0.85 s and only the keystroke when the host already holds it', () => {
    const nothing = { text: null, hasImage: false };
    const cases = [
      // [text, last paste, known host clipboard, now, action]
      ['a', null, nothing, 0, 'send'],
      ['a', { text: 'a', at: 1000 }, nothing, 1849, 'ignore'],
      ['a', { text: 'a', at: 1000 }, { text: 'a', hasImage: false }, 1850, 'keystrokeText'],
      ['b', { text: 'a', at: 1000 }, { text: 'a', hasImage: false }, 1001, 'send'],
      ['b', null, { text: 'a', hasImage: true }, 0, 'keystrokeImage'],
    ];
    for (const [text, last, known, now, action] of cases) assert.equal(textPasteAction(text, last, known, now), action, JSON.stringify([text, last, known, now]));
  });

  it('sends an image again only after 1.5 s or with another size, and never while one is in flight', () => {
    assert.equal(imagePasteAllowed('10:image/png', null, 0, null), true);
    assert.equal(imagePasteAllowed('10:image/png', { fingerprint: '10:image/png', at: 0 }, 1499, null), false);
    assert.equal(imagePasteAllowed('10:image/png', { fingerprint: '10:image/png', at: 0 }, 1500, null), true);
    assert.equal(imagePasteAllowed('11:image/png', { fingerprint: '10:image/png', at: 0 }, 100, null), true);
    assert.equal(imagePasteAllowed('11:image/png', null, 900, 100), false);
    assert.equal(imagePasteAllowed('11:image/png', null, 950, 100), true);
  });

  it('scales to 1920 px on the longer side, never up, and previews 25 characters', () => {
    assert.deepEqual(scaledImageSize(3000, 2000), { width: 1920, height: 1280 });
    assert.deepEqual(scaledImageSize(1000, 4000), { width: 480, height: 1920 });
    assert.deepEqual(scaledImageSize(800, 600), { width: 800, height: 600 });
    assert.equal(preview('x'.repeat(25)), 'x'.repeat(25));
    assert.equal(preview('x'.repeat(26)), `${'x'.repeat(25)}…`);
  });
});
