// The server menu: placed beside its button, its header and controls refreshed on every opening, and the
// entries that only hand over to the other modules (engine, key frame, language, audio, clipboard, full
// screen, reconnect, disconnect).
import { serverMenuPlacement } from '../lib/toolbar.js';
import { $, t } from './env.js';
import { clearTimer, state } from './state.js';
import { closeOpacityFlyout, closeServerMenu, renderServerHostLine, showLoginScreen, showToast } from './ui.js';
import { renderMuteControls, toggleAudioMute } from './audio.js';
import { openClipboardModal } from './clipboard.js';
import { resetConnection, retireSocket, startConnection } from './connection.js';
import { switchLanguage } from './input.js';
import { getActiveConnectionEndpoint, rememberedPassword, resumeTokenFor } from './login.js';
import { renderQualityMenu, selectedQuality } from './quality.js';
import { stopReconnecting } from './reconnect.js';
import { forgetResumeTokens } from './auth.js';
import { renderMenuStreamSize } from './resolution.js';
import { requestKeyFrame, switchDecoderEngine } from './video.js';

const LANGUAGE_REFRESH_MS = 150;
const ENGINE_LABELS = { auto: 'engineLabelAuto', webcodecs: 'engineLabelWebCodecs', mse: 'engineLabelMse' };

const menu = () => $('serverMenuPopover');
const isOpen = () => !(menu()?.classList.contains('hidden') ?? true);

export function positionServerMenu() {
  const el = menu();
  const button = $('serverMenuBtn');
  if (!el || !button || !isOpen()) return;
  const vertical = $('statusBar')?.classList.contains('vertical') ?? false;
  const { left, top } = serverMenuPlacement(button.getBoundingClientRect(), el.offsetHeight,
    { width: window.innerWidth, height: window.innerHeight }, vertical);
  el.style.left = `${left}px`;
  el.style.top = `${top}px`;
}

export function updateServerMenuData() {
  renderServerHostLine();
  const subtitle = $('smStatusSubtitle');
  if (subtitle) {
    const status = state.isStreaming && state.isAuthenticated ? t('statusConnected') : ($('connectionBadge')?.textContent ?? '');
    subtitle.textContent = `${t('serverSubtitlePrefix')}${status}`;
  }
  const language = $('smBtnLanguage');
  if (language) language.textContent = t('menuLanguage', { code: $('languageBadge')?.textContent ?? 'EN' });
  renderMuteControls();
  renderMenuStreamSize();
  renderQualityMenu();
}

export function openServerMenu() {
  closeOpacityFlyout();
  menu()?.classList.remove('hidden');
  updateServerMenuData();
  positionServerMenu();
}


export function toggleServerMenu() {
  if (isOpen()) closeServerMenu();
  else openServerMenu();
}

// A password (typed, of the session, or remembered) or a resume token is needed to connect again.
async function reconnectFromMenu() {
  const endpoint = getActiveConnectionEndpoint();
  const password = $('password')?.value || state.activeSessionPassword || (endpoint ? await rememberedPassword() : '');
  if (!endpoint || (!password && !resumeTokenFor(endpoint.target, endpoint.isRelayMode))) {
    showToast(t('enterAddressAndPassword'));
    showLoginScreen(true);
    return;
  }
  showToast(t('reconnectingToServer'));
  const { fps, scale } = selectedQuality();
  startConnection(endpoint.target, password, fps, scale, endpoint.isDevIdMode);
}

// The viewer ends the session: nothing of it acts any more, and neither a reload nor a reconnection
// resumes it by token.
export function disconnect() {
  state.connectionGeneration += 1;
  clearTimer('open');
  stopReconnecting();
  forgetResumeTokens();
  retireSocket(state.ws);
  resetConnection(false);
  showToast(t('sessionDisconnected'));
}

// Runs an entry's action with the menu closed first.
function closingFirst(action) {
  return () => {
    closeServerMenu();
    action();
  };
}

export function bindServerMenu() {
  $('serverMenuBtn')?.addEventListener('click', toggleServerMenu);
  $('viewOnlyBadge')?.addEventListener('click', toggleServerMenu);
  $('smCloseBtn')?.addEventListener('click', closeServerMenu);
  window.addEventListener('pointerdown', (event) => {
    if (isOpen() && !menu().contains(event.target) && !$('serverMenuBtn')?.contains(event.target) &&
        !$('viewOnlyBadge')?.contains(event.target)) closeServerMenu();
  }, true);
  window.addEventListener('resize', positionServerMenu);

  for (const button of $('smDecoderGroup')?.querySelectorAll('[data-engine]') ?? []) {
    button.addEventListener('click', () => {
      switchDecoderEngine(button.dataset.engine, false);
      showToast(t('videoEngineToast', { label: t(ENGINE_LABELS[button.dataset.engine] ?? ENGINE_LABELS.auto) }));
    });
  }
  $('smBtnKeyframe')?.addEventListener('click', () => {
    requestKeyFrame();
    showToast(t('keyframeRequested'));
  });
  $('smBtnLanguage')?.addEventListener('click', () => {
    switchLanguage();
    setTimeout(updateServerMenuData, LANGUAGE_REFRESH_MS);
  });
  $('smBtnAudio')?.addEventListener('click', () => {
    toggleAudioMute();
    updateServerMenuData();
  });
  $('smBtnClipboard')?.addEventListener('click', closingFirst(() => openClipboardModal()));
  $('smBtnFullscreen')?.addEventListener('click', closingFirst(() => $('fullscreenBtn')?.click()));
  $('smBtnReboot')?.addEventListener('click', closeServerMenu);
  $('smBtnReconnect')?.addEventListener('click', closingFirst(() => {
    reconnectFromMenu().catch((error) => console.warn('[Menu] reconnect failed', error));
  }));
  $('smBtnDisconnect')?.addEventListener('click', closingFirst(disconnect));
}
