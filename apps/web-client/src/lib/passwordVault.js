// The remembered password, sealed with AES-GCM under a 256-bit key that the page makes once as a
// non-extractable WebCrypto key and keeps in a key store (IndexedDB in the page). What goes into local
// storage is {"iv", "data"} in base64; the password itself never does.
import { fromBase64, toBase64, utf8 } from './bytes.js';

export function makePasswordVault({ webCrypto, keyStore }) {
  const { subtle } = webCrypto;

  async function sealingKey(create) {
    const existing = await keyStore.get();
    if (existing || !create) return existing ?? null;
    const key = await subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
    await keyStore.put(key);
    return key;
  }

  return {
    async seal(password) {
      const key = await sealingKey(true);
      const iv = webCrypto.getRandomValues(new Uint8Array(12));
      const data = new Uint8Array(await subtle.encrypt({ name: 'AES-GCM', iv }, key, utf8(password)));
      return JSON.stringify({ iv: toBase64(iv), data: toBase64(data) });
    },

    // {password} for a sealed value that opens; {legacyPassword} for a plain password an earlier client kept
    // (to be sealed again); {unusable: true} for a sealed value whose key is gone or that does not open.
    async unseal(stored) {
      let record = null;
      try {
        record = JSON.parse(stored);
      } catch {
        record = null;
      }
      if (!record || typeof record !== 'object' || typeof record.iv !== 'string' || typeof record.data !== 'string') {
        return { legacyPassword: String(stored) };
      }
      try {
        const key = await sealingKey(false);
        if (!key) return { unusable: true };
        const plain = await subtle.decrypt({ name: 'AES-GCM', iv: fromBase64(record.iv) }, key, fromBase64(record.data));
        return { password: new TextDecoder().decode(plain) };
      } catch {
        return { unusable: true };
      }
    },
  };
}

// The key store of the page: one record in IndexedDB. CryptoKey objects clone into it and stay
// non-extractable.
export function indexedDbKeyStore(indexedDB, dbName = 'orvant', storeName = 'keys', keyName = 'rememberedPassword') {
  function open() {
    return new Promise((resolve, reject) => {
      const request = indexedDB.open(dbName, 1);
      request.onupgradeneeded = () => request.result.createObjectStore(storeName);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  }
  async function run(mode, action) {
    const db = await open();
    try {
      return await new Promise((resolve, reject) => {
        const tx = db.transaction(storeName, mode);
        const request = action(tx.objectStore(storeName));
        tx.oncomplete = () => resolve(request.result);
        tx.onerror = () => reject(tx.error);
        tx.onabort = () => reject(tx.error);
      });
    } finally {
      db.close();
    }
  }
  return {
    get: () => run('readonly', (store) => store.get(keyName)),
    put: (key) => run('readwrite', (store) => store.put(key, keyName)),
  };
}
