import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { escapeHtml, fillTemplate, formatDeviceIdString } from '../../web-client/src/lib/format.js';
import { earlyPublicWebMode, isPublicHostName, isPublicWebHostEnv } from '../../web-client/src/lib/hosts.js';
import { makeSafeStorage } from '../../web-client/src/lib/storage.js';
import ru from '../../web-client/editions/ru.mjs';
import global from '../../web-client/editions/global.mjs';

describe('device ID and markup text', () => {
  it('groups at most nine digits by three', () => {
    const cases = [
      ['12345678901', '123 456 789'],
      ['12345', '123 45'],
      ['123', '123'],
      ['123 456-789', '123 456 789'],
      ['', ''],
      [null, ''],
    ];
    for (const [input, expected] of cases) assert.equal(formatDeviceIdString(input), expected, String(input));
  });

  it('escapes the five markup characters and fills placeholders', () => {
    assert.equal(escapeHtml(`<b a="1">'&'</b>`), '&lt;b a=&quot;1&quot;&gt;&#39;&amp;&#39;&lt;/b&gt;');
    assert.equal(fillTemplate('Attempt {n} ({s}s) {missing}', { n: 3, s: 12 }), 'Attempt 3 (12s) {missing}');
  });
});

describe('public web hosts', () => {
  it('tells the page whether it is served from a public host', () => {
    const cases = [
      ['ru.orvant.example', ru, true],
      ['global.orvant.example', ru, true], // the ru edition also counts the global hosts
      ['global.orvant.example', global, true],
      ['ru.orvant.example', global, true], // not a local name, so public anyway
      ['10.1.2.3.ip.ru.orvant.example', ru, true],
      ['192.0.2.21', ru, true],
      ['192.168.0.5', ru, false],
      ['10.0.0.7', global, false],
      ['172.20.10.5', ru, false],
      ['172.32.0.1', ru, true],
      ['172.15.0.1', ru, true],
      ['mac.local', ru, false],
      ['localhost', global, false],
      ['127.0.0.1', global, false],
      ['example.net', global, true],
    ];
    for (const [name, edition, expected] of cases) {
      assert.equal(isPublicWebHostEnv(name, edition.publicWeb), expected, `${edition.tag} ${name}`);
    }
  });

  it('marks the page early by a coarser test that also takes private HTTPS addresses', () => {
    const cases = [
      [{ hostname: '172.20.10.5', protocol: 'https:' }, true],
      [{ hostname: 'mac.local', protocol: 'https:' }, true],
      [{ hostname: 'mac.local', protocol: 'http:' }, false],
      [{ hostname: '192.168.0.5', protocol: 'https:' }, false],
      [{ hostname: '127.0.0.1', protocol: 'https:' }, false],
      [{ hostname: 'localhost', protocol: 'https:' }, false],
      [{ hostname: 'ru.orvant.example', protocol: 'http:' }, true],
      [{ hostname: 'x.ip.ru.orvant.example', protocol: 'http:' }, true],
    ];
    for (const [loc, expected] of cases) assert.equal(earlyPublicWebMode(loc, ru.publicWeb), expected, JSON.stringify(loc));
    assert.equal(isPublicHostName('RU.ORVANT.EXAMPLE:443', ru.publicWeb), true);
  });
});

describe('safe storage', () => {
  it('falls back and reports failure when storage is blocked or full', () => {
    const blocked = makeSafeStorage(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    assert.equal(blocked.get('k', 'default'), 'default');
    assert.equal(blocked.set('k', 1), false);
    assert.equal(blocked.remove('k'), false);

    const full = makeSafeStorage(() => ({
      getItem: () => null,
      setItem: () => {
        throw new DOMException('full', 'QuotaExceededError');
      },
      removeItem: () => {},
    }));
    assert.equal(full.set('k', 'v'), false);
    assert.equal(full.get('k', 'd'), 'd');
  });

  it('stores values as strings', () => {
    const map = new Map();
    const storage = makeSafeStorage(() => ({
      getItem: (k) => (map.has(k) ? map.get(k) : null),
      setItem: (k, v) => map.set(k, v),
      removeItem: (k) => map.delete(k),
    }));
    assert.equal(storage.set('n', 7), true);
    assert.equal(storage.get('n'), '7');
    assert.equal(storage.remove('n'), true);
    assert.equal(storage.get('n', 'gone'), 'gone');
  });
});
