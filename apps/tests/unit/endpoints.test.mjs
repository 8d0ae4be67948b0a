import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { directWebSocketUrl, isLanProxyPage, normaliseDirectAddress, relayEndpoints } from '../../web-client/src/lib/endpoints.js';
import ru from '../../web-client/editions/ru.mjs';
import global from '../../web-client/editions/global.mjs';

function page(url) {
  const u = new URL(url);
  return { protocol: u.protocol, host: u.host, hostname: u.hostname, port: u.port, pathname: u.pathname };
}

describe('direct addresses', () => {
  it('dials the edition port, the page port or the typed one, always at /ws', () => {
    const cases = [
      // typed, page, edition, expected URL
      ['192.168.1.50', 'https://10.0.0.2/', global, 'wss://192.168.1.50:49393/ws'],
      ['192.168.1.50', 'https://10.0.0.2/', ru, 'wss://192.168.1.50:49383/ws'],
      ['192.168.1.50', 'https://10.0.0.2:49400/', ru, 'wss://192.168.1.50:49400/ws'],
      ['https://mac.local:5000/some/path?x=1', 'https://10.0.0.2/', ru, 'wss://mac.local:5000/ws'],
      ['WSS://10.0.0.9:7000/', 'https://10.0.0.2/', ru, 'wss://10.0.0.9:7000/ws'],
      ['', 'https://10.0.0.2:49383/', ru, 'wss://10.0.0.2:49383/ws'],
      ['', 'file:///index.html', global, 'wss://127.0.0.1:49393/ws'],
      ['127.0.0.1:49383', 'http://127.0.0.1:49380/', ru, 'ws://127.0.0.1:49383/ws'],
      ['localhost:49383', 'http://localhost:49380/', ru, 'ws://localhost:49383/ws'],
      ['10.0.0.9:49383', 'http://10.0.0.2:49380/', ru, 'wss://10.0.0.9:49383/ws'],
      ['[::1]:49383', 'https://127.0.0.1/', ru, 'wss://[::1]:49383/ws'],
    ];
    for (const [typed, pageUrl, edition, expected] of cases) {
      const p = page(pageUrl);
      const address = normaliseDirectAddress(typed, p, edition.defaultHttpsPort);
      assert.equal(directWebSocketUrl(address, p), expected, `${typed} on ${pageUrl}`);
    }
  });

  it('recognises a ru LAN proxy page by its path or port', () => {
    assert.equal(isLanProxyPage(page('http://10.0.0.2:8080/'), ru, false), true);
    assert.equal(isLanProxyPage(page('https://10.0.0.2/client/'), ru, false), true);
    assert.equal(isLanProxyPage(page('https://10.0.0.2/client/'), ru, true), false);
    assert.equal(isLanProxyPage(page('http://10.0.0.2:8080/'), global, false), false);
  });
});

describe('relay endpoints', () => {
  it('puts the edition node first and fails over only to a different URL', () => {
    const cases = [
      [global, 'https://127.0.0.1:49393/', 'wss://global.orvant.example/ws', 'wss://global.orvant.example/ws'],
      [global, 'http://127.0.0.1:49390/', 'wss://global.orvant.example/ws', 'ws://global.orvant.example/ws'],
      [global, 'https://global.orvant.example/', 'wss://global.orvant.example/ws', 'wss://global.orvant.example/ws'],
      [ru, 'https://127.0.0.1:49383/', 'wss://ru.orvant.example/ws', 'wss://global.orvant.example/ws'],
      [ru, 'https://ru.orvant.example:8443/', 'wss://ru.orvant.example:8443/ws', 'wss://global.orvant.example/ws'],
      [ru, 'https://global.orvant.example/', 'wss://global.orvant.example/ws', 'wss://ru.orvant.example/ws'],
      [ru, 'https://www.global.orvant.example/', 'wss://global.orvant.example/ws', 'wss://ru.orvant.example/ws'],
      [ru, 'http://ru.orvant.example/', 'ws://ru.orvant.example/ws', 'ws://global.orvant.example/ws'],
    ];
    for (const [edition, pageUrl, primary, secondary] of cases) {
      assert.deepEqual(relayEndpoints(page(pageUrl), edition), { primary, secondary }, `${edition.tag} ${pageUrl}`);
    }
  });
});
