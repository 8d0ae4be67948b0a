/*
 * Checks which sessions the router hands a channel to, when it stops the ones it has replaced, and
 * which ends it reports. Each test makes a browser as a virtual channel, feeds it through its
 * stream's continuation, and reads from recording sessions what was started, ended and stopped.
 * Sessions end on their own time, so the tests wait for each recorded step before they check what
 * should follow from it.
 */
#include "server-app/model/RelaySessionRouter.h"
#include "server-app/model/testing/RecordingSessions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace orvant {
namespace {

using namespace std::chrono_literals;
using testing::RecordingSessions;

// The browser's end of a channel: what is yielded to the continuation arrives as its messages, and
// finishing it ends the stream. The close reason stays empty until the host's side closes the
// channel.
struct Browser {
    std::shared_ptr<WebSocketChannel> channel;
    WebSocketChannel::MessageStream::Continuation continuation;
    std::optional<std::string> closeReason;
};

std::shared_ptr<Browser> browser() {
    auto made = std::make_shared<Browser>();
    auto [stream, continuation] = WebSocketChannel::MessageStream::makeStream(BufferingPolicy::unbounded());
    made->continuation = continuation;
    WebSocketChannel::VirtualOperations operations;
    // The browser holds the channel, and the channel holds this callback; a strong reference here
    // would keep both alive for good.
    std::weak_ptr<Browser> weak = made;
    operations.onCloseWithReason = [weak](std::string reason) {
        if (auto alive = weak.lock()) {
            alive->closeReason = reason;
        }
    };
    made->channel = WebSocketChannel::makeVirtual(continuation, stream, std::move(operations));
    return made;
}

class RelaySessionRouterTest : public ::testing::Test {
protected:
    std::mutex lock;
    std::condition_variable changed;
    int loggedInEnds = 0;
    std::shared_ptr<RelaySessionRouter> router = RelaySessionRouter::create([this] {
        std::lock_guard guard(lock);
        ++loggedInEnds;
        changed.notify_all();
    });

    // Waits up to 20 seconds for the expected count, then returns the real one, so an end reported
    // twice shows up too if it has come by then.
    int loggedInEndsAfter(int expected) {
        std::unique_lock guard(lock);
        changed.wait_for(guard, 20s, [&] { return loggedInEnds >= expected; });
        return loggedInEnds;
    }
};

// Two browsers end on the router's own sessions but only one sent "login", so the count has to be
// 1 and not 2. A login on the web server's sessions leaves it at 1.
TEST_F(RelaySessionRouterTest, OnlyALoggedInSessionOfItsOwnSessionsCountsAsABrowserLeavingAndOnce) {
    auto own = std::make_shared<RecordingSessions>();
    auto web = std::make_shared<RecordingSessions>();
    router->useOwnSessions(own);
    auto anonymous = browser();
    auto loggedIn = browser();
    router->serve(anonymous->channel);
    router->serve(loggedIn->channel);
    ASSERT_TRUE(own->waitFor(&RecordingSessions::started_, 2));
    loggedIn->continuation.yield(WebSocketMessage::text("login"));
    // Finishing the stream is how the browser leaves; the login was yielded before, so it is read
    // first.
    anonymous->continuation.finish();
    loggedIn->continuation.finish();
    ASSERT_TRUE(own->waitFor(&RecordingSessions::ended_, 2));
    EXPECT_EQ(loggedInEndsAfter(1), 1);

    // The web server's sessions count their browsers themselves.
    router->useWebSessions(web);
    EXPECT_TRUE(own->waitForStops(1)) << "replaced own sessions are stopped (once their last session has ended)";
    auto relayed = browser();
    router->serve(relayed->channel);
    ASSERT_TRUE(web->waitFor(&RecordingSessions::started_, 1));
    relayed->continuation.yield(WebSocketMessage::text("login"));
    relayed->continuation.finish();
    ASSERT_TRUE(web->waitFor(&RecordingSessions::ended_, 1));
    // Replaces the web server's sessions after their only session has ended, the very case in
    // which own sessions would be stopped.
    router->useOwnSessions(std::make_shared<RecordingSessions>());
    EXPECT_EQ(web->stops, 0) << "the web server stops its own sessions";
    EXPECT_EQ(loggedInEnds, 1);
}

// Follows replaced sessions through both ways they can be stopped: after their last session has
// ended, or by stop() while one is still running.
TEST_F(RelaySessionRouterTest, ASessionStaysWithTheSessionsItStartedOnAndNothingToServeClosesTheChannel) {
    auto own = std::make_shared<RecordingSessions>();
    router->useOwnSessions(own);
    auto early = browser();
    router->serve(early->channel);
    ASSERT_TRUE(own->waitFor(&RecordingSessions::started_, 1));
    // The early browser is still connected, so the router has to keep its sessions although new
    // channels now go elsewhere.
    router->useWebSessions(std::make_shared<RecordingSessions>());
    EXPECT_EQ(own->stops, 0) << "replaced sessions carrying a session are not stopped under it";
    early->continuation.finish();
    EXPECT_TRUE(own->waitFor(&RecordingSessions::ended_, 1));
    EXPECT_TRUE(own->waitForStops(1)) << "they are stopped after their last session";

    // stop() ends what still runs on replaced sessions.
    auto second = std::make_shared<RecordingSessions>();
    router->useOwnSessions(second);
    auto running = browser();
    router->serve(running->channel);
    ASSERT_TRUE(second->waitFor(&RecordingSessions::started_, 1));
    router->useWebSessions(std::make_shared<RecordingSessions>());
    router->stop();
    EXPECT_EQ(second->stops, 1);
    // The session ends only after stop() has already stopped its sessions; neither this end nor
    // the next replacement may stop them a second time.
    running->continuation.finish();
    ASSERT_TRUE(second->waitFor(&RecordingSessions::ended_, 1));
    router->useOwnSessions(std::make_shared<RecordingSessions>());
    EXPECT_EQ(second->stops, 1) << "stopped once";

    router->stop();
    auto late = browser();
    router->serve(late->channel);
    // Read without waiting, so the channel has to be closed before serve() returns.
    EXPECT_EQ(late->closeReason, "disconnect");
}

} // namespace
} // namespace orvant
