#pragma once

#include "protocol/KeyboardInputEvent.h"
#include "protocol/PointerInputEvent.h"
#include "protocol/ScrollInputEvent.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The input events a browser's messages stand for.
namespace orvant::BrowserInput {

inline constexpr std::uint16_t keyV = 25;
inline constexpr std::uint16_t keyFunction = 255;
inline constexpr std::uint16_t keyReturn = 40;
inline constexpr std::uint16_t keyTab = 43;
// The key typed text rides on: the text stands in for its own character.
inline constexpr std::uint16_t keyText = 4;
inline constexpr std::uint16_t keyControl = 224;

// "move", "down" or "up" (anything else moves); "primary", "secondary" or "tertiary" (anything else is
// the primary button); x and y across the display, clamped to 0 ... 1.
PointerInputEvent pointerEvent(std::string_view kind, double x, double y, std::string_view button);
// Deltas in 16.16 fixed point, clamped to 32 bits.
ScrollInputEvent scrollEvent(double deltaX, double deltaY, bool precise);
// The modifier names a browser uses ("shift", "control"/"ctrl", "option"/"alt", "command"/"meta",
// "function"/"fn"); the fn key always carries the function modifier.
KeyboardInputEvent keyboardEvent(std::uint16_t hidUsage, bool isDown, const std::map<std::string, bool>& modifiers,
                                 bool isRepeat);
// Command+V: the host's own paste instead of the key.
bool isPasteChord(std::uint16_t hidUsage, const std::map<std::string, bool>& modifiers);

// One character of typed text: Return for a line break (also "\r\n"), Tab, else the character itself.
struct TypedKey {
    std::uint16_t hidUsage = keyText;
    std::string text; // empty for Return and Tab
    friend bool operator==(const TypedKey&, const TypedKey&) = default;
};
std::vector<TypedKey> typedKeys(std::string_view text);

} // namespace orvant::BrowserInput
