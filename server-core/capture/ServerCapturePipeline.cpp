/*
 * Joins a screen capture to an H.264 encoder and an audio capture to its handler, and takes them
 * down again in two halves. Frames pass from the capture stream to the CaptureOutput on the sample
 * queue, then through the encoder to the guarded result handler; audio takes its own way over the
 * audio queue. Callbacks ask the shared lifecycle state whether they may go on, so a stop marks it
 * dead before it stops the streams. They hold weak references or a handler alone and so do not
 * keep the pipeline alive.
 */
#include "server-core/capture/ServerCapturePipeline.h"

#include "platform/capture/ScreenCaptureError.h"
#include "platform/log/Logger.h"
#include "platform/runtime/OnStrand.h"
#include "server-core/capture/AudioCaptureOutput.h"
#include "server-core/capture/CaptureOutput.h"

#include <future>

namespace orvant {

namespace {

constexpr Logger logger("local.orvant.server", "CapturePipeline");

// The screen counts as idle after a second without change. Idle is when the last picture is coded again as
// a key frame (176 KB for a screen of text, and a whole picture's encode): a shorter stillness made every
// pause in typing and every blink of a caret cost one.
constexpr auto idleReportInterval = std::chrono::seconds(1);

// A listed display gives its own bounds, origin included. Without one the rectangle starts at (0,
// 0), and a negative size becomes 0 before the cast: -1 taken straight to unsigned would be
// 4294967295.
x11::X11Rect sourceOf(const ProvisionedDisplay& display) {
    if (display.display()) {
        return display.display()->bounds;
    }
    return {0, 0, static_cast<std::uint32_t>(std::max(0, display.pixelWidth())),
            static_cast<std::uint32_t>(std::max(0, display.pixelHeight()))};
}

// The empty job stop() awaits: only its turn on the frame strand matters.
void nothing() {}

} // namespace

std::shared_ptr<ServerCapturePipeline> ServerCapturePipeline::create(const ProvisionedDisplay& display,
                                                                     const SessionOffer& offer,
                                                                     bool showsCursor,
                                                                     CaptureEnvironment environment) {
    std::shared_ptr<ServerCapturePipeline> pipeline(
        new ServerCapturePipeline(display, offer, showsCursor, std::move(environment)));
    // Runs once a shared_ptr owns the object, because build() calls weak_from_this(), which would
    // still be empty inside the constructor. If it throws, the half-built pipeline goes through
    // its destructor.
    pipeline->build();
    return pipeline;
}

// A given environment is copied into each pipeline; without one, CaptureEnvironment::system() is
// called again for each.
CapturePipelineFactory ServerCapturePipeline::factory(std::optional<CaptureEnvironment> environment) {
    return [environment](std::shared_ptr<ProvisionedDisplay> display, const SessionOffer& offer,
                         bool showsCursor) -> std::shared_ptr<CapturePipeline> {
        auto pipeline =
            create(*display, offer, showsCursor, environment ? *environment : CaptureEnvironment::system());
        pipeline->display_ = std::move(display);
        return pipeline;
    };
}

// The queues read their executors and clock from environment_, so that field has to stay declared
// before them.
ServerCapturePipeline::ServerCapturePipeline(const ProvisionedDisplay& display, const SessionOffer& offer,
                                             bool showsCursor, CaptureEnvironment environment)
    : environment_(std::move(environment))
    , offer_(offer)
    , displayID_(display.displayID())
    , source_(sourceOf(display))
    , sampleQueue_("Orvant.Server.CaptureFrames", environment_.sampleExecutor, *environment_.clock)
    , audioQueue_("Orvant.Server.CaptureAudio", environment_.audioExecutor, *environment_.clock)
    , showsCursor_(showsCursor) {}

// After an earlier stop() or stopSync(), beginStop() returns false and nothing is released twice.
ServerCapturePipeline::~ServerCapturePipeline() {
    // Nobody holds the pipeline any more, so nobody waits for its queue: frames still being handled there
    // find it dead and the encoder gone.
    if (beginStop()) {
        finishStop();
    }
}

void ServerCapturePipeline::build() {
    gate_ = std::make_shared<KeyFrameGate>(*environment_.clock);
    resultHandler_ = std::make_shared<GuardedHandler<CaptureResult>>();
    audioHandler_ = std::make_shared<GuardedHandler<AudioChunk>>();
    lifecycle_ = std::make_shared<CaptureLifecycleState>();

    // The encoder's handler owns the result handler and not the pipeline: a pipeline owned by its
    // own encoder could not be destroyed.
    std::shared_ptr<GuardedHandler<CaptureResult>> results = resultHandler_;
    H264Encoder::OutputHandler forward = [results](EncoderOutput output) {
        if (std::optional<CaptureResult> result = captureResultOf(std::move(output))) {
            results->call(*result);
        }
    };
    // The bit rate is widened to 64 bits before the multiplication: an offer of 5000000 gives
    // 5000000000, more than 32 bits hold.
    encoder_ =
        std::make_shared<H264Encoder>(offer_.pixelWidth(), offer_.pixelHeight(), offer_.framesPerSecond(),
                                      std::int64_t{offer_.bitrateKbps()} * 1000, std::nullopt,
                                      std::move(forward), environment_.encoderBackend);
    logger.info("ServerCapturePipeline: H264Encoder initialized (isHW: {}, id: {})",
                encoder_->isUsingHardwareEncoder(), encoder_->encoderIdentifier().value_or("default"));

    output_ = std::make_shared<CaptureOutput>(
        encoder_, gate_, *environment_.clock, static_cast<int>(source_.width),
        static_cast<int>(source_.height), static_cast<int>(offer_.pixelWidth()),
        static_cast<int>(offer_.pixelHeight()));
    // The pipeline owns output_, so callbacks that owned the pipeline in turn would form a cycle.
    // Each callback locks its reference and does nothing when the target is gone.
    std::weak_ptr<CaptureLifecycleState> lifecycle = lifecycle_;
    std::weak_ptr<ServerCapturePipeline> self = weak_from_this();
    runtime::Clock* clock = environment_.clock;
    CaptureOutput::Callbacks callbacks;
    callbacks.isAlive = [lifecycle] {
        const auto state = lifecycle.lock();
        return state && state->isAlive();
    };
    // Kept in seconds of the environment's clock, the same scale as uptime().
    callbacks.onSampleReceived = [lifecycle, clock] {
        if (const auto state = lifecycle.lock()) {
            state->setLastSourceSampleUptime(
                std::chrono::duration<double>(clock->now().time_since_epoch()).count());
        }
    };
    callbacks.onStreamStopped = [self](const std::string&) {
        if (const auto pipeline = self.lock()) {
            pipeline->captureStreamStopped();
        }
    };
    output_->setCallbacks(std::move(callbacks));

    std::weak_ptr<GuardedHandler<AudioChunk>> audioHandler = audioHandler_;
    // Liveness is checked for each chunk, so one that arrives after a stop is dropped without a
    // call to the handler.
    audioOutput_ = std::make_shared<AudioCaptureOutput>([lifecycle, audioHandler](AudioChunk chunk) {
        const auto state = lifecycle.lock();
        const auto handler = audioHandler.lock();
        if (state && handler && state->isAlive()) {
            handler->call(chunk);
        }
    });

    capture::ScreenCaptureConfiguration configuration;
    configuration.source = source_;
    configuration.framesPerSecond = offer_.framesPerSecond();
    configuration.showsCursor = showsCursor_;
    configuration.idleInterval = idleReportInterval;
    // The backend's error is logged in full and then replaced by the type that callers of create()
    // expect. stream_ is still null at that point, which beginStop() allows for.
    try {
        stream_ = environment_.screen->makeStream(configuration, sampleQueue_, output_, *environment_.clock);
    } catch (const capture::ScreenCaptureError& error) {
        logger.error("ServerCapturePipeline: display {} cannot be captured: {}", displayID_,
                     error.description());
        throw ServerCaptureError::streamCreationFailed(displayID_);
    }
    // A plain pointer, as the pipeline alone owns the stream; stream_ is not replaced after this.
    output_->setStream(stream_.get());
}

// Audio starts only after the screen capture did: an exception from startStream() leaves the
// coroutine before that. The bound shared_ptr keeps the pipeline alive until the job has run.
runtime::asio::awaitable<void> ServerCapturePipeline::start() {
    std::function<void()> begin = std::bind_front(&ServerCapturePipeline::startStream, shared_from_this());
    co_await runtime::onStrand(sampleQueue_.strand(), std::move(begin));
    startAudio();
    std::weak_ptr<CaptureOutput> output = output_;
    // Queued so that the initial grab takes its turn on the frame queue. The job does nothing when
    // the output is gone by then.
    sampleQueue_.async([output] {
        if (const auto receiver = output.lock()) {
            receiver->captureInitialFrame();
        }
    });
}

void ServerCapturePipeline::startStream() {
    // A stop may have come before this job's turn; the stream then stays unstarted and start()
    // ends without an error.
    if (!isAlive()) {
        return;
    }
    try {
        stream_->start();
    } catch (const capture::ScreenCaptureError& error) {
        logger.error("ServerCapturePipeline: the capture of display {} did not start: {}", displayID_,
                     error.description());
        // The stream is stopped before the error goes out, but the pipeline still counts as alive
        // until someone stops it.
        stream_->stop();
        throw ServerCaptureError::streamStartFailed(-1);
    }
}

void ServerCapturePipeline::startAudio() {
    if (!environment_.audio || !isAlive()) {
        return;
    }
    auto stream = environment_.audio->start(audioQueue_, audioOutput_, *environment_.clock);
    // beginStop() sets stopping_ before it takes this lock. If it got the lock first, the flag
    // reads true here; if this side did, the stream is stored and beginStop() takes it out. Either
    // way the new stream ends.
    std::lock_guard guard(pipelineLock_);
    // A stop that came meanwhile found nothing to stop: this one goes with the lock's release below.
    if (!stopping_) {
        audioStream_ = std::move(stream);
        return;
    }
    audioStream_.reset();
    stream.reset();
}

bool ServerCapturePipeline::showsCursor() const {
    std::lock_guard guard(pipelineLock_);
    return showsCursor_;
}

void ServerCapturePipeline::requestKeyFrame(bool force) {
    if (!isAlive()) {
        return;
    }
    // The wake comes before the gate is asked, so a forced request wakes the screen even when the
    // gate then refuses it. Both functions are optional, and an empty one skips the step.
    if (force && environment_.isDisplayAsleepOrLocked && environment_.isDisplayAsleepOrLocked() &&
        environment_.wakeDisplay) {
        environment_.wakeDisplay();
    }
    if (!gate_->request(force)) {
        return;
    }
    std::weak_ptr<CaptureOutput> output = output_;
    std::weak_ptr<CaptureLifecycleState> lifecycle = lifecycle_;
    // Liveness is asked again on the queue, since a stop can come between the request and its
    // turn. Weak references keep a waiting job from prolonging the life of the output.
    sampleQueue_.async([output, lifecycle] {
        const auto receiver = output.lock();
        const auto state = lifecycle.lock();
        if (!receiver || !state || !state->isAlive()) {
            return;
        }
        if (receiver->hasLastFrame()) {
            receiver->encodeLastBufferAsKeyFrame(false);
        } else {
            receiver->captureInitialFrame();
        }
    });
}

void ServerCapturePipeline::markPointerActivity() {
    output_->markPointerActivity(uptime());
}

double ServerCapturePipeline::lastPointerActivityUptime() const {
    return output_->lastPointerActivityUptime();
}

void ServerCapturePipeline::setShowServerCursor(bool showsCursor) {
    {
        // The lock covers only the stored value that showsCursor() reads; it is released before
        // the stream is told.
        std::lock_guard guard(pipelineLock_);
        showsCursor_ = showsCursor;
    }
    stream_->setShowsCursor(showsCursor);
}

void ServerCapturePipeline::updateBitrate(std::int64_t bitrateKbps) {
    encoder_->updateBitrate(bitrateKbps);
}

void ServerCapturePipeline::captureStreamStopped() {
    // A pipeline that is dead already, as after a requested stop, reports no failure. stopping_ is
    // left alone here, so a later stop() still releases the stream, the audio and the encoder.
    if (!lifecycle_->markDead()) {
        return;
    }
    output_->clearLastBuffer();
    resultHandler_->call(CaptureFailure{ServerCaptureError::streamStopped()});
}

runtime::asio::awaitable<void> ServerCapturePipeline::stop() {
    // A second caller returns at once, even while the first is still waiting for the frame queue.
    if (!beginStop()) {
        co_return;
    }
    std::function<void()> drained = nothing;
    // The wait stands between the two halves because frame handlers already queued may still use
    // the encoder, which finishStop() releases.
    co_await runtime::onStrand(sampleQueue_.strand(), std::move(drained));
    finishStop();
}

void ServerCapturePipeline::stopSync() {
    if (!beginStop()) {
        return;
    }
    waitForSampleQueue();
    finishStop();
}

bool ServerCapturePipeline::beginStop() {
    // The exchange lets a single caller through, however many threads stop the pipeline at once.
    if (stopping_.exchange(true)) {
        return false;
    }
    // The null checks here and in finishStop() serve a build() that threw: the destructor then
    // runs with the later fields still empty.
    if (lifecycle_) {
        lifecycle_->markDead();
    }
    if (output_) {
        output_->clearLastBuffer();
    }
    if (stream_) {
        stream_->stop();
    }
    std::unique_ptr<audio::AudioCaptureStream> audio;
    {
        // The stream is moved out under the lock and destroyed after its release, so the lock is
        // not held while the audio capture ends.
        std::lock_guard guard(pipelineLock_);
        audio = std::move(audioStream_);
    }
    audio.reset();
    return true;
}

void ServerCapturePipeline::finishStop() {
    // The handler is let go last, so a result that comes out during complete() still finds it.
    if (encoder_) {
        encoder_->complete();
        encoder_->invalidate();
    }
    if (resultHandler_) {
        resultHandler_->set(nullptr);
    }
}

void ServerCapturePipeline::waitForSampleQueue() const {
    // On the queue, or on the thread that runs it: no frame handler runs beside this call.
    if (sampleQueue_.isCurrent() || runtime::contextOf(sampleQueue_.strand()).running_in_this_thread()) {
        return;
    }
    // The job refers to this local promise, which stays in place because the function does not
    // return before the value is set.
    std::promise<void> drained;
    auto done = drained.get_future();
    sampleQueue_.async([&drained] { drained.set_value(); });
    done.wait();
}

double ServerCapturePipeline::uptime() const {
    return std::chrono::duration<double>(environment_.clock->now().time_since_epoch()).count();
}

} // namespace orvant
