/*
 * Turns the plain values of browser input messages into the protocol's pointer, scroll and
 * keyboard events, and splits typed text into key presses. The functions share no state and report
 * no errors: an unknown kind or button name falls back to a default, and numbers are limited
 * before they are cast to integers.
 */
#include "web-bridge/sessions/BrowserInput.h"

#include "platform/text/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvant::BrowserInput {

namespace {

std::uint32_t normalized(double value) {
    // Clamping comes first because casting a double outside the target's range is undefined. 0
    // gives 0, 0.5 gives 2147483647 and 1 gives 4294967295.
    return static_cast<std::uint32_t>(std::clamp(value, 0.0, 1.0) * 4294967295.0);
}

std::int32_t fixed16(double value) {
    // The fraction beyond 16 bits is cut toward zero: 1.5 becomes 98304, and -0.00001 becomes 0.
    const double scaled = std::trunc(value * 65536.0);
    // The negated comparison also catches NaN, which would reach the cast below if the test were
    // written as `scaled <= min`. A delta of 40000 scales past the 32-bit maximum and is held
    // there by the next test.
    if (!(scaled > std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (!(scaled < std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(scaled);
}

// A name that is present with the value false counts as not held.
bool holds(const std::map<std::string, bool>& modifiers, const char* name) {
    auto found = modifiers.find(name);
    return found != modifiers.end() && found->second;
}

std::uint16_t maskOf(PointerButton button) {
    switch (button) {
    case PointerButton::left:
        return 1;
    case PointerButton::right:
        return 2;
    case PointerButton::center:
        return 4;
    case PointerButton::button4:
        return 8;
    case PointerButton::button5:
        return 16;
    }
    return 1;
}

} // namespace

PointerInputEvent pointerEvent(std::string_view kind, double x, double y, std::string_view button) {
    PointerInputEvent event;
    event.kind = kind == "down" ? PointerEventKind::buttonDown
               : kind == "up"   ? PointerEventKind::buttonUp
                                : PointerEventKind::absoluteMove;
    event.normalizedX = normalized(x);
    event.normalizedY = normalized(y);
    event.button = button == "secondary" ? PointerButton::right
                 : button == "tertiary"  ? PointerButton::center
                                         : PointerButton::left;
    // A move that names a button is a drag and keeps that button's bit: "move" with "secondary"
    // gives mask 2. With "none" or no name the mask is 0, though event.button still reads left.
    // "up" also gives 0, with event.button telling which button was released.
    const bool drag = kind == "move" && !button.empty() && button != "none";
    event.buttonMask = kind == "down" || drag ? maskOf(event.button) : 0;
    return event;
}

ScrollInputEvent scrollEvent(double deltaX, double deltaY, bool precise) {
    ScrollInputEvent event;
    event.deltaXFixed16_16 = fixed16(deltaX);
    event.deltaYFixed16_16 = fixed16(deltaY);
    event.phase = ScrollPhase::none;
    event.precise = precise;
    return event;
}

KeyboardInputEvent keyboardEvent(std::uint16_t hidUsage, bool isDown, const std::map<std::string, bool>& modifiers,
                                 bool isRepeat) {
    KeyboardInputEvent event;
    event.hidUsage = hidUsage;
    event.isDown = isDown;
    event.isRepeat = isRepeat;
    if (holds(modifiers, "shift"))
        event.modifiers.insert(KeyboardModifiers::shift);
    if (holds(modifiers, "control") || holds(modifiers, "ctrl"))
        event.modifiers.insert(KeyboardModifiers::control);
    if (holds(modifiers, "option") || holds(modifiers, "alt"))
        event.modifiers.insert(KeyboardModifiers::option);
    if (holds(modifiers, "command") || holds(modifiers, "meta"))
        event.modifiers.insert(KeyboardModifiers::command);
    if (holds(modifiers, "function") || holds(modifiers, "fn") || hidUsage == keyFunction)
        event.modifiers.insert(KeyboardModifiers::function);
    return event;
}

// Press and release both match, as do chords with further modifiers held, so a caller that wants
// one paste per press must look at the key's direction itself.
bool isPasteChord(std::uint16_t hidUsage, const std::map<std::string, bool>& modifiers) {
    return hidUsage == keyV && (holds(modifiers, "command") || holds(modifiers, "meta"));
}

std::vector<TypedKey> typedKeys(std::string_view text) {
    std::vector<TypedKey> keys;
    // Splitting by grapheme cluster keeps "\r\n" together, so it yields one Return rather than
    // two, and keeps a letter with its combining marks in a single key.
    for (std::string& character : graphemeClusters(text)) {
        if (character == "\n" || character == "\r" || character == "\r\n")
            keys.push_back({keyReturn, {}});
        else if (character == "\t")
            keys.push_back({keyTab, {}});
        else
            keys.push_back({keyText, std::move(character)});
    }
    return keys;
}

} // namespace orvant::BrowserInput
