// What a link puts into the page address: a session grant or an older one-click token, a device ID, a
// password (only ever from the fragment, which never reaches a server), whether to connect at once and
// which login tab to show.
import { fromBase64, utf8 } from './bytes.js';
import { digitsOnly } from './format.js';

// Shared with the host's one-click token codec byte for byte (a test compares it with the host's source).
export const ONE_CLICK_KEYSTREAM_LABEL = 'orvant-one-click-token-keystream-v1.0';
const ONE_CLICK_PREFIX = 'ov1_';
const GRANT_PREFIX = 'grant_';
const ONE_CLICK_IV_LENGTH = 4;

function fromBase64Url(text) {
  const standard = String(text).replace(/-/g, '+').replace(/_/g, '/');
  return fromBase64(standard + '='.repeat((4 - (standard.length % 4)) % 4));
}

function decodeUtf8(bytes) {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return String.fromCharCode(...bytes);
  }
}

// The keystream of a one-click token: SHA-256(iv || label) repeated; XOR is its own inverse.
export async function applyOneClickKeystream(webCrypto, iv, bytes) {
  const seed = new Uint8Array(iv.length + ONE_CLICK_KEYSTREAM_LABEL.length);
  seed.set(iv);
  seed.set(utf8(ONE_CLICK_KEYSTREAM_LABEL), iv.length);
  const key = new Uint8Array(await webCrypto.subtle.digest('SHA-256', seed));
  return bytes.map((byte, i) => byte ^ key[i % key.length]);
}

// {grantToken, id, exp, gid, single}, or null. The signature is the host's to check at login.
export function decodeSessionGrant(token) {
  if (typeof token !== 'string' || !token.startsWith(GRANT_PREFIX)) return null;
  try {
    const payload = JSON.parse(decodeUtf8(fromBase64Url(token.slice(GRANT_PREFIX.length).split('.')[0])));
    if (!payload || typeof payload !== 'object' || payload.id === undefined || payload.id === null) return null;
    return {
      grantToken: token,
      id: digitsOnly(payload.id),
      exp: Number.isInteger(payload.exp) ? payload.exp : null,
      gid: typeof payload.gid === 'string' ? payload.gid : null,
      single: payload.single !== false,
    };
  } catch {
    return null;
  }
}

function percentDecodedOrRaw(value) {
  try {
    return decodeURIComponent(value);
  } catch {
    return value;
  }
}

// {id, pwd, ts}, or null: the same rules as the host's codec.
export async function decodeConnectionToken(webCrypto, token) {
  try {
    const text = String(token ?? '').trim();
    if (!text.startsWith(ONE_CLICK_PREFIX)) return null;
    const bytes = fromBase64Url(text.slice(ONE_CLICK_PREFIX.length));
    if (bytes.length <= ONE_CLICK_IV_LENGTH) return null;
    const query = new TextDecoder('utf-8', { fatal: true })
      .decode(await applyOneClickKeystream(webCrypto, bytes.subarray(0, ONE_CLICK_IV_LENGTH), bytes.subarray(ONE_CLICK_IV_LENGTH)));
    const found = {};
    for (const rawPiece of query.split('&')) {
      const piece = rawPiece.replace(/^=+/, '');
      const equals = piece.indexOf('=');
      if (equals <= 0 || equals === piece.length - 1) continue;
      found[piece.slice(0, equals)] = piece.slice(equals + 1);
    }
    const id = found.id === undefined ? '' : percentDecodedOrRaw(found.id).replace(/\s/g, '');
    if (!id) return null;
    const ts = found.ts === undefined ? NaN : Number(found.ts);
    return {
      id,
      pwd: found.pwd === undefined ? null : percentDecodedOrRaw(found.pwd),
      ts: Number.isFinite(ts) ? Math.trunc(ts) : null,
    };
  } catch {
    return null;
  }
}

function firstParam(params, names) {
  for (const name of names) {
    const value = params.get(name);
    if (value) return value;
  }
  return '';
}

const startsLikeToken = (text) => text.startsWith(ONE_CLICK_PREFIX) || text.startsWith(GRANT_PREFIX);

// The page address read into its items, strongest source first. `address`: {search, hash, pathname};
// `nowSeconds`: the current time in whole seconds.
export async function readLinkParameters(webCrypto, address, nowSeconds) {
  const query = new URLSearchParams(address.search ?? '');
  const fragmentText = String(address.hash ?? '').replace(/^#/, '');
  const fragment = new URLSearchParams(fragmentText);
  const pathSegment = /\/c\/([^/?#]+)/.exec(address.pathname ?? '')?.[1] ?? '';
  let token = firstParam(query, ['token', 't', 'c', 'grant']);
  if (!token && startsLikeToken(pathSegment)) token = pathSegment;
  if (!token && startsLikeToken(fragmentText)) token = fragmentText;
  if (!token) token = firstParam(fragment, ['token', 't', 'grant']);

  const result = { deviceId: '', password: '', connect: false, grantToken: '', grantExpired: false, legacyToken: false, tab: '' };
  const grant = decodeSessionGrant(token);
  if (grant && grant.id) {
    result.deviceId = grant.id;
    if (grant.exp !== null && grant.exp < nowSeconds) {
      result.grantExpired = true;
    } else {
      result.grantToken = grant.grantToken;
      result.connect = true;
    }
  } else {
    const oneClick = webCrypto?.subtle ? await decodeConnectionToken(webCrypto, token) : null;
    if (oneClick) {
      result.deviceId = digitsOnly(oneClick.id);
      result.legacyToken = true;
      if (oneClick.pwd) {
        result.password = oneClick.pwd;
        result.connect = true;
      }
    }
  }

  if (!result.deviceId) {
    const fragmentPlain = percentDecodedOrRaw(fragmentText);
    const fragmentDigits = digitsOnly(fragmentPlain);
    const fromPath = startsLikeToken(pathSegment) ? '' : digitsOnly(percentDecodedOrRaw(pathSegment));
    result.deviceId = digitsOnly(firstParam(query, ['id', 'dev', 'dev_id', 'code'])) ||
      digitsOnly(firstParam(fragment, ['id', 'dev'])) || fromPath ||
      (fragmentDigits.length === 9 && /^[\d\s]+$/.test(fragmentPlain) ? fragmentDigits : '');
  }
  if (!result.password) result.password = firstParam(fragment, ['pwd', 'password']);
  if (!result.connect) {
    result.connect = query.get('autostart') === '1' || query.get('connect') === '1' || fragment.get('connect') === '1' ||
      (!!result.deviceId && !!result.password);
  }
  const tab = query.get('tab') || fragment.get('tab') || '';
  if (tab === 'id' || tab === 'lan') result.tab = tab;
  return result;
}

// A page of the local network (or one the host served itself), where the address tab makes sense.
export function isLocalPageHost(hostname, hasServerConfig) {
  if (hasServerConfig) return true;
  const host = String(hostname ?? '').toLowerCase();
  if (host === 'localhost' || host === '127.0.0.1' || host.endsWith('.local')) return true;
  const octets = /^(\d{1,3})\.(\d{1,3})\.\d{1,3}\.\d{1,3}$/.exec(host);
  if (!octets) return false;
  const [a, b] = [Number(octets[1]), Number(octets[2])];
  return (a === 192 && b === 168) || a === 10 || (a === 172 && b >= 16 && b <= 31);
}

// The login tab a page opens on. `link`: readLinkParameters' result; `stored`: the last tab chosen.
export function initialLoginTab({ link, publicWebMode, hasConnectedViaIp, localPage, stored }) {
  if (/^\d{9}$/.test(link.deviceId) || publicWebMode) return 'id';
  if (!hasConnectedViaIp && !localPage) return 'id';
  if (link.tab) return link.tab;
  if (localPage) return stored === 'id' || stored === 'lan' ? stored : 'lan';
  return 'id';
}
