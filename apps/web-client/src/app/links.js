// What a link in the page address does at start-up: fill the login form, choose its tab, and connect on
// its own when the link carries enough to log in, or when this tab streamed to the same Mac before a reload.
import { formatDeviceIdString } from '../lib/format.js';
import { initialLoginTab, isLocalPageHost, readLinkParameters } from '../lib/links.js';
import { $, isPublicWebHostEnv, local, serverConfig, session, t } from './env.js';
import { state } from './state.js';
import { showError, showToast, switchLoginTab } from './ui.js';
import { handleConnectSubmit } from './login.js';

const SUBMIT_DELAY_MS = 300;
const FOCUS_DELAY_MS = 200;

export async function initUrlParamsAndAutoconnect() {
  const link = await readLinkParameters(window.crypto, window.location, Math.floor(Date.now() / 1000));
  if (link.grantExpired) showError(t('grantExpired'));
  else if (link.grantToken) {
    state.activeGrantToken = link.grantToken;
    showToast(t('grantLinkToast', { id: link.deviceId }));
  } else if (link.legacyToken) showToast(t('legacyLinkToast'));

  const publicWebMode = isPublicWebHostEnv();
  const tab = initialLoginTab({
    link,
    publicWebMode,
    hasConnectedViaIp: local.get('hasConnectedViaIp', '') === 'true',
    localPage: isLocalPageHost(window.location.hostname, !!serverConfig()),
    stored: local.get('orvantActiveTab', ''),
  });
  switchLoginTab(tab);
  const idField = $('deviceIdInput');
  if (/^\d{9}$/.test(link.deviceId)) {
    if (idField) idField.value = formatDeviceIdString(link.deviceId);
    local.set('orvantLastDeviceId', link.deviceId);
  }
  if (idField && !idField.value.trim()) idField.value = formatDeviceIdString(local.get('orvantLastDeviceId', ''));
  const address = $('serverAddress');
  if (address && !address.value.trim()) address.value = window.location.host;
  if (link.password) {
    const field = $('password');
    if (field) field.value = link.password;
    state.activeSessionPassword = link.password;
  }

  if (link.deviceId && (link.password || link.grantToken) && link.connect) {
    showToast(t('oneClickConnectToast'));
    setTimeout(handleConnectSubmit, SUBMIT_DELAY_MS);
  } else if (link.deviceId && local.get(`orvantResumeToken_${link.deviceId}`, '') &&
      (link.connect || session.get(`orvantActive_${link.deviceId}`, '') === '1')) {
    showToast(t('restoringSessionToast', { id: link.deviceId }));
    setTimeout(handleConnectSubmit, SUBMIT_DELAY_MS);
  } else if (link.deviceId) {
    setTimeout(() => $('password')?.focus(), FOCUS_DELAY_MS);
  }
}
