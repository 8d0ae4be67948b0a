/*
 * Runs the discovery layer's probe client, interface listing, repeating timer, path monitor,
 * service browser and text composition through their public calls. The probe tests need two
 * threads: serveOnce() plays the server on one of its own while probe() blocks the test's thread
 * until the answer arrives. So a test starts serveOnce() first, probes next and collects the
 * server's future last. The timer test uses no real time: it moves a fake clock and settles a
 * hand-driven loop after each step.
 */
#include "platform/discovery/ServiceBrowseSource.h"
#include "platform/discovery/InterfaceAddresses.h"
#include "platform/discovery/PathMonitorSource.h"
#include "platform/discovery/ProbeClient.h"
#include "platform/discovery/RepeatingTimer.h"
#include "platform/network/testing/NetworkTestSupport.h"
#include "platform/network/testing/TestCertificate.h"
#include "platform/runtime/testing/Collector.h"
#include "platform/runtime/testing/FakeClock.h"
#include "platform/runtime/testing/ManualContext.h"
#include "platform/text/CanonicalText.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <set>

namespace orvant::testing {
namespace {

using namespace std::chrono_literals;

std::optional<std::string> probe(const std::string& host, std::uint16_t port) {
    // Shared with the handler, so the promise outlives a set_value() still running on another
    // thread when probe() returns.
    auto done = std::make_shared<std::promise<std::optional<std::string>>>();
    auto answer = done->get_future();
    ProbeClient::system()->get(host, port, "/api/probe",
                               [done](std::optional<std::string> body) { done->set_value(std::move(body)); });
    // A late answer fails the test but doesn't end the wait: get() below still blocks until the
    // handler has run.
    EXPECT_EQ(answer.wait_for(5s), std::future_status::ready);
    return answer.get();
}

class HttpsProbeTest : public NetworkTest {
protected:
    // Serves one request with `response`, or none when `response` is empty; returns the request seen.
    std::future<std::string> serveOnce(std::string response) {
        // The future from std::async waits for its task when destroyed, so the captured `this`
        // stays valid even if a test drops it early.
        return std::async(std::launch::async, [this, response] {
            auto connection = nextAccepted();
            if (!connection)
                return std::string();
            connection->start();
            std::string text;
            // One byte at a time, so reading stops exactly at the blank line that ends a GET's
            // headers. An empty part ends the loop too, and the text so far is returned.
            while (!text.ends_with("\r\n\r\n")) {
                Received part = receiveUpTo(*connection, 1);
                if (part.data.empty())
                    break;
                text.push_back(static_cast<char>(part.data[0]));
            }
            if (!response.empty()) {
                sendAndWait(*connection, std::vector<std::uint8_t>(response.begin(), response.end()));
                connection->cancel();
            } else {
                // Ten seconds outlast the five that probe() allows, so the client must give up
                // before the server does. get_future() works once per promise, hence one silent
                // server per test.
                release_.get_future().wait_for(10s);
                connection->cancel();
            }
            return text;
        });
    }

    // Lets a silent server end its connection.
    void releaseSilentServer() { release_.set_value(); }

private:
    std::promise<void> release_;
};

TEST_F(HttpsProbeTest, DeliversTheBodyOfAnyCompleteResponseOverSelfSignedTls) {
    auto listener = listen(testServerParameters());
    const std::uint16_t port = *listener->port();
    // The status doesn't matter to the client: a 404 with a complete body is delivered like a 200.
    for (const char* status : {"200 OK", "404 Not Found"}) {
        const std::string body = R"({"service":"OrvantServer"})";
        auto request = serveOnce(std::string("HTTP/1.1 ") + status + "\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        EXPECT_EQ(probe("127.0.0.1", port), body) << status;
        // Waits for this server to finish before the next round starts another on the same
        // listener.
        const std::string seen = request.get();
        EXPECT_TRUE(seen.starts_with("GET /api/probe HTTP/1.1\r\n")) << seen;
        EXPECT_NE(seen.find("Host: 127.0.0.1:" + std::to_string(port)), std::string::npos) << seen;
    }
    listener->cancel();
}

TEST_F(HttpsProbeTest, FailuresDeliverNothing) {
    auto listener = listen(testServerParameters());
    const std::uint16_t port = *listener->port();

    // A silent server holds the connection open: the request must give up by itself, within the five
    // seconds probe() allows.
    auto silent = serveOnce("");
    EXPECT_EQ(probe("127.0.0.1", port), std::nullopt);
    // Without the release, get() would sit out the rest of the server's ten seconds.
    releaseSilentServer();
    silent.get();

    // An answer that is not HTTP.
    auto garbage = serveOnce("not http at all\r\n\r\n");
    EXPECT_EQ(probe("127.0.0.1", port), std::nullopt);
    garbage.get();

    listener->cancel();
    // The listener must be down before the next probe, which expects a refused connection.
    EXPECT_TRUE(listenerStates.waitFor(ListenerState::Kind::cancelled));
    EXPECT_EQ(probe("127.0.0.1", port), std::nullopt); // refused
    // A host that can't be used must still reach the handler, or probe() would block.
    EXPECT_EQ(probe("not an address", port), std::nullopt);
}

TEST(InterfaceAddressesTest, LocalAddressesAreDistinctIPv4WithoutLoopback) {
    const auto addresses = localIPv4Addresses();
    // The set drops duplicates, so equal sizes mean there were none; an empty list passes as well.
    std::set<std::string> distinct(addresses.begin(), addresses.end());
    EXPECT_EQ(distinct.size(), addresses.size());
    for (const std::string& address : addresses) {
        EXPECT_FALSE(address.starts_with("127.")) << address;
        EXPECT_EQ(std::count(address.begin(), address.end(), '.'), 3) << address;
    }
    EXPECT_EQ(isLoopbackInterface("lo"), true);
    // An unknown interface gives no answer, which is distinct from false.
    EXPECT_EQ(isLoopbackInterface("no-such-interface"), std::nullopt);
}

TEST(RepeatingTimerTest, RepeatsUntilCancelled) {
    runtime::testing::ManualContext loop;
    auto clock = std::make_shared<runtime::testing::FakeClock>();
    runtime::testing::FakeClock& time = *clock;
    int ticks = 0;
    auto timer = repeatEvery(clock, runtime::makeStrand(loop.executor()), 10ms, [&ticks] { ++ticks; });
    loop.settle();
    // One nanosecond short of the period: nothing may tick yet.
    time.advance(10ms - 1ns);
    loop.settle();
    EXPECT_EQ(ticks, 0);
    time.advance(1ns);
    loop.settle();
    // With the tick at 10 ms, these at 20 and 30 ms make three.
    for (int i = 0; i < 2; ++i) {
        time.advance(10ms);
        loop.settle();
    }
    EXPECT_EQ(ticks, 3);
    // A late wake-up ticks for every period it missed, and the schedule stays where it was.
    time.advance(25ms);
    // The clock is at 55 ms: the ticks due at 40 and 50 ms make five.
    loop.settle();
    EXPECT_EQ(ticks, 5);
    // At 60 ms the sixth is due; a schedule restarted at the late wake-up would wait until 65 ms.
    time.advance(5ms);
    loop.settle();
    EXPECT_EQ(ticks, 6);
    timer->cancel();
    loop.settle();
    const int settled = ticks;
    time.advance(50ms);
    loop.settle();
    EXPECT_EQ(ticks, settled);
    // A cancelled timer must not leave a wait behind on the clock.
    EXPECT_EQ(time.sleepers(), 0u);
}

TEST(PathMonitorTest, ReportsThePathOnceAtStart) {
    Collector<PathStatus> updates;
    auto monitor = PathMonitorSource::system()->start(updates.handler());
    EXPECT_TRUE(updates.waitForCount(1));
    monitor->cancel();
    // Cancelling twice must be harmless and must not bring a second update.
    monitor->cancel();
    EXPECT_EQ(updates.items().size(), 1u);
}

TEST(ServiceBrowseSourceTest, WithoutADaemonBrowsingFindsNothingAndStopsCleanly) {
    // No bus listens at the test bus's address, so no daemon can be reached and nothing is multicast.
    auto deliveries = std::make_shared<std::atomic<int>>(0);
    auto browse = ServiceBrowseSource::system()->browse(
        "_orvant._tcp", [deliveries](std::vector<ServiceBrowseResult>) { ++*deliveries; });
    // Even a browse that fails at once returns an object, which the calls below dereference.
    ASSERT_TRUE(browse);
    // Without a daemon the browse fails as it starts: no poll thread runs that could deliver later.
    browse->cancel();
    browse->cancel();
    EXPECT_EQ(*deliveries, 0);
}

TEST(CanonicalTextTest, ComposesCanonicallyEquivalentTexts) {
    // The bytes CC 81 (U+0301) after the e fold into C3 A9 (U+00E9), so six bytes become five.
    EXPECT_EQ(canonicalComposition("Cafe\xCC\x81"), "Caf\xC3\xA9"); // e + combining acute
    EXPECT_EQ(canonicalComposition("Studio 1"), "Studio 1");
}

} // namespace
} // namespace orvant::testing
