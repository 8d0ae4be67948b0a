#pragma once

#include "platform/runtime/Runtime.h"
#include "protocol/MediaPacket.h"

namespace orvant {

namespace asio = boost::asio;

// Where a media sender's packets go, one at a time: the native media connection (a test's fake in
// transport/testing). A send completes once the channel has taken the packet; it fails with ControlTransportError.
class MediaPacketSink {
public:
    virtual ~MediaPacketSink() = default;

    virtual asio::awaitable<void> send(MediaPacket packet) = 0;
    // The context the sink runs on; a sender made for it binds to the same one.
    virtual runtime::Executor executor() const = 0;
};

} // namespace orvant
