#pragma once

#include "OrvantWebBridge/WebSessionCoordinating.h"

#include <functional>
#include <memory>
#include <mutex>

namespace orvant {

// Where relayed browser sessions run: on the running web server's sessions, or, while there is none, on
// sessions of the router's own, which it stops when they are replaced or the router stops. Which one
// serves a session is decided once, when it starts. Any thread.
class RelaySessionRouter : public std::enable_shared_from_this<RelaySessionRouter> {
public:
    using Sessions = std::shared_ptr<WebSessionCoordinating>;

    // `loggedInOwnSessionEnded` runs (on a pool thread) once for each session of the router's own
    // sessions that had logged in, when it has ended: no traffic figures count those, so nothing else
    // knows that a browser left.
    static std::shared_ptr<RelaySessionRouter> create(std::function<void()> loggedInOwnSessionEnded);
    ~RelaySessionRouter();
    RelaySessionRouter(const RelaySessionRouter&) = delete;
    RelaySessionRouter& operator=(const RelaySessionRouter&) = delete;

    // The web server's sessions serve from now on.
    void useWebSessions(Sessions sessions);
    // No web server: `sessions`, the router's own, serve from now on.
    void useOwnSessions(Sessions sessions);
    // Stops the router's own sessions; nothing serves until one of the above.
    void stop();

    // Runs `channel`'s session until it ends, without blocking the caller; with nothing to serve it, the
    // channel is closed.
    void serve(std::shared_ptr<WebSocketChannel> channel);

private:
    explicit RelaySessionRouter(std::function<void()> loggedInOwnSessionEnded);
    // Takes the current target and makes `replacement` (own or not) the new one; returns the own sessions
    // replaced, for the caller to stop outside the lock.
    Sessions replace(Sessions replacement, bool own);
    static asio::awaitable<void> run(std::weak_ptr<RelaySessionRouter> router, Sessions sessions, bool own,
                                     std::shared_ptr<WebSocketChannel> channel, std::stop_token);

    std::function<void()> loggedInOwnSessionEnded_;
    // Guards sessions_ and own_; never held while serving or stopping.
    std::mutex lock_;
    Sessions sessions_;
    bool own_ = false;
};

} // namespace orvant
