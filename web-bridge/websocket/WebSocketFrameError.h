/*
 * Describes why a client frame was refused, both as readable text and as the status code for
 * closing the connection. The decoder throws these errors through the factories, which pair a case
 * with its text and, where it helps, the offending number. Whoever catches one can ask closeStatus
 * for the code to send.
 */
#pragma once

#include "platform/runtime/OrvantError.h"

#include <cstdint>
#include <string>

namespace orvant {

enum class WebSocketFrameErrorCase { invalidOpcode, frameTooLarge, unmaskedClientFrame, invalidUTF8, controlFrameTooLarge };

// What the frame codec refuses; a real channel that is already closed refuses sends with
// invalidOpcode(0).
class WebSocketFrameError : public OrvantError<WebSocketFrameError, WebSocketFrameErrorCase> {
public:
    // Listed in the order of the enumerators, so a new case needs its text at the same position.
    // Texts ending in a colon and a space are completed by withNumber.
    static constexpr CaseTexts<Case, 5> texts{{
        "Invalid WebSocket opcode: ",
        "WebSocket frame exceeds maximum allowed size: ",
        "Client WebSocket frames must be masked (RFC 6455)",
        "WebSocket text frame contains invalid UTF-8 data",
        "WebSocket control frame exceeds 125 bytes: ",
    }};

    static WebSocketFrameError invalidOpcode(std::uint8_t opcode) {
        return {Case::invalidOpcode, withNumber(Case::invalidOpcode, opcode)};
    }
    static WebSocketFrameError frameTooLarge(std::uint64_t length) {
        return {Case::frameTooLarge, withNumber(Case::frameTooLarge, length)};
    }
    static WebSocketFrameError unmaskedClientFrame() { return WebSocketFrameError(Case::unmaskedClientFrame); }
    static WebSocketFrameError invalidUTF8() { return WebSocketFrameError(Case::invalidUTF8); }
    static WebSocketFrameError controlFrameTooLarge(std::uint64_t length) {
        return {Case::controlFrameTooLarge, withNumber(Case::controlFrameTooLarge, length)};
    }

    // The status code of the close frame that answers this error (RFC 6455 7.4.1).
    std::uint16_t closeStatus() const {
        // An oversized control frame counts as a protocol error, 1002, not as 1009, because its
        // cap comes from the protocol and not from a configurable payload limit.
        switch (errorCase()) {
        case Case::frameTooLarge:
            return 1009;
        case Case::invalidUTF8:
            return 1007;
        case Case::invalidOpcode:
        case Case::unmaskedClientFrame:
        case Case::controlFrameTooLarge:
            break;
        }
        return 1002;
    }

private:
    using OrvantError::OrvantError;

    // The opcode arrives widened from 8 bits, so it prints as a number and not as a character: 3
    // gives "Invalid WebSocket opcode: 3".
    static std::string withNumber(Case errorCase, std::uint64_t number) {
        return std::string(texts[errorCase]) + std::to_string(number);
    }
};

} // namespace orvant
