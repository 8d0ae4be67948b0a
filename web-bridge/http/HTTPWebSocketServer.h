#pragma once

#include "platform/network/Listener.h"
#include "platform/runtime/Clock.h"
#include "security/TLSIdentity.h"
#include "web-bridge/http/WebRoutes.h"
#include "web-bridge/http/WebServerLimits.h"
#include "web-bridge/websocket/WebSocketChannel.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace orvant {

namespace detail {
struct WebConnectionServing;
class WebConnectionStanding;
} // namespace detail

// A small HTTP/1.1 server on one port. With a TLS identity it serves the browser client, the discovery
// and maintenance routes and the WebSocket upgrade (TLS 1.2 to 1.3, ALPN "http/1.1"); without one, and
// given the HTTPS port, it only redirects there. Each connection carries one request, read and answered
// by one coroutine on the connection's strand, unless the request is an upgrade: then it lives on as a
// WebSocketChannel handed to the WebSocket handler, which runs in a second coroutine.
class HTTPWebSocketServer : public std::enable_shared_from_this<HTTPWebSocketServer> {
public:
    using WebSocketHandler = std::function<asio::awaitable<void>(std::shared_ptr<WebSocketChannel>)>;
    using FailureHandler = std::function<void(const std::string& description)>;

    struct Configuration {
        std::uint16_t port = 0; // 0 takes any free port
        std::optional<TLSIdentity> identity;
        std::optional<std::uint16_t> redirectToHTTPSPort;
        // Called per request that needs the self-description, and once when the listener is ready.
        ServerProbeMetadataProvider metadataProvider;
        WebSocketHandler wsHandler;
        // Told once, from the listener's strand, when the listener fails after start().
        FailureHandler onFailure;
        WebLoginCheck loginCheck;
        AuthRestartPerformer performAuthRestart;
        // Left empty: the process-wide scanner, client log and assets, the current edition, the system's
        // clock.
        std::shared_ptr<LANServerScanner> scanner;
        std::shared_ptr<ClientDebugLog> clientLog;
        const WebClientAssets* assets = nullptr;
        std::function<LicensingEdition()> edition;
        // What the limits' durations and the connections' write stall timeout are measured on, and the
        // client log's dates read from.
        std::shared_ptr<runtime::Clock> clock;
        WebServerLimits limits;
    };

    // Creates and binds the listener; nothing is accepted before start(). Throws HTTPServerError when the
    // port cannot be bound, and TLSConfigurationError when OpenSSL cannot use the identity.
    static std::shared_ptr<HTTPWebSocketServer> create(Configuration configuration);

    HTTPWebSocketServer(const HTTPWebSocketServer&) = delete;
    HTTPWebSocketServer& operator=(const HTTPWebSocketServer&) = delete;
    ~HTTPWebSocketServer();

    void start();
    // Stops listening and cancels every connection, upgraded ones included. Not started again.
    void stop();
    // After stop(): waits until the listener has closed its port and the task of every connection has ended
    // (the WebSocket handlers excepted); false if something still runs after `timeout`.
    bool waitUntilDrained(std::chrono::milliseconds timeout) const;

    std::uint16_t port() const { return port_; }
    bool isTLS() const { return isTLS_; }
    std::optional<std::uint16_t> redirectToHTTPSPort() const { return context_->redirectToHTTPSPort; }
    // Accepted connections that have not yet failed or been cancelled, nor been closed to make room.
    std::size_t activeConnectionCount() const;

private:
    using Serving = detail::WebConnectionServing;
    struct Record {
        std::shared_ptr<Connection> connection;
        std::stop_source stop;
        std::shared_ptr<detail::WebConnectionStanding> standing;
        std::string address; // the peer's
        std::uint64_t sequence = 0; // the order of acceptance
    };

    // Under connectionsLock_: whether a connection from `address` may come in, and the idle connections
    // to close (taken out of the table) for it.
    bool admitLocked(const std::string& address, std::vector<Record>& closed);

    HTTPWebSocketServer(std::shared_ptr<Listener> listener, std::uint16_t port, bool isTLS,
                        std::shared_ptr<const Serving> serving, std::shared_ptr<const WebRouteContext> context,
                        FailureHandler onFailure);

    void handleState(const ListenerState& state);
    void handleNewConnection(std::shared_ptr<Connection> connection);
    void forget(const Connection* connection);
    void noteListenerEnded();

    const std::shared_ptr<Listener> listener_;
    const std::uint16_t port_;
    const bool isTLS_;
    const std::shared_ptr<const Serving> serving_;
    const std::shared_ptr<const WebRouteContext> context_;
    const FailureHandler onFailure_;

    mutable std::mutex connectionsLock_;
    mutable std::condition_variable listenerChanged_;
    // Guarded by connectionsLock_.
    std::map<const Connection*, Record> activeConnections_;
    std::uint64_t nextSequence_ = 0;
    bool stopped_ = false;
    bool started_ = false;
    bool listenerEnded_ = false;
};

} // namespace orvant
