// What every module of the page shares: the edition, its texts, storage, the page's own address and the
// host's log route.
import edition from 'orvant:edition';
import { fillTemplate } from '../lib/format.js';
import { isPublicWebHostEnv as isPublicHostEnvFor } from '../lib/hosts.js';
import { makeSafeStorage } from '../lib/storage.js';

export { edition };

export { APP_VERSION, BUILD_ID, VERSION_TEXT } from '../lib/version.js';

export function t(key, values) {
  const text = edition.texts[key];
  if (text === undefined) return key;
  return values ? fillTemplate(text, values) : text;
}

export const local = makeSafeStorage(() => window.localStorage);
export const session = makeSafeStorage(() => window.sessionStorage);

export const $ = (id) => document.getElementById(id);

export function page() {
  const { protocol, host, hostname, port, pathname } = window.location;
  return { protocol, host, hostname, port, pathname };
}

export function isPublicWebHostEnv() {
  return isPublicHostEnvFor(window.location.hostname, edition.publicWeb);
}

export function serverConfig() {
  const config = window.__SERVER_CONFIG__;
  return config && typeof config === 'object' ? config : null;
}

// The first entry of the host's local addresses not on loopback, else the first, else 127.0.0.1.
export function firstUsableLocalAddress() {
  const ips = Array.isArray(serverConfig()?.localIPs) ? serverConfig().localIPs.filter((ip) => typeof ip === 'string') : [];
  return ips.find((ip) => !ip.startsWith('127.')) ?? ips[0] ?? '127.0.0.1';
}

// The page's address as it may be logged: never the query or fragment, which can hold a grant, a token or
// a password, and a link token in the path ("/c/grant_…") replaced.
export function loggablePageUrl() {
  return window.location.origin + window.location.pathname.replace(/\/(?:ov1_|grant_)[^/]*/g, '/[token]');
}

export function logRemote(msg) {
  try {
    fetch(`/log?msg=${encodeURIComponent(String(msg))}`, { cache: 'no-store' }).catch(() => {});
  } catch {
    // The log route is best effort.
  }
}
