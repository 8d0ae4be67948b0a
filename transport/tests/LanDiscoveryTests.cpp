/*
 * Tests how browse results and probe answers merge into one list of servers, with fakes for the
 * browser, path monitor, clock and probe client. Most tests are single-threaded: they change a
 * fake, run the queue with settle(), then read the newest list from the snapshot stream. One test
 * answers from real threads instead, to check that no older list follows a newer one. The tests at
 * the end check display names, ids and unescaping without a browser.
 */
#include "platform/discovery/testing/FakeServiceBrowseSource.h"
#include "platform/discovery/testing/FakePathMonitorSource.h"
#include "platform/discovery/testing/FakeProbeClient.h"
#include "platform/runtime/testing/FakeClock.h"
#include "transport/ServiceBrowser.h"
#include "transport/DnsSdNameUnescaper.h"
#include "transport/testing/NextWithin.h"

#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace orvant {

// Stands outside the unnamed namespace, beside the type, so GoogleTest finds it by
// argument-dependent lookup. A missing interface prints as "none", which tells it apart from an
// empty one.
void PrintTo(const DiscoveredServer& server, std::ostream* out) {
    *out << server.id() << " [" << server.interfaceName().value_or("none") << "] \"" << server.serviceName()
         << "\"";
}

namespace {

using namespace std::chrono_literals;
using testing::FakeServiceBrowseSource;
using runtime::testing::FakeClock;
using testing::FakePathMonitorSource;
using testing::FakeProbeClient;
using Snapshot = ServiceBrowser::Snapshot;

// Without addresses and a port there is nothing for a probe answer to match, so tests of merging
// pass both.
ServiceBrowseResult browsed(std::string name, std::string interface, bool loopback = false,
                            std::vector<std::string> addresses = {}, std::optional<std::uint16_t> port = {}) {
    return {std::move(name),
            "_orvant._tcp",
            "local",
            {{std::move(interface), loopback}},
            std::move(addresses),
            port};
}

// What the list should hold for a browsed server that no probe answer has joined: the endpoint is
// the service itself, not a host and port.
DiscoveredServer service(const std::string& name, std::optional<std::string> interface) {
    return {ServerEndpoint::service(name, "_orvant._tcp", "local"), std::move(interface), name};
}

DiscoveredServer probed(const std::string& host, std::uint16_t port, const std::string& name) {
    return {ServerEndpoint::hostPort(host, port), host.starts_with("127.") ? "lo0" : "LAN", name};
}

// The port is an int so that tests can write values no port can have, such as 70000 or -1. Without
// one the key is left out, and the browser picks a default from the port that answered.
std::string body(const std::string& name, std::optional<int> tcpPort = {}) {
    // The name goes in unescaped, so it must hold no quotes or backslashes.
    std::string body = R"({"service":"OrvantServer","serverName":")" + name + "\"";
    if (tcpPort)
        body += ",\"tcpPort\":" + std::to_string(*tcpPort);
    return body + "}";
}

class LanDiscoveryTest : public ::testing::Test {
protected:
    LanDiscoveryTest() {
        sources.bonjour = bonjour;
        sources.paths = paths;
        sources.clock = clock;
        sources.prober = prober;
        // Reads the field on each call, so a test can change the addresses while a browser runs
        // and have the next sweep see them. It captures the fixture, which must outlive the
        // browser.
        sources.localAddresses = [this] {
            return localAddresses;
        };
    }

    // Returns with the browse begun and the first full sweep already requested. Addresses that
    // sweep should cover must be set before this call.
    std::shared_ptr<ServiceBrowser> started() {
        auto made = ServiceBrowser::create(sources, io.get_executor());
        made->start();
        settle();
        return made;
    }

    // Runs the browser's queue until it has nothing more to do.
    void settle() {
        // A poll() that runs out of work leaves the context stopped, and a stopped context runs
        // nothing. Without restart() the second settle() of a test would do nothing.
        io.restart();
        io.poll();
    }

    // A probe answer, and the work it queues.
    void answer(const std::string& host, std::uint16_t port, std::optional<std::string> text) {
        // The host and port must be among those the browser has requested, so tests with LAN hosts
        // set a local address on the same subnet first.
        prober->answer(host, port, std::move(text));
        settle();
    }

    // The list waiting in the stream, if any, without waiting for one.
    std::optional<Snapshot> latest(ServiceBrowser& from) {
        // Nullopt here means that no list came in time, while an empty Snapshot is a list without
        // servers. Reading takes the list, so a second call without new events gives nullopt.
        return testing::nextWithin(*from.snapshots(), 200ms);
    }

    // Runs handlers only inside settle(), on the test's thread, which makes the order of events
    // repeatable. Declared first, it is destroyed after the fakes.
    boost::asio::io_context io;
    std::shared_ptr<FakeServiceBrowseSource> bonjour = std::make_shared<FakeServiceBrowseSource>();
    std::shared_ptr<FakePathMonitorSource> paths = std::make_shared<FakePathMonitorSource>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeProbeClient> prober = std::make_shared<FakeProbeClient>();
    std::vector<std::string> localAddresses;
    ServiceBrowser::Sources sources;
};

TEST_F(LanDiscoveryTest, ProbeAnswerJoinsTheBrowsedServerOnlyAtItsOwnAddressAndPort) {
    localAddresses = {"192.168.5.9"};
    auto browser = started();
    bonjour->publish({browsed("Studio", "eth0", false, {"192.168.5.20"}, 49370)});
    settle();
    EXPECT_EQ(latest(*browser), Snapshot({service("Studio", "eth0")}));

    // The same host answers: one entry, with the probed endpoint and the browsed interface.
    answer("192.168.5.20", 49383, body("Studio"));
    EXPECT_EQ(latest(*browser), Snapshot({DiscoveredServer(ServerEndpoint::hostPort("192.168.5.20", 49370),
                                                           "eth0", "Studio")}));

    // Another host with the same name stays a server of its own and leaves the first one's endpoint alone.
    answer("192.168.5.120", 49383, body("Studio"));
    EXPECT_EQ(latest(*browser), Snapshot({probed("192.168.5.120", 49370, "Studio"),
                                          DiscoveredServer(ServerEndpoint::hostPort("192.168.5.20", 49370),
                                                           "eth0", "Studio")}));
}

TEST_F(LanDiscoveryTest, LoopbackSightingsGiveWayToOtherInterfaces) {
    auto browser = started();
    const ServiceBrowseResult onLoopback = browsed("Desk", "lo", true, {"127.0.0.1"}, 49370);
    const ServiceBrowseResult onEthernet = browsed("Desk", "eth0", false, {"192.168.5.20"}, 49370);
    // Both orders must give the same entry, so the choice cannot depend on which sighting came
    // first. The second round also shows that a publication yields a list even when its content is
    // unchanged.
    for (const auto& results : {std::vector{onLoopback, onEthernet}, std::vector{onEthernet, onLoopback}}) {
        bonjour->publish(results);
        settle();
        EXPECT_EQ(latest(*browser), Snapshot({service("Desk", "eth0")}));
    }

    bonjour->publish({onLoopback});
    settle();
    auto list = latest(*browser);
    // The source called the interface "lo"; a loopback sighting is listed as "lo0" whatever its
    // name.
    ASSERT_EQ(list, Snapshot({service("Desk", "lo0")}));
    EXPECT_EQ(list->front().displaySubtitle(), "Bonjour LAN (lo0)");

    // Merged with the loopback probe, a loopback-only browsed entry takes the probe's interface label.
    answer("127.0.0.1", 49383, body("Desk"));
    EXPECT_EQ(latest(*browser),
              Snapshot({DiscoveredServer(ServerEndpoint::hostPort("127.0.0.1", 49370), "lo0", "Desk")}));

    // A server the browser no longer reports disappears with it.
    bonjour->publish({});
    settle();
    // Withdrawing the browse result takes away only that half. The probe's sighting is still fresh
    // and looks just like the merged entry did, since both carry "lo0".
    EXPECT_EQ(latest(*browser), Snapshot({probed("127.0.0.1", 49370, "Desk")}));
}

TEST_F(LanDiscoveryTest, ProbeAnswersAreReadWithDefaultsOrIgnored) {
    struct Case {
        const char* what;
        std::string host;
        std::uint16_t port;
        std::optional<std::string> body;
        std::optional<DiscoveredServer> expected;
    };
    // A missing or null name and an empty one all become "Remote PC". A missing control port
    // follows the web port: 49393 gives 49372 and 49383 gives 49370, while an explicit 5000 wins
    // over both. Unknown keys are ignored, but a known key of the wrong type rejects the whole
    // answer, even httpPort, which the listed server does not show.
    const std::vector<Case> cases = {
        {"no name, no port, global web port", "192.168.5.20", 49393, R"({"service":"OrvantServer"})",
         probed("192.168.5.20", 49372, "Remote PC")},
        {"no name, no port, ru web port", "192.168.5.20", 49383,
         R"({"service":"OrvantServer","serverName":null})", probed("192.168.5.20", 49370, "Remote PC")},
        {"empty name, explicit port", "127.0.0.1", 49383, body("", 5000),
         probed("127.0.0.1", 5000, "Remote PC")},
        {"extra keys", "192.168.5.20", 49383,
         R"({"service":"OrvantServer","serverName":"Den","httpPort":49380,"x":[1]})",
         probed("192.168.5.20", 49370, "Den")},
        {"port out of range", "192.168.5.20", 49383, body("Den", 70000), std::nullopt},
        {"negative port", "192.168.5.20", 49383, body("Den", -1), std::nullopt},
        {"name of the wrong type", "192.168.5.20", 49383, R"({"service":"OrvantServer","serverName":5})",
         std::nullopt},
        {"httpPort of the wrong type", "192.168.5.20", 49383, R"({"service":"OrvantServer","httpPort":"80"})",
         std::nullopt},
        {"no service", "192.168.5.20", 49383, R"({"serverName":"Den"})", std::nullopt},
        {"foreign service", "192.168.5.20", 49383, R"({"service":"Other","serverName":"Den"})", std::nullopt},
        {"not JSON", "192.168.5.20", 49383, "<html>", std::nullopt},
        {"not an object", "192.168.5.20", 49383, "[1,2]", std::nullopt},
        {"no body", "192.168.5.20", 49383, std::nullopt, std::nullopt},
    };
    // Puts this host among the sweep's targets, so that there is a request to answer.
    localAddresses = {"192.168.5.20"};
    for (const Case& c : cases) {
        // A new browser for each case starts with an empty list, so an ignored answer shows as no
        // list at all instead of an older case's server.
        auto browser = started();
        answer(c.host, c.port, c.body);
        auto list = latest(*browser);
        if (c.expected)
            EXPECT_EQ(list, Snapshot({*c.expected})) << c.what;
        else
            EXPECT_EQ(list, std::nullopt) << c.what;
        prober->requests.clear();
    }
}

TEST_F(LanDiscoveryTest, ServersAreKeyedByAddressAndPort) {
    auto browser = started();
    answer("127.0.0.1", 49383, body(""));
    localAddresses = {"192.168.5.20"};
    // The first server must survive the refresh: a new sweep adds to what is known and does not
    // start the list afresh.
    browser->refresh();
    settle();
    answer("192.168.5.20", 49383, body(""));
    // Same name and same port, yet two entries, because the addresses differ.
    EXPECT_EQ(latest(*browser), Snapshot({probed("127.0.0.1", 49370, "Remote PC"),
                                          probed("192.168.5.20", 49370, "Remote PC")}));

    // A later answer from the same address and port replaces the entry.
    answer("192.168.5.20", 49383, body("Renamed"));
    EXPECT_EQ(latest(*browser),
              Snapshot({probed("127.0.0.1", 49370, "Remote PC"), probed("192.168.5.20", 49370, "Renamed")}));
}

TEST_F(LanDiscoveryTest, SweepTargetsAreRecordedNeverContacted) {
    // Two addresses on one subnet must not double its targets, and "10.1.2", which lacks a fourth
    // part, is probed itself but spans no subnet.
    localAddresses = {"192.168.5.20", "10.1.2", "192.168.5.21"};
    auto browser = started();
    std::vector<std::string> expected;
    auto both = [&expected](const std::string& host) {
        expected.push_back(host + ":49383");
        expected.push_back(host + ":49393");
    };
    std::vector<std::string> hosts = {"10.1.2", "127.0.0.1"};
    for (int host = 1; host <= 30; ++host)
        hosts.push_back("192.168.5." + std::to_string(host));
    for (int host = 100; host <= 130; ++host)
        hosts.push_back("192.168.5." + std::to_string(host));
    std::sort(hosts.begin(), hosts.end());
    for (const auto& host : hosts)
        both(host);
    auto targets = prober->targets();
    EXPECT_EQ(targets, expected);
    // Hosts 1 to 30 and 100 to 130 make 61; with the loopback and "10.1.2" that is 63 hosts, at
    // two ports each.
    EXPECT_EQ(targets.size(), 126u);
    for (const auto& request : prober->requests)
        EXPECT_EQ(request.path, "/api/probe");

    // The timer's sweep covers the loopback, the own addresses and those that ever answered, no subnet.
    answer("192.168.5.7", 49393, body("Den"));
    prober->requests.clear();
    clock->advance(7s - 1ms);
    settle();
    EXPECT_TRUE(prober->requests.empty()) << "the timer ticks every 7 s";
    clock->advance(1ms);
    settle();
    EXPECT_EQ(prober->targets(),
              std::vector<std::string>({"10.1.2:49383", "10.1.2:49393", "127.0.0.1:49383", "127.0.0.1:49393",
                                        "192.168.5.20:49383", "192.168.5.20:49393", "192.168.5.21:49383",
                                        "192.168.5.21:49393", "192.168.5.7:49383", "192.168.5.7:49393"}));
    // A timer tick sends probes without restarting the browse, so the type was asked for once.
    EXPECT_EQ(bonjour->types, std::vector<std::string>({"_orvant._tcp"}));
}

TEST_F(LanDiscoveryTest, ProbedServersArePrunedAfterSixteenSecondsOfSilence) {
    auto browser = started();
    answer("127.0.0.1", 49383, body("Den"));
    ASSERT_EQ(latest(*browser), Snapshot({probed("127.0.0.1", 49370, "Den")}));

    // Ticks are 7 s apart and pruning shows at a tick, so the checks see the answer at ages 14 s
    // and 21 s, on either side of the limit.
    clock->advance(14s); // two ticks, the answer is 14 s old
    settle();
    EXPECT_EQ(latest(*browser), std::nullopt);
    clock->advance(7s); // 21 s old
    settle();
    // Pruning the last server yields an empty list, so readers learn that it is gone.
    EXPECT_EQ(latest(*browser), Snapshot());

    // An answer on a later tick keeps it listed.
    answer("127.0.0.1", 49383, body("Den"));
    EXPECT_TRUE(latest(*browser));
    clock->advance(7s);
    settle();
    answer("127.0.0.1", 49383, body("Den")); // the first request of that tick
    clock->advance(14s);
    settle();
    // The renewed answer is 14 s old here and the one before it 21 s. Had the age counted from the
    // earlier one, the newest list would be empty.
    EXPECT_EQ(latest(*browser), Snapshot({probed("127.0.0.1", 49370, "Den")}));
}

TEST_F(LanDiscoveryTest, SatisfiedPathsAndRefreshRestartBrowsingWithAFullSweep) {
    localAddresses = {"192.168.5.20"};
    auto browser = started();
    ASSERT_EQ(bonjour->types.size(), 1u);
    // Counted rather than written out, so that the checks below hold for whatever a full sweep
    // covers. None of these requests is answered, which must not hold back the next sweep.
    const std::size_t fullSweep = prober->requests.size();

    paths->handler(PathStatus::unsatisfied);
    settle();
    EXPECT_EQ(bonjour->types.size(), 1u);
    EXPECT_EQ(prober->requests.size(), fullSweep);

    paths->handler(PathStatus::satisfied);
    settle();
    EXPECT_EQ(bonjour->types.size(), 2u);
    // The old browse is cancelled when its successor starts, so two never report side by side.
    EXPECT_EQ(*bonjour->cancels, 1);
    EXPECT_EQ(prober->requests.size(), 2 * fullSweep);

    browser->refresh();
    settle();
    EXPECT_EQ(bonjour->types.size(), 3u);
    EXPECT_EQ(prober->requests.size(), 3 * fullSweep);

    // The refresh and the path change follow with no settle() between, so they must come to
    // nothing even if the cancel still waits in the queue.
    browser->cancel();
    browser->refresh();
    paths->handler(PathStatus::satisfied);
    settle();
    EXPECT_EQ(bonjour->types.size(), 3u);
    EXPECT_EQ(prober->requests.size(), 3 * fullSweep);
}

TEST_F(LanDiscoveryTest, CancelTearsDownOnceAndEndsTheStream) {
    auto browser = started();
    answer("127.0.0.1", 49383, body("Den"));
    browser->cancel();
    browser->cancel();
    settle();
    EXPECT_EQ(*bonjour->cancels, 1);
    EXPECT_EQ(*paths->cancels, 1);
    // A sleeper left behind would mean that the sweep timer still waits on the clock.
    EXPECT_EQ(clock->sleepers(), 0u);
    // The list yielded before the end is still read, then the end.
    EXPECT_EQ(latest(*browser), Snapshot({probed("127.0.0.1", 49370, "Den")}));
    // The request was still open at the cancel, so its completion can arrive late; it must add no
    // list.
    answer("127.0.0.1", 49393, body("Late"));
    // Uses nextBlocking() because latest() gives nullopt for a mere lack of lists as well. This
    // call returns only if the stream has really ended.
    EXPECT_EQ(browser->snapshots()->nextBlocking(), std::nullopt);

    auto stream = browser->snapshots();
    browser.reset();
    // Releasing a browser that was already cancelled must not tear it down a second time.
    EXPECT_EQ(*bonjour->cancels, 1);
    EXPECT_EQ(stream->nextBlocking(), std::nullopt);
}

TEST_F(LanDiscoveryTest, ReleasingAnUncancelledBrowserTearsDownAtOnce) {
    auto browser = started();
    auto stream = browser->snapshots();
    // No settle() follows: the teardown has to happen within the release itself, not as work left
    // on the queue. It also shows that neither the open requests nor the timer keep the browser
    // alive.
    browser.reset();
    EXPECT_EQ(*bonjour->cancels, 1);
    EXPECT_EQ(*paths->cancels, 1);
    EXPECT_EQ(clock->sleepers(), 0u);
    EXPECT_EQ(stream->nextBlocking(), std::nullopt);
    answer("127.0.0.1", 49383, body("Den")); // lands nowhere
}

TEST_F(LanDiscoveryTest, ASlowReaderGetsOnlyTheNewestList) {
    auto browser = started();
    answer("127.0.0.1", 49383, body("A"));
    answer("127.0.0.1", 49393, body("B"));
    // One host gives two entries here, because the two web ports imply different control ports.
    // The list holding "A" alone was never read and has been replaced.
    EXPECT_EQ(latest(*browser), Snapshot({probed("127.0.0.1", 49370, "A"), probed("127.0.0.1", 49372, "B")}));
    EXPECT_EQ(latest(*browser), std::nullopt);
}

TEST_F(LanDiscoveryTest, ListIsSortedByCanonicalScalarOrder) {
    auto browser = started();
    const std::string decomposedEmile = "E\xCC\x81mile"; // E + combining acute: composes to U+00C9
    bonjour->publish({browsed("b", "eth0"), browsed("F", "eth0"), browsed(decomposedEmile, "eth0"),
                      browsed("B", "eth0"), browsed("a", "eth0")});
    settle();
    std::vector<std::string> names;
    // Kept in a variable because, before C++23, a loop over value() of the temporary optional
    // would read a destroyed list.
    const Snapshot list = latest(*browser).value();
    for (const auto& server : list)
        names.push_back(server.displayName());
    // Capitals come before small letters. The accented name counts as U+00C9, beyond "b" (U+0062);
    // compared in its decomposed form it would start with a plain "E" and land between "B" and
    // "F". The name itself keeps its original spelling.
    EXPECT_EQ(names, std::vector<std::string>({"B", "F", "a", "b", decomposedEmile}));
}

// Answers every request at once, each from a thread of its own.
struct AnsweringProber final : ProbeClient {
    void get(const std::string& host, std::uint16_t, const std::string&, Completion completion) override {
        {
            std::lock_guard guard(lock);
            // Captures the host by value, since the thread can outlive this call. The completion
            // runs without the lock, so it may lead to another get() without deadlock.
            threads.emplace_back([host, completion = std::move(completion)] {
                completion(R"({"service":"OrvantServer","tcpPort":5000,"serverName":")" + host + "\"}");
            });
        }
        requested.notify_all();
    }
    // Waits until `count` requests came and every answer to them is delivered. Called from the test's own
    // thread: an answer that held the browser last would release it, and this prober, on its own thread.
    void joinAnswers(std::size_t count) {
        std::unique_lock held(lock);
        requested.wait(held, [&] { return threads.size() >= count; });
        // Takes the threads out and unlocks before joining, so that a get() arriving meanwhile is
        // not blocked until all answers end. Later calls count from zero again.
        std::vector<std::thread> answering = std::move(threads);
        threads.clear();
        held.unlock();
        for (auto& thread : answering)
            thread.join();
    }
    ~AnsweringProber() override {
        // Destroying a thread that is still joinable ends the process, so those not yet joined are
        // joined here.
        for (auto& thread : threads)
            thread.join();
    }
    std::mutex lock;
    std::condition_variable requested;
    std::vector<std::thread> threads;
};

TEST(LanDiscoveryConcurrencyTest, TheNewestListHoldsEveryAnswerOfASweep) {
    auto prober = std::make_shared<AnsweringProber>();
    // The fake clock is never advanced, so no timed sweep adds requests to the first one, and the
    // count of answers is known.
    ServiceBrowser::Sources sources{std::make_shared<FakeServiceBrowseSource>(),
                                    std::make_shared<FakePathMonitorSource>(),
                                    std::make_shared<FakeClock>(), prober, [] {
                                        return std::vector<std::string>{"192.168.5.20"};
                                    }};
    // No executor is passed, unlike in the fixture: the browser's work runs without the test
    // polling for it, while the answers come from many threads.
    auto browser = ServiceBrowser::create(sources);
    browser->start();
    // 127.0.0.1 and the 61 subnet hosts, each answering on both ports with the same control port.
    const std::size_t everyHost = 62;
    std::size_t newest = 0;
    // Lists may be skipped, since a newer one replaces an unread one, so the size can jump. The
    // loop stops at the full list; the timeout keeps a lost answer from hanging the test.
    while (auto list = testing::nextWithin(*browser->snapshots(), 10s)) {
        newest = list->size();
        if (newest == everyHost)
            break;
    }
    EXPECT_EQ(newest, everyHost);
    // Nothing older may come after it: once every answer is in, the end the cancel queues comes behind
    // every list they made, and whatever is left before it holds every host too.
    prober->joinAnswers(2 * everyHost);
    browser->cancel();
    // Ends because the cancel ended the stream. There may be no list left at all, which is fine.
    while (auto later = browser->snapshots()->nextBlocking())
        EXPECT_EQ(later->size(), everyHost);
}

TEST(DiscoveredServerTest, NamesAndSubtitles) {
    struct Case {
        DiscoveredServer server;
        std::string displayName;
        std::string subtitle;
    };
    // Without a service name, a host entry shows "PC" when its interface is absent but an empty
    // name when the interface is present and empty. Both leave the brackets off the subtitle.
    // Escapes are decoded for display, whether the name comes from the endpoint or was given.
    const std::vector<Case> cases = {
        {probed("192.168.5.20", 49370, "Den"), "Den", "Bonjour LAN (LAN)"},
        {probed("127.0.0.1", 49370, "Den"), "Den", "Bonjour LAN (lo0)"},
        {{ServerEndpoint::hostPort("192.168.5.20", 49370), std::nullopt, ""}, "PC", "Bonjour LAN"},
        {{ServerEndpoint::hostPort("192.168.5.20", 49370), "", ""}, "", "Bonjour LAN"},
        {{ServerEndpoint::service("My\\032Mac", "_orvant._tcp", "local"), "eth0", ""},
         "My Mac",
         "Bonjour LAN (eth0)"},
        {{ServerEndpoint::service("Svc", "_orvant._tcp", "local"), std::nullopt, "Own\\032Name"},
         "Own Name",
         "Bonjour LAN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.server.displayName(), c.displayName) << c.server.id();
        EXPECT_EQ(c.server.displaySubtitle(), c.subtitle) << c.server.id();
    }
    // An empty service name is taken from a service endpoint, and only from one.
    EXPECT_EQ(DiscoveredServer(ServerEndpoint::service("Svc", "_orvant._tcp", "local"), {}, "").serviceName(),
              "Svc");
    // The brackets keep the port apart from the colons of an IPv6 address.
    EXPECT_EQ(DiscoveredServer(ServerEndpoint::hostPort("::1", 1), {}, "").id(), "[::1]:1");
    EXPECT_EQ(service("Svc", {}).id(), "Svc._orvant._tcp.local");
}

TEST(DnsSdNameUnescaperTest, ReplacesDecimalEscapesBelow128) {
    // An escape is a backslash and exactly three digits: "\0671" gives "C" for 067 and leaves the
    // "1". Values from 128 up, too few digits and a trailing backslash stay as they are. A
    // backslash does not escape another one: in the last case the first stays and the second
    // begins 032, a space.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Living\\032Room", "Living Room"}, {"Plain name", "Plain name"}, {"Odd\\999", "Odd\\999"},
        {"High\\200", "High\\200"},         {"Short\\03", "Short\\03"},   {"Trail\\", "Trail\\"},
        {"\\065\\066\\0671", "ABC1"},       {"\\\\032", "\\ "},
    };
    for (const auto& [escaped, plain] : cases)
        EXPECT_EQ(DnsSdNameUnescaper::unescape(escaped), plain) << escaped;
}

} // namespace
} // namespace orvant
