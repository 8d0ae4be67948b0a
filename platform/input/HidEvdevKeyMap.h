#pragma once

#include <cstdint>
#include <optional>

namespace orvant::input {

// USB HID keyboard-page usages to Linux input key codes (linux/input-event-codes.h), the codes an X
// server with the evdev keymap offers as keycode = code + 8. Covers the keys viewers send; the fn key
// (usage 255) has no key on this desktop.
std::optional<std::uint16_t> evdevKeyCode(std::uint16_t hidUsage);

} // namespace orvant::input
