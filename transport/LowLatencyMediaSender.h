#pragma once

#include "platform/runtime/OrvantError.h"
#include "platform/runtime/Task.h"
#include "transport/LowLatencyMediaBuffer.h"
#include "transport/MediaPacketSink.h"

#include <optional>
#include <string>

namespace orvant {

enum class LowLatencyMediaSenderErrorCase { transportFailed };

// The first failed send, final for the sender; carries the transport's text.
class LowLatencyMediaSenderError
    : public OrvantError<LowLatencyMediaSenderError, LowLatencyMediaSenderErrorCase> {
public:
    static LowLatencyMediaSenderError transportFailed(std::string text) {
        return LowLatencyMediaSenderError(std::move(text));
    }

    const std::string& text() const noexcept { return text_; }

private:
    explicit LowLatencyMediaSenderError(std::string text)
        : OrvantError(Case::transportFailed, "media sender failed: " + text)
        , text_(std::move(text)) {}

    std::string text_;
};

// Sends one native session's access units through a LowLatencyMediaBuffer to a sink, its media
// connection (the browser sessions, in web-bridge/ far above, have a fan-out of their own). An actor on a
// strand of its own, bound to the sink's context: the drain
// waits for the network off the strand, so the producer keeps enqueueing (and the buffer keeps dropping)
// while a packet is on the wire, and a producer bound to the same context (spawned on `executor()`) hands
// packets over without waking another thread. The first failed send is final. Never cancels the sink.
class LowLatencyMediaSender : public std::enable_shared_from_this<LowLatencyMediaSender> {
public:
    static std::shared_ptr<LowLatencyMediaSender> create(std::shared_ptr<MediaPacketSink> sink,
                                                         std::int64_t capacity);

    // From any task: runs on the actor.
    asio::awaitable<MediaBufferEnqueueResult> enqueue(MediaPacket packet);
    // Waits for the running drain, then throws the terminal error if a send failed.
    asio::awaitable<void> finish();
    asio::awaitable<std::int64_t> droppedPackets();

    // For code already running on the actor's strand.
    MediaBufferEnqueueResult enqueueOnActor(MediaPacket packet);
    std::int64_t droppedPacketsOnActor() const;
    asio::awaitable<void> finishOnActor();
    const runtime::Strand& actor() const { return actor_; }
    // The context the sender and its sink are bound to, for the producer.
    runtime::Executor executor() const { return runtime::contextOf(actor_); }

private:
    LowLatencyMediaSender(std::shared_ptr<MediaPacketSink> sink, std::int64_t capacity);

    asio::awaitable<void> drainLoop(std::stop_token token);

    runtime::Strand actor_;
    std::shared_ptr<MediaPacketSink> sink_;
    // On the actor only.
    LowLatencyMediaBuffer buffer_;
    std::optional<runtime::Task> drainTask_;
    std::optional<LowLatencyMediaSenderError> terminalError_;
    std::int64_t droppedPackets_ = 0;
};

} // namespace orvant
