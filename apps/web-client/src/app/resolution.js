// The resolution texts: the stream's size and the host's screen in the login form's session details, the
// statistics panel, the server menu and the titles of the toolbar's buttons.
import { hostDescription } from '../lib/stats.js';
import { $, t } from './env.js';
import { state } from './state.js';

const resolution = {
  stream: { width: 0, height: 0, scale: 2 },
  host: { pixelWidth: 2940, pixelHeight: 1912, logicalWidth: 1470, logicalHeight: 956, scale: 2 },
};

function setText(id, text) {
  const el = $(id);
  if (el) el.textContent = String(text);
}

function setTitle(id, title) {
  const el = $(id);
  if (el) el.title = title;
}

const given = (value) => value !== undefined && value !== null && value !== '';

export function streamSize() {
  return resolution.stream;
}

export function updateResolutionDisplays(width, height, scale, hostPixelWidth, hostPixelHeight, hostLogicalWidth,
  hostLogicalHeight, hostScale) {
  if (!width || !height) return;
  resolution.stream = { width, height, scale: given(scale) ? scale : resolution.stream.scale };
  const host = resolution.host;
  if (given(hostPixelWidth)) host.pixelWidth = hostPixelWidth;
  if (given(hostPixelHeight)) host.pixelHeight = hostPixelHeight;
  if (given(hostLogicalWidth)) host.logicalWidth = hostLogicalWidth;
  if (given(hostLogicalHeight)) host.logicalHeight = hostLogicalHeight;
  if (given(hostScale)) host.scale = hostScale;
  const fps = $('targetFps')?.value || '60';
  const size = `${width}×${height}`;
  const described = hostDescription(host);
  const details = $('sessionDetails');
  if (details) {
    details.textContent = `${size} @ ${fps}fps\n${t('macHostScreen', { host: described })}`;
    details.title = t('videoStreamTitle', { size, fps });
  }
  setText('statResolution', `${size} [${t('macScreen')}: ${described}]`);
  setTitle('statResolution', t('resolutionTitle', {
    size, physical: `${host.pixelWidth}×${host.pixelHeight}`, points: `${host.logicalWidth}×${host.logicalHeight}`, scale: host.scale,
  }));
  renderMenuStreamSize();
  const id = state.activeTargetDevId;
  setTitle('serverMenuBtn', t(id ? 'serverMenuTitleWithId' : 'serverMenuTitle', { id, size, display: `${host.pixelWidth}×${host.pixelHeight}` }));
  setTitle('brandBadge', t('brandBadgeTitle', { size }));
}

export function renderMenuStreamSize() {
  const { width, height, scale } = resolution.stream;
  if (!width || !height) return;
  setText('smResVal', `${width}×${height}`);
  setTitle('smResVal', t('screenResolutionTitle', { w: width, h: height, scale }));
}
