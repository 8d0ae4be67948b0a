#pragma once

#include "platform/runtime/Runtime.h"
#include "session/ControlFrameIO.h"
#include "transport/ControlConnection.h"

#include <memory>

namespace orvant {

// ControlFrameIO over one ControlConnection. An actor on a strand of its own, bound to the connection's
// context, whose waits for the network happen while the strand is free, so a receive waiting for the peer
// never holds up a send. Everyone who uses one object shares the single read position of the connection's
// frame stream. Neither starts nor cancels the connection.
class NetworkControlFrameIO final : public ControlFrameIO {
public:
    explicit NetworkControlFrameIO(std::shared_ptr<ControlConnection> connection);

    boost::asio::awaitable<void> send(ControlFrame frame) override;
    boost::asio::awaitable<ControlFrame> receive(std::stop_token token = {}) override;

private:
    runtime::Strand actor_;
    std::shared_ptr<ControlConnection> connection_;
    std::shared_ptr<ControlConnection::ElementStream> iterator_;
};

} // namespace orvant
