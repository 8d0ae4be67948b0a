// The LAN search's rules: subnets and their order, what counts as a server, merging and pruning the list,
// the Screen Sharing line and the remote-desktop file.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  ALTERNATE_SUBNETS, applyPruneResults, discoverySettings, getSubnetPrefix, isGlobalSite, isServerAnswer,
  mergeKnownSubnets, rdpDeviceId, rdpFileText, rdpHost, rdpPort, scanAddressOrder, subnetOrder, upsertServer, vncLine,
} from '../../web-client/src/lib/discovery.js';
import { globalPublicWeb, ruPublicWeb } from '../../web-client/editions/deployment.mjs';

describe('subnets', () => {
  it('starts with the subnet of the first rule that gives one', () => {
    const cases = [
      [{ configLocalIPs: ['127.0.0.1', '192.168.0.5'], address: '10.1.2.3:49383' }, '192.168.0'],
      [{ configLocalIPs: ['127.0.0.1'], address: '10.1.2.3:49383' }, '10.1.2'],
      [{ address: 'localhost:49383', knownSubnets: ['172.20.10'] }, '172.20.10'],
      [{ address: '127.0.0.1:49383', knownSubnets: ['127.0.0', '10.0.0'], lastConnectedSubnet: '192.168.31' }, '192.168.31'],
      [{ address: 'mac.local:49383', lastConnectedSubnet: '127.0.0' }, '192.168.1'],
      [{ address: '300.1.2.3' }, '192.168.1'],
      [{ fallback: '127.0.0' }, '127.0.0'],
    ];
    for (const [input, expected] of cases) assert.equal(getSubnetPrefix(input), expected, JSON.stringify(input));
  });

  it('scans the main subnet, then the alternates in their order, never one twice', () => {
    assert.deepEqual(subnetOrder('192.168.0', ALTERNATE_SUBNETS), ['192.168.0', '192.168.1', '192.168.100', '172.20.10', '192.168.31', '10.0.0']);
    assert.deepEqual(subnetOrder('10.9.8', ALTERNATE_SUBNETS), ['10.9.8', ...ALTERNATE_SUBNETS]);
  });

  it('orders the addresses .100-.200, .1-.99, .201-.254', () => {
    const order = scanAddressOrder('127.0.0');
    assert.equal(order.length, 254);
    assert.deepEqual([order[0], order[100], order[101], order[199], order[200], order[253]],
      ['127.0.0.100', '127.0.0.200', '127.0.0.1', '127.0.0.99', '127.0.0.201', '127.0.0.254']);
    assert.equal(new Set(order).size, 254);
  });

  it('takes stored subnets and ports only when well formed', () => {
    const edition = [49383, 49393];
    const defaults = { fallbackSubnet: '192.168.1', alternateSubnets: ALTERNATE_SUBNETS, ports: edition };
    const cases = [
      [null, defaults],
      ['not json', defaults],
      [JSON.stringify({ fallbackSubnet: '127.0.0', alternateSubnets: [], ports: [40001] }), { fallbackSubnet: '127.0.0', alternateSubnets: [], ports: [40001] }],
      [JSON.stringify({ fallbackSubnet: '127.0.0.1', alternateSubnets: ['1.2'], ports: [0, 70000] }), defaults],
      [JSON.stringify({ alternateSubnets: ['127.0.1', '256.0.0'], ports: [] }), defaults],
    ];
    for (const [stored, expected] of cases) assert.deepEqual(discoverySettings(stored, edition), expected, String(stored));
  });

  it('puts a server\'s subnets in front of the known ones, loopback left out', () => {
    assert.deepEqual(mergeKnownSubnets(['127.0.0.1', '192.168.0.5', '10.0.0.7', '192.168.0.9'], ['10.0.0', '172.20.10']),
      ['192.168.0', '10.0.0', '172.20.10']);
  });
});

describe('the list', () => {
  it('counts only answers of this system\'s service', () => {
    for (const [json, expected] of [[{ service: 'OrvantServer' }, true], [{ service: 'orvantserver' }, false], [{}, false], [['OrvantServer'], false], [null, false]]) {
      assert.equal(isServerAnswer(json), expected, JSON.stringify(json));
    }
  });

  it('merges by UUID, device ID or address and recognises this host', () => {
    const config = { serverUUID: 'self', localIPs: ['192.168.0.5'], deviceID: '111 222 333' };
    const list = [];
    upsertServer(list, { serverUUID: 'a', ip: '192.168.0.20', port: 49383, serverName: 'A' }, { config, now: 1 });
    upsertServer(list, { serverUUID: 'a', ip: '10.0.0.20', port: 49383, serverName: 'A2' }, { config, now: 2 });
    upsertServer(list, { serverUUID: 'b', deviceID: '444 555 666', ip: '192.168.0.30', port: 49383 }, { config, now: 3 });
    upsertServer(list, { serverUUID: 'b2', deviceID: '444 555 666', ip: '192.168.0.31', port: 49383 }, { config, now: 4 });
    upsertServer(list, { serverUUID: '', ip: '192.168.0.40', port: 49393 }, { config, now: 5 });
    upsertServer(list, { serverUUID: '', ip: '192.168.0.40', port: 49393, serverName: 'C' }, { config, now: 6 });
    upsertServer(list, { serverUUID: '', ip: '192.168.0.40', port: 49383 }, { config, now: 7 });
    assert.deepEqual(list.map((e) => [e.ip, e.port, e.serverName, e.lastSeen]), [
      ['192.168.0.20', 49383, 'A2', 2], ['192.168.0.30', 49383, undefined, 4], ['192.168.0.40', 49393, 'C', 6], ['192.168.0.40', 49383, undefined, 7],
    ]);
    const selfCases = [
      { serverUUID: 'self', ip: '192.168.0.99', port: 1 },
      { serverUUID: 'x1', ip: '192.168.0.5', port: 2 },
      { serverUUID: 'x2', deviceID: '111 222 333', ip: '192.168.0.98', port: 3 },
      { serverUUID: 'x3', isSelf: true, ip: '192.168.0.97', port: 4 },
    ];
    for (const server of selfCases) assert.equal(upsertServer([], server, { config }).isSelf, true, JSON.stringify(server));
    const kept = [{ serverUUID: 'self', ip: '192.168.0.5', port: 49383, isSelf: true }];
    upsertServer(kept, { serverUUID: 'self', ip: '192.168.0.6', port: 49383, isSelf: false }, { config: null });
    assert.equal(kept[0].isSelf, true);
  });

  it('drops an entry after its third failed probe in a row; a success resets the count', () => {
    const entry = { serverUUID: 'a', failedProbes: 0 };
    const list = [entry];
    assert.equal(applyPruneResults(list, [[entry, null]]), false);
    assert.equal(applyPruneResults(list, [[entry, null]]), false);
    assert.equal(applyPruneResults(list, [[entry, { latency: 7 }]]), true);
    assert.deepEqual([entry.failedProbes, entry.latency], [0, 7]);
    applyPruneResults(list, [[entry, null]]);
    applyPruneResults(list, [[entry, null]]);
    assert.equal(list.length, 1);
    assert.equal(applyPruneResults(list, [[entry, null]]), true);
    assert.equal(list.length, 0);
  });
});

describe('Screen Sharing line', () => {
  it('uses the typed host, else a known local address, with the host\'s port; none when the host offers none', () => {
    const base = { serverLocalIPs: ['192.168.0.5'], configLocalIPs: ['127.0.0.1', '10.0.0.4'], publicWeb: ruPublicWeb };
    const cases = [
      [{ host: 'mac.local' }, 'vnc://mac.local:5900', false, true],
      [{ host: '192.168.0.9', vnc: { port: 5901, available: true } }, 'vnc://192.168.0.9:5901', false, true],
      [{ host: '127.0.0.1' }, 'vnc://192.168.0.5:5900', true, true],
      [{ host: 'localhost', serverLocalIPs: [] }, 'vnc://10.0.0.4:5900', true, true],
      [{ host: 'ru.orvant.example', serverLocalIPs: [], configLocalIPs: [] }, 'vnc://192.168.1.xxx:5900', false, true],
      [{ host: '123 456 789' }, 'vnc://192.168.0.5:5900', false, true],
      [{ host: '' }, 'vnc://192.168.0.5:5900', false, true],
      [{ host: 'mac.local', vnc: { port: 70000, available: false } }, 'vnc://mac.local:5900', false, false],
    ];
    for (const [input, text, selfWarning, available] of cases) {
      const line = vncLine({ ...base, ...input });
      assert.deepEqual([line.text, line.selfWarning, line.available], [text, selfWarning, available], JSON.stringify(input));
    }
  });
});

describe('remote-desktop file', () => {
  it('writes the proxy connection with server authentication on, CRLF line ends and the grouped title', () => {
    assert.equal(rdpFileText({ host: 'proxy.lan', port: 49389, id: '123456789' }), [
      'full address:s:proxy.lan:49389', 'loadbalanceinfo:s:mstsh=123456789', 'username:s:123456789',
      'prompt for credentials:i:0', 'administrative session:i:1', 'screen mode id:i:2', 'use multimon:i:0',
      'desktopwidth:i:1920', 'desktopheight:i:1080', 'session bpp:i:24', 'audiomode:i:0', 'redirectclipboard:i:1',
      'keyboardhook:i:2', 'authentication level:i:2', 'enablecredsspsupport:i:0', 'title:s:PC (123 456 789) [Zero-Trust RDP]', '',
    ].join('\r\n'));
  });

  it('takes the first nine-digit ID, the first usable host and the proxy list\'s port', () => {
    assert.equal(rdpDeviceId(['12345', '', '987 654 321', '111222333']), '987654321');
    assert.equal(rdpDeviceId(['12345678', undefined]), '');
    const hostCases = [
      [[{ host: 'ru.orvant.example', skipIf: ['public', 'wildcard'] }, { host: 'saved.lan', skipIf: ['public'] }], 'saved.lan'],
      [[{ host: '10-0-0-1.ip.ru.orvant.example', skipIf: ['public', 'wildcard'] }, { host: '127.0.0.1', skipIf: ['loopback'] }, { host: '123456789:49383', skipIf: ['deviceId'] }, { host: 'mac.local:49383' }], 'mac.local'],
      [[{ host: '' }, { host: undefined }], '192.168.100.10'],
    ];
    for (const [candidates, expected] of hostCases) assert.equal(rdpHost(candidates, ruPublicWeb), expected);
    const proxies = [{ device_id: '111 222 333', rdp_port: 50001 }, { device_id_raw: '123456789', rdp_port: '50002' }, { device_id: '123456789', rdp_port: 'x' }];
    assert.equal(rdpPort('123456789', { pagePort: undefined, proxies }), 50002);
    assert.equal(rdpPort('999999999', { pagePort: 50010, proxies }), 50010);
    assert.equal(rdpPort('999999999', { pagePort: 'abc', proxies: 'none' }), 49389);
  });

  it('recognises the global site', () => {
    const cases = [
      [{ hostname: 'global.orvant.example', pathname: '/' }, true],
      [{ hostname: 'mac.local', pathname: '/en/client' }, true],
      [{ hostname: '192.0.2.10', pathname: '/' }, true],
      [{ hostname: 'ru.orvant.example', pathname: '/' }, false],
    ];
    for (const [where, expected] of cases) assert.equal(isGlobalSite(where, globalPublicWeb), expected, JSON.stringify(where));
  });
});
