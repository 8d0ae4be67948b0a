/*
 * Connects a capture to a media connection through a queue. The capture pushes results into the
 * queue, and the feed() task takes them out one by one and hands them to the emitter. start() runs
 * the capture before the task; both stops take the task away under the lock, cancel it, then stop
 * the capture and finish the queue. The lock covers only the task handle and the stopped flag and
 * is never held over a spawn, a cancel or a wait.
 */
#include "server-core/native/ServerStreamingSession.h"

#include "platform/log/Logger.h"

namespace orvant {

namespace {

const Logger log("local.orvant.server", "Session");

// The host's media buffer holds one frame: a slow viewer loses stale frames, not time.
constexpr std::int64_t senderCapacity = 1;

// Holds the capture weakly, so the emitter does not keep it alive; once the capture is gone a
// request does nothing.
struct RequestKeyFrame {
    std::weak_ptr<CapturePipeline> capture;
    void operator()() const {
        if (auto target = capture.lock())
            target->requestKeyFrame(false);
    }
};

struct KeyFrameAfterLoss {
    std::weak_ptr<CapturePipeline> capture;
    void operator()() const {
        if (auto target = capture.lock())
            target->keyFrameAfterLoss();
    }
};

// The capture keeps this callback and the queue keeps KeyFrameAfterLoss. Strong pointers in both
// would form a cycle, and neither object would ever be freed.
struct Enqueue {
    std::weak_ptr<CaptureResultQueue> results;
    void operator()(const CaptureResult& result) const {
        if (auto queue = results.lock())
            queue->push(result);
    }
};

} // namespace

std::shared_ptr<ServerStreamingSession>
ServerStreamingSession::create(std::shared_ptr<CapturePipeline> capture,
                               std::shared_ptr<MediaConnection> mediaConnection, SessionOffer offer,
                               std::uint32_t videoStreamID, FailureHandler onFailure) {
    return std::shared_ptr<ServerStreamingSession>(
        new ServerStreamingSession(std::move(capture), std::move(mediaConnection), std::move(offer),
                                   videoStreamID, std::move(onFailure)));
}

ServerStreamingSession::ServerStreamingSession(std::shared_ptr<CapturePipeline> capture,
                                               std::shared_ptr<MediaConnection> mediaConnection,
                                               SessionOffer offer, std::uint32_t videoStreamID,
                                               FailureHandler onFailure)
    : capture_(std::move(capture))
    , results_(std::make_shared<CaptureResultQueue>(resultsKept, KeyFrameAfterLoss{capture_}))
    , onFailure_(std::move(onFailure)) {
    capture_->setOnResult(Enqueue{results_});
    // The connection is copied here because the next statement moves it into the emitter.
    auto sender = LowLatencyMediaSender::create(mediaConnection, senderCapacity);
    emitter_ =
        std::make_shared<EncodedMediaEmitter>(std::move(mediaConnection), std::move(sender), videoStreamID,
                                              std::move(offer), RequestKeyFrame{capture_});
}

// Static and given its own shared pointers, so the task stays valid without holding the session
// itself.
boost::asio::awaitable<void> ServerStreamingSession::feed(std::shared_ptr<CaptureResultQueue> results,
                                                          std::shared_ptr<EncodedMediaEmitter> emitter,
                                                          FailureHandler onFailure, std::stop_token token) {
    std::exception_ptr failure;
    try {
        while (!token.stop_requested()) {
            std::optional<CaptureResult> result = co_await results->next(token);
            if (!result) {
                // No result means the queue has ended. The sender is told to finish only when
                // nobody asked for a stop.
                if (!token.stop_requested())
                    co_await emitter->sender()->finish();
                break;
            }
            co_await emitter->consume(std::move(*result));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // An error that surfaces after a stop request is taken as part of stopping: it is neither
    // logged nor passed to the host.
    if (failure && !token.stop_requested()) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            log.error("Media emitter stopped: {}", error.what());
        } catch (...) {
        }
        // The handler may be empty, and calling an empty std::function would throw.
        if (onFailure)
            onFailure(failure);
    }
}

boost::asio::awaitable<void> ServerStreamingSession::start() {
    co_await capture_->start();
    runtime::Task::Body body = std::bind_front(&ServerStreamingSession::feed, results_, emitter_, onFailure_);
    // Spawned without the lock: the task runs inline until it first waits.
    runtime::Task task = runtime::Task::spawn(emitter_->sender()->executor(), std::move(body));
    bool stoppedMeanwhile = false;
    {
        // A stop may arrive while the capture starts or the task is being spawned. It then finds
        // no task to take, but leaves stopped_ set, and start() cancels the task itself. As
        // stopped_ is never cleared, a stopped session cannot be started again.
        std::lock_guard guard(lock_);
        stoppedMeanwhile = stopped_;
        if (!stoppedMeanwhile)
            consumeTask_ = task;
    }
    if (stoppedMeanwhile)
        task.cancel();
}

void ServerStreamingSession::requestKeyFrame() {
    capture_->requestKeyFrame(false);
}

std::optional<runtime::Task> ServerStreamingSession::takeTask() {
    std::lock_guard guard(lock_);
    stopped_ = true;
    // Only one of two concurrent stops gets the task. A moved-from optional still counts as
    // holding a value, hence the reset below.
    std::optional<runtime::Task> task = std::move(consumeTask_);
    consumeTask_.reset();
    return task;
}

void ServerStreamingSession::stopCapture() {
    capture_->stopSync();
    results_->finish();
}

void ServerStreamingSession::stopSync() {
    // Cancelling comes before the queue is finished, so feed() sees the stop request when its
    // results end and leaves the sender's finish() out.
    std::optional<runtime::Task> task = takeTask();
    if (task)
        task->cancel();
    stopCapture();
}

boost::asio::awaitable<void> ServerStreamingSession::stop() {
    std::optional<runtime::Task> task = takeTask();
    if (task)
        task->cancel();
    stopCapture();
    // Waited for last, once the capture is stopped and the queue finished.
    if (task)
        co_await task->completion();
}

} // namespace orvant
