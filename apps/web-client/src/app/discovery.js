// The LAN search of the "lan" tab, the reconnection's search of the host's known addresses, the Screen
// Sharing line and the guide card with its remote-desktop file. Nothing here runs in public web mode, and
// nothing is probed unless the viewer asks (or the reconnection does, for addresses the host reported).
import { globalPublicWeb } from '../../editions/deployment.mjs';
import {
  applyPruneResults, discoverySettings, getSubnetPrefix, groupedId, hostOfAddress, isGlobalSite, isKeptWithoutProbe,
  isServerAnswer, mergeKnownSubnets, rdpDeviceId, rdpFileText, rdpHost, rdpPort, scanAddressOrder, subnetOrder,
  upsertServer, vncLine,
} from '../lib/discovery.js';
import { isPublicHostName } from '../lib/hosts.js';
import { $, edition, isPublicWebHostEnv, local, logRemote, page, serverConfig, t } from './env.js';
import { state } from './state.js';
import { showToast, switchLoginTab } from './ui.js';
import { writeTextToDeviceClipboard } from './clipboard.js';

const SEARCH_LIMIT_MS = 180000;
const PASS_PAUSE_MS = 2000;
const BATCH_SIZE = 12;
const SCAN_PROBE_MS = 1200;
const PRUNE_PROBE_MS = 800;

export const discoveredServersRegistry = [];

function settings() {
  return discoverySettings(local.get('orvantDiscoverySettings', null), edition.scanPorts);
}

function storedList(key) {
  try {
    const value = JSON.parse(local.get(key, '[]'));
    return Array.isArray(value) ? value.filter((item) => typeof item === 'string') : [];
  } catch {
    return [];
  }
}

const configLocalIPs = () => (Array.isArray(serverConfig()?.localIPs) ? serverConfig().localIPs.filter((ip) => typeof ip === 'string') : []);

// ---- probes ----

// One address's probe: the server's self-description with "ip", "port" and "latency", or null.
export async function probeHost(ipOrHost, port, signal, timeoutMs = 500) {
  let host = String(ipOrHost ?? '').trim();
  const withPort = /^(\[[^\]]+\]):(\d+)$/.exec(host) ?? /^([^:[\]]+):(\d+)$/.exec(host);
  if (withPort) {
    host = withPort[1];
    port = Number(withPort[2]);
  }
  if (!host || signal?.aborted) return null;
  const controller = new AbortController();
  const abort = () => controller.abort();
  const timer = setTimeout(abort, timeoutMs);
  signal?.addEventListener('abort', abort, { once: true });
  const started = performance.now();
  try {
    const response = await fetch(`${window.location.protocol}//${host}:${port}/api/probe`, {
      mode: 'cors', cache: 'no-store', signal: controller.signal,
    });
    if (!response.ok) return null;
    const json = await response.json();
    if (!isServerAnswer(json)) return null;
    const subnets = mergeKnownSubnets(json.localIPs, storedList('knownSubnets'));
    if (subnets.length > 0) {
      local.set('knownSubnets', JSON.stringify(subnets));
      local.set('lastConnectedSubnet', subnets[0]);
    }
    return { ...json, ip: host, port: Number(port), latency: Math.round(performance.now() - started) };
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener('abort', abort);
  }
}

// Every address of the subnet, twelve at a time, each on the ports in order until one answers.
export async function scanSubnetForServers(prefix, ports, onServerFound, signal, onProgress) {
  const addresses = scanAddressOrder(prefix);
  let scanned = 0;
  for (let i = 0; i < addresses.length && !signal?.aborted; i += BATCH_SIZE) {
    await Promise.all(addresses.slice(i, i + BATCH_SIZE).map(async (ip) => {
      for (const port of ports) {
        if (signal?.aborted) return;
        const server = await probeHost(ip, port, signal, SCAN_PROBE_MS);
        if (server) {
          if (!signal?.aborted) onServerFound(server);
          return;
        }
      }
    }));
    scanned = Math.min(i + BATCH_SIZE, addresses.length);
    if (!signal?.aborted) onProgress?.(scanned, addresses.length);
  }
}

// ---- the list ----

function setText(id, text) {
  const el = $(id);
  if (el) el.textContent = text;
}

function setTitle(text) {
  setText('discoveredTitle', text);
}

export function renderDiscoveredServers(servers = discoveredServersRegistry) {
  const list = $('discoveredList');
  if (!list) return;
  list.textContent = '';
  if (servers.length === 0) {
    const placeholder = document.createElement('div');
    placeholder.className = 'discovered-placeholder';
    placeholder.textContent = t('scanPlaceholder');
    list.append(placeholder);
    return;
  }
  for (const server of servers) {
    const row = document.createElement('div');
    row.className = 'discovered-item';
    const info = document.createElement('div');
    info.className = 'discovered-info';
    const name = document.createElement('div');
    name.className = 'discovered-name';
    name.textContent = `💻 ${server.serverName || 'PC'}${server.isSelf ? ` ${t('thisMac')}` : ''}`;
    const address = document.createElement('div');
    address.className = 'discovered-address';
    address.textContent = `${server.ip}:${server.port}`;
    const latency = document.createElement('span');
    latency.className = 'discovered-latency';
    latency.textContent = Number.isFinite(server.latency) ? `${server.latency} ms` : t('online');
    info.append(name, address, latency);
    row.append(info);
    if (!server.isSelf) {
      const link = document.createElement('a');
      link.className = 'discovered-newtab';
      link.href = `https://${server.ip}:${server.port}/`;
      link.target = '_blank';
      link.rel = 'noopener noreferrer';
      link.title = t('openInNewTabTitle');
      link.textContent = t('openInNewTab');
      row.append(link);
    }
    const select = document.createElement('button');
    select.type = 'button';
    select.className = 'secondary-btn discovered-select';
    select.textContent = t('selectServer');
    select.addEventListener('click', () => selectServer(server));
    row.append(select);
    list.append(row);
  }
}

function selectServer(server) {
  stopContinuousScan(false);
  const field = $('serverAddress');
  switchLoginTab('lan');
  if (field) field.value = `${server.ip}:${server.port}`;
  updateVncLink();
  $('discoveredServersBox')?.classList.add('hidden');
  $('password')?.focus();
}

// The first entry as "ip:port", for an address field that still names a public host.
export function firstDiscoveredAddress() {
  const first = discoveredServersRegistry[0];
  return first ? `${first.ip}:${first.port}` : '';
}

function addressFieldIsFree() {
  const value = ($('serverAddress')?.value ?? '').trim();
  return !value || isPublicHostName(hostOfAddress(value), edition.publicWeb);
}

function addServer(server, extra = {}) {
  const entry = upsertServer(discoveredServersRegistry, { ...server, ...extra }, { config: serverConfig() });
  renderDiscoveredServers();
  if (search) setTitle(t('serversFound', { n: discoveredServersRegistry.length }));
  if (addressFieldIsFree() && $('serverAddress')) {
    $('serverAddress').value = `${entry.ip}:${entry.port}`;
    updateVncLink();
  }
  return entry;
}

function selfServer(config) {
  return {
    serverName: config.serverName || 'PC',
    serverUUID: config.serverUUID || 'origin',
    ip: configLocalIPs().find((ip) => !ip.startsWith('127.')) ?? configLocalIPs()[0] ?? window.location.hostname,
    port: Number(config.httpsPort) || edition.defaultHttpsPort,
    latency: 1,
    bonjourHost: config.bonjourHost,
    localIPs: configLocalIPs(),
    deviceID: config.deviceID,
    isSelf: true,
  };
}

function addSelf() {
  const config = serverConfig();
  if (config) addServer(selfServer(config));
}

// ---- the continuous search ----

let search = null; // {startedAt, pass, prefix, controller, next, metrics}

function isCurrentSearch(run) {
  return search === run && !run.controller.signal.aborted;
}

async function prune(run) {
  const probed = [];
  for (const entry of discoveredServersRegistry) {
    if (isKeptWithoutProbe(entry)) {
      if (!Number.isFinite(entry.latency)) entry.latency = entry.isSelf ? 1 : 2;
      continue;
    }
    probed.push(probeHost(entry.ip, entry.port, run.controller.signal, PRUNE_PROBE_MS).then((answer) => [entry, answer]));
  }
  const results = await Promise.all(probed);
  if (!isCurrentSearch(run) || !applyPruneResults(discoveredServersRegistry, results)) return;
  renderDiscoveredServers();
  if (discoveredServersRegistry.length > 0) setTitle(t('serversFoundPlain', { n: discoveredServersRegistry.length }));
  else setTitle(t('passScanningNetwork', { n: run.pass }));
}

async function addLanApiServers(run) {
  try {
    const response = await fetch('/api/lan-servers', { cache: 'no-store', signal: run.controller.signal });
    if (!response.ok) return;
    const peers = await response.json();
    if (!Array.isArray(peers) || !isCurrentSearch(run)) return;
    for (const peer of peers) {
      if (!peer || typeof peer !== 'object' || typeof peer.ip !== 'string') continue;
      const port = Number(peer.httpsPort) || Number(peer.port) || edition.defaultHttpsPort;
      addServer({ ...peer, port, latency: Number.isFinite(peer.latency) ? peer.latency : 2, isSelf: peer.isSelf === true }, { fromLanApi: true });
    }
  } catch {
    // No list from the serving host: the search goes on without it.
  }
}

function probeKnownAddresses(run) {
  const { ports } = settings();
  const signal = run.controller.signal;
  const found = (server) => {
    if (server && isCurrentSearch(run)) addServer(server);
  };
  const { host, hostname } = page();
  probeHost(host, ports[0], signal, 500).then(found);
  if (hostname !== host) probeHost(hostname, ports[0], signal, 500).then(found);
  const field = ($('serverAddress')?.value ?? '').trim();
  if (field && field !== host) probeHost(field, ports[0], signal, 500).then(found);
  for (const ip of storedList('serverLocalIPs')) probeHost(ip, ports[0], signal, 400).then(found);
  const bonjour = local.get('lastConnectedBonjourHost', '');
  if (bonjour) probeHost(bonjour, ports[0], signal, 600).then(found);
}

const elapsedSeconds = (run) => Math.floor((Date.now() - run.startedAt) / 1000);

function updateMetrics(run) {
  setText('discoveredMetrics', `${elapsedSeconds(run)}s · ${t('scanPass', { n: run.pass })}${run.prefix ? ` · ${t('scanSubnet', { prefix: run.prefix })}` : ''}`);
}

function markPassRunning(running) {
  $('discoveredList')?.setAttribute('aria-busy', String(running));
}

async function runPass(run) {
  run.pass += 1;
  markPassRunning(true);
  const { fallbackSubnet, alternateSubnets, ports } = settings();
  run.prefix = getSubnetPrefix({
    configLocalIPs: configLocalIPs(), address: $('serverAddress')?.value ?? '', knownSubnets: storedList('knownSubnets'),
    lastConnectedSubnet: local.get('lastConnectedSubnet', ''), fallback: fallbackSubnet,
  });
  updateMetrics(run);
  run.controller.abort();
  run.controller = new AbortController();
  await prune(run);
  if (!isCurrentSearch(run)) return;
  addSelf();
  await addLanApiServers(run);
  if (!isCurrentSearch(run)) return;
  await prune(run);
  if (!isCurrentSearch(run)) return;
  probeKnownAddresses(run);
  for (const prefix of subnetOrder(run.prefix, alternateSubnets)) {
    if (!isCurrentSearch(run)) return;
    if (discoveredServersRegistry.length === 0) setTitle(t('passScanningSubnet', { n: run.pass, prefix }));
    await scanSubnetForServers(prefix, ports, (server) => addServer(server), run.controller.signal, (scanned, total) => {
      if (isCurrentSearch(run) && discoveredServersRegistry.length === 0) setText('discoveredProgress', t('scanProgress', { n: run.pass, prefix, scanned, total }));
    });
  }
  if (!isCurrentSearch(run)) return;
  markPassRunning(false);
  setText('discoveredProgress', '');
  if (discoveredServersRegistry.length > 0) setTitle(t('serversFound', { n: discoveredServersRegistry.length }));
  else setTitle(t('waitingForMacPass', { s: elapsedSeconds(run), n: run.pass }));
  if (!stopWhenOverdue(run)) run.next = setTimeout(() => runPass(run), PASS_PAUSE_MS);
}

// A search ends by itself 180 s after it started, checked every second and after each pass.
function stopWhenOverdue(run) {
  if (Date.now() - run.startedAt < SEARCH_LIMIT_MS) return false;
  stopContinuousScan(false);
  const n = discoveredServersRegistry.length;
  setTitle(n > 0 ? t('serversFoundPlain', { n }) : t('scanTimedOut'));
  setText('discoveredProgress', n > 0 ? '' : t('noServersFound'));
  return true;
}

function markScanning(scanning) {
  for (const id of ['btnScanNetwork', 'btnScanNetworkId']) $(id)?.classList.toggle('scanning', scanning);
  setText('btnToggleScan', scanning ? t('scanStop') : t('scanResume'));
  $('discoveredSpinner')?.classList.toggle('hidden', !scanning);
}

export function startContinuousScan() {
  if (isPublicWebHostEnv()) return;
  stopContinuousScan(false);
  $('discoveredServersBox')?.classList.remove('hidden');
  markScanning(true);
  setTitle(t('scanSearching'));
  setText('discoveredProgress', '');
  discoveredServersRegistry.splice(0);
  renderDiscoveredServers();
  const run = { startedAt: Date.now(), pass: 0, prefix: '', controller: new AbortController(), next: null, metrics: null };
  search = run;
  run.metrics = setInterval(() => {
    if (search !== run) return;
    updateMetrics(run);
    stopWhenOverdue(run);
  }, 1000);
  updateMetrics(run);
  runPass(run).catch((error) => {
    logRemote(`[Discovery] a pass failed: ${error?.message ?? error}`);
    if (isCurrentSearch(run) && !stopWhenOverdue(run)) run.next = setTimeout(() => runPass(run), PASS_PAUSE_MS);
  });
}

export function stopContinuousScan(userInitiated = false) {
  const run = search;
  search = null;
  if (run) {
    run.controller.abort();
    clearTimeout(run.next);
    clearInterval(run.metrics);
  }
  markScanning(false);
  markPassRunning(false);
  if (userInitiated) {
    const n = discoveredServersRegistry.length;
    setTitle(n > 0 ? t('scanPausedCount', { n }) : t('scanPaused'));
  }
}

export function handleScanNetworkButtonClick() {
  if (isPublicWebHostEnv()) return;
  const box = $('discoveredServersBox');
  if (search && box && !box.classList.contains('hidden')) {
    stopContinuousScan(true);
    box.classList.add('hidden');
    return;
  }
  startContinuousScan();
}

function rescan() {
  stopContinuousScan(false);
  discoveredServersRegistry.splice(0);
  local.remove('serverLocalIPs');
  local.remove('lastConnectedBonjourHost');
  startContinuousScan();
  setTitle(t('scanCacheCleared'));
}

// ---- the reconnection's search ----

let reconnectSearch = null;

// The host's previously reported addresses, one after the other, for the host with the wanted UUID; no
// subnet is scanned. Only after a direct login once succeeded.
export async function discoverRemoteServer(targetUUID, onProgress) {
  if (local.get('hasConnectedViaIp', '') !== 'true') return null;
  stopContinuousScan(false);
  reconnectSearch?.abort();
  const controller = new AbortController();
  reconnectSearch = controller;
  const ips = storedList('serverLocalIPs');
  const direct = hostOfAddress(local.get('lastConnectedDirectAddress', ''));
  if (direct && !ips.includes(direct)) ips.unshift(direct);
  const port = settings().ports[0];
  try {
    for (const ip of ips) {
      if (controller.signal.aborted) return null;
      onProgress?.(t('checkingKnownIp', { ip }));
      const server = await probeHost(ip, port, controller.signal, 500);
      if (server && (!targetUUID || server.serverUUID === targetUUID)) return server;
    }
    return null;
  } finally {
    if (reconnectSearch === controller) reconnectSearch = null;
  }
}

export function abortRemoteDiscovery() {
  reconnectSearch?.abort();
  reconnectSearch = null;
}

// ---- Screen Sharing line ----

// What is known of Screen Sharing on the host the address names: this host's own description for its
// own and loop-back addresses, a listed server's, else the last host's.
function vncKnowledge(host) {
  const config = serverConfig();
  const isThisHost = !host || host === 'localhost' || host.startsWith('127.') || host === window.location.hostname || configLocalIPs().includes(host);
  if (config && isThisHost) return { port: config.vncPort, available: config.vncAvailable };
  const entry = discoveredServersRegistry.find((server) => server.ip === host);
  if (entry) return { port: entry.vncPort, available: entry.vncAvailable };
  const port = Number(local.get('lastConnectedVncPort', ''));
  const stored = local.get('lastConnectedVncAvailable', '');
  return { port: port || undefined, available: stored === '' ? undefined : stored === 'true' };
}

export function updateVncLink(hostOrIp) {
  const host = hostOfAddress(hostOrIp ?? $('serverAddress')?.value ?? '');
  const line = vncLine({
    host, serverLocalIPs: storedList('serverLocalIPs'), configLocalIPs: configLocalIPs(), vnc: vncKnowledge(host), publicWeb: edition.publicWeb,
  });
  setText('vncDirectAddr', line.available ? line.text : t('vncNotOffered'));
  const copy = $('btnCopyVncAddr');
  if (copy) copy.disabled = !line.available;
  $('vncSelfWarning')?.classList.toggle('hidden', !(line.selfWarning && line.available));
  return line;
}

async function copyWithToast(text) {
  showToast(await writeTextToDeviceClipboard(text) ? t('copiedToast', { text }) : t('copyFailedToast', { text }));
}

// ---- the remote-desktop file ----

function rdpTarget() {
  const idField = $('deviceIdInput');
  const id = rdpDeviceId([idField?.value, $('serverAddress')?.value, state.activeTargetDevId, local.get('orvantLastDeviceId', '')]);
  if (!id) {
    showToast(t('rdpNeedsId'));
    idField?.classList.add('input-error');
    return null;
  }
  const publicWeb = edition.publicWeb;
  const field = $('rdpHostInput');
  const fieldHost = hostOfAddress(field?.value ?? '');
  const fieldUsable = fieldHost && !isPublicHostName(fieldHost, publicWeb);
  if (fieldUsable) local.set('orvantRdpHost', fieldHost);
  const host = rdpHost([
    { host: fieldHost, skipIf: ['public', 'wildcard'] },
    { host: local.get('orvantRdpHost', ''), skipIf: ['public'] },
    { host: window.location.hostname, skipIf: ['public', 'wildcard', 'loopback'] },
    { host: $('serverAddress')?.value ?? '', skipIf: ['deviceId'] },
    { host: discoveredServersRegistry[0]?.ip ?? '' },
    { host: storedList('serverLocalIPs')[0] ?? '' },
    { host: configLocalIPs()[0] ?? '' },
  ], publicWeb);
  if (field) field.value = host;
  const global = isGlobalSite(page(), globalPublicWeb);
  if (isPublicHostName(host, publicWeb)) {
    showToast(global ? t('rdpPublicHostGlobal') : t('rdpPublicHost'));
    field?.classList.add('input-error');
    return null;
  }
  field?.classList.remove('input-error');
  return { id, host, port: rdpPort(id, { pagePort: window._lanProxyRdpPort, proxies: window._lanProxyServers }), global };
}

function downloadRdpFile() {
  const target = rdpTarget();
  if (!target) return;
  const name = `Mac_${target.id}.rdp`;
  const url = URL.createObjectURL(new Blob([rdpFileText(target)], { type: 'application/x-rdp' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
  showToast(t(target.global ? 'rdpSavedGlobal' : 'rdpSaved', { name, host: target.host, port: target.port }));
}

function copyRdpAddress() {
  const target = rdpTarget();
  if (target) copyWithToast(`${target.host}:${target.port}`);
}

// ---- binding ----

function openProxyGuide() {
  const card = $('vncAlternativeCard');
  if (!card) return;
  card.open = true;
  card.scrollIntoView?.({ block: 'start', behavior: 'smooth' });
}

export function bindDiscovery() {
  for (const id of ['btnScanNetwork', 'btnScanNetworkId']) $(id)?.addEventListener('click', handleScanNetworkButtonClick);
  $('btnToggleScan')?.addEventListener('click', () => {
    if (search) stopContinuousScan(true);
    else startContinuousScan();
  });
  $('btnCloseDiscovered')?.addEventListener('click', () => {
    stopContinuousScan(true);
    $('discoveredServersBox')?.classList.add('hidden');
  });
  $('btnRescanNetwork')?.addEventListener('click', rescan);
  $('serverAddress')?.addEventListener('input', () => updateVncLink());
  $('btnCopyVncAddr')?.addEventListener('click', () => copyWithToast($('vncDirectAddr')?.textContent ?? ''));
  $('btnDownloadRdp')?.addEventListener('click', downloadRdpFile);
  $('btnCopyRdpAddr')?.addEventListener('click', copyRdpAddress);
  $('btnRebootScanNet')?.addEventListener('click', () => {
    $('rebootHelpCard')?.classList.add('hidden');
    switchLoginTab('lan');
    startContinuousScan();
  });
  $('btnRebootOpenProxyGuide')?.addEventListener('click', openProxyGuide);
  // The link opens Screen Sharing; its address also goes to the clipboard where that is allowed.
  $('btnRebootVncLink')?.addEventListener('click', async () => {
    const link = $('btnRebootVncLink').getAttribute('href') ?? '';
    if (await writeTextToDeviceClipboard(link)) showToast(t('vncAddressCopied', { link }));
  });
  const rdpField = $('rdpHostInput');
  if (rdpField && !rdpField.value) rdpField.value = local.get('orvantRdpHost', '');
  updateVncLink();
  if (isPublicWebHostEnv()) return;
  setTimeout(() => {
    const config = serverConfig();
    if (!config) return;
    const self = selfServer(config);
    const known = discoveredServersRegistry.some((entry) => entry.serverUUID === self.serverUUID || (entry.ip === self.ip && entry.port === self.port));
    if (!known) upsertServer(discoveredServersRegistry, self, { config });
    renderDiscoveredServers();
  }, 400);
}
