#include "transport/LowLatencyMediaSender.h"

#include "transport/ControlTransportError.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cassert>

namespace orvant {

LowLatencyMediaSenderError::LowLatencyMediaSenderError(std::string text)
    : text_(std::move(text))
    , description_("media sender failed: " + text_) {}

LowLatencyMediaSenderError LowLatencyMediaSenderError::transportFailed(std::string text) {
    return LowLatencyMediaSenderError(std::move(text));
}

namespace {

asio::awaitable<MediaBufferEnqueueResult> enqueueThere(std::shared_ptr<LowLatencyMediaSender> sender,
                                                       MediaPacket packet) {
    co_return sender->enqueueOnActor(std::move(packet));
}

asio::awaitable<std::int64_t> droppedThere(std::shared_ptr<LowLatencyMediaSender> sender) {
    co_return sender->droppedPacketsOnActor();
}

} // namespace

std::shared_ptr<LowLatencyMediaSender>
LowLatencyMediaSender::create(std::shared_ptr<MediaConnection> connection, std::int64_t capacity,
                              runtime::Executor executor) {
    return std::shared_ptr<LowLatencyMediaSender>(
        new LowLatencyMediaSender(std::move(connection), capacity, std::move(executor)));
}

LowLatencyMediaSender::LowLatencyMediaSender(std::shared_ptr<MediaConnection> connection,
                                             std::int64_t capacity, runtime::Executor executor)
    : actor_(asio::make_strand(executor))
    , connection_(std::move(connection))
    , buffer_(capacity) {}

asio::awaitable<MediaBufferEnqueueResult> LowLatencyMediaSender::enqueue(MediaPacket packet) {
    co_return co_await asio::co_spawn(actor_, enqueueThere(shared_from_this(), std::move(packet)),
                                      asio::use_awaitable);
}

asio::awaitable<std::int64_t> LowLatencyMediaSender::droppedPackets() {
    co_return co_await asio::co_spawn(actor_, droppedThere(shared_from_this()), asio::use_awaitable);
}

asio::awaitable<void> LowLatencyMediaSender::finish() {
    auto self = shared_from_this();
    co_await asio::co_spawn(actor_, self->finishOnActor(), asio::use_awaitable);
}

MediaBufferEnqueueResult LowLatencyMediaSender::enqueueOnActor(MediaPacket packet) {
    assert(actor_.running_in_this_thread());
    if (terminalError_)
        throw *terminalError_;
    MediaBufferEnqueueResult result = buffer_.enqueue(std::move(packet));
    droppedPackets_ += result.droppedPackets;
    if (result.accepted && !drainTask_) {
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
    co_await asio::post(actor_, asio::use_awaitable);
    while (true) {
        std::optional<MediaPacket> packet = buffer_.popFirst();
        if (!packet) {
            drainTask_.reset();
            co_return;
        }
        std::optional<std::string> failure;
        try {
            co_await connection_->send(std::move(*packet));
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
        runtime::Task running = *drainTask_;
        co_await running.completion();
    }
    if (terminalError_)
        throw *terminalError_;
}

} // namespace orvant
