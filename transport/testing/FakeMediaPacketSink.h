#pragma once

#include "platform/runtime/OneShotContinuation.h"
#include "transport/ControlTransportError.h"
#include "transport/MediaPacketSink.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orvant::testing {

// A sink that keeps what it is sent. While held, a send stays on the wire until release(); after
// failWith(), every send fails with that error.
class FakeMediaPacketSink final : public MediaPacketSink {
public:
    explicit FakeMediaPacketSink(runtime::Executor executor)
        : executor_(std::move(executor)) {}

    asio::awaitable<void> send(MediaPacket packet) override;
    runtime::Executor executor() const override { return executor_; }

    void hold();
    // Ends every send on the wire and lets later ones through.
    void release();
    void failWith(ControlTransportError error);

    // Every packet a send began with, in order.
    std::vector<MediaPacket> sent() const;
    // Sends begun and not yet ended.
    std::size_t onTheWire() const;

private:
    runtime::Executor executor_;
    mutable std::mutex lock_;
    bool held_ = false;
    std::optional<ControlTransportError> failure_;
    std::vector<MediaPacket> sent_;
    std::vector<std::shared_ptr<runtime::OneShotContinuation<runtime::Unit>>> waiting_;
};

} // namespace orvant::testing
