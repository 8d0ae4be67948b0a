/*
 * Runs Listener on real loopback ports: how it takes a port, reports one already in use,
 * advertises itself and gets through a shortage of descriptors. Outcomes arrive through the state
 * handler, while bind returns its error directly. An accepted connection comes from nextAccepted
 * and is started by the test, since a handshake needs both sides running. The descriptor test
 * lowers a limit of the whole process and restores it before it judges the outcome.
 */
#include "platform/network/testing/FakeServiceAdvertiser.h"
#include "platform/network/testing/NetworkTestSupport.h"
#include "platform/network/testing/TestCertificate.h"
#include "platform/runtime/Runtime.h"
#include "platform/runtime/testing/FakeClock.h"

#include <sys/resource.h>
#include <unistd.h>

namespace orvant::testing {
namespace {

using Kind = ListenerState::Kind;

class ListenerTest : public NetworkTest {};

TEST_F(ListenerTest, AdvertisesItsRealPortWhileReady) {
    auto advertiser = std::make_shared<FakeServiceAdvertiser>();
    // Port 0 leaves the choice to the system, so the real port is known only once the listener is
    // bound.
    auto listener = Listener::create(io, testServerParameters(), 0);
    listener->setService("_orvant._tcp", "Studio", advertiser);
    listener->setStateHandler(listenerStates.handler());
    EXPECT_FALSE(listener->port());
    listener->start();
    ASSERT_TRUE(listenerStates.waitFor(Kind::ready));

    ASSERT_TRUE(listener->port());
    EXPECT_NE(*listener->port(), 0);
    auto entries = advertiser->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, "_orvant._tcp");
    EXPECT_EQ(entries[0].name, "Studio");
    EXPECT_EQ(entries[0].port, *listener->port());
    EXPECT_TRUE(entries[0].active);

    listener->cancel();
    EXPECT_TRUE(listenerStates.waitFor(Kind::cancelled));
    // The entry stays in the fake's list after the cancel and only turns inactive.
    EXPECT_FALSE(advertiser->entries()[0].active);
}

TEST_F(ListenerTest, AcceptsOverIpv4AndIpv6Loopback) {
    auto listener = listen(testServerParameters());
    // Both addresses use the same port, so a single listener has to serve both families.
    for (const char* host : {"127.0.0.1", "::1"}) {
        auto client = Connection::create(io, host, *listener->port(), testClientParameters());
        // A recorder for each host, because a ready state left from the first round would satisfy
        // the wait of the second.
        StateRecorder<ConnectionState> states;
        client->setStateHandler(states.handler());
        client->start();
        auto server = nextAccepted();
        ASSERT_TRUE(server) << host;
        server->start();
        EXPECT_TRUE(states.waitFor(ConnectionState::Kind::ready)) << host;
        client->cancel();
        server->cancel();
    }
}

TEST_F(ListenerTest, PortInUseArrivesAsTheFailedStateOrAtOnceFromBind) {
    auto first = listen(testServerParameters());
    auto second = Listener::create(io, testServerParameters(), *first->port());
    StateRecorder<ListenerState> states;
    second->setStateHandler(states.handler());
    second->start();

    auto failed = states.waitFor(Kind::failed);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error->code, boost::asio::error::address_in_use);
    EXPECT_FALSE(second->port());

    auto third = Listener::create(io, testServerParameters(), *first->port());
    std::optional<NetworkError> error = third->bind();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, boost::asio::error::address_in_use);
    EXPECT_FALSE(third->port());
}

TEST_F(ListenerTest, BindTakesThePortBeforeStartAndStartKeepsIt) {
    auto listener = Listener::create(io, testServerParameters(), 0);
    listener->setStateHandler(listenerStates.handler());
    EXPECT_FALSE(listener->bind());
    ASSERT_TRUE(listener->port());
    const std::uint16_t bound = *listener->port();
    listener->start();
    ASSERT_TRUE(listenerStates.waitFor(Kind::ready));
    // Start must not bind again, which with port 0 could pick another port.
    EXPECT_EQ(listener->port(), bound);
    listener->cancel();
}

TEST_F(ListenerTest, RunningOutOfDescriptorsPausesAcceptingInsteadOfFailing) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    // UBSan, built in with ASan here, probes memory through a pipe of its own: without descriptors it
    // reports objects as invalid.
    GTEST_SKIP() << "needs descriptors the sanitizer runtime would take";
#endif
#endif
    // The pause after a failed accept sleeps on this clock, so it ends only when the test advances
    // it.
    runtime::testing::FakeClock clock;
    auto listener = listen(testServerParameters(), clock);
    boost::asio::ip::tcp::socket client(io);
    // Opened before the limit drops, since this socket needs a descriptor too.
    client.open(boost::asio::ip::tcp::v4());
    // The pool the accepted connections run on holds descriptors of its own, taken at start.
    ASSERT_GE(runtime::contextCount(), 1u);
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    // The lowest free descriptor as the limit: no new one can be made, so accepting fails with EMFILE.
    int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit exhausted = original;
    // The limit is one above the highest descriptor allowed. If 12 is the lowest free one, a limit
    // of 12 permits 0 to 11, which are all taken.
    exhausted.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &exhausted), 0);
    // The connect succeeds without an accept, because the kernel completes it and queues the
    // connection for the listener.
    client.connect({boost::asio::ip::make_address("127.0.0.1"), *listener->port()});
    // The accept fails for want of a descriptor, and the listener pauses before it tries again.
    const bool paused = clock.waitForSleepers(1);
    // Restored before `paused` is checked, since a failed assertion leaves the test and would
    // leave the low limit in place.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
    ASSERT_TRUE(paused);
    EXPECT_FALSE(nextAccepted(std::chrono::milliseconds(0)));

    // Ends the pause, and the retry picks up the connection still queued in the kernel.
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(nextAccepted());
    EXPECT_FALSE(listenerStates.waitFor(Kind::failed, std::chrono::milliseconds(0)));
}

} // namespace
} // namespace orvant::testing
