// The frame rate, scale and battery saver chosen in the login form's advanced settings.
import { $, local } from './env.js';

export function isBatterySaverEnabled() {
  return local.get('orvantBatterySaver', '') === 'true';
}

// Scale 2 unless the select or the device says otherwise; frame rate 60.
export function selectedQuality() {
  const fps = Number($('targetFps')?.value) || 60;
  const scaleValue = Number($('targetScale')?.value);
  const scale = scaleValue || ((window.devicePixelRatio || 1) >= 1.5 ? 2 : 1);
  return { fps, scale };
}

export function restoreQualitySelects() {
  const select = $('targetScale');
  if (!select) return;
  select.value = local.get('orvantTargetScale', '2') === '1' ? '1' : '2';
  select.addEventListener('change', () => local.set('orvantTargetScale', select.value));
}
