#pragma once

#include "platform/runtime/Task.h"
#include "server-core/capture/CapturePipeline.h"
#include "server-core/capture/CaptureResultQueue.h"
#include "server-core/native/EncodedMediaEmitter.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace orvant {

// The video of one native session: a capture of its display, whose results wait in the session's queue (the
// newest 10), and the task that feeds them to the emitter of its media connection. The task runs on the
// media connection's context, with the sender, so a packet reaches the socket without waking another
// thread. Everything is safe from any thread.
class ServerStreamingSession : public std::enable_shared_from_this<ServerStreamingSession> {
public:
    // The session's host hears, once, the error the video ended with; the video never stops silently.
    using FailureHandler = std::function<void(std::exception_ptr)>;

    // Results a viewer may leave unread before the oldest goes.
    static constexpr std::int64_t resultsKept = 10;

    // From now on the capture's results go to this session.
    static std::shared_ptr<ServerStreamingSession> create(std::shared_ptr<CapturePipeline> capture,
                                                          std::shared_ptr<MediaConnection> mediaConnection,
                                                          SessionOffer offer, std::uint32_t videoStreamID,
                                                          FailureHandler onFailure);

    // Starts the capture (its error is thrown and nothing runs), then the feeding task.
    boost::asio::awaitable<void> start();
    // An unforced key-frame request, as a viewer asks for one.
    void requestKeyFrame();
    // Stops the capture and the feeding task; returns once the task has ended.
    boost::asio::awaitable<void> stop();
    // The same, for callers that cannot wait: the task ends by itself soon after.
    void stopSync();

private:
    ServerStreamingSession(std::shared_ptr<CapturePipeline> capture,
                           std::shared_ptr<MediaConnection> mediaConnection, SessionOffer offer,
                           std::uint32_t videoStreamID, FailureHandler onFailure);

    static boost::asio::awaitable<void> feed(std::shared_ptr<CaptureResultQueue> results,
                                             std::shared_ptr<EncodedMediaEmitter> emitter,
                                             FailureHandler onFailure, std::stop_token token);
    std::optional<runtime::Task> takeTask();
    void stopCapture();

    std::shared_ptr<CapturePipeline> capture_;
    std::shared_ptr<CaptureResultQueue> results_;
    std::shared_ptr<EncodedMediaEmitter> emitter_;
    FailureHandler onFailure_;
    std::mutex lock_; // guards consumeTask_ and stopped_
    std::optional<runtime::Task> consumeTask_;
    bool stopped_ = false;
};

} // namespace orvant
