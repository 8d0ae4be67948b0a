#include "OrvantWebBridge/WebSessionCoordinator.h"
#include "OrvantWebBridge/WebSessionLog.h"
#include "platform/runtime/FailureText.h"
#include "security/RandomUUID.h"

#include <algorithm>

namespace orvant {

namespace {

constexpr int restartAttempts = 10;
constexpr std::chrono::milliseconds firstAttemptDelay{250};

} // namespace

asio::awaitable<void> WebSessionCoordinator::triggerSingleFlightRestart(std::optional<std::uint64_t> failedGeneration,
                                                                        std::shared_ptr<CapturePipeline> failedPipeline,
                                                                        bool forceContextChange, std::stop_token token) {
    std::optional<runtime::Task> awaited;
    std::optional<CaptureStart> takenStart;
    std::optional<runtime::Task> replacedRestart;
    std::optional<std::string> createdId;
    std::uint64_t epoch = 0;
    DetachedCapture detached;
    {
        std::lock_guard guard(lock_);
        if (isStopped_ || activeSessions_.empty() || token.stop_requested())
            co_return;
        if (failedGeneration && *failedGeneration != sourceGeneration_)
            co_return;
        if (failedPipeline && (!sharedPipeline_ || sharedPipeline_ != failedPipeline))
            co_return;
        if (inFlightRestartTask_ && !forceContextChange) {
            awaited = *inFlightRestartTask_;
        } else {
            epoch = ++operationEpoch_;
            takenStart = std::exchange(inFlightCaptureTask_, std::nullopt);
            detached = detachCaptureLocked();
            createdId = randomUUIDString();
            runtime::Task task = runtime::Task::prepare();
            replacedRestart = std::exchange(inFlightRestartTask_, task);
            inFlightRestartTaskId_ = createdId;
            awaited = task;
        }
    }
    if (createdId) {
        launch(*awaited, std::bind_front(&WebSessionCoordinator::runRestart, shared_from_this(), *createdId, epoch,
                                         detached));
    }
    if (takenStart)
        takenStart->task.cancel();
    if (replacedRestart)
        replacedRestart->cancel();
    if (createdId) {
        std::function<void()> callback;
        {
            std::lock_guard guard(providersLock_);
            callback = onCaptureRestartTriggered_;
        }
        if (callback)
            callback();
    }
    co_await awaited->completion();
}

asio::awaitable<void> WebSessionCoordinator::runRestart(std::shared_ptr<WebSessionCoordinator> self, std::string id,
                                                        std::uint64_t epoch, DetachedCapture resources,
                                                        std::stop_token token) {
    co_await self->executeRestartSharedCapture(std::move(id), epoch, std::move(resources), token);
}

bool WebSessionCoordinator::restartMayGoOnLocked(const std::string& id, std::uint64_t epoch) const {
    return !activeSessions_.empty() && !isStopped_ && operationEpoch_ == epoch && inFlightRestartTaskId_ == id;
}

asio::awaitable<void> WebSessionCoordinator::executeRestartSharedCapture(std::string id, std::uint64_t epoch,
                                                                         DetachedCapture resources,
                                                                         std::stop_token token) {
    co_await stopDetachedCapture(std::move(resources));
    const auto mayGoOn = [&] {
        std::lock_guard guard(lock_);
        return restartMayGoOnLocked(id, epoch);
    };
    if (mayGoOn()) {
        webLog.info("Restarting shared capture for active sessions with backoff...");
        if (environment_.power)
            environment_.power->wakeDisplay();
        std::optional<std::string> waitFailure;
        try {
            co_await clock_.sleep(firstAttemptDelay, token);
        } catch (const std::exception& error) {
            waitFailure = error.what();
        }
        for (int attempt = 1;;) {
            if (!mayGoOn())
                break;
            std::optional<std::string> failure = std::exchange(waitFailure, std::nullopt);
            if (!failure) {
                if (environment_.power && (environment_.power->isDisplayAsleep() || isScreenLockedProvider_()))
                    environment_.power->wakeDisplay();
                CaptureRequest request;
                {
                    std::lock_guard guard(lock_);
                    request = lastRequested_;
                }
                std::exception_ptr error;
                try {
                    co_await ensureCaptureStarted(request, epoch, token);
                } catch (...) {
                    error = std::current_exception();
                }
                if (!error) {
                    webLog.info("executeRestartSharedCapture succeeded on attempt {}", attempt);
                    break;
                }
                failure = describeFailure(error);
            }
            webLog.error("executeRestartSharedCapture attempt {} failed: {}", attempt, *failure);
            if (attempt == restartAttempts)
                break;
            ++attempt;
            const auto wait = std::chrono::duration<double>(std::min(attempt * 0.25, 2.5));
            try {
                co_await clock_.sleep(std::chrono::duration_cast<std::chrono::nanoseconds>(wait), token);
            } catch (const std::exception& error) {
                waitFailure = error.what();
            }
        }
    }
    std::optional<std::uint64_t> deadGeneration;
    std::shared_ptr<CapturePipeline> deadPipeline;
    {
        std::lock_guard guard(lock_);
        if (inFlightRestartTaskId_ == id) {
            inFlightRestartTaskId_.reset();
            inFlightRestartTask_.reset();
            if (!isStopped_ && !activeSessions_.empty() && sharedPipeline_ && !sharedPipeline_->isAlive()) {
                deadGeneration = sourceGeneration_;
                deadPipeline = sharedPipeline_;
            }
        }
    }
    if (deadPipeline)
        spawnRestart(deadGeneration, deadPipeline, false);
}

asio::awaitable<void> WebSessionCoordinator::stopCaptureForReconfiguration() {
    AbandonedCapture abandoned;
    {
        std::lock_guard guard(lock_);
        abandoned = abandonCaptureLocked();
    }
    abandoned.cancelInFlight();
    co_await stopDetachedCapture(std::move(abandoned.detached));
}

asio::awaitable<void> WebSessionCoordinator::restartTask(std::weak_ptr<WebSessionCoordinator> weak,
                                                         std::optional<std::uint64_t> failedGeneration,
                                                         std::shared_ptr<CapturePipeline> failedPipeline,
                                                         bool forceContextChange, std::stop_token token) {
    if (auto self = weak.lock())
        co_await self->triggerSingleFlightRestart(failedGeneration, std::move(failedPipeline), forceContextChange,
                                                  token);
}

void WebSessionCoordinator::spawnRestart(std::optional<std::uint64_t> failedGeneration,
                                         std::shared_ptr<CapturePipeline> failedPipeline, bool forceContextChange) {
    spawn(std::bind_front(&WebSessionCoordinator::restartTask, weak_from_this(), failedGeneration,
                          std::move(failedPipeline), forceContextChange));
}

asio::awaitable<void> WebSessionCoordinator::captureStartTask(std::shared_ptr<WebSessionCoordinator> self,
                                                              std::stop_token token) {
    CaptureRequest request;
    {
        std::lock_guard guard(self->lock_);
        request = self->lastRequested_;
    }
    try {
        co_await self->ensureCaptureStarted(request, std::nullopt, token);
    } catch (const std::exception& error) {
        webLog.debug("capture start for a client's request failed: {}", error.what());
    }
}

void WebSessionCoordinator::spawnCaptureStart() {
    spawn(std::bind_front(&WebSessionCoordinator::captureStartTask, shared_from_this()));
}

asio::awaitable<void> WebSessionCoordinator::runWakeCheck(std::weak_ptr<WebSessionCoordinator> weak,
                                                          bool sessionActive, std::stop_token token) {
    const std::shared_ptr<WebSessionCoordinator> self = weak.lock();
    if (!self)
        co_return;
    bool hasClients = false;
    bool alive = false;
    {
        std::lock_guard guard(self->lock_);
        if (self->isStopped_)
            co_return;
        hasClients = !self->activeSessions_.empty();
        alive = self->sharedPipeline_ && self->sharedPipeline_->isAlive();
    }
    if (!hasClients)
        co_return;
    if (!alive) {
        webLog.info(sessionActive ? "Session became active with active clients and dead capture: restarting capture"
                                  : "Screens did wake with active clients and dead capture: restarting capture");
        co_await self->triggerSingleFlightRestart(std::nullopt, nullptr, false, token);
        co_return;
    }
    webLog.info(sessionActive ? "Session became active with alive capture: requesting keyframe"
                              : "Screens did wake with alive capture: requesting keyframe");
    std::shared_ptr<CapturePipeline> pipeline;
    {
        std::lock_guard guard(self->lock_);
        pipeline = self->sharedPipeline_;
    }
    if (pipeline)
        pipeline->requestKeyFrame(true);
}

void WebSessionCoordinator::wakeCheck(bool sessionActive) {
    spawn(std::bind_front(&WebSessionCoordinator::runWakeCheck, weak_from_this(), sessionActive));
}

asio::awaitable<void> WebSessionCoordinator::runUnlockCheck(std::weak_ptr<WebSessionCoordinator> weak,
                                                            std::stop_token token) {
    const std::shared_ptr<WebSessionCoordinator> self = weak.lock();
    if (!self || !self->screenUnlockedWithClients(false))
        co_return;
    webLog.info("Screen unlocked with active clients: triggering capture recreation for new console context");
    co_await self->triggerSingleFlightRestart(std::nullopt, nullptr, true, token);
}

void WebSessionCoordinator::unlockCheck() {
    spawn(std::bind_front(&WebSessionCoordinator::runUnlockCheck, weak_from_this()));
}

} // namespace orvant
