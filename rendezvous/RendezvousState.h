#pragma once

#include "rendezvous/DeviceID.h"

#include <optional>
#include <string>

namespace orvant {

// What the relay client publishes about itself.
struct RendezvousState {
    enum class Kind {
        online,       // registered on a relay node, no session in progress
        inSession,    // a relay session was bound
        error,        // a failure text
        disconnected, // at creation and after disconnect()
        connecting,   // the partner link is being opened
        notConfigured, // hosting asked for with no relay node to register on
    };

    Kind kind = Kind::disconnected;
    std::optional<DeviceID> deviceID;   // online
    std::string sessionID;              // inSession
    std::string partnerDeviceID;        // inSession: the client device ID the relay announced, or "Relay"
    std::string errorText;              // error

    static RendezvousState online(DeviceID id) { return {Kind::online, id, {}, {}, {}}; }
    static RendezvousState inSession(std::string session, std::string partner) {
        return {Kind::inSession, std::nullopt, std::move(session), std::move(partner), {}};
    }
    static RendezvousState error(std::string text) { return {Kind::error, std::nullopt, {}, {}, std::move(text)}; }
    static RendezvousState disconnected() { return {}; }
    static RendezvousState connecting() { return {Kind::connecting, std::nullopt, {}, {}, {}}; }
    static RendezvousState notConfigured() { return {Kind::notConfigured, std::nullopt, {}, {}, {}}; }

    bool isConnected() const { return kind == Kind::online || kind == Kind::inSession; }

    friend bool operator==(const RendezvousState&, const RendezvousState&) = default;
};

} // namespace orvant
