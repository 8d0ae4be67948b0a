/*
 * Once a second this background loop turns the client count and encryption state into a traffic
 * snapshot for the metrics sink, then polls the screen lock. An unlock seen while clients are
 * admitted spawns a capture restart.
 */
#include "OrvantWebBridge/WebSessionCoordinator.h"
#include "OrvantWebBridge/WebSessionLog.h"

#include <utility>

namespace orvant {

namespace {

constexpr std::chrono::seconds metricsPeriod{1};

} // namespace

asio::awaitable<void> WebSessionCoordinator::runMetricsLoop(std::weak_ptr<WebSessionCoordinator> weak,
                                                            runtime::Clock* clock, std::stop_token token) {
    for (;;) {
        // The tick's strong reference lasts one round; during the sleep only the weak pointer
        // remains, so the loop does not keep the coordinator alive.
        const MonitorTick tick = co_await nextMonitorTick(weak, clock, metricsPeriod, token);
        if (!tick.self)
            co_return;
        const WebTrafficSnapshot snapshot = tick.self->trafficTracker_.tick(tick.clients, tick.encrypted);
        if (const auto sink = tick.self->providers().onMetricsUpdate)
            sink(snapshot);
        co_await tick.self->performScreenLockPollCheck();
    }
}

asio::awaitable<void> WebSessionCoordinator::performScreenLockPollCheck() {
    if (!screenUnlockedWithClients(isScreenLockedProvider_()))
        co_return;
    webLog.info("Screen unlock transition observed via polling (wasLocked=true -> false) with active clients. "
                "Triggering capture recreation for new console context.");
    // In a task of its own: the metrics loop must not wait out the restart's back-off.
    spawnRestart(std::nullopt, nullptr, true);
}

bool WebSessionCoordinator::screenUnlockedWithClients(bool locked) {
    std::lock_guard guard(lock_);
    // Swapping under the lock reports an unlock once: with clients, polls of true, false, false
    // return false, true, false.
    const bool wasLocked = std::exchange(lastObservedScreenLocked_, locked);
    return wasLocked && !locked && !activeSessions_.empty() && !isStopped_;
}

} // namespace orvant
