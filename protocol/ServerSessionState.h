/*
 * Declares the states of a host session and the events named alongside them, with their
 * conversions to text. The rules for moving between states are not part of these declarations.
 */
#pragma once

#include <optional>
#include <string_view>

namespace orvant {

// The values index the name table, so insert or reorder both together.
enum class ServerSessionState {
    idle,
    tlsReady,
    helloComplete,
    authenticated,
    capabilitiesAccepted,
    offerSent,
    offerAccepted,
    provisioningDisplay,
    readyForMedia,
    streaming,
    reconnecting,
    closed,
};

// The raw value is the case name.
std::string_view rawValue(ServerSessionState state);
// Exact case names only.
std::optional<ServerSessionState> serverSessionStateFromRawValue(std::string_view raw);
// Input counts in streaming alone; readyForMedia and reconnecting refuse it.
inline bool acceptsInput(ServerSessionState state) {
    return state == ServerSessionState::streaming;
}

// Order is tied to its name table in the same way.
enum class ServerSessionEvent {
    tlsEstablished,
    clientHelloAccepted,
    authenticationSucceeded,
    capabilitiesAccepted,
    offerSent,
    offerAccepted,
    displayProvisioningStarted,
    displayAndEncoderReady,
    mediaChannelBound,
    controlChannelLost,
    controlChannelResumed,
    close,
};

std::string_view caseName(ServerSessionEvent event);

} // namespace orvant
