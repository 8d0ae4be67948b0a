/*
 * Moves media packets from producers to a sink through a short dropping buffer, with the shared
 * state confined to one strand. The public coroutines hop onto that strand and call their OnActor
 * counterparts. An accepted packet starts a drain task if none is running; the drain sends packets
 * one by one until the buffer is empty or a send fails. A failure is stored, and later enqueue and
 * finish calls throw it.
 */
#include "transport/LowLatencyMediaSender.h"

#include "platform/runtime/OnStrand.h"
#include "transport/ControlTransportError.h"

#include <boost/asio/defer.hpp>
#include <cassert>

namespace orvant {

namespace {

// This and the other work objects own a share of the sender, keeping it alive until the call has
// run on the strand.
struct EnqueueWork {
    std::shared_ptr<LowLatencyMediaSender> sender;
    MediaPacket packet;
    MediaBufferEnqueueResult operator()() { return sender->enqueueOnActor(std::move(packet)); }
};

struct DroppedWork {
    std::shared_ptr<LowLatencyMediaSender> sender;
    std::int64_t operator()() const { return sender->droppedPacketsOnActor(); }
};

struct FinishWork {
    std::shared_ptr<LowLatencyMediaSender> sender;
    asio::awaitable<void> operator()() const { return sender->finishOnActor(); }
};

} // namespace

std::shared_ptr<LowLatencyMediaSender> LowLatencyMediaSender::create(std::shared_ptr<MediaPacketSink> sink,
                                                                     std::int64_t capacity) {
    return std::shared_ptr<LowLatencyMediaSender>(new LowLatencyMediaSender(std::move(sink), capacity));
}

// actor_ is declared before sink_, so the strand is built from the sink's executor before the
// pointer is moved away. The sink must not be null.
LowLatencyMediaSender::LowLatencyMediaSender(std::shared_ptr<MediaPacketSink> sink, std::int64_t capacity)
    : actor_(runtime::makeStrand(sink->executor()))
    , sink_(std::move(sink))
    , buffer_(capacity) {}

asio::awaitable<MediaBufferEnqueueResult> LowLatencyMediaSender::enqueue(MediaPacket packet) {
    EnqueueWork work{shared_from_this(), std::move(packet)};
    co_return co_await runtime::onStrand(actor_, std::move(work));
}

asio::awaitable<std::int64_t> LowLatencyMediaSender::droppedPackets() {
    DroppedWork work{shared_from_this()};
    co_return co_await runtime::onStrand(actor_, std::move(work));
}

asio::awaitable<void> LowLatencyMediaSender::finish() {
    FinishWork work{shared_from_this()};
    co_await runtime::onStrand(actor_, std::move(work));
}

MediaBufferEnqueueResult LowLatencyMediaSender::enqueueOnActor(MediaPacket packet) {
    assert(actor_.running_in_this_thread());
    // Thrown before the buffer is touched, so a packet offered after the failure does not add to
    // the drop count.
    if (terminalError_)
        throw *terminalError_;
    MediaBufferEnqueueResult result = buffer_.enqueue(std::move(packet));
    droppedPackets_ += result.droppedPackets;
    // At most one drain exists, which keeps packets in order; a running one picks up this packet
    // on a later pass.
    if (result.accepted && !drainTask_) {
        // Binding shared ownership lets the drain outlive the caller's last reference to the
        // sender.
        runtime::Task::Body drain = std::bind_front(&LowLatencyMediaSender::drainLoop, shared_from_this());
        drainTask_ = runtime::Task::spawn(actor_, std::move(drain));
    }
    return result;
}

std::int64_t LowLatencyMediaSender::droppedPacketsOnActor() const {
    assert(actor_.running_in_this_thread());
    return droppedPackets_;
}

asio::awaitable<void> LowLatencyMediaSender::drainLoop(std::stop_token) {
    // A spawned task starts inline; the enqueue that started it returns first, as with a task started later.
    // Deferred, the drain continues on this thread once that enqueue is done, without waking another.
    co_await asio::defer(actor_, asio::use_awaitable);
    while (true) {
        // Nothing suspends between an empty pop and the reset below, so no enqueue can slip in and
        // leave its packet without a drain.
        std::optional<MediaPacket> packet = buffer_.popFirst();
        if (!packet) {
            drainTask_.reset();
            co_return;
        }
        std::optional<std::string> failure;
        try {
            // The strand is free while this waits, so enqueue may add to, replace or clear the
            // buffer before the next pop.
            co_await sink_->send(std::move(*packet));
        } catch (const ControlTransportError& error) {
            failure = error.description();
        }
        if (failure) {
            // Packets still waiting stay where they are: nothing more is sent.
            terminalError_ = LowLatencyMediaSenderError::transportFailed(*failure);
            drainTask_.reset();
            co_return;
        }
    }
}

asio::awaitable<void> LowLatencyMediaSender::finishOnActor() {
    if (drainTask_) {
        // A copy is needed because the drain resets drainTask_ itself before it completes.
        runtime::Task running = *drainTask_;
        co_await running.completion();
    }
    // Checked after the wait, so a failure in the drain just awaited is reported too.
    if (terminalError_)
        throw *terminalError_;
}

} // namespace orvant
