#include "web-bridge/sessions/CursorFollowing.h"

#include "protocol/JSONText.h"

namespace orvant {

CursorFollowing::CursorFollowing(SystemCursorTracker* cursor, Broadcast broadcast)
    : cursor_(cursor)
    , broadcast_(std::move(broadcast)) {}

void CursorFollowing::monitorTick() {
    if (!cursor_)
        return;
    std::optional<CursorSnapshot> snapshot = cursor_->currentSnapshot(false);
    if (!snapshot || snapshot == broadcastSnapshot_)
        return;
    broadcastSnapshot_ = snapshot;
    broadcast(*snapshot);
}

void CursorFollowing::pointerInjected() {
    if (!cursor_)
        return;
    if (std::optional<CursorSnapshot> snapshot = cursor_->checkCursorUpdate())
        broadcast(*snapshot);
}

void CursorFollowing::greet(ClientSession& client) {
    if (!cursor_)
        return;
    if (std::optional<CursorSnapshot> cursor = cursor_->currentSnapshot(false)) {
        try {
            client.send(jsonText(cursor->toDictionary()));
        } catch (const nlohmann::json::exception&) {
        }
    }
}

void CursorFollowing::broadcast(const CursorSnapshot& snapshot) {
    std::string text;
    try {
        text = jsonText(snapshot.toDictionary());
    } catch (const nlohmann::json::exception&) {
        return;
    }
    broadcast_(text);
}

} // namespace orvant
