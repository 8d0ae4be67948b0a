/*
 * Builds transport errors through named factories, each pairing a case with a payload and a
 * readable description. Factories that take text keep it raw as the payload and work it into the
 * description; the others pass an empty payload and fixed wording.
 */
#include "transport/ControlTransportError.h"

namespace orvant {

ControlTransportError ControlTransportError::connectionFailed(std::string text) {
    // Composed before the text is moved into the payload; afterwards the string could no longer be
    // relied on.
    std::string description = "control connection failed: " + text;
    return ControlTransportError(Case::connectionFailed, std::move(text), std::move(description));
}

ControlTransportError ControlTransportError::framingFailed(std::string text) {
    std::string description = "invalid control byte stream: " + text;
    return ControlTransportError(Case::framingFailed, std::move(text), std::move(description));
}

ControlTransportError ControlTransportError::receiveBufferOverflow(std::string channel) {
    // Here the payload leads the message: "media" gives "media receive buffer overflow".
    std::string description = channel + " receive buffer overflow";
    return ControlTransportError(Case::receiveBufferOverflow, std::move(channel), std::move(description));
}

ControlTransportError ControlTransportError::connectionClosed() {
    return ControlTransportError(Case::connectionClosed, {}, "control connection closed");
}

ControlTransportError ControlTransportError::unresolvedRemoteEndpoint() {
    return ControlTransportError(Case::unresolvedRemoteEndpoint, {},
                                 "control connection did not resolve to an IP host");
}

} // namespace orvant
