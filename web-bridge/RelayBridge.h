#pragma once

#include "rendezvous/RendezvousClient.h"
#include "web-bridge/websocket/WebSocketChannel.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvant {

// Turns each relay session into a browser session: a bounded incoming stream and a virtual channel whose
// sends go back through the relay, handed to whoever serves browser sessions. Connection by device ID
// switched off refuses new sessions with the "disabled" disconnect. Any thread.
class RelayBridge : public std::enable_shared_from_this<RelayBridge> {
public:
    // More than this many messages, or more than this many bytes of them, waiting unread end the session
    // (the relay client is told of the overflow and closes it).
    static constexpr std::int64_t incomingMessageLimit = 1024;
    static constexpr std::size_t incomingByteLimit = 16 * 1024 * 1024;

    // What the bridge needs of the relay client.
    struct Relay {
        std::function<void(const std::string& text, const std::string& sessionID)> sendText;
        std::function<void(ByteView data, const std::string& sessionID)> sendData;
        std::function<void(ByteView data, const std::string& sessionID, WebSocketFrameInfo info)> sendFastData;
        std::function<int(const std::string& sessionID)> inFlightSends;

        static Relay of(RendezvousClient& client);
    };

    struct Dependencies {
        Relay relay;
        // Whether connection by device ID is allowed now.
        std::function<bool()> allowConnectByID;
        // Runs the session's channel until it ends; called on the relay client's thread, must not block.
        std::function<void(std::shared_ptr<WebSocketChannel>)> serve;
    };

    static std::shared_ptr<RelayBridge> create(Dependencies dependencies);

    // The callbacks to install on the relay client; they hold the bridge weakly.
    RendezvousClient::Callbacks callbacks();

    // {"type":"disconnect","session_id":…[,"reason":…]}, in that order.
    static std::string disconnectMessage(const std::string& sessionID, const std::optional<std::string>& reason);

    // Sessions registered now.
    std::size_t sessionCount() const;

    void incomingConnect(const std::string& sessionID);
    RelayDelivery deliver(const std::string& sessionID, WebSocketMessage message);
    void sessionEnded(const std::string& sessionID);

private:
    // The sizes of the messages still unread, oldest first: the stream hands them out in order, so the
    // count it reports after each delivery says how many of the newest are still waiting.
    class UnreadBytes {
    public:
        // Adds a delivered message; false when the unread ones now exceed the byte limit.
        bool delivered(std::size_t size, std::int64_t unreadCount);

    private:
        std::mutex lock_; // guards sizes_ and total_
        std::deque<std::size_t> sizes_;
        std::size_t total_ = 0;
    };
    struct Session {
        WebSocketChannel::MessageStream::Continuation continuation;
        std::shared_ptr<UnreadBytes> unread;
    };

    explicit RelayBridge(Dependencies dependencies);
    void closed(const std::string& sessionID, const std::optional<std::string>& reason);

    Dependencies dependencies_;
    // Guards sessions_; never held while yielding, sending or serving.
    mutable std::mutex lock_;
    std::map<std::string, Session> sessions_;
};

} // namespace orvant
