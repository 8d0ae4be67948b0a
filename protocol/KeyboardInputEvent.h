#pragma once

#include "protocol/Bytes.h"
#include "protocol/KeyboardModifiers.h"

#include <optional>
#include <string>

namespace orvant {

// A viewer's key event: the USB HID usage (keyboard page), direction, modifiers, auto-repeat and the text
// the key produced, if any.
struct KeyboardInputEvent {
    std::uint16_t hidUsage = 0;
    bool isDown = false;
    KeyboardModifiers modifiers;
    bool isRepeat = false;
    std::optional<std::string> characters;

    // An empty text is sent as no characters field at all.
    Bytes encodeTLV() const;
    // Characters that are not UTF-8 decode as none rather than failing the event.
    static KeyboardInputEvent decodeTLV(ByteView body);

    friend bool operator==(const KeyboardInputEvent&, const KeyboardInputEvent&) = default;
};

} // namespace orvant
