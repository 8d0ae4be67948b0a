#pragma once

#include "platform/runtime/OrvantError.h"

#include <string>

namespace orvant {

enum class ControlTransportErrorCase {
    connectionFailed,
    framingFailed,
    receiveBufferOverflow,
    connectionClosed,
    unresolvedRemoteEndpoint
};

// The one error of both native channels and their listeners; the description shows the payload.
class ControlTransportError : public OrvantError<ControlTransportError, ControlTransportErrorCase> {
public:
    static ControlTransportError connectionFailed(std::string text);
    static ControlTransportError framingFailed(std::string text);
    // `channel` is "control" or "media".
    static ControlTransportError receiveBufferOverflow(std::string channel);
    static ControlTransportError connectionClosed();
    static ControlTransportError unresolvedRemoteEndpoint();

    // The text or channel word the case carries; empty for the cases without one.
    const std::string& payload() const noexcept { return payload_; }

private:
    ControlTransportError(Case errorCase, std::string payload, std::string description)
        : OrvantError(errorCase, std::move(description))
        , payload_(std::move(payload)) {}

    std::string payload_;
};

} // namespace orvant
