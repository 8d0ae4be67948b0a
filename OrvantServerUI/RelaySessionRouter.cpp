/*
 * Gives each relayed channel to the session set in force when it arrives and runs it as a task of
 * its own. The set and its ownership flag change together under the lock, and an own set that was
 * replaced is stopped after the lock is released. A running session keeps the set and flag it
 * started with, so a later switch does not move it.
 */
#include "OrvantServerUI/RelaySessionRouter.h"

#include "platform/log/Logger.h"
#include "platform/runtime/Runtime.h"
#include "platform/runtime/Task.h"

namespace orvant {

namespace {

constexpr Logger logger("local.orvant.server", "RelayBridge");

} // namespace

std::shared_ptr<RelaySessionRouter> RelaySessionRouter::create(std::function<void()> loggedInOwnSessionEnded) {
    // The private constructor rules out make_shared; serve() needs a shared_ptr owner for
    // weak_from_this().
    return std::shared_ptr<RelaySessionRouter>(new RelaySessionRouter(std::move(loggedInOwnSessionEnded)));
}

RelaySessionRouter::RelaySessionRouter(std::function<void()> loggedInOwnSessionEnded)
    : loggedInOwnSessionEnded_(std::move(loggedInOwnSessionEnded)) {}

RelaySessionRouter::~RelaySessionRouter() {
    stop();
}

RelaySessionRouter::Sessions RelaySessionRouter::replace(Sessions replacement, bool own) {
    std::lock_guard guard(lock_);
    Sessions replaced = std::move(sessions_);
    const bool wasOwn = own_;
    sessions_ = std::move(replacement);
    // With a null replacement the flag is false, so the next switch has nothing to stop.
    own_ = own && sessions_;
    // A web server's set comes back as null: the router lets go of it without stopping it.
    return wasOwn ? replaced : nullptr;
}

void RelaySessionRouter::useWebSessions(Sessions sessions) {
    if (auto replaced = replace(std::move(sessions), false)) {
        replaced->stopSync();
    }
}

void RelaySessionRouter::useOwnSessions(Sessions sessions) {
    if (auto replaced = replace(std::move(sessions), true)) {
        replaced->stopSync();
    }
}

void RelaySessionRouter::stop() {
    if (auto replaced = replace(nullptr, false)) {
        replaced->stopSync();
    }
}

void RelaySessionRouter::serve(std::shared_ptr<WebSocketChannel> channel) {
    Sessions sessions;
    bool own = false;
    {
        std::lock_guard guard(lock_);
        sessions = sessions_;
        own = own_;
    }
    if (!sessions) {
        logger.info("Relay session on channel {} refused: nothing serves browser sessions", channel->id());
        channel->close("disconnect");
        return;
    }
    runtime::Task::spawn(runtime::nextExecutor(), std::bind_front(&RelaySessionRouter::run, weak_from_this(),
                                                                  std::move(sessions), own, std::move(channel)));
}

asio::awaitable<void> RelaySessionRouter::run(std::weak_ptr<RelaySessionRouter> router, Sessions sessions, bool own,
                                              std::shared_ptr<WebSocketChannel> channel, std::stop_token) {
    co_await sessions->handle(channel);
    // Asked only after handle() has finished, because the login happens during the session.
    if (!own || !channel->isAuthenticated()) {
        co_return;
    }
    // The task holds the router weakly, so the router may be gone by now; the notice is then
    // dropped.
    if (auto alive = router.lock()) {
        alive->loggedInOwnSessionEnded_();
    }
}

} // namespace orvant
