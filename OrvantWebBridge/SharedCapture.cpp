/*
 * Starts, shares, replaces and stops the one capture that the web sessions watch.
 * ensureCaptureStarted() reuses a live capture, joins a start under way or launches a new one,
 * which stops the old capture, creates display and pipeline, and installs them if it still owns
 * its place. Two counters keep late work out: operationEpoch_ invalidates starts,
 * sourceGeneration_ invalidates frames. Functions ending in Locked expect the caller to hold
 * lock_. Stopping a pipeline or closing a display suspends, so captures are detached under the
 * lock and stopped after it is released.
 */
#include "OrvantServerCore/DisplayProvisioner.h"
#include "OrvantWebBridge/BrowserMediaFrames.h"
#include "OrvantWebBridge/WebCaptureError.h"
#include "OrvantWebBridge/WebSessionCoordinator.h"
#include "OrvantWebBridge/WebSessionLog.h"
#include "edition/AppEditionConfig.h"
#include "platform/runtime/MainQueue.h"
#include "protocol/CapabilityNegotiator.h"
#include "protocol/JSONText.h"
#include "security/RandomUUID.h"

namespace orvant {

namespace {

constexpr double shareableTimeoutSeconds = 15;
// The message logged before the retry spells out 250ms, so it changes with this value.
constexpr std::chrono::milliseconds startRetryDelay{250};

std::string byteCount(const std::shared_ptr<const Bytes>& payload) {
    return payload ? std::to_string(payload->size()) : "nil";
}

} // namespace

// Concurrent callers end up awaiting the same task and get the same result or the same exception.
// The caller's token is looked at on entry and not passed to the start, so one caller giving up
// does not end it for the others.
asio::awaitable<WebSessionCoordinator::CaptureRun>
WebSessionCoordinator::ensureCaptureStarted(CaptureRequest request, std::optional<std::uint64_t> expectedEpoch,
                                            std::stop_token token) {
    const std::uint16_t scale = CaptureGeometry::requestedScale(request.scaleNumerator, request.scaleDenominator);
    std::optional<CaptureRun> reused;
    std::optional<CaptureStart> awaited;
    std::optional<std::uint64_t> startEpoch;
    std::optional<runtime::Task> endedStop;
    {
        std::lock_guard guard(lock_);
        // A caller that passes an epoch wants a start only if nothing was stopped or abandoned
        // since it read that number.
        if (isStopped_ || token.stop_requested() || (expectedEpoch && *expectedEpoch != operationEpoch_))
            throw runtime::CancellationError();
        // Asking for the capture ends any grace period.
        endedStop = std::exchange(pendingStopTask_, std::nullopt);
        lastRequested_ = request;
        // A start under way is joined even if it was launched for another size or scale; the newer
        // wish survives in lastRequested_.
        if (inFlightCaptureTask_) {
            awaited = *inFlightCaptureTask_;
        } else if (sharedPipeline_ && sharedOffer_ && sharedPipeline_->isAlive() &&
                   (!activeSessions_.empty() ||
                    (sharedOffer_->scaleFactor() == scale && sharedOffer_->pixelWidth() >= 1200))) {
            // With clients connected a live capture is kept whatever scale is asked for, since
            // replacing it would interrupt them. With none it must match: at scale 2, an idle
            // capture 1920 pixels wide serves a request for scale 2, while one 1000 wide or a
            // request for scale 1 leads to a new start.
            reused = CaptureRun{sharedPipeline_, *sharedOffer_};
        } else {
            // The last member is an empty slot that runCaptureStart() fills, which is how the
            // result reaches the callers waiting on the task.
            CaptureStart start{runtime::Task::prepare(), randomUUIDString(),
                               std::make_shared<std::optional<CaptureRun>>()};
            inFlightCaptureTask_ = start;
            awaited = start;
            startEpoch = operationEpoch_;
        }
    }
    if (endedStop)
        endedStop->cancel();
    if (reused)
        co_return *reused;
    // startEpoch is set just for the caller that created the entry, so the task is launched once.
    // The launch waits until the lock is released because the task takes lock_ itself.
    if (startEpoch) {
        launch(awaited->task, std::bind_front(&WebSessionCoordinator::runCaptureStart, weak_from_this(), awaited->id,
                                              *startEpoch, request, awaited->result));
    }
    co_await awaited->task.completion();
    if (std::exception_ptr error = awaited->task.error())
        std::rethrow_exception(error);
    // The task ended without an error and without a result, so there is no capture to hand out,
    // and the caller sees a cancellation.
    if (!*awaited->result)
        throw runtime::CancellationError();
    co_return **awaited->result;
}

// Runs one start and removes its entry whether it succeeded or failed. The entry goes before the
// task completes, so a caller woken by a failure can ask again without joining the dead start.
asio::awaitable<void> WebSessionCoordinator::runCaptureStart(std::weak_ptr<WebSessionCoordinator> weak, std::string id,
                                                             std::uint64_t epoch, CaptureRequest request,
                                                             std::shared_ptr<std::optional<CaptureRun>> result,
                                                             std::stop_token token) {
    const std::shared_ptr<WebSessionCoordinator> self = weak.lock();
    if (!self)
        throw WebCaptureError(WebCaptureErrorCase::coordinatorDeallocated);
    std::exception_ptr failure;
    try {
        *result = co_await self->executeUnifiedTeardownAndStart(id, epoch, request, token);
    } catch (...) {
        failure = std::current_exception();
    }
    {
        // A start that lost its place leaves the newer start's identity alone.
        std::lock_guard guard(self->lock_);
        self->clearStartLocked(id);
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Tells whether the start with this id may still change shared state. It has to be asked again
// after each suspension, because a stop, a cancellation or a newer epoch can arrive while the
// coroutine waits.
bool WebSessionCoordinator::startOwnedLocked(const std::string& id, std::uint64_t epoch,
                                             const std::stop_token& token) const {
    return !isStopped_ && !token.stop_requested() && operationEpoch_ == epoch && inFlightCaptureTask_ &&
           inFlightCaptureTask_->id == id;
}

void WebSessionCoordinator::clearStartLocked(const std::string& id) {
    if (inFlightCaptureTask_ && inFlightCaptureTask_->id == id)
        inFlightCaptureTask_.reset();
}

// The old capture is stopped completely before the new one is created, so the two do not run side
// by side. The work happens without the lock, and ownership is proved again before anything is
// installed.
asio::awaitable<WebSessionCoordinator::CaptureRun>
WebSessionCoordinator::executeUnifiedTeardownAndStart(std::string id, std::uint64_t epoch, CaptureRequest request,
                                                      std::stop_token token) {
    DetachedCapture previous;
    {
        std::lock_guard guard(lock_);
        if (!startOwnedLocked(id, epoch, token))
            throw runtime::CancellationError();
        if (sharedPipeline_ || sharedDisplay_)
            previous = detachCaptureLocked();
    }
    co_await stopDetachedCapture(previous);
    {
        std::lock_guard guard(lock_);
        if (!startOwnedLocked(id, epoch, token))
            throw runtime::CancellationError();
    }

    std::optional<StartedCapture> started;
    std::exception_ptr firstError;
    // The exception is stored because co_await is not allowed inside a catch handler, and the
    // retry has to sleep.
    try {
        started = co_await startCapture(request, token);
    } catch (...) {
        firstError = std::current_exception();
    }
    if (!started) {
        // Looks at stop and cancellation alone; whether this start still owns its place is settled
        // at installation.
        const auto mayRetry = [&] {
            std::lock_guard guard(lock_);
            return !isStopped_ && !token.stop_requested();
        };
        if (!mayRetry())
            std::rethrow_exception(firstError);
        try {
            std::rethrow_exception(firstError);
        } catch (const std::exception& error) {
            webLog.error("First attempt to start capture failed: {}, retrying in 250ms...", error.what());
        }
        co_await clock_.sleep(startRetryDelay, token);
        if (!mayRetry())
            std::rethrow_exception(firstError);
        // There is one retry. A second failure goes to the waiting callers as it is.
        started = co_await startCapture(request, token);
    }

    // Built before the lock is taken, because it calls out to the input sources, the auto-launch
    // and the permission callbacks.
    const std::string sessionReady = makeSessionReadyPayload(started->offer, started->display);
    bool installed = false;
    // Starts out as what this run created, so leaving the block below without installing stops
    // exactly that.
    DetachedCapture abandoned{started->pipeline, started->display};
    {
        std::lock_guard guard(lock_);
        if (startOwnedLocked(id, epoch, token) && started->pipeline->isAlive()) {
            // Detaching raised the number already, so this raises it once more: from 4, the
            // teardown makes it 5 and the new capture gets 6. Callbacks of the old pipeline still
            // carry 4 and are ignored.
            const std::uint64_t generation = ++sourceGeneration_;
            sharedDisplay_ = started->display;
            sharedPipeline_ = started->pipeline;
            sharedOffer_ = started->offer;
            // Cached payloads describe the former stream and would not fit this one, so clients
            // admitted before the first new key frame must not receive them.
            latestConfigPayload_ = nullptr;
            latestKeyFramePayload_ = nullptr;
            // Callbacks are set while the lock is held, so a frame arriving on another thread
            // waits in handleAccessUnit() until the fields and the sessions below are ready.
            startBroadcastStreaming(started->pipeline, started->offer, generation);
            // The pipeline can die while its callbacks are being set. Sessions hear of the new
            // capture once this second look has passed.
            if (started->pipeline->isAlive()) {
                for (const auto& [clientId, client] : activeSessions_) {
                    // Sessions that stayed connected through the switch get the new description
                    // first and skip delta frames until a key frame of this capture arrives.
                    client->setWaitingForKeyFrame(true);
                    client->sendSessionReady(sessionReady, generation);
                }
                installed = true;
            } else {
                // The fields were already set, so they are cleared again, and the generation moves
                // on to disown the callbacks just installed.
                abandoned = detachCaptureLocked();
            }
        }
    }
    if (installed) {
        // The waiting sessions show nothing until a key frame comes, so one is asked for at once,
        // after the lock is released.
        started->pipeline->requestKeyFrame(true);
        co_return CaptureRun{started->pipeline, started->offer};
    }
    // Superseded meanwhile (or dead at once): what this start made goes, and nothing of it stays.
    co_await stopDetachedCapture(abandoned);
    throw runtime::CancellationError();
}

// Uses the injected starter when there is one and the default path otherwise. Either way the
// caller gets a running capture or an exception, with whatever was created already stopped.
asio::awaitable<WebSessionCoordinator::StartedCapture> WebSessionCoordinator::startCapture(CaptureRequest request,
                                                                                           std::stop_token token) {
    if (!captureSourceStarter_)
        co_return co_await startDefaultCapture(request, token);
    StartedCapture started = co_await captureSourceStarter_(request);
    // The starter does not receive the token, so a cancellation during its run is noticed here.
    const bool cancelled = token.stop_requested();
    if (!cancelled && started.pipeline->isAlive())
        co_return started;
    co_await stopDetachedCapture(DetachedCapture{started.pipeline, started.display});
    if (cancelled)
        throw runtime::CancellationError();
    throw WebCaptureError(WebCaptureErrorCase::captureStopped);
}

// Provisions a display, then builds and starts a pipeline on it. Once the display exists, each way
// out other than success has to close it.
asio::awaitable<WebSessionCoordinator::StartedCapture>
WebSessionCoordinator::startDefaultCapture(CaptureRequest request, std::stop_token token) {
    const std::uint16_t scale = CaptureGeometry::requestedScale(request.scaleNumerator, request.scaleDenominator);
    const DisplayCapabilities capabilities = CaptureGeometry::capabilities(request);
    SessionOffer offer = CapabilityNegotiator::offer(capabilities, CaptureGeometry::qualityPolicy(request));
    if (!environment_.displays || !environment_.makeCapturePipeline)
        throw WebCaptureError(WebCaptureErrorCase::captureUnavailable);
    std::shared_ptr<ProvisionedDisplay> display = co_await DisplayProvisioner::provision(
        capabilities, offer, allowPhysicalFallback_, shareableTimeoutSeconds, token, *environment_.displays);

    std::exception_ptr failure;
    std::shared_ptr<CapturePipeline> pipeline;
    try {
        // A physical display has its own size, so the negotiated offer is worked out again from
        // its real pixels, the requested width and the scale. The logical width stays empty when
        // the display reports no bounds.
        if (display->backend().kind() == ProvisionedDisplayBackend::Kind::physicalFallback) {
            std::optional<double> logicalWidth;
            if (display->display())
                logicalWidth = static_cast<double>(display->display()->bounds.width);
            offer = CaptureGeometry::physicalDisplayOffer(display->pixelWidth(), display->pixelHeight(), logicalWidth,
                                                          request.width, scale, offer);
            webLog.info("Physical display capture configured: {}x{} @{}x (host: {}x{}, logical: {}x{})",
                        offer.pixelWidth(), offer.pixelHeight(), scale, display->pixelWidth(), display->pixelHeight(),
                        display->display() ? std::int64_t{display->display()->bounds.width} : display->pixelWidth() / 2,
                        display->display() ? std::int64_t{display->display()->bounds.height}
                                           : display->pixelHeight() / 2);
        }
        // Copied under the lock so that the pipeline factory is called without holding it.
        bool showsCursor = false;
        {
            std::lock_guard guard(lock_);
            showsCursor = showsServerCursor_;
        }
        pipeline = environment_.makeCapturePipeline(display, offer, showsCursor);
    } catch (...) {
        failure = std::current_exception();
    }
    // No pipeline exists at this point, so closing the display is the whole cleanup.
    if (failure) {
        co_await closeDisplay(display);
        std::rethrow_exception(failure);
    }
    try {
        co_await pipeline->start();
    } catch (...) {
        failure = std::current_exception();
    }
    const bool cancelled = token.stop_requested();
    // start() returning without an exception is not enough: the token may have been cancelled or
    // the pipeline may have died meanwhile.
    if (!failure && !cancelled && pipeline->isAlive())
        co_return StartedCapture{display, pipeline, offer};
    co_await stopDetachedCapture(DetachedCapture{pipeline, display});
    // The original error comes first, because it tells more than a cancellation or a stopped
    // capture would.
    if (failure)
        std::rethrow_exception(failure);
    if (cancelled)
        throw runtime::CancellationError();
    throw WebCaptureError(WebCaptureErrorCase::captureStopped);
}

// Adds a client to the running capture, with lock_ held. Payloads are queued in the order the
// browser needs: session description, configuration, key frame.
WebSessionCoordinator::AdmissionOutcome
WebSessionCoordinator::admitLocked(const std::shared_ptr<CapturePipeline>& pipeline,
                                   const std::shared_ptr<ClientSession>& client, const std::string& sessionReady) {
    const std::string& id = client->id();
    // The capture changed between the caller's start and this call. The client is registered
    // anyway but gets no description here; the next installation sends one to the sessions in the
    // map.
    if (isStopped_ || !sharedPipeline_ || sharedPipeline_ != pipeline || !pipeline->isAlive()) {
        client->setWaitingForKeyFrame(true);
        activeSessions_[id] = client;
        return AdmissionOutcome::captureNotCurrent;
    }
    // An existing session under this id stays in place and is not sent the opening payloads twice.
    if (activeSessions_.contains(id))
        return AdmissionOutcome::alreadyAdmitted;
    const std::uint64_t generation = sourceGeneration_;
    client->sendSessionReady(sessionReady, generation);
    webLog.info("Admitting client {}: cfg={}, kf={}", id, byteCount(latestConfigPayload_),
                byteCount(latestKeyFramePayload_));
    if (latestConfigPayload_) {
        if (client->takeConfigTrace(generation))
            webLog.info("[FrameCorr:HostCoordinator] Admitted client cached CONFIG enqueued: channel={} gen={} len={}",
                        id, generation, latestConfigPayload_->size());
        client->enqueue(*latestConfigPayload_, generation);
    }
    // The cached key frame gives the newcomer a picture without waiting for the encoder. With none
    // cached, the client skips delta frames until the next key frame.
    if (latestKeyFramePayload_) {
        if (client->takeKeyFrameTrace(generation))
            webLog.info("[FrameCorr:HostCoordinator] Admitted client cached IDR enqueued: channel={} gen={} "
                        "ptsMicros={} fp={} len={}",
                        id, generation, BrowserMediaFrames::accessUnitPtsMicros(*latestKeyFramePayload_),
                        ClientSession::frameFingerprint(*latestKeyFramePayload_), latestKeyFramePayload_->size());
        client->setWaitingForKeyFrame(false);
        client->enqueue(*latestKeyFramePayload_, generation);
    } else {
        client->setWaitingForKeyFrame(true);
    }
    // Entered last, with the lock held throughout, so live frames cannot get ahead of the opening
    // payloads queued above.
    activeSessions_[id] = client;
    return AdmissionOutcome::admitted;
}

// Describes the capture and the host for the browser. Missing services turn into plain values:
// false for a capability, an empty user name, "EN" for the language.
std::string WebSessionCoordinator::makeSessionReadyPayload(const SessionOffer& offer,
                                                           const std::shared_ptr<ProvisionedDisplay>& display) {
    std::int64_t hostPixelWidth = 0;
    std::int64_t hostPixelHeight = 0;
    double reportedLogicalWidth = 0;
    double reportedLogicalHeight = 0;
    if (display) {
        hostPixelWidth = display->pixelWidth();
        hostPixelHeight = display->pixelHeight();
        if (display->display()) {
            reportedLogicalWidth = display->display()->bounds.width;
            reportedLogicalHeight = display->display()->bounds.height;
        } else {
            // Without reported bounds, two pixels per logical point are assumed: 2940 pixels give
            // 1470 points.
            reportedLogicalWidth = static_cast<double>(hostPixelWidth / 2);
            reportedLogicalHeight = static_cast<double>(hostPixelHeight / 2);
        }
    } else {
        // On this desktop the main display's mode, pixels and points are one size.
        display::MainDisplay main;
        if (environment_.displays)
            main = environment_.displays->displays.mainDisplay();
        // The mode's size is preferred, with the pixel size standing in when the mode reports
        // zero. The fixed sizes below cover a desktop that reports neither.
        hostPixelWidth = main.modeWidth > 0 ? main.modeWidth : main.pixelWidth;
        hostPixelHeight = main.modeHeight > 0 ? main.modeHeight : main.pixelHeight;
        if (hostPixelWidth < 1)
            hostPixelWidth = 2940;
        if (hostPixelHeight < 1)
            hostPixelHeight = 1912;
        reportedLogicalWidth = static_cast<double>(hostPixelWidth);
        reportedLogicalHeight = static_cast<double>(hostPixelHeight);
    }
    // The cast drops the fraction, and a size below one is replaced so that the browser and the
    // division below do not get a zero.
    const auto logicalWidth = reportedLogicalWidth < 1 ? 1470 : static_cast<std::int64_t>(reportedLogicalWidth);
    const auto logicalHeight = reportedLogicalHeight < 1 ? 956 : static_cast<std::int64_t>(reportedLogicalHeight);
    // Pixels per logical point: with a provisioned display, 2940 over 1470 gives 2. In the branch
    // without one both sizes are equal, so a width of 1920 gives 1.
    double hostScale = 2.0;
    if (display)
        hostScale = reportedLogicalWidth > 0 ? static_cast<double>(hostPixelWidth) / reportedLogicalWidth : 2.0;
    else
        hostScale = static_cast<double>(hostPixelWidth) / static_cast<double>(logicalWidth);
    const AuthRestartManager* restart = environment_.restartInfo;
    nlohmann::ordered_json ready{
        {"type", "sessionReady"},
        {"pixelWidth", offer.pixelWidth()},
        {"pixelHeight", offer.pixelHeight()},
        {"fps", offer.framesPerSecond()},
        {"scale", offer.scaleFactor()},
        {"hostPixelWidth", hostPixelWidth},
        {"hostPixelHeight", hostPixelHeight},
        {"hostLogicalWidth", logicalWidth},
        {"hostLogicalHeight", logicalHeight},
        {"hostScale", hostScale},
        {"buildId", std::string(currentBuildId())},
        {"serverVersion", std::string(currentVersion())},
        {"currentLanguage", environment_.inputSources ? environment_.inputSources->currentSource().shortName : "EN"},
        {"autostart", environment_.autoLaunch && environment_.autoLaunch->isEnabled()},
        {"accessibilityGranted", environment_.accessibilityGranted && environment_.accessibilityGranted()},
        {"macUser", restart ? restart->currentUser() : std::string()},
        {"fileVaultActive", restart && restart->isFileVaultActive()},
        {"supportsAuthRestart", restart && restart->supportsAuthRestart()},
        {"edition", std::string(rawValue(AppEditionConfig::current().edition()))},
    };
    // The JSON library throws on text that is not valid UTF-8. The layout name and the user name
    // come from the system, so they are replaced and the rest of the description still goes out.
    try {
        return jsonText(ready);
    } catch (const nlohmann::json::exception&) {
        ready["currentLanguage"] = "EN";
        ready["macUser"] = "";
        return jsonText(ready);
    }
}

// Takes the capture out of the shared state without stopping it; the caller does that once the
// lock is released. Raising the generation makes frames still on their way count as stale.
WebSessionCoordinator::DetachedCapture WebSessionCoordinator::detachCaptureLocked() {
    ++sourceGeneration_;
    DetachedCapture detached{std::exchange(sharedPipeline_, nullptr), std::exchange(sharedDisplay_, nullptr)};
    sharedOffer_.reset();
    latestConfigPayload_ = nullptr;
    latestKeyFramePayload_ = nullptr;
    // Back to zero, so the spacing left by the old capture does not delay the first key frame
    // request of the next.
    lastDropKeyFrameRequestUptime_ = 0;
    return detached;
}

// Besides detaching the capture, this raises the epoch, so a start still running fails
// startOwnedLocked() at its next check. The tasks are returned and not cancelled here; the caller
// uses cancelInFlight() after unlocking.
WebSessionCoordinator::AbandonedCapture WebSessionCoordinator::abandonCaptureLocked() {
    ++operationEpoch_;
    AbandonedCapture abandoned{std::exchange(inFlightCaptureTask_, std::nullopt),
                               std::exchange(inFlightRestartTask_, std::nullopt), detachCaptureLocked()};
    inFlightRestartTaskId_.reset();
    return abandoned;
}

void WebSessionCoordinator::AbandonedCapture::cancelInFlight() {
    if (start)
        start->task.cancel();
    if (restart)
        restart->cancel();
}

// The pipeline stops before its display closes, because it captures from that display. Either part
// may be null, so a half-built or empty capture can be passed as well.
asio::awaitable<void> WebSessionCoordinator::stopDetachedCapture(DetachedCapture capture) {
    if (capture.pipeline)
        co_await capture.pipeline->stop();
    if (capture.display)
        co_await closeDisplay(capture.display);
}

asio::awaitable<void> WebSessionCoordinator::closeDisplay(std::shared_ptr<ProvisionedDisplay> display) {
    // Closing runs on the main queue. The lambda owns a reference, so the display lives until
    // close() has returned.
    std::function<void()> close = [display] { display->close(); };
    co_await runtime::MainQueue::run<void>(std::move(close));
}

// Begins the grace period after which an unused capture is stopped. A newer call replaces the
// pending one, so the delay counts from the latest call.
void WebSessionCoordinator::scheduleDelayedStopSharedCapture(std::chrono::nanoseconds delay) {
    runtime::Task task = runtime::Task::prepare();
    std::optional<runtime::Task> previous;
    {
        std::lock_guard guard(lock_);
        // A stop that came meanwhile stopped the capture already.
        if (isStopped_)
            return;
        previous = std::exchange(pendingStopTask_, task);
    }
    if (previous)
        previous->cancel();
    launch(task, std::bind_front(&WebSessionCoordinator::runDelayedStop, weak_from_this(), delay));
}

// Sleeps, then stops the capture if it is still unused. The coordinator is held weakly during the
// sleep, so a pending grace period does not keep it alive.
asio::awaitable<void> WebSessionCoordinator::runDelayedStop(std::weak_ptr<WebSessionCoordinator> weak,
                                                            std::chrono::nanoseconds delay, std::stop_token token) {
    runtime::Clock* clock = nullptr;
    if (auto self = weak.lock())
        clock = &self->clock_;
    if (!clock)
        co_return;
    try {
        co_await clock->sleep(delay, token);
    } catch (const runtime::CancellationError&) {
        // Being cancelled is the normal outcome when a client returns in time, so it ends quietly.
        co_return;
    }
    const std::shared_ptr<WebSessionCoordinator> self = weak.lock();
    if (!self || token.stop_requested())
        co_return;
    {
        std::lock_guard guard(self->lock_);
        if (!self->activeSessions_.empty() || self->isStopped_)
            co_return;
    }
    webLog.info("Grace period elapsed with no active clients. Stopping shared capture pipeline...");
    co_await self->stopSharedCapture(token);
}

asio::awaitable<void> WebSessionCoordinator::stopSharedCapture(std::stop_token token) {
    std::optional<runtime::Task> restart;
    DetachedCapture detached;
    {
        std::lock_guard guard(lock_);
        // The conditions are tested again in the same locked section that detaches, since a client
        // or a new start may have come after runDelayedStop() looked. A start under way keeps the
        // capture.
        if (token.stop_requested() || isStopped_ || !activeSessions_.empty() || inFlightCaptureTask_)
            co_return;
        // Invalidates callers that noted the earlier epoch, and the restart taken out below is
        // cancelled so that it does not bring the capture back.
        ++operationEpoch_;
        restart = std::exchange(inFlightRestartTask_, std::nullopt);
        inFlightRestartTaskId_.reset();
        detached = detachCaptureLocked();
    }
    if (restart)
        restart->cancel();
    co_await stopDetachedCapture(detached);
}

// Ends the grace period without touching the capture. The handle is taken out under the lock, so
// two callers cannot both cancel it.
void WebSessionCoordinator::cancelPendingStop() {
    std::optional<runtime::Task> pending;
    {
        std::lock_guard guard(lock_);
        pending = std::exchange(pendingStopTask_, std::nullopt);
    }
    if (pending)
        pending->cancel();
}

} // namespace orvant
