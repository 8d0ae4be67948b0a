/*
 * Brings the shared capture back after it fails, after the screens wake and after the screen is
 * unlocked. Triggers run as tasks that hold the capture weakly and meet in
 * triggerSingleFlightRestart, which either joins the restart in flight or replaces it.
 * executeRestart then stops the old resources and retries the start with growing pauses. The
 * shared state is guarded by lock_, which is released before anything is awaited, launched or
 * cancelled. A restart is identified by its id and operation epoch, and it gives up once either
 * has been superseded.
 */
#include "platform/runtime/FailureText.h"
#include "security/RandomUUID.h"
#include "web-bridge/sessions/WebSessionLog.h"
#include "web-bridge/shared-capture/SharedCapture.h"

#include <algorithm>

namespace orvant {

namespace {

constexpr int restartAttempts = 10;
constexpr std::chrono::milliseconds firstAttemptDelay{250};

} // namespace

// Returns at once if the trigger is out of date, and otherwise waits until a restart has finished.
// Completion doesn't mean success: executeRestart logs its failed attempts and ends normally after
// the last one.
asio::awaitable<void> SharedCapture::triggerSingleFlightRestart(std::optional<std::uint64_t> failedGeneration,
                                                                        std::shared_ptr<CapturePipeline> failedPipeline,
                                                                        bool forceContextChange, std::stop_token token) {
    std::optional<runtime::Task> awaited;
    std::optional<Start> takenStart;
    std::optional<runtime::Task> replacedRestart;
    std::optional<std::string> createdId;
    std::uint64_t epoch = 0;
    Detached detached;
    {
        std::lock_guard guard(lock_);
        if (isStopped_ || clients_.empty() || token.stop_requested())
            co_return;
        // A failure reported by an earlier generation must not tear down the capture that has
        // since taken its place. The pipeline check below does the same by identity.
        if (failedGeneration && *failedGeneration != generation_)
            co_return;
        if (failedPipeline && (!pipeline_ || pipeline_ != failedPipeline))
            co_return;
        // Callers arriving during a restart share its task, so several failure reports cause one
        // restart. A forced context change can't join, since the running restart may have begun in
        // the old context.
        if (inFlightRestart_ && !forceContextChange) {
            awaited = *inFlightRestart_;
        } else {
            // The new epoch makes restartMayGoOnLocked false for an older restart, which therefore
            // stops before its next attempt even if cancellation reaches it late.
            epoch = ++operationEpoch_;
            takenStart = std::exchange(inFlightStart_, std::nullopt);
            detached = detachLocked();
            createdId = randomUUIDString();
            // The task is published under the lock but launched after it is released. A second
            // caller can therefore find and await it before it runs, and no restart code runs
            // while lock_ is held.
            runtime::Task task = runtime::Task::prepare();
            replacedRestart = std::exchange(inFlightRestart_, task);
            inFlightRestartId_ = createdId;
            awaited = task;
        }
    }
    // The id is set only for the caller that created the task; those who joined must not launch it
    // again.
    if (createdId) {
        awaited->launch(executor_, std::bind_front(&SharedCapture::runRestart, shared_from_this(), *createdId, epoch,
                                         detached));
    }
    // The start and restart taken out above are cancelled outside the lock, so whatever reacts to
    // the cancellation can take lock_ itself.
    if (takenStart)
        takenStart->task.cancel();
    if (replacedRestart)
        replacedRestart->cancel();
    co_await awaited->completion();
}

// Takes the owning pointer by value, so the capture lives as long as this coroutine's frame does.
asio::awaitable<void> SharedCapture::runRestart(std::shared_ptr<SharedCapture> self, std::string id,
                                                        std::uint64_t epoch, Detached resources,
                                                        std::stop_token token) {
    co_await self->executeRestart(std::move(id), epoch, std::move(resources), token);
}

// The caller must hold lock_. Both id and epoch have to match, because the epoch can move on while
// the id stays in place.
bool SharedCapture::restartMayGoOnLocked(const std::string& id, std::uint64_t epoch) const {
    return !clients_.empty() && !isStopped_ && operationEpoch_ == epoch && inFlightRestartId_ == id;
}

asio::awaitable<void> SharedCapture::executeRestart(std::string id, std::uint64_t epoch,
                                                                         Detached resources,
                                                                         std::stop_token token) {
    // The old resources are stopped even if the restart has been superseded by now, since this
    // task holds them after they were detached.
    co_await stopDetached(std::move(resources));
    const auto mayGoOn = [&] {
        std::lock_guard guard(lock_);
        return restartMayGoOnLocked(id, epoch);
    };
    if (mayGoOn()) {
        webLog.info("Restarting shared capture for active sessions with backoff...");
        if (environment_->power)
            environment_->power->wakeDisplay();
        std::optional<std::string> waitFailure;
        try {
            // A sleep that throws, for instance on cancellation, isn't fatal here: its text is
            // counted as the failure of the coming attempt, which then makes no start.
            co_await clock_.sleep(firstAttemptDelay, token);
        } catch (const std::exception& error) {
            waitFailure = error.what();
        }
        for (int attempt = 1;;) {
            // Asked again before each attempt, because clients may leave, the capture may stop or
            // a newer restart may take over during the sleep or the start.
            if (!mayGoOn())
                break;
            std::optional<std::string> failure = std::exchange(waitFailure, std::nullopt);
            if (!failure) {
                if (environment_->power && (environment_->power->isDisplayAsleep() || isScreenLocked_()))
                    environment_->power->wakeDisplay();
                CaptureRequest request;
                {
                    // Read anew for each attempt, so a request that changed during the back-off is
                    // the one started.
                    std::lock_guard guard(lock_);
                    request = lastRequested_;
                }
                std::exception_ptr error;
                try {
                    co_await ensureStarted(request, epoch, token);
                } catch (...) {
                    // Catching everything keeps an exception of any type from ending the loop
                    // before the clean-up below; its text is derived after the handler.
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
            // The pause is based on the attempt to come: 0.5 s before the second, 0.75 s before
            // the third, up to 2.5 s before the tenth. With the first 0.25 s, ten attempts spend
            // 13.75 s waiting.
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
        // Only the restart still registered may clear the fields; one that was replaced would
        // otherwise erase its successor. A pipeline that died while this restart was registered
        // needs a new one, because failure reports from that time merely joined this task.
        if (inFlightRestartId_ == id) {
            inFlightRestartId_.reset();
            inFlightRestart_.reset();
            if (!isStopped_ && !clients_.empty() && pipeline_ && !pipeline_->isAlive()) {
                deadGeneration = generation_;
                deadPipeline = pipeline_;
            }
        }
    }
    // Started as a separate task after the fields are cleared, so it creates a restart instead of
    // joining this one. The generation and pipeline make it lapse if another start has replaced
    // them by then.
    if (deadPipeline)
        spawnRestart(deadGeneration, deadPipeline, false);
}

asio::awaitable<void> SharedCapture::stopForReconfiguration() {
    Abandoned abandoned;
    {
        // State is taken out under the lock, then cancelled and stopped without it. Returning only
        // after the stop lets the caller start a new capture without overlapping the old one.
        std::lock_guard guard(lock_);
        abandoned = abandonLocked();
    }
    abandoned.cancelInFlight();
    co_await stopDetached(std::move(abandoned.detached));
}

// The weak pointer is locked only when the task runs, so a queued restart doesn't prolong the
// capture's life and does nothing once it is gone.
asio::awaitable<void> SharedCapture::restartTask(std::weak_ptr<SharedCapture> weak,
                                                         std::optional<std::uint64_t> failedGeneration,
                                                         std::shared_ptr<CapturePipeline> failedPipeline,
                                                         bool forceContextChange, std::stop_token token) {
    if (auto self = weak.lock())
        co_await self->triggerSingleFlightRestart(failedGeneration, std::move(failedPipeline), forceContextChange,
                                                  token);
}

void SharedCapture::spawnRestart(std::optional<std::uint64_t> failedGeneration,
                                         std::shared_ptr<CapturePipeline> failedPipeline, bool forceContextChange) {
    spawn(std::bind_front(&SharedCapture::restartTask, weak_from_this(), failedGeneration,
                          std::move(failedPipeline), forceContextChange));
}

// A dead or absent capture is restarted, while a live one only gets a key frame request, so
// viewers get a whole picture without a new start.
asio::awaitable<void> SharedCapture::runWakeCheck(std::weak_ptr<SharedCapture> weak,
                                                          bool sessionActive, std::stop_token token) {
    const std::shared_ptr<SharedCapture> self = weak.lock();
    if (!self)
        co_return;
    bool hasClients = false;
    bool alive = false;
    {
        std::lock_guard guard(self->lock_);
        if (self->isStopped_)
            co_return;
        hasClients = !self->clients_.empty();
        alive = self->pipeline_ && self->pipeline_->isAlive();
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
    // Fetched again because the lock was released in between: the pipeline may have been replaced
    // or removed since it was found alive.
    std::shared_ptr<CapturePipeline> pipeline;
    {
        std::lock_guard guard(self->lock_);
        pipeline = self->pipeline_;
    }
    if (pipeline)
        pipeline->requestKeyFrame(true);
}

void SharedCapture::wakeCheck(bool sessionActive) {
    spawn(std::bind_front(&SharedCapture::runWakeCheck, weak_from_this(), sessionActive));
}

asio::awaitable<void> SharedCapture::runUnlockCheck(std::weak_ptr<SharedCapture> weak,
                                                            std::stop_token token) {
    const std::shared_ptr<SharedCapture> self = weak.lock();
    // Passing false also records the screen as unlocked, so the next poll doesn't report the same
    // transition again.
    if (!self || !self->unlockedWithClients(false))
        co_return;
    webLog.info("Screen unlocked with active clients: triggering capture recreation for new console context");
    co_await self->triggerSingleFlightRestart(std::nullopt, nullptr, true, token);
}

void SharedCapture::unlockCheck() {
    spawn(std::bind_front(&SharedCapture::runUnlockCheck, weak_from_this()));
}

// Reading the old state and storing the new one is a single step under lock_, so of two observers
// only one sees a given unlock. The state is stored even with no clients, so an unlock nobody was
// watching isn't reported later.
bool SharedCapture::unlockedWithClients(bool locked) {
    std::lock_guard guard(lock_);
    const bool wasLocked = std::exchange(lastObservedScreenLocked_, locked);
    return wasLocked && !locked && !clients_.empty() && !isStopped_;
}

void SharedCapture::pollScreenLock() {
    // The lock state is queried before unlockedWithClients takes lock_, so that callback runs
    // outside the lock.
    if (!unlockedWithClients(isScreenLocked_()))
        return;
    webLog.info("Screen unlock transition observed via polling (wasLocked=true -> false) with active clients. "
                "Triggering capture recreation for new console context.");
    // In a task of its own: the metrics loop must not wait out the restart's back-off.
    spawnRestart(std::nullopt, nullptr, true);
}

} // namespace orvant
