import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { webcrypto } from 'node:crypto';
import { makePasswordVault } from '../../web-client/src/lib/passwordVault.js';

function memoryKeyStore() {
  let key = null;
  return { get: async () => key, put: async (k) => { key = k; }, drop: () => { key = null; }, peek: () => key };
}

describe('remembered password', () => {
  it('is stored sealed under a key that cannot be exported, and opens again', async () => {
    const keys = memoryKeyStore();
    const vault = makePasswordVault({ webCrypto: webcrypto, keyStore: keys });
    const stored = await vault.seal('pässwörd-123');
    const record = JSON.parse(stored);
    assert.deepEqual(Object.keys(record).sort(), ['data', 'iv']);
    assert.equal(Buffer.from(record.iv, 'base64').length, 12);
    assert.ok(!stored.includes('pässwörd') && !Buffer.from(record.data, 'base64').toString('latin1').includes('123'));
    assert.deepEqual(await vault.unseal(stored), { password: 'pässwörd-123' });
    assert.notEqual(JSON.parse(await vault.seal('pässwörd-123')).iv, record.iv, 'a fresh IV every time');
    assert.equal(keys.peek().extractable, false);
    await assert.rejects(webcrypto.subtle.exportKey('raw', keys.peek()));
  });

  it('takes an earlier plain password for sealing again and gives up a value whose key is gone', async () => {
    const keys = memoryKeyStore();
    const vault = makePasswordVault({ webCrypto: webcrypto, keyStore: keys });
    assert.deepEqual(await vault.unseal('old-plain-password'), { legacyPassword: 'old-plain-password' });
    assert.deepEqual(await vault.unseal('{"iv":1}'), { legacyPassword: '{"iv":1}' });
    const stored = await vault.seal('secret');
    keys.drop();
    assert.deepEqual(await vault.unseal(stored), { unusable: true });
    await vault.seal('another');
    assert.deepEqual(await vault.unseal(stored), { unusable: true }, 'a new key does not open the old value');
  });
});
