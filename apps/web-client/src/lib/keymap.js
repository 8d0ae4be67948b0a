// Keyboard rules: W3C key codes to USB HID usages (keyboard page) and what one key event turns into.

function range(codes, first) {
  return codes.map((code, i) => [code, first + i]);
}

const letters = Array.from({ length: 26 }, (_, i) => `Key${String.fromCharCode(65 + i)}`);
const digits = ['Digit1', 'Digit2', 'Digit3', 'Digit4', 'Digit5', 'Digit6', 'Digit7', 'Digit8', 'Digit9', 'Digit0'];
const functionKeys = Array.from({ length: 12 }, (_, i) => `F${i + 1}`);
const numpadDigits = ['Numpad1', 'Numpad2', 'Numpad3', 'Numpad4', 'Numpad5', 'Numpad6', 'Numpad7', 'Numpad8',
  'Numpad9', 'Numpad0', 'NumpadDecimal'];

export const CODE_TO_HID = Object.freeze(Object.fromEntries([
  ...range(letters, 0x04),
  ...range(digits, 0x1e),
  ...range(['Enter', 'Escape', 'Backspace', 'Tab', 'Space', 'Minus', 'Equal', 'BracketLeft', 'BracketRight',
    'Backslash'], 0x28),
  ...range(['Semicolon', 'Quote', 'Backquote', 'Comma', 'Period', 'Slash', 'CapsLock'], 0x33),
  ...range(functionKeys, 0x3a),
  ...range(['PrintScreen', 'ScrollLock', 'Pause', 'Insert', 'Home', 'PageUp', 'Delete', 'End', 'PageDown',
    'ArrowRight', 'ArrowLeft', 'ArrowDown', 'ArrowUp'], 0x46),
  ...range(['NumpadDivide', 'NumpadMultiply', 'NumpadSubtract', 'NumpadAdd', 'NumpadEnter'], 0x54),
  ...range(numpadDigits, 0x59),
  ['ContextMenu', 0x65],
  ...range(['ControlLeft', 'ShiftLeft', 'AltLeft', 'MetaLeft', 'ControlRight', 'ShiftRight', 'AltRight',
    'MetaRight'], 0xe0),
  ['Fn', 0xff], ['Function', 0xff], ['Globe', 0xff],
]));

export const MODIFIER_USAGES = Object.freeze([0xe0, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7]);
export const KEYBOARD_LOCK_CODES = Object.freeze(['ControlLeft', 'ControlRight', 'AltLeft', 'AltRight', 'MetaLeft',
  'MetaRight', 'Tab', 'Escape']);

// Ctrl turned into Command on clients that are not Macs, for the editing shortcuts.
const EDITING_KEYS = Object.freeze({ KeyC: 0x06, KeyX: 0x1b, KeyA: 0x04, KeyZ: 0x1d, KeyS: 0x16, KeyF: 0x09 });
export const CLIPBOARD_REQUEST_DELAY_MS = 120;
export const PASTE_COOLDOWN_MS = 850;

const isShift = (code) => code === 'ShiftLeft' || code === 'ShiftRight';
const isAlt = (code) => code === 'AltLeft' || code === 'AltRight';
const isControl = (code) => code === 'ControlLeft' || code === 'ControlRight';
const letterIs = (event, code, letter) => event.code === code || (event.key ?? '').toLowerCase() === letter;

export function isMacClient(platform, userAgent) {
  return /Mac|iPhone|iPad|iPod/.test(`${platform ?? ''} ${userAgent ?? ''}`);
}

// The language a typed character asks the host's input source for, or null.
export function languageForCharacter(key) {
  if (typeof key !== 'string' || [...key].length !== 1) return null;
  const cp = key.codePointAt(0);
  if ((cp >= 0x400 && cp <= 0x4ff) || cp === 0x501) return 'RU';
  if (/^[A-Za-z]$/.test(key)) return 'EN';
  return null;
}

function keyboardMessage(hidUsage, isDown, modifiers, text, isRepeat) {
  return {
    type: 'keyboard',
    hidUsage,
    isDown,
    text,
    modifiers: {
      shift: !!modifiers.shift,
      control: !!modifiers.control,
      option: !!modifiers.option,
      command: !!modifiers.command,
      function: false,
    },
    isRepeat: !!isRepeat,
  };
}

function modifierReleases(usages) {
  return usages.map((usage) => keyboardMessage(usage, false, {}, null, false));
}

// What one key event does. event: {isDown, key, code, keyCode, ctrlKey, altKey, shiftKey, metaKey, repeat};
// ctx: {macClient, terminalMode, latched {shift, control, option, command}, remoteLanguage,
// pasteCooldownActive}. Returns {send: [messages], preventDefault, latched (the new latch, or undefined),
// and the flags toggleTerminalMode, switchLanguage, startPaste, setLanguage, clipboardRequest}.
// The overlay's hot keys, Ctrl+Alt+H and Ctrl+Shift+D: caught before any other key handling, in every
// role and state, and never sent. event: as for decideKey.
export function isHudHotKey(event) {
  const { ctrlKey: ctrl, altKey: alt, shiftKey: shift } = event;
  return (ctrl && alt && letterIs(event, 'KeyH', 'h')) || (ctrl && shift && letterIs(event, 'KeyD', 'd'));
}

export function decideKey(event, ctx) {
  const out = { send: [], preventDefault: true };
  const { ctrlKey: ctrl, altKey: alt, shiftKey: shift, metaKey: meta } = event;
  const code = event.code ?? '';
  const down = event.isDown;

  if (ctrl && alt && !meta && letterIs(event, 'KeyT', 't')) {
    if (down) out.toggleTerminalMode = true;
    return out;
  }
  const fnKey = ['Fn', 'Globe', 'Function'];
  if (fnKey.includes(event.key) || fnKey.includes(code) || (event.keyCode === 255 && !code)) {
    if (down) out.switchLanguage = true;
    return out;
  }
  if (code === 'Space' && ((ctrl && !meta && !alt) || (meta && !ctrl && !alt))) {
    if (down) out.switchLanguage = true;
    return out;
  }
  if ((isShift(code) && alt) || (isAlt(code) && shift)) {
    if (down) out.switchLanguage = true;
    out.send.push(...modifierReleases([0xe1, 0xe2, 0xe5, 0xe6]));
    return out;
  }
  if ((isShift(code) && ctrl) || (isControl(code) && shift)) {
    if (down) out.switchLanguage = true;
    out.send.push(...modifierReleases([0xe0, 0xe1, 0xe4, 0xe5]));
    return out;
  }
  // The browser's own paste event follows the shortcut and serves where reading the clipboard is
  // refused; only a repeat within the cooldown is suppressed.
  if ((ctrl || meta) && !alt && letterIs(event, 'KeyV', 'v')) {
    if (down && !ctx.pasteCooldownActive) out.startPaste = true;
    out.preventDefault = !!ctx.pasteCooldownActive;
    return out;
  }
  if (!ctx.macClient && !ctx.terminalMode && ctrl && !meta && !alt) {
    const editing = Object.entries(EDITING_KEYS).find(([keyCode]) => code === keyCode);
    if (editing) {
      out.send.push(keyboardMessage(editing[1], down, { command: true }, null, event.repeat));
      if (!down && (editing[0] === 'KeyC' || editing[0] === 'KeyX')) out.clipboardRequest = true;
      return out;
    }
  }
  if (meta && !down && (code === 'KeyC' || code === 'KeyX')) out.clipboardRequest = true;

  if (down && !ctrl && !meta && !alt) {
    const wanted = languageForCharacter(event.key);
    if (wanted && wanted !== ctx.remoteLanguage) {
      out.setLanguage = wanted;
      out.send.push({ type: 'setLanguage', language: wanted });
    }
  }

  const usage = CODE_TO_HID[code];
  if (usage === undefined) {
    out.preventDefault = false;
    return out;
  }
  const latched = ctx.latched ?? {};
  const modifiers = {
    shift: shift || latched.shift,
    control: ctrl || latched.control,
    option: alt || latched.option,
    command: meta || latched.command,
  };
  const single = typeof event.key === 'string' && [...event.key].length === 1;
  const text = down && single && !modifiers.control && !modifiers.command ? event.key : null;
  out.latched = { shift: !!shift, control: !!ctrl, option: !!alt, command: !!meta };
  out.send.push(keyboardMessage(usage, down, modifiers, text, event.repeat));
  return out;
}

export { keyboardMessage };
