/*
 * Builds the errors of WebSocket client tasks by joining a fixed text for the case with the detail
 * of one failure. The factories cover the cases that carry a reason or a close code; `cancelled`
 * and `notRunning` have no factory and are made from the case alone.
 */
#pragma once

#include "platform/runtime/OrvantError.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orvant {

enum class WebSocketTaskErrorCase { connectionFailed, closedByPeer, transportFailed, cancelled, notRunning };

// Why a WebSocket client task could not send or receive.
class WebSocketTaskError : public OrvantError<WebSocketTaskError, WebSocketTaskErrorCase> {
public:
    // One text per enumerator, in the enumerators' order; a new case needs its text at the same
    // position and a larger count.
    static constexpr CaseTexts<Case, 5> texts{{
        "WebSocket connection failed",
        "WebSocket closed by the server",
        "WebSocket transport failed",
        "WebSocket task was cancelled",
        "Task is not running",
    }};

    using OrvantError::OrvantError;

    // The connection, its TLS handshake (the server's certificate included) or the upgrade failed.
    static WebSocketTaskError connectionFailed(std::string_view reason) { return because(Case::connectionFailed, reason); }
    static WebSocketTaskError transportFailed(std::string_view reason) { return because(Case::transportFailed, reason); }
    // The code follows the case's text: 1001 adds " (code 1001)".
    static WebSocketTaskError closedByPeer(std::uint16_t code) {
        return WebSocketTaskError(Case::closedByPeer,
                                  tableTextWith(Case::closedByPeer, " (code " + std::to_string(code) + ")"));
    }

private:
    static WebSocketTaskError because(Case errorCase, std::string_view reason) {
        return WebSocketTaskError(errorCase, tableTextWith(errorCase, ": " + std::string(reason)));
    }
};

} // namespace orvant
