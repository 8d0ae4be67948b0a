#pragma once

#include "web-bridge/sessions/WebSessionCoordinating.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orvant {

// Where relayed browser sessions run: on the running web server's sessions, or, while there is none, on
// sessions of the router's own. Which one serves a session is decided once, when it starts, and it runs
// there to its end: own sessions that are replaced are stopped once the last session on them has ended,
// and at once by stop(). Any thread.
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
    // Stops the router's own sessions, replaced ones that still carry sessions included; nothing serves
    // until one of the above.
    void stop();

    // Runs `channel`'s session until it ends, without blocking the caller; with nothing to serve it, the
    // channel is closed.
    void serve(std::shared_ptr<WebSocketChannel> channel);

private:
    // Own sessions and how many sessions run on them.
    struct Own {
        Sessions sessions;
        int running = 0;
        bool replaced = false;
        bool stopped = false;
    };

    explicit RelaySessionRouter(std::function<void()> loggedInOwnSessionEnded);
    // Makes `replacement` (own or not) the target; returns the own sessions to stop now, outside the lock.
    std::vector<Sessions> replace(Sessions replacement, bool own);
    // Under lock_: marks `own` stopped and hands out its sessions, unless it was stopped already.
    static Sessions takeForStop(Own& own);
    static void stopAll(const std::vector<Sessions>& sessions);
    static asio::awaitable<void> run(std::weak_ptr<RelaySessionRouter> router, Sessions sessions,
                                     std::shared_ptr<Own> own, std::shared_ptr<WebSocketChannel> channel,
                                     std::stop_token);
    // The end of a session on own sessions: those replaced meanwhile are stopped after their last one.
    void ownSessionEnded(const std::shared_ptr<Own>& own);

    std::function<void()> loggedInOwnSessionEnded_;
    // Guards sessions_, own_, retired_ and every Own; never held while serving or stopping.
    std::mutex lock_;
    Sessions sessions_;
    // The current target's record when it is the router's own.
    std::shared_ptr<Own> own_;
    // Replaced own sessions that still carry sessions.
    std::vector<std::shared_ptr<Own>> retired_;
};

} // namespace orvant
