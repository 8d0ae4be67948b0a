#pragma once

#include "protocol/ClientHello.h"
#include "protocol/DisplayCapabilities.h"
#include "protocol/ServerSessionState.h"
#include "protocol/SessionOffer.h"
#include "protocol/SessionReady.h"

#include <cstdint>

namespace orvant {

// What a completed host-side handshake agreed, and where the control channel's numbering goes on.
struct ServerHandshakeResult {
    ClientHello clientHello;
    DisplayCapabilities capabilities;
    SessionOffer offer;
    SessionReady ready;
    ServerSessionState state;
    std::uint32_t lastClientSequence;
    std::uint32_t nextServerSequence;
};

} // namespace orvant
