/*
 * Takes a session coordinator through its two ways of ending sessions: stopping for good, and
 * disconnecting everyone while it goes on. Browsers from SessionHarness join a capture first, so
 * that the pipeline's stop count and the traffic snapshots have something to show.
 */
#include "web-bridge/shared-capture/BrowserMediaFrames.h"
#include "web-bridge/testing/BrowserSessionHarness.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

using namespace std::chrono_literals;
using testing::SessionHarness;
using testing::fakeAccessUnit;

TEST(WebSessionCoordinator, AStoppedCoordinatorClosesNewChannelsUnreadAndReportsItsTotal) {
    SessionHarness harness;
    auto watcher = harness.connect();
    ASSERT_TRUE(watcher->joinCapture());
    harness.pipeline()->emit(fakeAccessUnit(true, 1000));
    // Waiting for the frame makes sure its bytes have gone out before the stop, since the total is
    // checked below.
    ASSERT_TRUE(watcher->waitForFrame(BrowserMediaFrames::accessUnitTag));

    harness.coordinator->stopSync();
    EXPECT_EQ(watcher->waitClosed(), "disconnect");
    EXPECT_EQ(harness.pipeline()->stops, 1);
    auto stranger = harness.connect();
    stranger->sendPlain(stranger->peer.clientHello());
    EXPECT_EQ(stranger->waitClosed(), "disconnect");
    EXPECT_FALSE(stranger->next(50ms)) << "a channel of a stopped coordinator is never read";

    // The final snapshot carries the bytes sent; a second stop reports the same total again.
    harness.coordinator->stopSync();
    const auto snapshots = harness.snapshots();
    // The next lines compare the last two snapshots, one from each stop.
    ASSERT_GE(snapshots.size(), 2U);
    const WebTrafficSnapshot last = snapshots.back();
    EXPECT_EQ(last, snapshots[snapshots.size() - 2]);
    EXPECT_GT(last.totalBytesSent, 1000U);
    EXPECT_EQ(last.activeClients, 0);
    EXPECT_FALSE(last.e2eeActive);
}

TEST(WebSessionCoordinator, DisconnectingEveryoneAnnouncesItClosesLaterAndZeroesTheFigures) {
    SessionHarness harness;
    auto first = harness.connect();
    auto second = harness.connect();
    ASSERT_TRUE(first->joinCapture());
    ASSERT_TRUE(second->joinCapture());

    harness.coordinator->disconnectAllClients("emergency_disconnect");
    for (const auto& browser : {first, second}) {
        const auto announcement = browser->waitFor("server_disconnect");
        ASSERT_TRUE(announcement);
        EXPECT_EQ((*announcement)["reason"], "emergency_disconnect");
        EXPECT_EQ((*announcement)["edition"], "ru");
        EXPECT_FALSE(browser->isClosed());
    }
    // Both browsers shared one capture, so it is stopped once, without waiting for their channels
    // to close.
    EXPECT_EQ(harness.pipeline()->stops, 1);
    EXPECT_EQ(harness.snapshots().back(), WebTrafficSnapshot{});
    ASSERT_TRUE(harness.settle(1));
    // Channels close 250 ms after the announcement, which leaves it time to arrive: at 249 ms the
    // first is still open, and one more millisecond closes both.
    harness.advance(249ms, 1);
    EXPECT_FALSE(first->isClosed());
    harness.advance(1ms);
    EXPECT_EQ(first->waitClosed(), "emergency_disconnect");
    EXPECT_EQ(second->waitClosed(), "emergency_disconnect");

    // The coordinator goes on: a new browser logs in and gets a new capture.
    auto third = harness.connect();
    ASSERT_TRUE(third->joinCapture());
    // One pipeline for the first two browsers and a new one for the third.
    EXPECT_EQ(harness.pipelines().size(), 2U);
}

} // namespace
} // namespace orvant
