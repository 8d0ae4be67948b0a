// Both of the edition's relay nodes as relay stand-ins on loopback: the page's relay names resolve to
// addresses of the test file's own (the browser's host map), and a session for a device ID the test
// names is piped into that host's own browser endpoint.
import { selfSignedCertificate } from '../../../apps/tests/harness/certificates.mjs';
import { RelayStandIn } from '../../../apps/tests/relay/RelayStandIn.mjs';

// The relay names on `prefix`.2 and `prefix`.3 (a 127.x.y prefix no other test file uses), for
// launchBrowser's hostMap.
export function relayHostMap(prefix) {
  return { 'ru.orvant.example': `${prefix}.2`, 'global.orvant.example': `${prefix}.3` };
}

// upstreams: {deviceId: "wss://127.0.0.1:port/ws"}, read at each connection (so it may be filled later).
export async function startRelayNodes(hostMap, upstreams) {
  const tls = selfSignedCertificate({ dnsNames: Object.keys(hostMap), ipAddresses: Object.values(hostMap) });
  const nodes = [];
  const close = () => Promise.all(nodes.map((node) => node.close()));
  try {
    for (const address of Object.values(hostMap)) nodes.push(await RelayStandIn.start({ host: address, port: 443, tls, upstreams }));
  } catch (error) {
    await close();
    throw error;
  }
  return {
    // The type of the first message each node heard from a browser (undefined for a node none reached).
    firstFromBrowser: () => nodes.map((node) => node.events.find((e) => e.side === 'browser' && e.kind === 'in')?.msg?.type),
    // Whether any node saw `text` in anything it recorded.
    saw: (text) => nodes.some((node) => JSON.stringify(node.events).includes(text)),
    close,
  };
}
