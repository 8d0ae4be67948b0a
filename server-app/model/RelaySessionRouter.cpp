/*
 * Sends each relayed channel to the sessions that are current when it arrives and lets it finish
 * there, even when the target changes meanwhile. replace() swaps the target and decides under the
 * lock which own sessions end now; its callers stop them after the lock is released. serve()
 * counts a session in and ownSessionEnded() counts it out, and the last one out of replaced
 * sessions has them stopped. Web sessions are not counted or stopped here.
 */
#include "server-app/model/RelaySessionRouter.h"

#include "platform/log/Logger.h"
#include "platform/runtime/Runtime.h"
#include "platform/runtime/Task.h"
#include "web-bridge/BlockingWork.h"

#include <utility>

namespace orvant {

namespace {

constexpr Logger logger("local.orvant.server", "RelayBridge");

} // namespace

std::shared_ptr<RelaySessionRouter> RelaySessionRouter::create(std::function<void()> loggedInOwnSessionEnded) {
    return std::shared_ptr<RelaySessionRouter>(new RelaySessionRouter(std::move(loggedInOwnSessionEnded)));
}

RelaySessionRouter::RelaySessionRouter(std::function<void()> loggedInOwnSessionEnded)
    : loggedInOwnSessionEnded_(std::move(loggedInOwnSessionEnded)) {}

RelaySessionRouter::~RelaySessionRouter() {
    stop();
}

// With two sessions running on own sessions A, a switch to the web server marks A replaced, keeps
// it in retired_ and returns nothing to stop; A is stopped when its count has gone from 2 to 0. A
// stop() in between returns A at once, and the later end finds it already stopped.
std::vector<RelaySessionRouter::Sessions> RelaySessionRouter::replace(Sessions replacement, bool own) {
    std::vector<Sessions> toStop;
    std::lock_guard guard(lock_);
    if (auto previous = std::exchange(own_, nullptr)) {
        previous->replaced = true;
        // No session can be added any more: serve() reads own_ under this lock, and it is null by
        // now.
        if (previous->running == 0) {
            if (auto sessions = takeForStop(*previous)) {
                toStop.push_back(std::move(sessions));
            }
        } else {
            retired_.push_back(std::move(previous));
        }
    }
    if (!own) {
        // stop(): what still runs on replaced sessions ends too.
        if (!replacement) {
            for (auto& retired : std::exchange(retired_, {})) {
                if (auto sessions = takeForStop(*retired)) {
                    toStop.push_back(std::move(sessions));
                }
            }
        }
    } else if (replacement) {
        own_ = std::make_shared<Own>(Own{replacement});
    }
    sessions_ = std::move(replacement);
    return toStop;
}

RelaySessionRouter::Sessions RelaySessionRouter::takeForStop(Own& own) {
    if (own.stopped) {
        return nullptr;
    }
    own.stopped = true;
    return own.sessions;
}

void RelaySessionRouter::stopAll(const std::vector<Sessions>& sessions) {
    for (const auto& each : sessions) {
        each->stopSync();
    }
}

void RelaySessionRouter::useWebSessions(Sessions sessions) {
    stopAll(replace(std::move(sessions), false));
}

void RelaySessionRouter::useOwnSessions(Sessions sessions) {
    stopAll(replace(std::move(sessions), true));
}

void RelaySessionRouter::stop() {
    stopAll(replace(nullptr, false));
}

void RelaySessionRouter::serve(std::shared_ptr<WebSocketChannel> channel) {
    Sessions sessions;
    std::shared_ptr<Own> own;
    {
        std::lock_guard guard(lock_);
        sessions = sessions_;
        own = own_;
        // Counted under the lock that read the target; otherwise a replacement in between would
        // see a count of 0 and stop sessions this channel is about to use.
        if (own) {
            ++own->running;
        }
    }
    if (!sessions) {
        logger.info("Relay session on channel {} refused: nothing serves browser sessions", channel->id());
        channel->close("disconnect");
        return;
    }
    // The weak pointer keeps a long session from holding the router alive, while the sessions and
    // their record are held until it ends.
    runtime::Task::spawn(runtime::nextExecutor(), std::bind_front(&RelaySessionRouter::run, weak_from_this(),
                                                                  std::move(sessions), std::move(own),
                                                                  std::move(channel)));
}

asio::awaitable<void> RelaySessionRouter::run(std::weak_ptr<RelaySessionRouter> router, Sessions sessions,
                                              std::shared_ptr<Own> own, std::shared_ptr<WebSocketChannel> channel,
                                              std::stop_token) {
    co_await sessions->handle(channel);
    if (!own) {
        co_return;
    }
    auto alive = router.lock();
    // The router's destructor has stopped its sessions already, so there is nothing left to count.
    if (!alive) {
        co_return;
    }
    alive->ownSessionEnded(own);
    if (channel->isAuthenticated()) {
        alive->loggedInOwnSessionEnded_();
    }
}

void RelaySessionRouter::ownSessionEnded(const std::shared_ptr<Own>& own) {
    Sessions toStop;
    {
        std::lock_guard guard(lock_);
        // The count goes down for current sessions too; only replaced ones are stopped when it
        // reaches 0.
        if (--own->running == 0 && own->replaced) {
            toStop = takeForStop(*own);
            std::erase(retired_, own);
        }
    }
    if (toStop) {
        // Stopping blocks its thread while the capture winds down: never a pool thread.
        asio::post(blockingThreads(), [toStop] {
            toStop->stopSync();
        });
    }
}

} // namespace orvant
