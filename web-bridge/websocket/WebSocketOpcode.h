#pragma once

#include <cstdint>
#include <optional>

namespace orvant {

// The frame opcodes of RFC 6455 that this server knows.
enum class WebSocketOpcode : std::uint8_t {
    continuation = 0,
    text = 1,
    binary = 2,
    close = 8,
    ping = 9,
    pong = 10,
};

// None for 3 to 7 and 11 to 255.
constexpr std::optional<WebSocketOpcode> webSocketOpcodeFromRawValue(std::uint8_t raw) {
    switch (raw) {
    case 0:
    case 1:
    case 2:
    case 8:
    case 9:
    case 10:
        return static_cast<WebSocketOpcode>(raw);
    default:
        return std::nullopt;
    }
}

} // namespace orvant
