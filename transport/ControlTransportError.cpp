#include "transport/ControlTransportError.h"

namespace orvant {

ControlTransportError::ControlTransportError(Case errorCase, std::string payload, std::string description)
    : case_(errorCase)
    , payload_(std::move(payload))
    , description_(std::move(description)) {}

ControlTransportError ControlTransportError::connectionFailed(std::string text) {
    std::string description = "control connection failed: " + text;
    return {Case::connectionFailed, std::move(text), std::move(description)};
}

ControlTransportError ControlTransportError::framingFailed(std::string text) {
    std::string description = "invalid control byte stream: " + text;
    return {Case::framingFailed, std::move(text), std::move(description)};
}

ControlTransportError ControlTransportError::receiveBufferOverflow(std::string channel) {
    std::string description = channel + " receive buffer overflow";
    return {Case::receiveBufferOverflow, std::move(channel), std::move(description)};
}

ControlTransportError ControlTransportError::connectionClosed() {
    return {Case::connectionClosed, {}, "control connection closed"};
}

ControlTransportError ControlTransportError::unresolvedRemoteEndpoint() {
    return {Case::unresolvedRemoteEndpoint, {}, "control connection did not resolve to an IP host"};
}

} // namespace orvant
