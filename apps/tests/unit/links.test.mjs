import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
// Node 18 (Debian 12's) has no global crypto; its web crypto is the module's.
import { webcrypto } from 'node:crypto';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, it } from 'node:test';
import {
  applyOneClickKeystream, decodeConnectionToken, decodeSessionGrant, initialLoginTab, isLocalPageHost,
  ONE_CLICK_KEYSTREAM_LABEL, readLinkParameters,
} from '../../web-client/src/lib/links.js';

const sourceDir = process.env.ORVANT_SOURCE_DIR ?? path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const tokenTool = process.env.ORVANT_CONNECTION_TOKEN;
const NOW = 1_800_000_000;

const base64Url = (bytes) => Buffer.from(bytes).toString('base64url');
const grant = (payload) => `grant_${base64Url(Buffer.from(JSON.stringify(payload)))}.c2lnbmF0dXJl`;
const read = (href) => {
  const url = new URL(href, 'https://127.0.0.1:49383');
  return readLinkParameters(webcrypto, { search: url.search, hash: url.hash, pathname: url.pathname }, NOW);
};

// A token the way the host's codec makes one, made here with the client's keystream.
async function clientMadeToken(query) {
  const iv = Uint8Array.from([9, 8, 7, 6]);
  const scrambled = await applyOneClickKeystream(webcrypto, iv, new TextEncoder().encode(query));
  return `ov1_${base64Url([...iv, ...scrambled])}`;
}

describe('one-click tokens and session grants', () => {
  it('shares the keystream label with the host codec', () => {
    const header = readFileSync(path.join(sourceDir, 'rendezvous', 'ConnectionToken.h'), 'utf8');
    assert.equal(/keystreamLabel = "([^"]+)"/.exec(header)[1], ONE_CLICK_KEYSTREAM_LABEL);
    assert.equal(ONE_CLICK_KEYSTREAM_LABEL.length, 37);
  });

  it('decodes the host codec tokens, and the host decodes tokens made with the client keystream', { skip: !tokenTool && 'ORVANT_CONNECTION_TOKEN not set' }, async () => {
    const cases = [['294414422', 'pä ss&=1/%', 1800000000], ['294 414 422', '', 1700000000]];
    for (const [id, pwd, ts] of cases) {
      const token = execFileSync(tokenTool, ['encode', id, pwd, String(ts)], { encoding: 'utf8' }).trim();
      assert.deepEqual(await decodeConnectionToken(webcrypto, token), { id: id.replace(/ /g, ''), pwd: pwd || null, ts });
    }
    const made = await clientMadeToken('id=123456789&pwd=a%20b%26c&ts=1799999999&x=1');
    assert.deepEqual(JSON.parse(execFileSync(tokenTool, ['decode', made], { encoding: 'utf8' })), { id: '123456789', pwd: 'a b&c', ts: 1799999999 });
  });

  it('gives nothing for a token that does not decode', async () => {
    for (const token of ['ov1_', 'ov1_AAAA', 'ov1_!!!', 'xx1_AAAAAAAA', await clientMadeToken('pwd=1&ts=2'), await clientMadeToken('id=%20%20')]) {
      assert.equal(await decodeConnectionToken(webcrypto, token), null, token);
    }
  });

  it('reads a grant payload without checking its signature, single-use unless it says otherwise', () => {
    assert.deepEqual(decodeSessionGrant(grant({ id: '294 414 422', exp: NOW + 60, gid: 'g1' })),
      { grantToken: grant({ id: '294 414 422', exp: NOW + 60, gid: 'g1' }), id: '294414422', exp: NOW + 60, gid: 'g1', single: true });
    assert.equal(decodeSessionGrant(grant({ id: 1, single: false })).single, false);
    for (const bad of [grant({ exp: 1 }), 'grant_###', 'ov1_x', '']) assert.equal(decodeSessionGrant(bad), null, bad);
  });
});

describe('link parameters', () => {
  it('takes each item from its strongest source', async () => {
    const live = grant({ id: '111222333', exp: NOW + 900 });
    const cases = [
      // [address, expected subset]
      ['/c/294414422', { deviceId: '294414422', password: '', connect: false }],
      ['/?id=294414422#pwd=secret', { deviceId: '294414422', password: 'secret', connect: true }],
      ['/?id=294414422&pwd=secret', { deviceId: '294414422', password: '', connect: false }],
      ['/?dev_id=294%20414%20422&autostart=1', { deviceId: '294414422', connect: true }],
      ['/#294 414 422', { deviceId: '294414422', connect: false }],
      ['/#12345678', { deviceId: '' }],
      [`/c/${live}?id=999888777`, { deviceId: '111222333', grantToken: live, connect: true }],
      [`/?grant=${live}&id=999888777`, { deviceId: '111222333', grantToken: live }],
      [`/#${live}`, { deviceId: '111222333', grantToken: live }],
      [`/#token=${live}`, { deviceId: '111222333', grantToken: live }],
      [`/c/${grant({ id: '111222333', exp: NOW - 1 })}`, { deviceId: '111222333', grantToken: '', grantExpired: true, connect: false }],
      ['/?code=987654321&tab=lan', { deviceId: '987654321', tab: 'lan' }],
      ['/#tab=id&dev=987654321&connect=1', { deviceId: '987654321', tab: 'id', connect: true }],
      ['/?tab=other', { tab: '' }],
    ];
    for (const [address, expected] of cases) {
      const result = await read(address);
      for (const [key, value] of Object.entries(expected)) assert.equal(result[key], value, `${address}: ${key}`);
    }
    const legacy = await clientMadeToken('id=123456789&pwd=pw&ts=1');
    assert.deepEqual(await read(`/?t=${legacy}#pwd=other`), {
      deviceId: '123456789', password: 'pw', connect: true, grantToken: '', grantExpired: false, legacyToken: true, tab: '',
    });
  });

  it('chooses the login tab and knows a local page', () => {
    const link = (deviceId = '', tab = '') => ({ deviceId, tab });
    const cases = [
      [{ link: link('294414422', 'lan'), localPage: true, hasConnectedViaIp: true, stored: 'lan' }, 'id'],
      [{ link: link(), publicWebMode: true, localPage: true, hasConnectedViaIp: true }, 'id'],
      [{ link: link('', 'lan'), localPage: false, hasConnectedViaIp: false }, 'id'],
      [{ link: link('', 'lan'), localPage: false, hasConnectedViaIp: true }, 'lan'],
      [{ link: link(), localPage: true, hasConnectedViaIp: false, stored: 'id' }, 'id'],
      [{ link: link(), localPage: true, hasConnectedViaIp: false, stored: '' }, 'lan'],
      [{ link: link(), localPage: false, hasConnectedViaIp: true, stored: 'lan' }, 'id'],
    ];
    for (const [input, expected] of cases) assert.equal(initialLoginTab(input), expected, JSON.stringify(input));
    for (const host of ['localhost', '127.0.0.1', '192.168.3.4', '10.1.2.3', '172.16.0.1', '172.31.9.9', 'mac.local']) assert.equal(isLocalPageHost(host, false), true, host);
    for (const host of ['172.32.0.1', '8.8.8.8', 'ru.orvant.example', '127.0.0.2']) assert.equal(isLocalPageHost(host, false), false, host);
    assert.equal(isLocalPageHost('ru.orvant.example', true), true);
  });
});
