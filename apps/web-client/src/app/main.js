// Start-up, in the page's order: versions and error handlers, canvas and quality, login form, roles and
// touch mode, the remembered password, the video engines, the rest of the modules, then the flag that tells
// the page's guard the script is running. Binding a module registers the host messages it owns.
import { $, BUILD_ID, isPublicWebHostEnv, loggablePageUrl, logRemote, local, t, VERSION_TEXT, edition } from './env.js';
import { state } from './state.js';
import { showGlobalError } from './ui.js';
import { bindLoginForm, restorePasswordAndAutoConnect } from './login.js';
import { bindInput } from './input.js';
import { bindQuality } from './quality.js';
import { bindToolbar } from './toolbar.js';
import { bindStats } from './stats.js';
import { bindClipboard } from './clipboard.js';
import { bindReconnect } from './reconnect.js';
import { abortPendingAttempt, startConnection } from './connection.js';
import { bindHostSession } from './hostSession.js';
import { bindHostCursor } from './hostCursor.js';
import { bindAudio } from './audio.js';
import { bindDiscovery } from './discovery.js';
import { initUrlParamsAndAutoconnect } from './links.js';
import { bindLayout, createCanvasContext } from './presenter.js';
import { chooseEngines, startVideoWatchdogs } from './video.js';

function isAbort(reason) {
  if (!reason) return true;
  if (reason.name === 'AbortError') return true;
  const text = `${reason.message ?? ''} ${typeof reason === 'string' ? reason : ''}`;
  return /aborted|AbortError|operation was aborted/.test(text);
}

function installErrorHandlers() {
  window.addEventListener('error', (event) => {
    const message = event.message ?? '';
    if (/ResizeObserver|Script error/.test(message)) return;
    const text = `JS Error: ${message} at ${event.filename ?? ''}:${event.lineno ?? ''}`;
    showGlobalError(text);
    logRemote(text);
  });
  window.addEventListener('unhandledrejection', (event) => {
    if (isAbort(event.reason)) return;
    const text = `Unhandled Promise Rejection: ${event.reason?.message ?? event.reason}`;
    showGlobalError(text);
    logRemote(text);
  });
}

function showVersions() {
  for (const id of ['clientVersionTag', 'clientHeaderVersion', 'brandVersionTag', 'smServerVersion']) {
    const el = $(id);
    if (el) el.textContent = VERSION_TEXT;
  }
  document.title = `${t('documentTitlePrefix')}${VERSION_TEXT}`;
}

function hidePublicWebModeElements() {
  for (const id of ['loginTabs', 'groupServerAddress', 'discoveredServersBox']) $(id)?.classList.add('hidden');
}

function start() {
  showVersions();
  installErrorHandlers();
  createCanvasContext();
  bindQuality();
  bindLoginForm();
  if (isPublicWebHostEnv()) hidePublicWebModeElements();
  state.isViewOnly = local.get('orvantViewOnly', '0') === '1';
  bindInput();
  bindAudio();
  bindToolbar();
  bindHostCursor();
  bindStats();
  bindClipboard();
  bindReconnect({ startConnection, abortPendingAttempt });
  bindHostSession();
  const address = $('serverAddress');
  if (address && !address.value.trim()) address.value = window.location.host || `127.0.0.1:${edition.defaultHttpsPort}`;
  bindDiscovery();
  logRemote(`Web client initialized on: ${loggablePageUrl()} (build ${BUILD_ID})`);
  restorePasswordAndAutoConnect();
  chooseEngines();
  bindLayout();
  startVideoWatchdogs();
  initUrlParamsAndAutoconnect().catch((error) => logRemote(`[Links] the page address could not be read: ${error?.message ?? error}`));
  window.__APP_JS_LOADED__ = true;
}

start();
