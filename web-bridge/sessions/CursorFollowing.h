#pragma once

#include "server-core/display/SystemCursorTracker.h"
#include "web-bridge/sessions/ClientSession.h"

#include <functional>
#include <optional>
#include <string>

namespace orvant {

// The host's cursor shape for every browser: a newcomer gets the current one, everyone a change the monitor
// sees or a pointer event causes. Without a tracker it sends nothing.
class CursorFollowing {
public:
    using Broadcast = std::function<void(const std::string& text)>;

    CursorFollowing(SystemCursorTracker* cursor, Broadcast broadcast);

    // One round of the monitor, while browsers watch. Only the monitor calls it.
    void monitorTick();
    // After a pointer event reached the desktop.
    void pointerInjected();
    // The current shape for a client just admitted.
    void greet(ClientSession& client);

private:
    void broadcast(const CursorSnapshot& snapshot);

    SystemCursorTracker* const cursor_;
    const Broadcast broadcast_;
    // The snapshot the monitor last sent; only the monitor touches it. The tracker's own "changed" answer
    // is not used: an admission's snapshot would take a change for the newcomer and the others would never
    // hear of it. Whole snapshots are compared, not seeds: a read that failed and then succeeds gives a new
    // one for the same seed.
    std::optional<CursorSnapshot> broadcastSnapshot_;
};

} // namespace orvant
