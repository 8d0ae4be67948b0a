// Full screen: the browser's own where it can be had, else (an iPhone, no such request, or a refused one)
// the page's pseudo full screen; and an iPhone's small landscape window shown without the toolbar.
import { isIPhoneLike, wantsLandscapeFullscreen } from '../lib/toolbar.js';
import { $, t } from './env.js';
import { state } from './state.js';
import { adjustCanvasLayout } from './presenter.js';

const ORIENTATION_SETTLE_MS = 150;

const isIPhone = () => isIPhoneLike({
  userAgent: navigator.userAgent, platform: navigator.platform, maxTouchPoints: navigator.maxTouchPoints ?? 0,
  screenWidth: window.screen.width, screenHeight: window.screen.height,
});

const nativeFullscreenElement = () => document.fullscreenElement ?? document.webkitFullscreenElement ?? null;
const isPseudo = () => document.body.classList.contains('pseudo-fullscreen');
const isFullscreen = () => nativeFullscreenElement() !== null || isPseudo();

function renderFullscreenButton() {
  const button = $('fullscreenBtn');
  if (!button) return;
  const on = isFullscreen();
  button.textContent = on ? '⤦' : '⛶';
  button.title = on ? t('exitFullscreenTitle') : t('fullscreen');
}

function setPseudoFullscreen(on) {
  document.body.classList.toggle('pseudo-fullscreen', on);
  // One pixel of scrolling makes a mobile browser hide its bars.
  if (on) window.scrollTo(0, 1);
  renderFullscreenButton();
  adjustCanvasLayout();
}

export function leavePseudoFullscreen() {
  if (isPseudo()) setPseudoFullscreen(false);
}

// Both kinds may be on at once when the browser's full screen came after a pseudo one.
export function toggleFullscreen() {
  if (isFullscreen()) {
    leavePseudoFullscreen();
    const exit = document.exitFullscreen ?? document.webkitExitFullscreen;
    if (nativeFullscreenElement() && exit) Promise.resolve(exit.call(document)).catch(() => {});
    return;
  }
  const root = document.documentElement;
  const request = root.requestFullscreen ?? root.webkitRequestFullscreen;
  if (isIPhone() || !request) {
    setPseudoFullscreen(true);
    return;
  }
  try {
    Promise.resolve(request.call(root)).catch(() => setPseudoFullscreen(true));
  } catch {
    setPseudoFullscreen(true);
  }
}

function checkLandscapeFullscreen() {
  const inSession = state.isAuthenticated || state.isConnecting || state.ws !== null;
  const viewport = { width: window.innerWidth, height: window.innerHeight };
  document.body.classList.toggle('ios-landscape-fullscreen', wantsLandscapeFullscreen(isIPhone(), inSession, viewport));
}

export function bindFullscreen() {
  $('fullscreenBtn')?.addEventListener('click', toggleFullscreen);
  $('btnExitPseudoFullscreen')?.addEventListener('click', leavePseudoFullscreen);
  for (const name of ['fullscreenchange', 'webkitfullscreenchange']) {
    document.addEventListener(name, () => {
      renderFullscreenButton();
      adjustCanvasLayout();
    });
  }
  window.addEventListener('resize', checkLandscapeFullscreen);
  window.addEventListener('orientationchange', () => setTimeout(checkLandscapeFullscreen, ORIENTATION_SETTLE_MS));
  renderFullscreenButton();
}
