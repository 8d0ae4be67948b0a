#include "OrvantWebBridge/WebSessionCoordinator.h"
#include "OrvantWebBridge/WebSessionLog.h"

namespace orvant {

namespace {

constexpr std::chrono::seconds metricsPeriod{1};

} // namespace

asio::awaitable<void> WebSessionCoordinator::runMetricsLoop(std::weak_ptr<WebSessionCoordinator> weak,
                                                            runtime::Clock* clock, std::stop_token token) {
    for (;;) {
        if (token.stop_requested())
            co_return;
        try {
            co_await clock->sleep(metricsPeriod, token);
        } catch (const runtime::CancellationError&) {
        }
        const std::shared_ptr<WebSessionCoordinator> self = weak.lock();
        if (!self || token.stop_requested())
            co_return;
        int clients = 0;
        bool encrypted = false;
        {
            std::lock_guard guard(self->lock_);
            if (self->isStopped_)
                co_return;
            clients = static_cast<int>(self->activeSessions_.size());
            for (const auto& [id, client] : self->activeSessions_) {
                if (client->isEncryptionReady()) {
                    encrypted = true;
                    break;
                }
            }
        }
        const WebTrafficSnapshot snapshot = self->trafficTracker_.tick(clients, encrypted);
        if (const auto sink = self->providers().onMetricsUpdate)
            sink(snapshot);
        co_await self->performScreenLockPollCheck();
    }
}

asio::awaitable<void> WebSessionCoordinator::performScreenLockPollCheck() {
    const bool locked = isScreenLockedProvider_();
    bool unlockedWithClients = false;
    {
        std::lock_guard guard(lock_);
        const bool skipped = activeSessions_.empty() || isStopped_;
        unlockedWithClients = !skipped && lastObservedScreenLocked_ && !locked;
        lastObservedScreenLocked_ = locked;
    }
    if (!unlockedWithClients)
        co_return;
    webLog.info("Screen unlock transition observed via polling (wasLocked=true -> false) with active clients. "
                "Triggering capture recreation for new console context.");
    // In a task of its own: the metrics loop must not wait out the restart's back-off.
    spawnRestart(std::nullopt, nullptr, true);
}

} // namespace orvant
