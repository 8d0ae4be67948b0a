/*
 * Translates session states and events to their names, and state names back to states. Each table
 * is indexed by the enumerator's numeric value, so its order must follow the enum in the header.
 */
#include "protocol/ServerSessionState.h"

#include <array>

namespace orvant {

namespace {

// A name too few would still compile and leave an empty text at the end.
constexpr std::array<std::string_view, 12> stateNames = {
    "idle",         "tlsReady",      "helloComplete",       "authenticated", "capabilitiesAccepted",
    "offerSent",    "offerAccepted", "provisioningDisplay", "readyForMedia", "streaming",
    "reconnecting", "closed",
};

constexpr std::array<std::string_view, 12> eventNames = {
    "tlsEstablished",    "clientHelloAccepted", "authenticationSucceeded",    "capabilitiesAccepted",
    "offerSent",         "offerAccepted",       "displayProvisioningStarted", "displayAndEncoderReady",
    "mediaChannelBound", "controlChannelLost",  "controlChannelResumed",      "close",
};

} // namespace

std::string_view rawValue(ServerSessionState state) {
    // at() throws std::out_of_range for a value beyond the table instead of reading past it.
    return stateNames.at(static_cast<std::size_t>(state));
}

// The index of the matching name is the state's value: "tlsReady" is found at 1. Case counts, and
// an unknown name gives nullopt.
std::optional<ServerSessionState> serverSessionStateFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < stateNames.size(); ++i) {
        if (stateNames[i] == raw) {
            return static_cast<ServerSessionState>(i);
        }
    }
    return std::nullopt;
}

std::string_view caseName(ServerSessionEvent event) {
    return eventNames.at(static_cast<std::size_t>(event));
}

} // namespace orvant
