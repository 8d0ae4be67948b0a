#pragma once

#include "OrvantRendezvous/RendezvousClient.h"
#include "OrvantWebBridge/WebSocketChannel.h"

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
    // More than this many messages waiting unread end the session (the relay client is told of the
    // overflow and closes it).
    static constexpr std::int64_t incomingMessageLimit = 1024;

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
        // A session that had logged in ended (its channel was authenticated), once per session.
        std::function<void()> loggedInSessionEnded;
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
    struct Session {
        WebSocketChannel::MessageStream::Continuation continuation;
        std::weak_ptr<WebSocketChannel> channel;
    };

    explicit RelayBridge(Dependencies dependencies);
    void closed(const std::string& sessionID, const std::optional<std::string>& reason);

    Dependencies dependencies_;
    // Guards sessions_; never held while yielding, sending or serving.
    mutable std::mutex lock_;
    std::map<std::string, Session> sessions_;
};

} // namespace orvant
