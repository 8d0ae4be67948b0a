// The page's cursor over the picture in the shape of the host's ("cursorStyle"), or the client's own.
import { hostCursorFromMessage, pictureCursor } from '../lib/toolbar.js';
import { $, local } from './env.js';
import { state } from './state.js';
import { registerMessageHandler } from './session.js';

let hostCursor = { style: 'default', dataUrl: '', hotX: 0, hotY: 0 };

export function applyCurrentCursorStyle() {
  const clientCursor = local.get('orvantClientCursor', 'true') !== 'false';
  const cursor = pictureCursor(hostCursor, { viewOnly: state.isViewOnly, clientCursor });
  for (const id of ['videoCanvas', 'displayContainer', 'mseVideo']) {
    const el = $(id);
    if (el) el.style.cursor = cursor;
  }
  const virtual = $('virtualCursor');
  if (!virtual) return;
  let image = virtual.querySelector('img');
  if (hostCursor.dataUrl) {
    if (!image) {
      image = document.createElement('img');
      image.alt = '';
      virtual.append(image);
    }
    image.src = hostCursor.dataUrl;
    image.style.transform = `translate(${-hostCursor.hotX}px, ${-hostCursor.hotY}px)`;
    virtual.querySelector('svg')?.classList.add('hidden');
  } else {
    image?.remove();
    virtual.querySelector('svg')?.classList.remove('hidden');
  }
}

function handleRemoteCursorStyle(msg) {
  hostCursor = hostCursorFromMessage(msg);
  applyCurrentCursorStyle();
}

export function resetHostCursor() {
  hostCursor = { style: 'default', dataUrl: '', hotX: 0, hotY: 0 };
  applyCurrentCursorStyle();
}

export function bindHostCursor() {
  registerMessageHandler('cursorStyle', handleRemoteCursorStyle);
}
