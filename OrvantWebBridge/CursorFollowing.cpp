#include "OrvantWebBridge/WebSessionCoordinator.h"
#include "OrvantWebBridge/WebSessionLog.h"
#include "protocol/JSONText.h"

namespace orvant {

namespace {

constexpr std::chrono::milliseconds monitorPeriod{50};

} // namespace

asio::awaitable<void> WebSessionCoordinator::runCursorMonitor(std::weak_ptr<WebSessionCoordinator> weak,
                                                              runtime::Clock* clock, std::stop_token token) {
    // The seed this monitor last sent. The tracker's own "changed" answer is not used: an admission's
    // snapshot would take a change for the newcomer and the others would never hear of it.
    std::optional<std::int32_t> broadcastSeed;
    for (;;) {
        try {
            co_await clock->sleep(monitorPeriod, token);
        } catch (const runtime::CancellationError&) {
        }
        if (token.stop_requested())
            co_return;
        const std::shared_ptr<WebSessionCoordinator> self = weak.lock();
        if (!self)
            co_return;
        bool watched = false;
        {
            std::lock_guard guard(self->lock_);
            if (self->isStopped_)
                co_return;
            watched = !self->activeSessions_.empty();
        }
        if (!watched || !self->environment_.cursor)
            continue;
        std::optional<CursorSnapshot> snapshot = self->environment_.cursor->currentSnapshot(false);
        if (!snapshot || snapshot->seed == broadcastSeed)
            continue;
        broadcastSeed = snapshot->seed;
        self->broadcastCursorSnapshot(*snapshot);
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
