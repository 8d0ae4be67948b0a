#pragma once

#include "protocol/ServerHello.h"
#include "protocol/SessionOffer.h"
#include "protocol/SessionReady.h"

#include <cstdint>

namespace orvant {

// What the host announced in a completed viewer-side handshake, and where the numbering goes on.
struct ClientHandshakeResult {
    ServerHello serverHello;
    SessionOffer offer;
    SessionReady ready;
    std::uint32_t nextClientSequence;
    std::uint32_t lastServerSequence;
};

} // namespace orvant
