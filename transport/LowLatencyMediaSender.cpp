#include "transport/LowLatencyMediaSender.h"

#include "transport/ControlTransportError.h"

#include <boost/asio/append.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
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

// Runs `work` on the actor and completes the caller with its result or its exception. An idle actor runs it
// at once on the caller's thread, and the caller resumes queued behind it on that thread: no other pool
// thread is woken for a call that takes microseconds.
template <class R, class Work> struct ActorCall {
    runtime::Strand actor;
    Work work;

    template <class Handler> struct Run {
        Work work;
        Handler handler;
        asio::associated_executor_t<Handler, runtime::Executor> executor;

        void operator()() {
            std::exception_ptr error;
            R result{};
            try {
                result = work();
            } catch (...) {
                error = std::current_exception();
            }
            asio::defer(executor, asio::append(std::move(handler), error, std::move(result)));
        }
    };

    template <class Handler> void operator()(Handler&& handler) {
        using Decayed = std::decay_t<Handler>;
        auto executor = asio::get_associated_executor(handler, runtime::sharedExecutor());
        // The caller may resume, and this initiation be gone, before dispatch returns: copies only.
        runtime::Strand target = actor;
        Run<Decayed> run{std::move(work), std::forward<Handler>(handler), std::move(executor)};
        asio::dispatch(target, std::move(run));
    }
};

template <class R, class Work> asio::awaitable<R> onActor(runtime::Strand actor, Work work) {
    ActorCall<R, Work> call{std::move(actor), std::move(work)};
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, R)>(
        std::move(call), asio::use_awaitable);
}

struct EnqueueWork {
    std::shared_ptr<LowLatencyMediaSender> sender;
    MediaPacket packet;
    MediaBufferEnqueueResult operator()() { return sender->enqueueOnActor(std::move(packet)); }
};

struct DroppedWork {
    std::shared_ptr<LowLatencyMediaSender> sender;
    std::int64_t operator()() const { return sender->droppedPacketsOnActor(); }
};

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
    EnqueueWork work{shared_from_this(), std::move(packet)};
    co_return co_await onActor<MediaBufferEnqueueResult>(actor_, std::move(work));
}

asio::awaitable<std::int64_t> LowLatencyMediaSender::droppedPackets() {
    DroppedWork work{shared_from_this()};
    co_return co_await onActor<std::int64_t>(actor_, std::move(work));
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
    // Deferred, the drain continues on this thread once that enqueue is done, without waking another.
    co_await asio::defer(actor_, asio::use_awaitable);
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
