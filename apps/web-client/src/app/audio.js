// The host's sound through Web Audio: one context per page, created on the first gesture (browsers allow
// audio only after one), blocks played as they arrive on a short schedule, and the remembered mute.
import { audioSamples, blockStartTime, channelData } from '../lib/audio.js';
import { $, local, t } from './env.js';

const MUTED_KEY = 'remoteAudioMuted';

const audio = { context: null, nextStartTime: 0, muted: false };

export function audioContextState() {
  return audio.context?.state ?? 'none';
}

export function isAudioMuted() {
  return audio.muted;
}

export function ensureAudioContext() {
  if (!audio.context) {
    const AudioContextType = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextType) return null;
    try {
      audio.context = new AudioContextType({ latencyHint: 'interactive', sampleRate: 48000 });
    } catch {
      try {
        audio.context = new AudioContextType({ latencyHint: 'interactive' });
      } catch (error) {
        console.warn('Audio context unavailable', error);
        return null;
      }
    }
  }
  if (audio.context.state === 'suspended') audio.context.resume().catch(() => {});
  return audio.context;
}

export function renderMuteControls() {
  const button = $('audioToggleBtn');
  if (button) {
    button.textContent = audio.muted ? '🔇' : '🔊';
    button.title = audio.muted ? t('audioMutedTitle') : t('audioEnabledTitle');
  }
  const menuIcon = $('smAudioIcon');
  if (menuIcon) menuIcon.textContent = audio.muted ? '🔇' : '🔊';
  const menuText = $('smAudioText');
  if (menuText) menuText.textContent = audio.muted ? t('audioOff') : t('audioOn');
}

export function setAudioMuted(muted) {
  audio.muted = !!muted;
  local.set(MUTED_KEY, audio.muted ? 'true' : 'false');
  renderMuteControls();
}

export function toggleAudioMute() {
  ensureAudioContext();
  setAudioMuted(!audio.muted);
}

export function playAudioChunk(sampleRate, channels, numFrames, samples) {
  const context = audio.context;
  if (!context || context.state !== 'running' || audio.muted) return;
  try {
    const data = channelData(samples, channels, numFrames);
    const buffer = context.createBuffer(data.length, numFrames, sampleRate);
    data.forEach((channel, index) => buffer.copyToChannel(channel, index));
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(context.destination);
    const startAt = blockStartTime(audio.nextStartTime, context.currentTime);
    source.start(startAt);
    audio.nextStartTime = startAt + buffer.duration;
  } catch (error) {
    console.warn('Audio block skipped', error);
  }
}

// An opened audio frame from the host.
export function handleAudioFrame(frame) {
  if (audio.muted || frame.frameCount === 0) return;
  const samples = audioSamples(frame);
  if (samples) playAudioChunk(frame.sampleRate, frame.channels, frame.frameCount, samples);
}

// A connection reset: nothing plays until the next gesture resumes the context.
export function suspendAudio() {
  if (audio.context?.state === 'running') audio.context.suspend().catch(() => {});
}

export function bindAudio() {
  audio.muted = local.get(MUTED_KEY, 'false') === 'true';
  renderMuteControls();
  const gesture = () => ensureAudioContext();
  window.addEventListener('pointerdown', gesture, { passive: true, capture: true });
  window.addEventListener('keydown', gesture, { passive: true, capture: true });
  $('audioToggleBtn')?.addEventListener('click', toggleAudioMute);
}
