// Pasting from this device into the host and the host's clipboard back: the paste shortcut and the paste
// event, their duplicate guards, images scaled and kept small, the host's "clipboardData", and the
// clipboard dialog.
import {
  IMAGE_IN_FLIGHT_MS, imagePasteAllowed, MAX_IMAGE_BYTES, MAX_IMAGE_DIMENSION, preview, scaledImageSize, textPasteAction,
} from '../lib/clipboard.js';
import { $, t } from './env.js';
import { state } from './state.js';
import { showToast } from './ui.js';
import { registerMessageHandler, sendJson } from './session.js';

const KEY_V = 0x19;
const CMD_V_RELEASE_MS = 40;
const JPEG_QUALITY = 0.88;
const FOCUS_DELAY_MS = 60;
const GUARDED_FIELDS = ['serverAddress', 'password', 'authRestartPassword', 'deviceIdInput'];

// What is known of the host's clipboard survives reconnections; every "clipboardData" replaces it.
const known = { text: null, hasImage: false, image: '' };
const guards = { pasteHandled: false, lastText: null, lastImage: null, imageInFlightSince: null };

const canPaste = () => state.isStreaming && !state.isViewOnly;

export function sendCmdVToRemote() {
  const modifiers = { shift: false, control: false, option: false, command: true };
  sendJson({ type: 'keyboard', hidUsage: KEY_V, isDown: true, modifiers });
  setTimeout(() => sendJson({ type: 'keyboard', hidUsage: KEY_V, isDown: false, modifiers }), CMD_V_RELEASE_MS);
}

export function handleLocalTextPaste(text) {
  if (!canPaste() || !text) return;
  const now = performance.now();
  const action = textPasteAction(text, guards.lastText, known, now);
  if (action === 'ignore') return;
  guards.lastText = { text, at: now };
  if (action === 'keystrokeImage') {
    sendCmdVToRemote();
    showToast(t('pastingMacScreenshot'));
  } else if (action === 'keystrokeText') {
    sendCmdVToRemote();
    showToast(t('pastedToast', { text: preview(text) }));
  } else {
    known.text = text;
    sendJson({ type: 'pasteText', text });
    showToast(t('pastedFromDeviceToast', { text: preview(text) }));
  }
}

function loadImage(blob) {
  return new Promise((resolve, reject) => {
    const url = URL.createObjectURL(blob);
    const image = new Image();
    image.onload = () => resolve({ image, url });
    image.onerror = () => {
      URL.revokeObjectURL(url);
      reject(new Error('image could not be loaded'));
    };
    image.src = url;
  });
}

function encodeCanvas(canvas, type, quality) {
  return new Promise((resolve) => canvas.toBlob((blob) => resolve(blob), type, quality));
}

// Small images go as they are; larger ones are drawn at most 1920 px on the longer side as PNG, and as
// JPEG when that is still not under the limit.
export async function optimizeImageForTransfer(blob, maxDimension = MAX_IMAGE_DIMENSION, maxBytes = MAX_IMAGE_BYTES) {
  if (blob.size <= maxBytes) return blob;
  let loaded;
  try {
    loaded = await loadImage(blob);
  } catch {
    return blob;
  }
  try {
    const { width, height } = scaledImageSize(loaded.image.naturalWidth, loaded.image.naturalHeight, maxDimension);
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    canvas.getContext('2d').drawImage(loaded.image, 0, 0, width, height);
    const png = await encodeCanvas(canvas, 'image/png');
    if (png && png.size < maxBytes) return png;
    const jpeg = await encodeCanvas(canvas, 'image/jpeg', JPEG_QUALITY);
    return jpeg ?? png ?? blob;
  } finally {
    URL.revokeObjectURL(loaded.url);
  }
}

function base64Of(blob) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).split(',')[1] ?? '');
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

export async function sendBlobAsImagePaste(blob) {
  if (!canPaste() || !blob) return;
  const now = performance.now();
  const fingerprint = `${blob.size}:${blob.type}`;
  if (!imagePasteAllowed(fingerprint, guards.lastImage, now, guards.imageInFlightSince)) return;
  guards.lastImage = { fingerprint, at: now };
  guards.imageInFlightSince = now;
  try {
    const optimized = await optimizeImageForTransfer(blob);
    const data = await base64Of(optimized);
    sendJson({ type: 'pasteImage', data });
    known.text = null;
    known.hasImage = false;
    known.image = '';
    showToast(t('screenshotPastedToast', { kb: Math.round(optimized.size / 1024) }));
    closeClipboardModal();
  } catch (error) {
    console.warn('[Clipboard] the image could not be sent', error);
  } finally {
    setTimeout(() => { guards.imageInFlightSince = null; }, IMAGE_IN_FLIGHT_MS);
  }
}

// The first image of the device clipboard's items, or null.
async function firstClipboardImage(items) {
  const imageItem = items.find((item) => item.types.some((type) => type.startsWith('image/')));
  return imageItem ? imageItem.getType(imageItem.types.find((type) => type.startsWith('image/'))) : null;
}

// The paste shortcut: the asynchronous clipboard where it can be read; a refused read leaves the work to
// the paste event that follows.
async function onPasteShortcut() {
  guards.pasteHandled = false;
  if (!canPaste() || !navigator.clipboard?.read) return;
  try {
    const items = await navigator.clipboard.read();
    const image = await firstClipboardImage(items);
    if (image) {
      guards.pasteHandled = true;
      await sendBlobAsImagePaste(image);
      return;
    }
    for (const item of items) {
      if (!item.types.includes('text/plain')) continue;
      const text = await (await item.getType('text/plain')).text();
      if (!text) continue;
      guards.pasteHandled = true;
      handleLocalTextPaste(text);
      return;
    }
  } catch {
    // Refused or unsupported: the paste event does it.
  }
}

// "Paste Image to Mac": where the device clipboard cannot be read, the shortcut's paste event can still
// bring the image, so the drop zone takes the focus for it.
async function pasteDeviceImage() {
  let items;
  try {
    if (!navigator.clipboard?.read) throw new Error('unsupported');
    items = await navigator.clipboard.read();
  } catch {
    showToast(t('pressPasteShortcutToast'));
    $('clipboardDropZone')?.focus();
    return;
  }
  const image = await firstClipboardImage(items);
  if (image) await sendBlobAsImagePaste(image);
  else showToast(t('noDeviceImageToast'));
}

function onPasteEvent(event) {
  if (!canPaste() || GUARDED_FIELDS.includes(document.activeElement?.id)) return;
  if (guards.pasteHandled) {
    event.preventDefault();
    return;
  }
  const data = event.clipboardData;
  const imageItem = [...(data?.items ?? [])].find((item) => item.kind === 'file' && item.type.startsWith('image/'));
  if (imageItem) {
    event.preventDefault();
    sendBlobAsImagePaste(imageItem.getAsFile());
    return;
  }
  if (document.activeElement?.id === 'clipboardText') return;
  const text = data?.getData('text/plain') ?? '';
  if (text) {
    event.preventDefault();
    handleLocalTextPaste(text);
  }
}

// The device clipboard, through a hidden text area where the clipboard interface is refused; true when
// the text was copied.
export async function writeTextToDeviceClipboard(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // The hidden text area below.
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.append(area);
  area.select();
  let copied = false;
  try {
    copied = document.execCommand('copy');
  } catch {
    copied = false;
  }
  area.remove();
  return copied;
}

export async function copyTextToLocalClipboard(text, notifyUser) {
  const copied = await writeTextToDeviceClipboard(text);
  if (!copied) showToast(t('selectAndCopy'));
  else if (notifyUser) showToast(t('copiedToDevice'));
}

export async function copyImageToLocalClipboard(base64, notifyUser) {
  try {
    const blob = await (await fetch(`data:image/png;base64,${base64}`)).blob();
    await navigator.clipboard.write([new ClipboardItem({ 'image/png': blob })]);
    if (notifyUser) showToast(t('imageCopiedToast'));
  } catch {
    showToast(t('imageCopyFailedToast'));
  }
}

function updateCharCount() {
  const count = $('clipboardCharCount');
  if (count) count.textContent = t('charCount', { n: $('clipboardText')?.value.length ?? 0 });
}

function showClipboardTab(tab) {
  for (const name of ['text', 'image']) {
    $(`clipboardTab_${name}`)?.classList.toggle('active', name === tab);
    $(`clipboardPanel_${name}`)?.classList.toggle('hidden', name !== tab);
  }
}

export function handleReceivedClipboard(text, image) {
  const area = $('clipboardText');
  if (area) area.value = typeof text === 'string' ? text : '';
  updateCharCount();
  const previewImage = $('clipboardImagePreview');
  if (typeof image === 'string' && image) {
    known.image = image;
    known.hasImage = true;
    known.text = typeof text === 'string' ? text : null;
    $('imageTabBadge')?.classList.remove('hidden');
    if (previewImage) {
      previewImage.onload = () => {
        const line = $('clipboardImageDimensions');
        if (line) line.textContent = `${previewImage.naturalWidth}×${previewImage.naturalHeight} px, PNG`;
      };
      previewImage.src = `data:image/png;base64,${image}`;
    }
    if (!$('clipboardModal')?.classList.contains('hidden') && !text) showClipboardTab('image');
    showToast(t('screenshotInMacClipboard'));
    return;
  }
  known.image = '';
  known.hasImage = false;
  $('imageTabBadge')?.classList.add('hidden');
  if (previewImage) previewImage.removeAttribute('src');
  const line = $('clipboardImageDimensions');
  if (line) line.textContent = 'PNG';
  if (typeof text === 'string' && text) {
    known.text = text;
    copyTextToLocalClipboard(text, false);
    showToast(t('macClipboardToast', { text: preview(text) }));
  }
}

export function openClipboardModal(preferTab) {
  const modal = $('clipboardModal');
  if (!modal) return;
  sendJson({ type: 'getClipboard' });
  modal.classList.remove('hidden');
  if (preferTab === 'image' || known.hasImage) {
    showClipboardTab('image');
    return;
  }
  showClipboardTab('text');
  setTimeout(() => $('clipboardText')?.focus(), FOCUS_DELAY_MS);
}

export function closeClipboardModal() {
  $('clipboardModal')?.classList.add('hidden');
}

function sendDialogText(type) {
  const text = $('clipboardText')?.value ?? '';
  if (!text || !canPaste()) return;
  sendJson({ type, text });
  if (type === 'pasteText') known.text = text;
  showToast(t(type === 'pasteText' ? 'textSentToast' : 'typingToast', { n: text.length }));
  closeClipboardModal();
}

function firstImageFile(files) {
  return [...(files ?? [])].find((file) => file.type.startsWith('image/')) ?? null;
}

export function bindClipboard() {
  window.addEventListener('orvant:paste-shortcut', onPasteShortcut);
  window.addEventListener('paste', onPasteEvent);
  registerMessageHandler('clipboardData', (msg) => handleReceivedClipboard(msg.text, msg.image));
  for (const id of ['btnClipboard', 'btnClipboardTouch']) $(id)?.addEventListener('click', () => openClipboardModal());
  $('btnClipboardClose')?.addEventListener('click', closeClipboardModal);
  $('clipboardModal')?.addEventListener('click', (event) => {
    if (event.target === $('clipboardModal')) closeClipboardModal();
  });
  $('clipboardTab_text')?.addEventListener('click', () => showClipboardTab('text'));
  $('clipboardTab_image')?.addEventListener('click', () => showClipboardTab('image'));
  const area = $('clipboardText');
  area?.addEventListener('input', updateCharCount);
  area?.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      sendDialogText('pasteText');
    }
  });
  $('btnClipboardClear')?.addEventListener('click', () => {
    if (area) area.value = '';
    updateCharCount();
    area?.focus();
  });
  $('btnClipboardFetch')?.addEventListener('click', () => sendJson({ type: 'getClipboard' }));
  $('btnClipboardPaste')?.addEventListener('click', () => sendDialogText('pasteText'));
  $('btnClipboardType')?.addEventListener('click', () => sendDialogText('typeText'));
  $('btnClipboardCopy')?.addEventListener('click', () => {
    const text = area?.value ?? '';
    if (text) copyTextToLocalClipboard(text, !known.hasImage);
    if (known.hasImage) copyImageToLocalClipboard(known.image, true);
  });
  $('btnClipboardCopyImage')?.addEventListener('click', () => {
    if (known.hasImage) copyImageToLocalClipboard(known.image, true);
    else showToast(t('noImageToast'));
  });
  $('btnClipboardDownload')?.addEventListener('click', () => {
    if (!known.hasImage) return;
    const link = document.createElement('a');
    link.href = `data:image/png;base64,${known.image}`;
    link.download = `mac-screenshot-${Date.now()}.png`;
    link.click();
    showToast(t('screenshotDownloaded'));
  });
  $('btnClipboardPasteImage')?.addEventListener('click', () => {
    pasteDeviceImage().catch((error) => console.warn('[Clipboard] the device image could not be read', error));
  });
  const drop = $('clipboardDropZone');
  const picker = $('clipboardFileInput');
  drop?.addEventListener('click', () => picker?.click());
  picker?.addEventListener('change', () => sendBlobAsImagePaste(firstImageFile(picker.files)));
  drop?.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.style.borderColor = '#007aff';
  });
  drop?.addEventListener('dragleave', () => { drop.style.borderColor = ''; });
  drop?.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.style.borderColor = '';
    sendBlobAsImagePaste(firstImageFile(event.dataTransfer?.files));
  });
}
