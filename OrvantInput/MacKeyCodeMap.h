#pragma once

#include <cstdint>
#include <optional>

namespace orvant {

// The fixed translation between USB HID keyboard-page usages (what viewers send) and the key codes the
// injector works with; 255 is the fn (Globe) key. Lookups are safe from any thread.
struct MacKeyCodeMap {
    static std::optional<std::uint16_t> keyCode(std::uint16_t hidUsage);
    static std::optional<std::uint16_t> hidUsage(std::uint16_t keyCode);
};

} // namespace orvant
