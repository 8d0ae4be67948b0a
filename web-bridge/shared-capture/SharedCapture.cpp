/*
 * Runs one screen capture shared by several browser clients, from provisioning a display and
 * starting a pipeline to admitting clients, caching media and shutting down. A request enters
 * through ensureStarted, which reuses the running capture, joins a start in flight or launches
 * runStart; teardownAndStart then stops the old capture, makes a new one and installs it under the
 * lock. Work that waits happens between short locked sections, so ownership is checked again after
 * each wait, by start id and operationEpoch_, while generation_ marks which capture a frame
 * belongs to. Shutting down for good goes halt, takeClients, release, in that order.
 */
#include "web-bridge/shared-capture/SharedCapture.h"

#include "edition/AppEditionConfig.h"
#include "platform/runtime/MainQueue.h"
#include "protocol/CapabilityNegotiator.h"
#include "protocol/JSONText.h"
#include "protocol/OrvantVersion.h"
#include "security/RandomUUID.h"
#include "server-core/display/DisplayProvisioner.h"
#include "web-bridge/sessions/WebSessionLog.h"
#include "web-bridge/shared-capture/BrowserMediaFrames.h"
#include "web-bridge/shared-capture/WebCaptureError.h"

namespace orvant {

namespace {

constexpr double shareableTimeoutSeconds = 15;
// The retry log line in teardownAndStart spells this delay out as 250ms, so the two change
// together.
constexpr std::chrono::milliseconds startRetryDelay{250};

// Gives "nil" for no payload, which keeps it apart in the log from an empty payload, shown as "0".
std::string byteCount(const std::shared_ptr<const Bytes>& payload) {
    return payload ? std::to_string(payload->size()) : "nil";
}

} // namespace

// The constructor is private, so std::make_shared cannot reach it. The object has to live in a
// shared_ptr because its tasks are bound through weak_from_this and shared_from_this.
std::shared_ptr<SharedCapture> SharedCapture::create(Dependencies dependencies) {
    return std::shared_ptr<SharedCapture>(new SharedCapture(std::move(dependencies)));
}

// Initialisation follows the declaration order in the class: clock_ reads environment_, and
// lastObservedScreenLocked_ calls isScreenLocked_, so each must be declared after the member it
// uses. isScreenLocked must hold a callable, since it is called here. A screen already locked at
// creation is thereby recorded as locked, and its later unlock counts as a change.
SharedCapture::SharedCapture(Dependencies dependencies)
    : environment_(std::move(dependencies.environment))
    , executor_(dependencies.executor)
    , clock_(*environment_->clock)
    , allowPhysicalFallback_(dependencies.allowPhysicalFallback)
    , isScreenLocked_(std::move(dependencies.isScreenLocked))
    , sourceStarter_(std::move(dependencies.sourceStarter))
    , startStreaming_(std::move(dependencies.startStreaming))
    , lastObservedScreenLocked_(isScreenLocked_()) {}

runtime::Task SharedCapture::spawn(runtime::Task::Body body) {
    return runtime::Task::spawn(executor_, std::move(body));
}

// Decides under the lock between three outcomes, then acts on the choice once the lock is
// released: return the running capture, wait for a start another caller began, or launch a new
// one. Callers that join a start share its task and its result slot, so they see the same Run or
// the same error.
asio::awaitable<SharedCapture::Run>
SharedCapture::ensureStarted(CaptureRequest request, std::optional<std::uint64_t> expectedEpoch,
                                            std::stop_token token) {
    const std::uint16_t scale = CaptureGeometry::requestedScale(request.scaleNumerator, request.scaleDenominator);
    std::optional<Run> reused;
    std::optional<Start> awaited;
    std::optional<std::uint64_t> startEpoch;
    std::optional<runtime::Task> endedStop;
    {
        std::lock_guard guard(lock_);
        // A caller that passes an epoch is refused if a stop or disconnect has moved
        // operationEpoch_ on since it read the value; std::nullopt skips that test.
        if (isStopped_ || token.stop_requested() || (expectedEpoch && *expectedEpoch != operationEpoch_))
            throw runtime::CancellationError();
        // Asking for the capture ends any grace period.
        endedStop = std::exchange(pendingStop_, std::nullopt);
        // Remembered even when this call joins a start made for another request. That start keeps
        // its own parameters; this one serves the next start made from lastRequest.
        lastRequested_ = request;
        if (inFlightStart_) {
            // With clients admitted, a living capture is kept whatever scale is asked for, because
            // replacing it would interrupt them. With none, it must match: an offer at scale 1 is
            // not reused for a request at scale 2, nor is one narrower than 1200 pixels.
            awaited = *inFlightStart_;
        } else if (pipeline_ && offer_ && pipeline_->isAlive() &&
                   (!clients_.empty() ||
                    (offer_->scaleFactor() == scale && offer_->pixelWidth() >= 1200))) {
            reused = Run{pipeline_, *offer_};
        } else {
            // The task is only prepared here, so it can be published in inFlightStart_ under the
            // lock and joined at once. It is launched after the lock is released, since its body
            // takes the same non-recursive mutex.
            Start start{runtime::Task::prepare(), randomUUIDString(),
                               std::make_shared<std::optional<Run>>()};
            inFlightStart_ = start;
            awaited = start;
            startEpoch = operationEpoch_;
        }
    }
    if (endedStop)
        endedStop->cancel();
    if (reused)
        co_return *reused;
    // Set only for the caller that created the start, so the task is launched once however many
    // callers wait for it.
    if (startEpoch) {
        awaited->task.launch(executor_, std::bind_front(&SharedCapture::runStart, weak_from_this(), awaited->id,
                                                       *startEpoch, request, awaited->result));
    }
    co_await awaited->task.completion();
    if (std::exception_ptr error = awaited->task.error())
        std::rethrow_exception(error);
    // The task ended without an error but left no Run, which callers see as a cancellation.
    if (!*awaited->result)
        throw runtime::CancellationError();
    co_return **awaited->result;
}

asio::awaitable<void> SharedCapture::runStart(std::weak_ptr<SharedCapture> weak, std::string id,
                                                             std::uint64_t epoch, CaptureRequest request,
                                                             std::shared_ptr<std::optional<Run>> result,
                                                             std::stop_token token) {
    // The task is bound to a weak pointer, so a start not yet running does not keep the object
    // alive. From here on the strong reference holds it until the start ends.
    const std::shared_ptr<SharedCapture> self = weak.lock();
    if (!self)
        throw WebCaptureError(WebCaptureErrorCase::coordinatorDeallocated);
    // The error is held back so that the start's entry is cleared on failure as well as on
    // success. Otherwise later requests would go on joining a finished start.
    std::exception_ptr failure;
    try {
        *result = co_await self->teardownAndStart(id, epoch, request, token);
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

// The test a start must pass before it changes shared state. The epoch catches a stop or
// disconnect, the id catches a newer start that took the slot, and the token catches direct
// cancellation. The answer holds only while lock_ stays held.
bool SharedCapture::startOwnedLocked(const std::string& id, std::uint64_t epoch,
                                             const std::stop_token& token) const {
    return !isStopped_ && !token.stop_requested() && operationEpoch_ == epoch && inFlightStart_ &&
           inFlightStart_->id == id;
}

void SharedCapture::clearStartLocked(const std::string& id) {
    if (inFlightStart_ && inFlightStart_->id == id)
        inFlightStart_.reset();
}

// Carries out one start: detach and stop the old capture, make a new one with a single retry,
// install it if this start still owns the slot, and otherwise dispose of what it made. It throws
// CancellationError when it lost its place, even if the new capture itself came up.
asio::awaitable<SharedCapture::Run>
SharedCapture::teardownAndStart(std::string id, std::uint64_t epoch, CaptureRequest request,
                                                      std::stop_token token) {
    Detached previous;
    {
        std::lock_guard guard(lock_);
        if (!startOwnedLocked(id, epoch, token))
            throw runtime::CancellationError();
        if (pipeline_ || display_)
            previous = detachLocked();
    }
    // The old pipeline and display are fully stopped before new ones are made, so the two captures
    // do not overlap.
    co_await stopDetached(previous);
    {
        std::lock_guard guard(lock_);
        // The lock was free while the old capture stopped, so a halt or disconnect may have come
        // in between. Checking here avoids provisioning a display for nothing.
        if (!startOwnedLocked(id, epoch, token))
            throw runtime::CancellationError();
    }

    std::optional<StartedCapture> started;
    std::exception_ptr firstError;
    try {
        started = co_await startCapture(request, token);
    } catch (...) {
        // Kept in an exception_ptr because C++ does not allow co_await inside a catch handler, and
        // the retry has to sleep.
        firstError = std::current_exception();
    }
    if (!started) {
        // Looks at stop and cancellation only. A start whose epoch has passed is turned away at
        // the installation step below, which tests full ownership.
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
        // Asked again because the sleep left time for a stop. The caller then gets the first
        // attempt's error; if the second attempt runs and fails, its own error goes out instead.
        if (!mayRetry())
            std::rethrow_exception(firstError);
        started = co_await startCapture(request, token);
    }

    // Built before locking, because it queries displays, input sources and other services, and the
    // lock is meant for short steps.
    const std::string sessionReady = sessionReadyPayload(started->offer, started->display);
    std::optional<std::uint64_t> generation;
    {
        std::lock_guard guard(lock_);
        // Ownership, liveness and installation share one locked section, so no stop can slip in
        // between the test and the assignment. If the test fails, generation stays empty and the
        // capture is disposed of below.
        if (startOwnedLocked(id, epoch, token) && started->pipeline->isAlive()) {
            generation = ++generation_;
            display_ = started->display;
            pipeline_ = started->pipeline;
            offer_ = started->offer;
            latestConfigPayload_ = nullptr;
            latestKeyFramePayload_ = nullptr;
            // Clients admitted to the previous capture stay admitted. They learn the new
            // dimensions and generation, and must wait for a key frame, since deltas of the new
            // stream build on frames they never received.
            for (const auto& [clientId, client] : clients_) {
                client->setWaitingForKeyFrame(true);
                client->sendSessionReady(sessionReady, *generation);
            }
        }
    }
    bool installed = false;
    // What this start must stop if it does not succeed. It begins as the capture just made and is
    // replaced below once that capture has been installed, because then the right to stop it lies
    // with whoever detaches it.
    Detached abandoned{started->pipeline, started->display};
    if (generation) {
        // The fan-out is wired outside the lock. A capture that died before it could report so goes again.
        startStreaming_(started->pipeline, started->offer, *generation);
        installed = started->pipeline->isAlive();
        if (!installed) {
            // If generation_ is unchanged, nobody else has detached this capture, so it is
            // detached and stopped here. If it moved on, the empty Detached prevents a second
            // stop.
            std::lock_guard guard(lock_);
            // Superseded meanwhile: whoever took it stops it.
            abandoned = generation_ == *generation ? detachLocked() : Detached{};
        }
    }
    if (installed) {
        // The caches were emptied at installation and the clients are waiting, so a key frame is
        // requested at once.
        started->pipeline->requestKeyFrame(true);
        co_return Run{started->pipeline, started->offer};
    }
    // Superseded meanwhile (or dead at once): what this start made goes, and nothing of it stays.
    co_await stopDetached(abandoned);
    throw runtime::CancellationError();
}

asio::awaitable<SharedCapture::StartedCapture> SharedCapture::startCapture(CaptureRequest request,
                                                                                           std::stop_token token) {
    if (!sourceStarter_)
        co_return co_await startDefaultCapture(request, token);
    // The injected starter does not receive the token, so a cancellation during it is noticed only
    // afterwards, and the capture it delivered is then stopped.
    StartedCapture started = co_await sourceStarter_(request);
    const bool cancelled = token.stop_requested();
    if (!cancelled && started.pipeline->isAlive())
        co_return started;
    co_await stopDetached(Detached{started.pipeline, started.display});
    if (cancelled)
        throw runtime::CancellationError();
    throw WebCaptureError(WebCaptureErrorCase::captureStopped);
}

// Negotiates an offer, provisions a display, builds the pipeline and starts it. Once the display
// exists, each failing exit has to close it, and once the pipeline exists, stop that first.
asio::awaitable<SharedCapture::StartedCapture>
SharedCapture::startDefaultCapture(CaptureRequest request, std::stop_token token) {
    const std::uint16_t scale = CaptureGeometry::requestedScale(request.scaleNumerator, request.scaleDenominator);
    const DisplayCapabilities capabilities = CaptureGeometry::capabilities(request);
    SessionOffer offer = CapabilityNegotiator::offer(capabilities, CaptureGeometry::qualityPolicy(request));
    // Tested before provisioning, while there is still nothing to release.
    if (!environment_->displays || !environment_->makeCapturePipeline)
        throw WebCaptureError(WebCaptureErrorCase::captureUnavailable);
    std::shared_ptr<ProvisionedDisplay> display = co_await DisplayProvisioner::provision(
        capabilities, offer, allowPhysicalFallback_, shareableTimeoutSeconds, token, *environment_->displays);

    std::exception_ptr failure;
    std::shared_ptr<CapturePipeline> pipeline;
    try {
        // The negotiated offer described a display made to order. A physical one has its own size,
        // so the offer is worked out again from its real pixels and, if known, its logical width.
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
        bool showsCursor = false;
        {
            std::lock_guard guard(lock_);
            showsCursor = showsServerCursor_;
        }
        pipeline = environment_->makeCapturePipeline(display, offer, showsCursor);
    } catch (...) {
        failure = std::current_exception();
    }
    // Building the pipeline failed, so there is only the display to close. The close is awaited
    // outside the handler, where co_await is allowed.
    if (failure) {
        co_await closeDisplay(display);
        std::rethrow_exception(failure);
    }
    try {
        co_await pipeline->start();
    } catch (...) {
        failure = std::current_exception();
    }
    // Read once, so that the choice to keep the capture and the error thrown below rest on the
    // same answer.
    const bool cancelled = token.stop_requested();
    if (!failure && !cancelled && pipeline->isAlive())
        co_return StartedCapture{display, pipeline, offer};
    // Reached with a pipeline that failed to start, was cancelled or died at once. A start error
    // takes precedence over cancellation, and cancellation over captureStopped.
    co_await stopDetached(Detached{pipeline, display});
    if (failure)
        std::rethrow_exception(failure);
    if (cancelled)
        throw runtime::CancellationError();
    throw WebCaptureError(WebCaptureErrorCase::captureStopped);
}

// Brings a client up to date with the current capture and records it, in one locked step.
// takeFrame uses the same lock, so no frame can fall between the cached copies sent here and the
// live ones that follow.
SharedCapture::AdmissionOutcome
SharedCapture::admitLocked(const std::shared_ptr<CapturePipeline>& pipeline,
                                   const std::shared_ptr<ClientSession>& client, const std::string& sessionReady) {
    const std::string& id = client->id();
    // The client is recorded even though its capture is gone, so the next installation sends it
    // sessionReady and it need not be admitted again. This test comes before the one for a known
    // id, so an existing entry under that id is replaced.
    if (isStopped_ || !pipeline_ || pipeline_ != pipeline || !pipeline->isAlive()) {
        client->setWaitingForKeyFrame(true);
        clients_[id] = client;
        return AdmissionOutcome::captureNotCurrent;
    }
    if (clients_.contains(id))
        return AdmissionOutcome::alreadyAdmitted;
    const std::uint64_t generation = generation_;
    // The order matters to the receiver: the session's dimensions first, then the decoder
    // configuration, then the key frame that needs it.
    client->sendSessionReady(sessionReady, generation);
    webLog.info("Admitting client {}: cfg={}, kf={}", id, byteCount(latestConfigPayload_),
                byteCount(latestKeyFramePayload_));
    if (latestConfigPayload_) {
        // The trace call decides only whether a log line is written; the payload is enqueued
        // either way.
        if (client->takeConfigTrace(generation))
            webLog.info("[FrameCorr:HostCoordinator] Admitted client cached CONFIG enqueued: channel={} gen={} len={}",
                        id, generation, latestConfigPayload_->size());
        client->enqueue(*latestConfigPayload_, generation);
    }
    if (latestKeyFramePayload_) {
        if (client->takeKeyFrameTrace(generation))
            webLog.info("[FrameCorr:HostCoordinator] Admitted client cached IDR enqueued: channel={} gen={} "
                        "ptsMicros={} fp={} len={}",
                        id, generation, BrowserMediaFrames::accessUnitPtsMicros(*latestKeyFramePayload_),
                        ClientSession::frameFingerprint(*latestKeyFramePayload_), latestKeyFramePayload_->size());
        client->setWaitingForKeyFrame(false);
        client->enqueue(*latestKeyFramePayload_, generation);
    } else {
        // Without a cached key frame the client has nothing to decode deltas against, so it waits
        // for the next one.
        client->setWaitingForKeyFrame(true);
    }
    clients_[id] = client;
    return AdmissionOutcome::admitted;
}

// Describes the offer and the host as JSON. It reads no field guarded by lock_, so it can be built
// before locking and passed to admit or to the installation step.
std::string SharedCapture::sessionReadyPayload(const SessionOffer& offer,
                                               const std::shared_ptr<ProvisionedDisplay>& display) const {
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
            // Without display details, two pixels per point are assumed: 3024 pixels wide gives
            // 1512 logical.
            reportedLogicalWidth = static_cast<double>(hostPixelWidth / 2);
            reportedLogicalHeight = static_cast<double>(hostPixelHeight / 2);
        }
    } else {
        // On this desktop the main display's mode, pixels and points are one size.
        display::MainDisplay main;
        if (environment_->displays)
            main = environment_->displays->displays.mainDisplay();
        // The mode's size is preferred, then the pixel size, then fixed numbers. When no display
        // is reported at all the result is 2940x1912, and the same figures serve as the logical
        // size.
        hostPixelWidth = main.modeWidth > 0 ? main.modeWidth : main.pixelWidth;
        hostPixelHeight = main.modeHeight > 0 ? main.modeHeight : main.pixelHeight;
        if (hostPixelWidth < 1)
            hostPixelWidth = 2940;
        if (hostPixelHeight < 1)
            hostPixelHeight = 1912;
        reportedLogicalWidth = static_cast<double>(hostPixelWidth);
        reportedLogicalHeight = static_cast<double>(hostPixelHeight);
    }
    // Takes effect only for a provisioned display that reports a size below 1, since the other
    // branch has already ensured at least 1.
    const auto logicalWidth = reportedLogicalWidth < 1 ? 1470 : static_cast<std::int64_t>(reportedLogicalWidth);
    const auto logicalHeight = reportedLogicalHeight < 1 ? 956 : static_cast<std::int64_t>(reportedLogicalHeight);
    // With a display, the ratio uses the reported width, not the substituted one: 3024 pixels over
    // 1512 gives 2.0, and a reported width of 0 also gives 2.0. Without a display both widths are
    // equal, so the scale is 1.0.
    double hostScale = 2.0;
    if (display)
        hostScale = reportedLogicalWidth > 0 ? static_cast<double>(hostPixelWidth) / reportedLogicalWidth : 2.0;
    else
        hostScale = static_cast<double>(hostPixelWidth) / static_cast<double>(logicalWidth);
    const AuthRestartManager* restart = environment_->restartInfo;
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
        {"buildId", std::string(OrvantVersion::buildId)},
        {"serverVersion", std::string(OrvantVersion::current)},
        {"currentLanguage", environment_->inputSources ? environment_->inputSources->currentSource().shortName : "EN"},
        {"autostart", environment_->autoLaunch && environment_->autoLaunch->isEnabled()},
        {"accessibilityGranted", environment_->accessibilityGranted && environment_->accessibilityGranted()},
        {"macUser", restart ? restart->currentUser() : std::string()},
        {"fileVaultActive", restart && restart->isFileVaultActive()},
        {"supportsAuthRestart", restart && restart->supportsAuthRestart()},
        {"edition", std::string(rawValue(AppEditionConfig::current().edition()))},
    };
    // The JSON library throws when it serialises a string that is not valid UTF-8. The language
    // and user name come from the host, so they are replaced and the payload is built again; an
    // error in this second attempt reaches the caller.
    try {
        return jsonText(ready);
    } catch (const nlohmann::json::exception&) {
        ready["currentLanguage"] = "EN";
        ready["macUser"] = "";
        return jsonText(ready);
    }
}

// Makes the capture no longer current and hands it over; the caller must stop it after releasing
// the lock. Raising generation_ makes takeFrame refuse late frames: one from generation 4 is
// turned away once the count is 5. The caches go too, so a client admitted later never gets an old
// stream's key frame.
SharedCapture::Detached SharedCapture::detachLocked() {
    ++generation_;
    Detached detached{std::exchange(pipeline_, nullptr), std::exchange(display_, nullptr)};
    offer_.reset();
    latestConfigPayload_ = nullptr;
    latestKeyFramePayload_ = nullptr;
    return detached;
}

SharedCapture::Abandoned SharedCapture::abandonLocked() {
    // A start that is waiting finds the epoch changed at its next ownership test and gives up,
    // even before its cancellation arrives.
    ++operationEpoch_;
    Abandoned abandoned{std::exchange(inFlightStart_, std::nullopt),
                               std::exchange(inFlightRestart_, std::nullopt), detachLocked()};
    inFlightRestartId_.reset();
    return abandoned;
}

void SharedCapture::Abandoned::cancelInFlight() {
    if (start)
        start->task.cancel();
    if (restart)
        restart->cancel();
}

// The pipeline stops before the display it captures is closed. The argument is taken by value so
// that the coroutine keeps both alive while it waits, and either may be null.
asio::awaitable<void> SharedCapture::stopDetached(Detached capture) {
    if (capture.pipeline)
        co_await capture.pipeline->stop();
    if (capture.display)
        co_await closeDisplay(capture.display);
}

// The close runs on the main queue and is awaited, so the display is closed when this returns. The
// closure holds its own reference until then.
asio::awaitable<void> SharedCapture::closeDisplay(std::shared_ptr<ProvisionedDisplay> display) {
    std::function<void()> close = [display] { display->close(); };
    co_await runtime::MainQueue::run<void>(std::move(close));
}

// A new call replaces the earlier timer, so the grace period begins afresh: a 30 second delay set
// at 0 and again at 20 seconds ends at 50.
void SharedCapture::scheduleDelayedStop(std::chrono::nanoseconds delay) {
    runtime::Task task = runtime::Task::prepare();
    std::optional<runtime::Task> previous;
    {
        std::lock_guard guard(lock_);
        // A stop that came meanwhile stopped the capture already.
        if (isStopped_)
            return;
        // Stored before the launch, so a request arriving in between still finds the task and
        // cancels it.
        previous = std::exchange(pendingStop_, task);
    }
    if (previous)
        previous->cancel();
    task.launch(executor_, std::bind_front(&SharedCapture::runDelayedStop, weak_from_this(), delay));
}

asio::awaitable<void> SharedCapture::runDelayedStop(std::weak_ptr<SharedCapture> weak, std::chrono::nanoseconds delay,
                                              std::stop_token token) {
    // The strong reference is dropped before the sleep, so a pending grace period does not keep
    // the object alive.
    runtime::Clock* clock = nullptr;
    if (auto self = weak.lock())
        clock = &self->clock_;
    if (!clock)
        co_return;
    try {
        co_await clock->sleep(delay, token);
    } catch (const runtime::CancellationError&) {
        co_return;
    }
    const std::shared_ptr<SharedCapture> self = weak.lock();
    if (!self || token.stop_requested())
        co_return;
    {
        std::lock_guard guard(self->lock_);
        // An early exit that also spares the log line. The binding decision is made in
        // stopWhenUnwatched, because clients can arrive once this lock is released.
        if (!self->clients_.empty() || self->isStopped_)
            co_return;
    }
    webLog.info("Grace period elapsed with no active clients. Stopping shared capture pipeline...");
    co_await self->stopWhenUnwatched(token);
}

// Tests that nobody watches and takes the capture in the same locked section, so no client can be
// admitted in between. A start in flight also calls the stop off, since someone has asked for the
// capture again.
asio::awaitable<void> SharedCapture::stopWhenUnwatched(std::stop_token token) {
    std::optional<runtime::Task> restart;
    Detached detached;
    {
        std::lock_guard guard(lock_);
        if (token.stop_requested() || isStopped_ || !clients_.empty() || inFlightStart_)
            co_return;
        ++operationEpoch_;
        restart = std::exchange(inFlightRestart_, std::nullopt);
        inFlightRestartId_.reset();
        detached = detachLocked();
    }
    if (restart)
        restart->cancel();
    co_await stopDetached(detached);
}

void SharedCapture::cancelPendingStop() {
    std::optional<runtime::Task> pending;
    {
        std::lock_guard guard(lock_);
        pending = std::exchange(pendingStop_, std::nullopt);
    }
    if (pending)
        pending->cancel();
}

SharedCapture::AdmissionOutcome SharedCapture::admit(const std::shared_ptr<CapturePipeline>& pipeline,
                                                     const std::shared_ptr<ClientSession>& client,
                                                     const std::string& sessionReady) {
    std::lock_guard guard(lock_);
    return admitLocked(pipeline, client, sessionReady);
}

// Takes a snapshot under the lock and acts on it afterwards. The cached configuration goes out
// before the key frame is requested, so the client has it when the frame arrives. Without a living
// pipeline a start is spawned, and the strong pointer keeps this object alive until it ends.
void SharedCapture::requestKeyFrameOrStart(const std::shared_ptr<ClientSession>& client, bool keyframe) {
    std::shared_ptr<CapturePipeline> pipeline;
    std::shared_ptr<const Bytes> config;
    bool admitted = false;
    {
        std::lock_guard guard(lock_);
        pipeline = pipeline_;
        config = latestConfigPayload_;
        admitted = clients_.contains(client->id());
    }
    if (keyframe && config && admitted)
        client->enqueue(*config);
    if (pipeline && pipeline->isAlive()) {
        pipeline->requestKeyFrame(keyframe);
        return;
    }
    spawn(std::bind_front(&SharedCapture::runRequestedStart, shared_from_this()));
}

// Starts with the most recently requested dimensions. Nobody awaits this task, so a failure is
// logged here and goes no further.
asio::awaitable<void> SharedCapture::runRequestedStart(std::shared_ptr<SharedCapture> self, std::stop_token token) {
    const CaptureRequest request = self->lastRequest();
    try {
        co_await self->ensureStarted(request, std::nullopt, token);
    } catch (const std::exception& error) {
        webLog.debug("capture start for a client's request failed: {}", error.what());
    }
}

// Does nothing for an id that is not admitted, and unlike requestKeyFrameOrStart it never starts a
// capture.
void SharedCapture::requestKeyFrameFor(const std::string& clientId) {
    std::shared_ptr<CapturePipeline> pipeline;
    {
        std::lock_guard guard(lock_);
        if (clients_.contains(clientId))
            pipeline = pipeline_;
    }
    if (pipeline)
        pipeline->requestKeyFrame(true);
}

// The remaining count and stopped flag are read in the same step as the removal, so of two clients
// leaving together just one sees 0. An unknown id gives a null removed with the count unchanged.
SharedCapture::Removal SharedCapture::remove(const std::string& clientId) {
    Removal removal;
    std::lock_guard guard(lock_);
    if (auto found = clients_.find(clientId); found != clients_.end()) {
        removal.removed = found->second;
        clients_.erase(found);
    }
    removal.remaining = clients_.size();
    removal.stopped = isStopped_;
    return removal;
}

std::shared_ptr<ClientSession> SharedCapture::admitted(const std::string& clientId) const {
    std::lock_guard guard(lock_);
    auto found = clients_.find(clientId);
    return found == clients_.end() ? nullptr : found->second;
}

// Returns shared pointers in a list of its own, so the caller can go through them without the lock
// while clients come and go.
ClientSessions SharedCapture::clients() const {
    ClientSessions clients;
    std::lock_guard guard(lock_);
    clients.reserve(clients_.size());
    for (const auto& [id, client] : clients_)
        clients.push_back(client);
    return clients;
}

SharedCapture::Audience SharedCapture::audience() const {
    Audience audience;
    std::lock_guard guard(lock_);
    audience.stopped = isStopped_;
    audience.clients = static_cast<int>(clients_.size());
    for (const auto& [id, client] : clients_) {
        if (client->isEncryptionReady()) {
            audience.encrypted = true;
            break;
        }
    }
    return audience;
}

std::size_t SharedCapture::clientCount() const {
    std::lock_guard guard(lock_);
    return clients_.size();
}

// Checks that the frame belongs to the current living capture, stores what later clients need and
// lists its receivers, in one step. std::nullopt means the frame is to be dropped; an empty list
// means it was accepted with nobody watching, and its payloads were still cached.
std::optional<ClientSessions> SharedCapture::takeFrame(const std::shared_ptr<CapturePipeline>& pipeline,
                                                       std::uint64_t generation, std::shared_ptr<const Bytes> config,
                                                       std::shared_ptr<const Bytes> keyFrame) {
    std::lock_guard guard(lock_);
    if (generation != generation_ || pipeline != pipeline_ || !pipeline->isAlive() || isStopped_)
        return std::nullopt;
    // Null means this frame carries no new configuration, so the one kept earlier stays valid. The
    // key frame below follows the same rule.
    if (config)
        latestConfigPayload_ = std::move(config);
    if (keyFrame)
        latestKeyFramePayload_ = std::move(keyFrame);
    ClientSessions clients;
    clients.reserve(clients_.size());
    for (const auto& [id, client] : clients_)
        clients.push_back(client);
    return clients;
}

// Unlike takeFrame, this does not ask whether the pipeline is alive or the object stopped, so it
// stays true for a current capture that has died.
bool SharedCapture::isCurrent(const std::shared_ptr<CapturePipeline>& pipeline, std::uint64_t generation) const {
    std::lock_guard guard(lock_);
    return generation == generation_ && pipeline == pipeline_;
}

void SharedCapture::purge(const ClientSessions& idle) {
    std::lock_guard guard(lock_);
    for (const auto& client : idle) {
        auto found = clients_.find(client->id());
        // The list was gathered earlier without this lock, and a new session may have taken the
        // same id since. Comparing the pointers keeps that newer client admitted.
        if (found != clients_.end() && found->second == client)
            clients_.erase(found);
    }
}

std::shared_ptr<ProvisionedDisplay> SharedCapture::display() const {
    std::lock_guard guard(lock_);
    return display_;
}

std::shared_ptr<CapturePipeline> SharedCapture::pipeline() const {
    std::lock_guard guard(lock_);
    return pipeline_;
}

std::optional<SessionOffer> SharedCapture::offer() const {
    std::lock_guard guard(lock_);
    return offer_;
}

// The flag is kept for pipelines built later by startDefaultCapture, and the installed one is told
// directly, outside the lock.
void SharedCapture::setServerCursor(bool show) {
    std::shared_ptr<CapturePipeline> pipeline;
    {
        std::lock_guard guard(lock_);
        showsServerCursor_ = show;
        pipeline = pipeline_;
    }
    if (pipeline)
        pipeline->setShowServerCursor(show);
}

// The blocking counterpart of stopDetached, with the same order. It closes the display on the
// calling thread instead of passing the work to the main queue.
void SharedCapture::Detached::stopSync() const {
    if (pipeline)
        pipeline->stopSync();
    if (display)
        display->close();
}

ClientSessions SharedCapture::takeClientsLocked() {
    ClientSessions clients;
    for (const auto& [id, client] : clients_)
        clients.push_back(client);
    clients_.clear();
    return clients;
}

// Takes clients and capture in one step, so no client is left attached to a capture about to stop.
// isStopped_ stays false, which is why a later request can start again. The returned capture is
// still running until the caller stops it.
SharedCapture::Disconnected SharedCapture::disconnectAll() {
    Disconnected disconnected;
    Abandoned abandoned;
    {
        std::lock_guard guard(lock_);
        disconnected.clients = takeClientsLocked();
        abandoned = abandonLocked();
    }
    abandoned.cancelInFlight();
    disconnected.capture = abandoned.detached;
    return disconnected;
}

// Must come before release: once the flag and epoch are set, no start in flight can install a
// capture, so release takes the last one. Clients and capture are left in place here, and a second
// call changes nothing.
void SharedCapture::halt() {
    std::optional<Start> start;
    std::optional<runtime::Task> restart;
    std::optional<runtime::Task> pendingStop;
    {
        std::lock_guard guard(lock_);
        if (isStopped_)
            return;
        isStopped_ = true;
        ++operationEpoch_;
        start = std::exchange(inFlightStart_, std::nullopt);
        restart = std::exchange(inFlightRestart_, std::nullopt);
        inFlightRestartId_.reset();
        pendingStop = std::exchange(pendingStop_, std::nullopt);
    }
    if (pendingStop)
        pendingStop->cancel();
    if (start)
        start->task.cancel();
    if (restart)
        restart->cancel();
}

ClientSessions SharedCapture::takeClients() {
    std::lock_guard guard(lock_);
    return takeClientsLocked();
}

// A second call finds both pointers null and stops nothing. The stop runs after the lock is
// released because it blocks.
void SharedCapture::release() {
    Detached detached;
    {
        std::lock_guard guard(lock_);
        ++generation_;
        detached.pipeline = std::exchange(pipeline_, nullptr);
        detached.display = std::exchange(display_, nullptr);
        offer_.reset();
        latestConfigPayload_ = nullptr;
        latestKeyFramePayload_ = nullptr;
    }
    detached.stopSync();
}

bool SharedCapture::isStopped() const {
    std::lock_guard guard(lock_);
    return isStopped_;
}

std::uint64_t SharedCapture::currentGeneration() const {
    std::lock_guard guard(lock_);
    return generation_;
}

// Holds a default CaptureRequest until ensureStarted has accepted a first call.
CaptureRequest SharedCapture::lastRequest() const {
    std::lock_guard guard(lock_);
    return lastRequested_;
}

} // namespace orvant
