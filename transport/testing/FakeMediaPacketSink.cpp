/*
 * Records packets under one lock and lets a test decide when a send finishes and whether it fails.
 * A held send parks on a one-shot wait that release() ends.
 */
#include "transport/testing/FakeMediaPacketSink.h"

namespace orvant::testing {

asio::awaitable<void> FakeMediaPacketSink::send(MediaPacket packet) {
    std::shared_ptr<runtime::OneShotContinuation<runtime::Unit>> wire;
    {
        std::lock_guard guard(lock_);
        // The failure is checked first, so it wins over a hold and the refused packet is not
        // recorded.
        if (failure_) {
            throw *failure_;
        }
        sent_.push_back(std::move(packet));
        if (held_) {
            wire = runtime::OneShotContinuation<runtime::Unit>::make();
            waiting_.push_back(wire);
        }
    }
    // Awaited outside the lock, which release() needs in order to end this wait.
    if (wire) {
        co_await wire->wait();
    }
}

void FakeMediaPacketSink::hold() {
    std::lock_guard guard(lock_);
    held_ = true;
}

void FakeMediaPacketSink::release() {
    std::vector<std::shared_ptr<runtime::OneShotContinuation<runtime::Unit>>> ended;
    {
        std::lock_guard guard(lock_);
        held_ = false;
        ended.swap(waiting_);
    }
    // Resumed outside the lock, so that a continuing send can call the sink again without a
    // deadlock.
    for (auto& wire : ended) {
        wire->resume(runtime::Unit{});
    }
}

// Affects later sends only; those already parked still end normally on release().
void FakeMediaPacketSink::failWith(ControlTransportError error) {
    std::lock_guard guard(lock_);
    failure_ = std::move(error);
}

std::vector<MediaPacket> FakeMediaPacketSink::sent() const {
    std::lock_guard guard(lock_);
    return sent_;
}

std::size_t FakeMediaPacketSink::onTheWire() const {
    std::lock_guard guard(lock_);
    return waiting_.size();
}

} // namespace orvant::testing
