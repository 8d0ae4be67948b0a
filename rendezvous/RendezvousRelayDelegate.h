#pragma once

#include "protocol/Bytes.h"

#include <string>

namespace orvant {

// An optional observer of relay sessions, told of each event just before the matching callback of the
// relay client.
class RendezvousRelayDelegate {
public:
    virtual ~RendezvousRelayDelegate() = default;
    virtual void rendezvousDidStartSession(const std::string& /*sessionID*/, const std::string& /*clientID*/) {}
    virtual void rendezvousDidReceiveTextMessage(const std::string& /*text*/, const std::string& /*sessionID*/) {}
    virtual void rendezvousDidReceiveBinaryData(const Bytes& data, const std::string& sessionID) = 0;
    virtual void rendezvousDidEndSession(const std::string& sessionID) = 0;
};

} // namespace orvant
