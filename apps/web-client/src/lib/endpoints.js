// Where a connection goes: the direct host address rules and the relay node endpoints.
import { isPublicHostName } from './hosts.js';

const schemePrefix = /^(?:https?|wss?):\/\//i;

// A typed address without scheme and path, with a port; empty means the page's host.
export function normaliseDirectAddress(address, page, defaultPort) {
  let text = String(address ?? '').trim().replace(schemePrefix, '');
  text = text.replace(/[/?#].*$/, '');
  if (!text) {
    return page.host ? withPort(page.host, page.port, defaultPort) : `127.0.0.1:${defaultPort}`;
  }
  return withPort(text, page.port, defaultPort);
}

function hasPort(hostAndPort) {
  if (hostAndPort.startsWith('[')) return /\]:\d+$/.test(hostAndPort);
  return /:\d+$/.test(hostAndPort);
}

function withPort(hostAndPort, pagePort, defaultPort) {
  return hasPort(hostAndPort) ? hostAndPort : `${hostAndPort}:${pagePort || defaultPort}`;
}

// "ws:" only for a plain-HTTP page on the machine itself, where the host serves no TLS to the browser.
export function directWebSocketUrl(hostAndPort, page) {
  const plainLocal = page.protocol === 'http:' && (page.hostname === 'localhost' || page.hostname === '127.0.0.1');
  return `${plainLocal ? 'ws:' : 'wss:'}//${hostAndPort}/ws`;
}

export function isDeviceIdAddress(address) {
  return /^\d{9}$/.test(String(address ?? '').trim());
}

// A page served by a LAN proxy of the ru edition: never relay mode, nine-digit targets go through the proxy.
export function isLanProxyPage(page, edition, publicWebMode) {
  return edition.tag === 'ru' && !publicWebMode && (page.pathname.startsWith('/client') || page.port === '8080');
}

// The primary and secondary relay endpoints for a page. `edition.relay.nodes` lists the edition's nodes,
// primary first; a node is {host, webHost}. In the ru edition a page on one of the global edition's public
// hosts puts the global node first.
export function relayEndpoints(page, edition) {
  const pageScheme = page.protocol === 'https:' ? 'wss:' : 'ws:';
  let [primary, secondary] = edition.relay.nodes;
  if (edition.relay.globalFirstOn && isPublicHostName(page.hostname, edition.relay.globalFirstOn)) {
    [primary, secondary] = [secondary, primary];
  }
  const primaryUrl = page.hostname === primary.webHost ? `${pageScheme}//${page.host}/ws` : `wss://${primary.host}/ws`;
  return { primary: primaryUrl, secondary: `${pageScheme}//${secondary.host}/ws` };
}
