/*
 * Connects relay sessions to the code that serves browsers by giving each one a virtual WebSocket
 * channel. Incoming messages go from the relay client's callbacks through the session map into a
 * bounded stream that the channel reads, and the channel's sends go straight back to the relay. A
 * session leaves the map in one of two ways: the channel closes, and the other end is told, or the
 * relay reports the end, and the stream is finished. The map's lock covers lookups and changes
 * only, since the calls made around them can lead back into the bridge.
 */
#include "web-bridge/RelayBridge.h"

#include "platform/log/Logger.h"

#include <nlohmann/json.hpp>

namespace orvant {

namespace {

constexpr Logger logger("local.orvant.server", "RelayBridge");

} // namespace

// The client must already be owned by a shared_ptr, or shared_from_this throws. These functions
// keep the client alive, while the bridge's callbacks hold the bridge weakly, so the two do not
// keep each other alive forever.
RelayBridge::Relay RelayBridge::Relay::of(RendezvousClient& client) {
    auto shared = client.shared_from_this();
    Relay relay;
    relay.sendText = [shared](const std::string& text, const std::string& sessionID) {
        shared->sendRelayText(text, sessionID);
    };
    relay.sendData = [shared](ByteView data, const std::string& sessionID) {
        shared->sendRelayData(data, sessionID);
    };
    relay.sendFastData = [shared](ByteView data, const std::string& sessionID, WebSocketFrameInfo info) {
        shared->sendRelayFastData(data, sessionID, info);
    };
    relay.inFlightSends = [shared](const std::string& sessionID) {
        return shared->inFlightSends(sessionID);
    };
    return relay;
}

std::shared_ptr<RelayBridge> RelayBridge::create(Dependencies dependencies) {
    // Shared ownership is required: without it weak_from_this() would be empty and every callback
    // would do nothing.
    return std::shared_ptr<RelayBridge>(new RelayBridge(std::move(dependencies)));
}

RelayBridge::RelayBridge(Dependencies dependencies)
    : dependencies_(std::move(dependencies)) {}

std::string RelayBridge::disconnectMessage(const std::string& sessionID, const std::optional<std::string>& reason) {
    // The ordered type keeps the keys as inserted. Session "s1" with reason "disabled" gives
    // {"type":"disconnect","session_id":"s1","reason":"disabled"}; without a reason that key is
    // left out, not written as null.
    nlohmann::ordered_json message{{"type", "disconnect"}, {"session_id", sessionID}};
    if (reason) {
        message["reason"] = *reason;
    }
    // A reason may hold invalid UTF-8, which dump() would otherwise answer with an exception; here
    // the bad bytes are replaced.
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

RendezvousClient::Callbacks RelayBridge::callbacks() {
    std::weak_ptr<RelayBridge> weak = weak_from_this();
    RendezvousClient::Callbacks callbacks;
    callbacks.onIncomingConnect = [weak](const std::string& sessionID, const std::string&) {
        if (auto bridge = weak.lock()) {
            bridge->incomingConnect(sessionID);
        }
    };
    callbacks.onSessionText = [weak](const std::string& text, const std::string& sessionID) {
        auto bridge = weak.lock();
        // With the bridge gone the message is discarded but reported as accepted, so the client
        // does not take it for an overflow.
        return bridge ? bridge->deliver(sessionID, WebSocketMessage::text(text)) : RelayDelivery::accepted;
    };
    callbacks.onSessionBinary = [weak](Bytes payload, const std::string& sessionID) {
        auto bridge = weak.lock();
        return bridge ? bridge->deliver(sessionID, WebSocketMessage::binary(std::move(payload))) : RelayDelivery::accepted;
    };
    callbacks.onSessionEnd = [weak](const std::string& sessionID) {
        if (auto bridge = weak.lock()) {
            bridge->sessionEnded(sessionID);
        }
    };
    return callbacks;
}

std::size_t RelayBridge::sessionCount() const {
    std::lock_guard lock(lock_);
    return sessions_.size();
}

void RelayBridge::incomingConnect(const std::string& sessionID) {
    // Asked for each new session, so a change of the setting affects later connections and leaves
    // running ones alone. A refused session is never registered and needs no cleanup.
    if (!dependencies_.allowConnectByID()) {
        dependencies_.relay.sendText(disconnectMessage(sessionID, "disabled"), sessionID);
        return;
    }
    // When the buffer is full this policy keeps the waiting messages and drops the new one, which
    // deliver() then sees as an overflow.
    auto [stream, continuation] = WebSocketChannel::MessageStream::makeStream(
        BufferingPolicy::bufferingOldest(incomingMessageLimit));
    // The operations capture copies of the relay functions, so the channel can still send after
    // the bridge is destroyed.
    auto relay = dependencies_.relay;
    std::weak_ptr<RelayBridge> weak = weak_from_this();
    WebSocketChannel::VirtualOperations operations;
    operations.sendText = [relay, sessionID](std::string text) -> asio::awaitable<void> {
        relay.sendText(text, sessionID);
        co_return;
    };
    // Fast text takes the same route as ordinary text; only binary data has a separate fast path
    // in the relay.
    operations.sendFastText = [relay, sessionID](std::string text) {
        relay.sendText(text, sessionID);
    };
    operations.sendBinary = [relay, sessionID](Bytes data) -> asio::awaitable<void> {
        relay.sendData(data, sessionID);
        co_return;
    };
    operations.sendFastBinary = [relay, sessionID](Bytes data, WebSocketFrameInfo info) {
        relay.sendFastData(data, sessionID, info);
    };
    operations.inFlightSends = [relay, sessionID] {
        return relay.inFlightSends(sessionID);
    };
    operations.onCloseWithReason = [weak, relay, sessionID](std::string reason) {
        if (auto bridge = weak.lock()) {
            bridge->closed(sessionID, reason);
        } else {
            // There is no session map left to update, but the other end must still hear that the
            // session is over.
            relay.sendText(disconnectMessage(sessionID, reason), sessionID);
        }
    };
    operations.onClose = [weak, relay, sessionID] {
        if (auto bridge = weak.lock()) {
            bridge->closed(sessionID, std::nullopt);
        } else {
            relay.sendText(disconnectMessage(sessionID, std::nullopt), sessionID);
        }
    };
    auto channel = WebSocketChannel::makeVirtual(continuation, stream, std::move(operations));
    {
        std::lock_guard lock(lock_);
        // Registered before the channel is served, so messages arriving from then on find their
        // stream. A repeated ID replaces the old entry and starts with an empty byte count.
        sessions_.insert_or_assign(sessionID, Session{continuation, std::make_shared<UnreadBytes>()});
    }
    logger.info("Relay session {} bridged to channel {}", sessionID, channel->id());
    // Called without the lock: a channel closed during this call comes back through closed(),
    // which takes the same non-recursive mutex.
    dependencies_.serve(channel);
}

RelayDelivery RelayBridge::deliver(const std::string& sessionID, WebSocketMessage message) {
    std::optional<Session> session;
    {
        std::lock_guard lock(lock_);
        if (auto found = sessions_.find(sessionID); found != sessions_.end()) {
            // Copied so that the stream can be used after the lock is released, even if the
            // session is erased meanwhile. The byte count is shared between copies.
            session = found->second;
        }
    }
    if (!session) {
        // Messages for a session that has already ended are dropped quietly.
        return RelayDelivery::accepted;
    }
    // Measured now, because the next line moves the message away.
    const std::size_t size = message.string().size() + message.payload().size();
    auto result = session->continuation.yield(std::move(message));
    if (result.kind == YieldResult<WebSocketMessage>::Kind::dropped) {
        return RelayDelivery::overflow;
    }
    // The stream reports its free places, so the difference is the number still waiting: 1024 -
    // 1021 = 3. Only an enqueued message is counted.
    if (result.kind == YieldResult<WebSocketMessage>::Kind::enqueued &&
        !session->unread->delivered(size, incomingMessageLimit - result.remaining)) {
        logger.error("Relay session {} has more than {} bytes unread; closing it", sessionID, incomingByteLimit);
        return RelayDelivery::overflow;
    }
    return RelayDelivery::accepted;
}

bool RelayBridge::UnreadBytes::delivered(std::size_t size, std::int64_t unreadCount) {
    std::lock_guard guard(lock_);
    sizes_.push_back(size);
    total_ += size;
    // Entries beyond the unread count have been read, oldest first. With sizes 100, 200, 300 and a
    // new 50 but only 2 unread, 100 and 200 are removed and the total is 350. A count of 0 empties
    // the list.
    while (static_cast<std::int64_t>(sizes_.size()) > unreadCount) {
        total_ -= sizes_.front();
        sizes_.pop_front();
    }
    // Exactly 16777216 bytes still passes; one more does not.
    return total_ <= incomingByteLimit;
}

void RelayBridge::closed(const std::string& sessionID, const std::optional<std::string>& reason) {
    {
        std::lock_guard lock(lock_);
        // Erased before the message is sent, so later deliveries no longer find the session. An ID
        // that is already gone is no error, and the message is sent all the same.
        sessions_.erase(sessionID);
    }
    dependencies_.relay.sendText(disconnectMessage(sessionID, reason), sessionID);
}

void RelayBridge::sessionEnded(const std::string& sessionID) {
    std::optional<Session> session;
    {
        std::lock_guard lock(lock_);
        if (auto found = sessions_.find(sessionID); found != sessions_.end()) {
            // Taken out under the lock and finished after it, since finishing can wake a reader
            // that closes the channel and needs the lock. A second call for the same ID finds
            // nothing and returns.
            session = std::move(found->second);
            sessions_.erase(found);
        }
    }
    if (!session) {
        return;
    }
    session->continuation.finish();
}

} // namespace orvant
