/*
 * Builds the error thrown when a WebSocket frame is refused, pairing a case that callers can
 * compare with a ready-made message. Two of the factories append the offending number to the
 * case's fixed text, and the other two pass the case alone.
 */
#pragma once

#include "platform/runtime/OrvantError.h"

#include <cstdint>
#include <string>

namespace orvant {

enum class WebSocketFrameErrorCase { invalidOpcode, frameTooLarge, unmaskedClientFrame, invalidUTF8 };

// What the frame codec refuses; a real channel that is already closed refuses sends with
// invalidOpcode(0).
class WebSocketFrameError : public OrvantError<WebSocketFrameError, WebSocketFrameErrorCase> {
public:
    // The entries carry no keys, so their order must follow the enumerators; a new case needs its
    // text at the same position and a larger count.
    static constexpr CaseTexts<Case, 4> texts{{
        "Invalid WebSocket opcode: ",
        "WebSocket frame exceeds maximum allowed size: ",
        "Client WebSocket frames must be masked (RFC 6455)",
        "WebSocket text frame contains invalid UTF-8 data",
    }};

    static WebSocketFrameError invalidOpcode(std::uint8_t opcode) {
        return {Case::invalidOpcode, withNumber(Case::invalidOpcode, opcode)};
    }
    static WebSocketFrameError frameTooLarge(std::uint64_t length) {
        return {Case::frameTooLarge, withNumber(Case::frameTooLarge, length)};
    }
    static WebSocketFrameError unmaskedClientFrame() { return WebSocketFrameError(Case::unmaskedClientFrame); }
    static WebSocketFrameError invalidUTF8() { return WebSocketFrameError(Case::invalidUTF8); }

private:
    using OrvantError::OrvantError;

    // An opcode widens to 64 bits on the way in, so it prints as digits and not as a character:
    // opcode 3 gives "Invalid WebSocket opcode: 3".
    static std::string withNumber(Case errorCase, std::uint64_t number) {
        return std::string(texts[errorCase]) + std::to_string(number);
    }
};

} // namespace orvant
