#include "OrvantWebBridge/WebSessionCoordinator.h"
#include "OrvantWebBridge/WebSessionLog.h"
#include "protocol/JSONText.h"

namespace orvant {

namespace {

constexpr std::chrono::milliseconds monitorPeriod{50};

} // namespace

asio::awaitable<void> WebSessionCoordinator::runCursorMonitor(std::weak_ptr<WebSessionCoordinator> weak,
                                                              runtime::Clock* clock, std::stop_token token) {
    // The snapshot this monitor last sent. The tracker's own "changed" answer is not used: an admission's
    // snapshot would take a change for the newcomer and the others would never hear of it. Whole snapshots
    // are compared, not seeds: a read that failed and then succeeds gives a new one for the same seed.
    std::optional<CursorSnapshot> broadcastSnapshot;
    for (;;) {
        const MonitorTick tick = co_await nextMonitorTick(weak, clock, monitorPeriod, token);
        if (!tick.self)
            co_return;
        if (!tick.watched() || !tick.self->environment_.cursor)
            continue;
        std::optional<CursorSnapshot> snapshot = tick.self->environment_.cursor->currentSnapshot(false);
        if (!snapshot || snapshot == broadcastSnapshot)
            continue;
        broadcastSnapshot = snapshot;
        tick.self->broadcastCursorSnapshot(*snapshot);
    }
}

void WebSessionCoordinator::broadcastCursorSnapshot(const CursorSnapshot& snapshot) {
    std::string text;
    try {
        text = jsonText(snapshot.toDictionary());
    } catch (const nlohmann::json::exception&) {
        return;
    }
    broadcast(text);
}

} // namespace orvant
