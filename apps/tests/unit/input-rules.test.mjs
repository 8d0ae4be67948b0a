import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { CODE_TO_HID, decideKey, isHudHotKey, isMacClient, languageForCharacter } from '../../web-client/src/lib/keymap.js';
import { eventButton, moveButton, scrollMessage } from '../../web-client/src/lib/pointer.js';

const windows = { macClient: false, terminalMode: false, latched: {}, remoteLanguage: 'EN', pasteCooldownActive: false };

function key(code, keyText, mods = {}, isDown = true) {
  return { isDown, code, key: keyText, keyCode: 0, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, repeat: false, ...mods };
}

const keyboard = (send) => send.filter((m) => m.type === 'keyboard').map((m) => [m.hidUsage, m.isDown, m.modifiers.command, m.modifiers.control, m.text]);

describe('key codes to HID usages', () => {
  it('keeps the values of every row of the table', () => {
    const cases = [
      ['KeyA', 0x04], ['KeyZ', 0x1d], ['Digit1', 0x1e], ['Digit0', 0x27], ['Enter', 0x28], ['Backslash', 0x31],
      ['Semicolon', 0x33], ['CapsLock', 0x39], ['F1', 0x3a], ['F12', 0x45], ['PrintScreen', 0x46], ['ArrowUp', 0x52],
      ['NumpadDivide', 0x54], ['NumpadEnter', 0x58], ['Numpad1', 0x59], ['Numpad0', 0x62], ['NumpadDecimal', 0x63],
      ['ContextMenu', 0x65], ['ControlLeft', 0xe0], ['MetaRight', 0xe7], ['Fn', 0xff], ['Globe', 0xff],
    ];
    for (const [code, usage] of cases) assert.equal(CODE_TO_HID[code], usage, code);
    for (const code of ['NumLock', 'IntlBackslash', 'F13']) assert.equal(CODE_TO_HID[code], undefined, code);
  });
});

describe('key events', () => {
  it('turns Ctrl into Command for editing keys on other clients, and asks for the clipboard after copy', () => {
    const down = decideKey(key('KeyC', 'c', { ctrlKey: true }), windows);
    assert.deepEqual(keyboard(down.send), [[0x06, true, true, false, null]]);
    assert.equal(down.clipboardRequest, undefined);
    const up = decideKey(key('KeyC', 'c', { ctrlKey: true }, false), windows);
    assert.deepEqual(keyboard(up.send), [[0x06, false, true, false, null]]);
    assert.equal(up.clipboardRequest, true);
    const shifted = decideKey(key('KeyC', 'C', { ctrlKey: true, shiftKey: true }), windows);
    assert.deepEqual(keyboard(shifted.send), [[0x06, true, true, false, null]]);
    for (const [code, usage] of [['KeyX', 0x1b], ['KeyA', 0x04], ['KeyZ', 0x1d], ['KeyS', 0x16], ['KeyF', 0x09]]) {
      assert.deepEqual(keyboard(decideKey(key(code, 'q', { ctrlKey: true }), windows).send), [[usage, true, true, false, null]], code);
    }
  });

  it('keeps Ctrl as Control in terminal mode and on a Mac', () => {
    for (const ctx of [{ ...windows, terminalMode: true }, { ...windows, macClient: true }]) {
      const decision = decideKey(key('KeyC', 'c', { ctrlKey: true }), ctx);
      assert.deepEqual(keyboard(decision.send), [[0x06, true, false, true, null]]);
      assert.equal(decision.clipboardRequest, undefined);
    }
    assert.equal(isMacClient('MacIntel', ''), true);
    assert.equal(isMacClient('Win32', 'Mozilla/5.0 (Windows NT 10.0)'), false);
  });

  it('asks the host for the Russian layout before a Cyrillic letter and sends its character', () => {
    const decision = decideKey(key('KeyF', 'а'), windows);
    assert.deepEqual(decision.send.map((m) => m.type), ['setLanguage', 'keyboard']);
    assert.deepEqual(decision.send[0], { type: 'setLanguage', language: 'RU' });
    assert.equal(decision.send[1].text, 'а');
    assert.equal(decision.setLanguage, 'RU');
    assert.equal(decideKey(key('KeyF', 'а'), { ...windows, remoteLanguage: 'RU' }).setLanguage, undefined);
    assert.equal(decideKey(key('KeyA', 'a'), { ...windows, remoteLanguage: 'RU' }).setLanguage, 'EN');
    assert.deepEqual(['ё', 'Ԁ', 'ԁ', 'z', '1', 'ab'].map(languageForCharacter), ['RU', null, 'RU', 'EN', null, null]);
  });

  it('switches the language for the layout shortcuts and never leaves a modifier down on the Mac', () => {
    const altShift = decideKey(key('ShiftLeft', 'Shift', { altKey: true, shiftKey: true }), windows);
    assert.equal(altShift.switchLanguage, true);
    assert.deepEqual(keyboard(altShift.send).map(([u, d]) => [u, d]), [[0xe1, false], [0xe2, false], [0xe5, false], [0xe6, false]]);
    const altShiftUp = decideKey(key('ShiftLeft', 'Shift', { altKey: true }, false), windows);
    assert.equal(altShiftUp.switchLanguage, undefined);
    assert.equal(altShiftUp.send.length, 4);
    const ctrlShift = decideKey(key('ControlLeft', 'Control', { ctrlKey: true, shiftKey: true }), windows);
    assert.deepEqual(keyboard(ctrlShift.send).map(([u]) => u), [0xe0, 0xe1, 0xe4, 0xe5]);
    for (const event of [key('Space', ' ', { ctrlKey: true }), key('Space', ' ', { metaKey: true }), key('', 'Fn'), { ...key('', 'Unidentified'), keyCode: 255 }]) {
      const decision = decideKey(event, windows);
      assert.equal(decision.switchLanguage, true, JSON.stringify(event));
      assert.equal(decision.send.length, 0);
    }
  });

  it('keeps the page shortcuts, the paste key and unknown keys away from the host', () => {
    for (const event of [key('KeyH', 'h', { ctrlKey: true, altKey: true }), key('KeyD', 'D', { ctrlKey: true, shiftKey: true })]) {
      assert.equal(isHudHotKey(event), true, JSON.stringify(event));
    }
    for (const event of [key('KeyH', 'h', { ctrlKey: true }), key('KeyD', 'd', { ctrlKey: true }), key('KeyD', 'd', { shiftKey: true, altKey: true })]) {
      assert.equal(isHudHotKey(event), false, JSON.stringify(event));
    }
    const terminal = decideKey(key('KeyT', 't', { ctrlKey: true, altKey: true }), windows);
    assert.equal(terminal.toggleTerminalMode, true);
    assert.equal(terminal.send.length, 0);
    const paste = decideKey(key('KeyV', 'v', { ctrlKey: true }), windows);
    assert.equal(paste.startPaste, true);
    assert.equal(paste.send.length, 0);
    assert.equal(paste.preventDefault, false, 'the browser paste event follows');
    const repeat = decideKey(key('KeyV', 'v', { metaKey: true }), { ...windows, pasteCooldownActive: true });
    assert.deepEqual([repeat.startPaste, repeat.preventDefault], [undefined, true]);
    const numLock = decideKey(key('NumLock', 'NumLock'), windows);
    assert.equal(numLock.send.length, 0);
    assert.equal(numLock.preventDefault, false);
  });

  it('sends a plain key with its modifiers, its character and the latch', () => {
    const decision = decideKey(key('KeyB', 'B', { shiftKey: true, repeat: true }), { ...windows, latched: { command: true } });
    assert.deepEqual(decision.send, [{
      type: 'keyboard', hidUsage: 0x05, isDown: true, text: null, isRepeat: true,
      modifiers: { shift: true, control: false, option: false, command: true, function: false },
    }]);
    assert.deepEqual(decision.latched, { shift: true, control: false, option: false, command: false });
    assert.equal(decideKey(key('KeyB', 'b'), windows).send[0].text, 'b');
    assert.equal(decideKey(key('KeyB', 'b', {}, false), windows).send[0].text, null);
    const cmdCUp = decideKey(key('KeyC', 'c', { metaKey: true }, false), windows);
    assert.equal(cmdCUp.clipboardRequest, true);
    assert.deepEqual(keyboard(cmdCUp.send), [[0x06, false, true, false, null]]);
  });
});

describe('pointer and wheel', () => {
  it('maps buttons and inverts wheel deltas, lines becoming 20 pixels', () => {
    assert.deepEqual([1, 2, 4, 3, 6, 0].map(moveButton), ['primary', 'secondary', 'tertiary', 'primary', 'secondary', 'none']);
    assert.deepEqual([0, 1, 2, 3].map(eventButton), ['primary', 'tertiary', 'secondary', 'primary']);
    assert.deepEqual(scrollMessage(0, 3, 1), { type: 'scroll', deltaX: -0, deltaY: -60, precise: true });
    assert.deepEqual(scrollMessage(-12.5, 40, 0), { type: 'scroll', deltaX: 12.5, deltaY: -40, precise: true });
  });
});
