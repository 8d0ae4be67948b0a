// The rules of the LAN search and the alternative ways in, without the page: which subnets and addresses
// are scanned in what order, what counts as a server, how the list merges and prunes its entries, the
// Screen Sharing line and the remote-desktop file.
import { isPublicHostName } from './hosts.js';

export const ALTERNATE_SUBNETS = Object.freeze(['192.168.1', '192.168.0', '192.168.100', '172.20.10', '192.168.31', '10.0.0']);
export const FALLBACK_SUBNET = '192.168.1';
export const PRUNE_AFTER_FAILURES = 3;

const dottedQuad = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;

function isDottedQuad(text) {
  const match = dottedQuad.exec(text);
  return match !== null && match.slice(1).every((octet) => Number(octet) <= 255);
}

export function isSubnetPrefix(text) {
  return typeof text === 'string' && isDottedQuad(`${text}.0`);
}

// The host part of "host", "host:port" or "[v6]:port".
export function hostOfAddress(address) {
  const text = String(address ?? '').trim().replace(/^(?:https?|wss?):\/\//i, '').replace(/[/?#].*$/, '');
  if (text.startsWith('[')) return text.slice(0, text.indexOf(']') + 1);
  return text.replace(/:\d*$/, '');
}

export function subnetOf(ip) {
  const text = String(ip ?? '').trim();
  return isDottedQuad(text) ? text.split('.').slice(0, 3).join('.') : '';
}

const isLoopbackPrefix = (prefix) => prefix.startsWith('127.');

// The search settings: the edition's scan ports and the subnets, each replaceable by a stored setting
// ({"fallbackSubnet", "alternateSubnets", "ports"}) whose malformed members count for nothing.
export function discoverySettings(stored, editionPorts) {
  let parsed = null;
  try {
    parsed = typeof stored === 'string' ? JSON.parse(stored) : null;
  } catch {
    parsed = null;
  }
  const settings = { fallbackSubnet: FALLBACK_SUBNET, alternateSubnets: [...ALTERNATE_SUBNETS], ports: [...editionPorts] };
  if (!parsed || typeof parsed !== 'object') return settings;
  if (isSubnetPrefix(parsed.fallbackSubnet)) settings.fallbackSubnet = parsed.fallbackSubnet;
  if (Array.isArray(parsed.alternateSubnets) && parsed.alternateSubnets.every(isSubnetPrefix)) {
    settings.alternateSubnets = [...parsed.alternateSubnets];
  }
  const validPort = (port) => Number.isInteger(port) && port > 0 && port <= 65535;
  if (Array.isArray(parsed.ports) && parsed.ports.length > 0 && parsed.ports.every(validPort)) settings.ports = [...parsed.ports];
  return settings;
}

// The subnet a search starts with.
export function getSubnetPrefix({ configLocalIPs = [], address = '', knownSubnets = [], lastConnectedSubnet = '', fallback = FALLBACK_SUBNET }) {
  const fromConfig = configLocalIPs.find((ip) => typeof ip === 'string' && subnetOf(ip) && !ip.startsWith('127.'));
  if (fromConfig) return subnetOf(fromConfig);
  const host = hostOfAddress(address);
  if (host !== 'localhost' && subnetOf(host) && !host.startsWith('127.')) return subnetOf(host);
  const known = knownSubnets[0];
  if (isSubnetPrefix(known) && !isLoopbackPrefix(known)) return known;
  if (isSubnetPrefix(lastConnectedSubnet) && !isLoopbackPrefix(lastConnectedSubnet)) return lastConnectedSubnet;
  return fallback;
}

// The main subnet, then the alternates in their order without it.
export function subnetOrder(main, alternates) {
  return [main, ...alternates.filter((prefix) => prefix !== main)].filter((prefix, i, all) => all.indexOf(prefix) === i);
}

// .100 to .200, then .1 to .99, then .201 to .254.
export function scanAddressOrder(prefix) {
  const range = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => `${prefix}.${from + i}`);
  return [...range(100, 200), ...range(1, 99), ...range(201, 254)];
}

export function isServerAnswer(json) {
  return json !== null && typeof json === 'object' && !Array.isArray(json) && json.service === 'OrvantServer';
}

// A probe's local addresses in front of the remembered subnets, loopback left out, each once.
export function mergeKnownSubnets(localIPs, knownSubnets) {
  const fresh = (Array.isArray(localIPs) ? localIPs : []).map(subnetOf).filter((prefix) => prefix && !isLoopbackPrefix(prefix));
  return [...new Set([...fresh, ...knownSubnets.filter(isSubnetPrefix)])];
}

const listOf = (value) => (Array.isArray(value) ? value.filter((item) => typeof item === 'string') : []);

// Is the server the host that served the page?
export function isSelfServer(server, config) {
  if (server.isSelf === true) return true;
  if (!config) return false;
  if (server.serverUUID && server.serverUUID === config.serverUUID) return true;
  if (server.ip && listOf(config.localIPs).includes(server.ip)) return true;
  return !!server.deviceID && server.deviceID === config.deviceID;
}

function sameServer(a, b) {
  if (a.serverUUID && a.serverUUID === b.serverUUID) return true;
  if (a.deviceID && a.deviceID === b.deviceID) return true;
  return a.ip === b.ip && Number(a.port) === Number(b.port);
}

// Adds or updates a server in the list (in place); returns the entry.
export function upsertServer(list, server, { config = null, now = Date.now() } = {}) {
  const existing = list.find((entry) => sameServer(entry, server));
  if (existing) {
    // The entry keeps the address it was first found at, so the list does not jump between them.
    const merged = { ...server, ip: existing.ip, port: existing.port };
    Object.assign(existing, merged, { isSelf: existing.isSelf || isSelfServer(merged, config), lastSeen: now, failedProbes: 0 });
    return existing;
  }
  const entry = { ...server, isSelf: isSelfServer(server, config), failedProbes: 0, lastSeen: now };
  list.push(entry);
  return entry;
}

// Pruning keeps this host and the serving host's own list; any other entry goes after its third failed
// probe in a row. `results` maps an entry to its probe's answer (null: no server). Returns true when the
// list changed.
export function applyPruneResults(list, results) {
  let changed = false;
  for (const [entry, answer] of results) {
    if (answer) {
      if (entry.latency !== answer.latency) changed = true;
      entry.failedProbes = 0;
      entry.latency = answer.latency;
      continue;
    }
    entry.failedProbes = (entry.failedProbes ?? 0) + 1;
    if (entry.failedProbes >= PRUNE_AFTER_FAILURES) {
      list.splice(list.indexOf(entry), 1);
      changed = true;
    }
  }
  return changed;
}

export function isKeptWithoutProbe(entry) {
  return entry.isSelf === true || entry.fromLanApi === true;
}

const nineDigitId = (text) => /^\d{3}\s*\d{3}\s*\d{3}$/.test(String(text ?? '').trim());

// The Screen Sharing line: {host, port, selfWarning, available}. `vnc` is what is known of the host's
// Screen Sharing ({port, available}); a host that said it offers none gets no address.
export function vncLine({ host, serverLocalIPs = [], configLocalIPs = [], vnc = {}, publicWeb }) {
  const name = String(host ?? '').trim();
  const isLoopback = name === 'localhost' || name.startsWith('127.') || name === '[::1]';
  const unusable = !name || isLoopback || isPublicHostName(name, publicWeb) || nineDigitId(name);
  let shown = name;
  if (unusable) {
    shown = listOf(serverLocalIPs)[0] ?? listOf(configLocalIPs).find((ip) => !ip.startsWith('127.')) ?? '192.168.1.xxx';
  }
  const port = Number.isInteger(vnc.port) && vnc.port > 0 && vnc.port <= 65535 ? vnc.port : 5900;
  return { host: shown, port, text: `vnc://${shown}:${port}`, selfWarning: isLoopback, available: vnc.available !== false };
}

export const DEFAULT_RDP_PORT = 49389;
export const DEFAULT_RDP_HOST = '192.168.100.10';

// The first candidate with nine digits (blanks between groups allowed), as digits.
export function rdpDeviceId(candidates) {
  const found = candidates.find((candidate) => nineDigitId(candidate));
  return found === undefined ? '' : String(found).replace(/\s+/g, '');
}

// The proxy's port: the page's own setting, overridden by the entry of the page's proxy list for the ID.
export function rdpPort(id, { pagePort, proxies }) {
  const valid = (port) => Number.isInteger(Number(port)) && Number(port) > 0 && Number(port) <= 65535;
  let port = valid(pagePort) ? Number(pagePort) : DEFAULT_RDP_PORT;
  for (const proxy of Array.isArray(proxies) ? proxies : []) {
    if (!proxy || typeof proxy !== 'object') continue;
    const ids = [proxy.device_id, proxy.device_id_raw].map((value) => String(value ?? '').replace(/\s+/g, ''));
    if (ids.includes(id) && valid(proxy.rdp_port)) port = Number(proxy.rdp_port);
  }
  return port;
}

// The host the remote-desktop file points at: the first usable of the candidates, in the order given.
// Each candidate is {host, skipIf: ['public' | 'wildcard' | 'loopback' | 'deviceId']}.
export function rdpHost(candidates, publicWeb) {
  const isWildcard = (name) => publicWeb.wildcardSuffixes.some((suffix) => name.endsWith(suffix));
  const tests = {
    public: (name) => isPublicHostName(name, { hosts: publicWeb.hosts, wildcardSuffixes: [] }),
    wildcard: isWildcard,
    loopback: (name) => name === 'localhost' || name.startsWith('127.') || name === '[::1]',
    deviceId: nineDigitId,
  };
  for (const { host, skipIf = [] } of candidates) {
    const name = hostOfAddress(host).toLowerCase();
    if (name && !skipIf.some((kind) => tests[kind](name))) return name;
  }
  return DEFAULT_RDP_HOST;
}

export const groupedId = (id) => id.replace(/(\d{3})(\d{3})(\d{3})/, '$1 $2 $3');

// The file for a remote-desktop connection to the LAN proxy. Server authentication stays on.
export function rdpFileText({ host, port, id }) {
  const lines = [
    `full address:s:${host}:${port}`,
    `loadbalanceinfo:s:mstsh=${id}`,
    `username:s:${id}`,
    'prompt for credentials:i:0',
    'administrative session:i:1',
    'screen mode id:i:2',
    'use multimon:i:0',
    'desktopwidth:i:1920',
    'desktopheight:i:1080',
    'session bpp:i:24',
    'audiomode:i:0',
    'redirectclipboard:i:1',
    'keyboardhook:i:2',
    'authentication level:i:2',
    'enablecredsspsupport:i:0',
    `title:s:PC (${groupedId(id)}) [Zero-Trust RDP]`,
  ];
  return `${lines.join('\r\n')}\r\n`;
}

// The global site: "global" in the host name, "/en/" in the path, or one of the global edition's hosts.
export function isGlobalSite({ hostname, pathname }, globalPublicWeb) {
  const name = String(hostname ?? '').toLowerCase();
  return name.includes('global') || String(pathname ?? '').includes('/en/') || isPublicHostName(name, globalPublicWeb);
}
