/*
 * Tests the scan of a subnet for other servers: which hosts and ports are probed and in what
 * order, how answers become a sorted list, and how the cache, the wait and the bound on open
 * probes behave. Most tests run on a prober that holds its requests until the test answers them,
 * and on a clock that moves only when advanced, so latencies and time limits come out exact. A
 * scan begins with discoverPeers, ends when its probes are answered or its wait is over, and then
 * hands its list to the completions collected in Results. The last two tests probe real sockets on
 * loopback instead.
 */
#include "platform/runtime/RunBlocking.h"
#include "platform/runtime/testing/FakeClock.h"
#include "web-bridge/http/HTTPWebSocketServer.h"
#include "web-bridge/lan/LANServerScanner.h"
#include "web-bridge/testing/WebServerFixture.h"

#include <gtest/gtest.h>

namespace orvant::testing {
namespace {

using namespace std::chrono_literals;

// Keeps every request until the test answers it; unanswered ones fail when the prober goes.
struct HeldProber final : ProbeClient {
    // An answered request stays in the list with an empty completion, so indexes keep the order of
    // probing and count() is the number ever started.
    struct Request {
        std::string target;
        Completion completion;
    };
    // Only stores the request and never answers from inside the call, so the scanner can start a
    // whole batch before the first answer comes.
    void get(const std::string& host, std::uint16_t port, const std::string& path, Completion completion) override {
        EXPECT_EQ(path, "/api/probe");
        std::lock_guard guard(lock);
        requests.push_back({host + ":" + std::to_string(port), std::move(completion)});
    }
    std::size_t count() {
        std::lock_guard guard(lock);
        return requests.size();
    }
    // Answers one held request: a body stands for a reply, nullopt for a host that gave none. The
    // completion is taken out under the lock but called after it is let go, because an answer may
    // start the next probe, which comes back into get() and takes the same mutex.
    void answer(const std::string& target, std::optional<std::string> body) {
        Completion completion;
        {
            std::lock_guard guard(lock);
            for (Request& request : requests)
                if (request.target == target && request.completion)
                    completion = std::exchange(request.completion, nullptr);
        }
        // Fails for a target that was not probed or has been answered already. It also returns
        // here, before an empty function is called.
        ASSERT_TRUE(completion) << target;
        completion(std::move(body));
    }
    // Refuses every request held, and those the answers start, until none is left.
    void answerTheRest() {
        // Each answer can free a place for another probe, so one pass is not enough. The loop ends
        // with the first pass that finds nothing held.
        while (true) {
            std::vector<Completion> rest;
            {
                std::lock_guard guard(lock);
                for (Request& request : requests)
                    if (request.completion)
                        rest.push_back(std::exchange(request.completion, nullptr));
            }
            if (rest.empty())
                return;
            for (Completion& completion : rest)
                completion(std::nullopt);
        }
    }
    // The number of probes in flight, as opposed to count(), which includes the answered ones.
    std::size_t unanswered() {
        std::lock_guard guard(lock);
        return std::count_if(requests.begin(), requests.end(), [](const Request& request) {
            return request.completion != nullptr;
        });
    }
    std::mutex lock;
    std::vector<Request> requests;
};

// The body of a probe reply. The two last parameters make replies the scanner must reject: one
// without tcpPort, and one from a different service. Names go in unescaped, so they must hold no
// quotes or backslashes.
std::string reply(const std::string& name, const std::string& uuid, bool withTcpPort = true,
                  const std::string& service = "OrvantServer") {
    std::string json = R"({"service":")" + service + R"(","serverName":")" + name + R"(","serverUUID":")" + uuid +
                       R"(","bonjourHost":"h","localIPs":[],"httpPort":49380,"vncAvailable":true,"version":"1.0",)"
                       R"("status":"ready")";
    if (withTcpPort)
        json += R"(,"tcpPort":49370)";
    return json + "}";
}

ServerProbeMetadata self(std::optional<std::uint16_t> httpsPort = 49383) {
    ServerProbeMetadata metadata = ServerProbeMetadata::defaultValue(49380);
    metadata.serverName = "Self";
    metadata.serverUUID = "SELF";
    metadata.localIPs = {"127.0.0.1", "10.9.9.9"};
    metadata.httpsPort = httpsPort;
    return metadata;
}

// Collects one list for each completed call. The completion keeps a plain pointer to this object,
// which must therefore outlive the scan. The lock is needed because a scan ended by its wait may
// deliver while the test thread polls count().
struct Results {
    std::mutex lock;
    std::vector<std::vector<DiscoveredLanPeer>> lists;
    LANServerScanner::Completion completion() {
        return [this](std::vector<DiscoveredLanPeer> peers) {
            std::lock_guard guard(lock);
            lists.push_back(std::move(peers));
        };
    }
    std::size_t count() {
        std::lock_guard guard(lock);
        return lists.size();
    }
};

// Puts name, address, port and the self mark into one string, so a single comparison checks both
// the content and the order of a list.
std::vector<std::string> names(const std::vector<DiscoveredLanPeer>& peers) {
    std::vector<std::string> listed;
    for (const DiscoveredLanPeer& peer : peers)
        listed.push_back(peer.serverName + "@" + peer.ip + ":" + std::to_string(peer.port) +
                         (peer.isSelf ? " self" : ""));
    return listed;
}

class LANServerScannerTest : public ::testing::Test {
protected:
    LANServerScannerTest() {
        LANServerScanner::Settings settings;
        settings.prober = prober;
        settings.clock = clock;
        // One fixed subnet makes the sweep the same on every machine: 254 hosts, or 508 probes on
        // two ports.
        settings.subnets = std::vector<std::string>{"127.0.0"};
        settings.scanWait = 60s; // every scan here ends by its answers
        settings.maximumProbesInFlight = 1024; // and has every request in flight, so any can be answered
        scanner = LANServerScanner::create(settings);
    }
    // One scan answered as given, every other request refused.
    void scanAndAnswer(const std::vector<std::pair<std::string, std::optional<std::string>>>& answers) {
        for (const auto& [target, body] : answers)
            prober->answer(target, body);
        prober->answerTheRest();
    }

    std::shared_ptr<HeldProber> prober = std::make_shared<HeldProber>();
    std::shared_ptr<runtime::testing::FakeClock> clock = std::make_shared<runtime::testing::FakeClock>();
    std::shared_ptr<LANServerScanner> scanner;
    Results results;
};

// Hosts are taken from 100 to 254 and then from 1 to 99, with all ports of a host before the next
// host. The third port is the caller's own 8443, added after the two usual ones.
TEST_F(LANServerScannerTest, ProbesEveryHostOnEachPortInOrder) {
    scanner->discoverPeers(self(8443), false, results.completion());
    ASSERT_EQ(prober->count(), 254u * 3);
    EXPECT_EQ(prober->requests[0].target, "127.0.0.100:49383");
    EXPECT_EQ(prober->requests[1].target, "127.0.0.100:49393");
    EXPECT_EQ(prober->requests[2].target, "127.0.0.100:8443");
    // Hosts 100 to 254 are 155 hosts with three probes each, so index 465 is the first probe of
    // host 1.
    EXPECT_EQ(prober->requests[3 * 155].target, "127.0.0.1:49383");
    EXPECT_EQ(prober->requests.back().target, "127.0.0.99:8443");
    prober->answerTheRest();
    ASSERT_EQ(results.count(), 1u);
}

// Answers with one UUID are one server, whatever port they came from. Server A answers at 5 ms on
// one port and at 25 ms on the other, and the later answer stands with its name, port and latency.
TEST_F(LANServerScannerTest, ListsTheHostItselfFirstAndEveryOtherHostOnceByLatency) {
    scanner->discoverPeers(self(), false, results.completion());
    clock->advance(5ms);
    prober->answer("127.0.0.30:49383", reply("Slow", "B"));
    prober->answer("127.0.0.20:49393", reply("Two ports", "A"));
    clock->advance(20ms);
    prober->answer("127.0.0.20:49383", reply("Two ports, later", "A"));
    // This reply and the next two are left out of the list: a different service, no tcpPort, and a
    // body that is not JSON.
    prober->answer("127.0.0.40:49383", reply("Other software", "C", true, "SomethingElse"));
    prober->answer("127.0.0.41:49383", reply("No tcp port", "D", false));
    prober->answer("127.0.0.42:49383", std::string("not json"));
    prober->answer("127.0.0.50:49383", reply("Equal latency, later", "E"));
    prober->answerTheRest();
    ASSERT_EQ(results.count(), 1u);
    const std::vector<DiscoveredLanPeer>& peers = results.lists[0];
    // Slow comes first among the others with 5 ms. The next two are level at 25 ms and are not put
    // in order by name.
    EXPECT_EQ(names(peers), (std::vector<std::string>{"Self@10.9.9.9:49383 self", "Slow@127.0.0.30:49383",
                                                      "Two ports, later@127.0.0.20:49383",
                                                      "Equal latency, later@127.0.0.50:49383"}));
    // The host's own entry was made without an answer and carries a latency of 1.
    EXPECT_EQ(peers[0].latency, 1);
    EXPECT_EQ(peers[1].latency, 5);
    EXPECT_EQ(peers[2].latency, 25);
}

// The reply carries the UUID from the metadata, which marks it as the host itself. It replaces the
// entry made from that metadata, and with 2 + 40 = 42 ms it still stands before a peer at 2 ms.
TEST_F(LANServerScannerTest, TheHostsOwnAnswerReplacesItsEntryAndStaysFirst) {
    scanner->discoverPeers(self(), false, results.completion());
    clock->advance(2ms);
    prober->answer("127.0.0.9:49383", reply("Other", "X"));
    clock->advance(40ms);
    prober->answer("127.0.0.1:49383", reply("Self, measured", "SELF"));
    prober->answerTheRest();
    EXPECT_EQ(names(results.lists[0]),
              (std::vector<std::string>{"Self, measured@127.0.0.1:49383 self", "Other@127.0.0.9:49383"}));
    EXPECT_EQ(results.lists[0][0].latency, 42);
}

TEST_F(LANServerScannerTest, CallersShareTheRunningScanAndTheCacheServesForItsLifetime) {
    scanner->discoverPeers(self(), false, results.completion());
    scanner->discoverPeers(std::nullopt, false, results.completion());
    scanner->discoverPeers(self(), true, results.completion()); // joins the running scan too
    // Three calls but one sweep of 508 probes: even the forced call joins a scan already running.
    EXPECT_EQ(prober->count(), 254u * 2);
    scanAndAnswer({{"127.0.0.5:49383", reply("Peer", "P")}});
    ASSERT_EQ(results.count(), 3u);
    // The second caller gave no metadata, yet gets the same list as the one who started the scan.
    EXPECT_EQ(results.lists[0], results.lists[1]);
    EXPECT_EQ(results.lists[1], results.lists[2]);

    clock->advance(3s);
    scanner->discoverPeers(self(), false, results.completion());
    EXPECT_EQ(results.count(), 4u); // at once, from the cache
    EXPECT_EQ(prober->count(), 254u * 2);
    scanner->discoverPeers(self(), true, results.completion());
    // Forcing goes past a cache that is still fresh, as long as no scan is running.
    EXPECT_EQ(prober->count(), 254u * 4); // forced
    prober->answerTheRest();

    clock->advance(9s);
    scanner->discoverPeers(self(), false, results.completion());
    EXPECT_EQ(prober->count(), 254u * 6); // the cache is too old
    prober->answerTheRest();
    // Three shared results, one from the cache, one forced and one after the cache had aged.
    EXPECT_EQ(results.count(), 6u);
}

TEST_F(LANServerScannerTest, AScanEndsWhenItsWaitIsOverWhateverTheProbesDo) {
    LANServerScanner::Settings settings;
    settings.prober = prober;
    settings.clock = clock;
    settings.subnets = std::vector<std::string>{"127.0.0"};
    settings.maximumProbesInFlight = 1024;
    auto waiting = LANServerScanner::create(settings); // the default wait of 4.5 s
    waiting->discoverPeers(self(), false, results.completion());
    prober->answer("127.0.0.7:49383", reply("Quick", "Q"));
    // The scan's timer must be asleep on the fake clock before time moves. If the clock were
    // advanced earlier, the timer would start from the later time and not be due at 4500 ms.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(4499ms);
    EXPECT_EQ(results.count(), 0u);
    clock->advance(1ms);
    // The timer wakes on another thread, so its result is awaited in real time, for about ten
    // seconds at most.
    for (int wait = 0; wait < 10'000 && results.count() == 0; ++wait)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(results.count(), 1u);
    EXPECT_EQ(names(results.lists[0]), (std::vector<std::string>{"Self@10.9.9.9:49383 self", "Quick@127.0.0.7:49383"}));
    prober->answer("127.0.0.8:49383", reply("Late", "L")); // lands nowhere
    prober->answerTheRest();
    EXPECT_EQ(results.count(), 1u);
}

// The bound is on probes in flight, not on the total: each one answered lets the next in line
// start, until the scan is over.
TEST_F(LANServerScannerTest, AtMostTheBoundIsInFlightTheNextStartsInOrderAndNoneAfterTheEnd) {
    LANServerScanner::Settings settings;
    settings.prober = prober;
    settings.clock = clock;
    settings.subnets = std::vector<std::string>{"127.0.0"};
    auto bounded = LANServerScanner::create(settings); // the default bound and wait
    const std::size_t bound = settings.maximumProbesInFlight;
    bounded->discoverPeers(self(), false, results.completion());
    ASSERT_EQ(prober->count(), bound);
    // Two probes for each host, so the last one started, at index bound - 1, belongs to host 100 +
    // (bound - 1) / 2. With a bound of 64, for example, index 63 is the second port of host 131.
    // The port expected here holds for an even bound.
    EXPECT_EQ(prober->requests.back().target, "127.0.0." + std::to_string(100 + (bound - 1) / 2) + ":49393");
    // A reply and a refusal, to show that both free a place.
    prober->answer("127.0.0.100:49393", reply("Peer", "P"));
    prober->answer("127.0.0.101:49383", std::nullopt);
    ASSERT_EQ(prober->count(), bound + 2);
    EXPECT_EQ(prober->unanswered(), bound);
    // Two more were started, so the last index is bound + 1. With a bound of 64 that is index 65,
    // the second port of host 132.
    EXPECT_EQ(prober->requests.back().target, "127.0.0." + std::to_string(100 + bound / 2) + ":49393");

    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(4500ms);
    for (int wait = 0; wait < 10'000 && results.count() == 0; ++wait)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(results.count(), 1u);
    EXPECT_EQ(names(results.lists[0]), (std::vector<std::string>{"Self@10.9.9.9:49383 self", "Peer@127.0.0.100:49393"}));
    prober->answerTheRest(); // the answers after the end start nothing
    // More than this would mean that a finished scan still takes hosts from its queue when a place
    // is freed.
    EXPECT_EQ(prober->count(), bound + 2);
}

// No metadata is passed, so there is no entry for the host itself and a scan without answers
// really gives an empty list.
TEST_F(LANServerScannerTest, AScanThatFindsNothingKeepsTheEarlierListAndRestartsTheClock) {
    scanner->discoverPeers(std::nullopt, false, results.completion());
    scanAndAnswer({{"127.0.0.5:49383", reply("Peer", "P")}});
    clock->advance(9s);
    scanner->discoverPeers(std::nullopt, false, results.completion());
    prober->answerTheRest();
    // The caller of this scan is told that nothing was found, while the cache keeps the earlier
    // peer.
    EXPECT_TRUE(results.lists[1].empty());
    clock->advance(3s);
    scanner->discoverPeers(std::nullopt, false, results.completion());
    // Peer was found 12 s ago, longer than the 9 s that made the cache too old above. It is served
    // because the empty scan, 3 s ago, counts as the refresh.
    EXPECT_EQ(names(results.lists[2]), std::vector<std::string>{"Peer@127.0.0.5:49383"});
}

TEST(LANServerScannerRules, SubnetsComeFromPrivateAddressesFirst) {
    struct Case {
        std::vector<std::string> addresses;
        std::vector<std::string> subnets;
    };
    // Addresses in 192.168 and 172.16 put those in 10 aside, which count only when alone. A subnet
    // is listed once, in the order of first appearance. With loopback or malformed addresses only,
    // three common subnets are used instead, and an empty part between dots is skipped.
    const Case cases[] = {
        {{"10.0.0.5", "192.168.1.20"}, {"192.168.1"}},
        {{"10.0.0.5"}, {"10.0.0"}},
        {{"172.16.4.2", "192.168.1.20", "192.168.1.30"}, {"172.16.4", "192.168.1"}},
        {{"127.0.0.1"}, {"192.168.100", "192.168.1", "192.168.0"}},
        {{"", "1.2.3", "a.b"}, {"192.168.100", "192.168.1", "192.168.0"}},
        {{"10..0.0.5"}, {"10.0.0"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LANServerScanner::subnetsOf(c.addresses), c.subnets) << c.addresses.front();

    // The caller's own port goes at the end, and only if it is not in the list yet.
    EXPECT_EQ(LANServerScanner::portsFor(self(49383), {49383, 49393}), (std::vector<std::uint16_t>{49383, 49393}));
    EXPECT_EQ(LANServerScanner::portsFor(self(8443), {49383, 49393}), (std::vector<std::uint16_t>{49383, 49393, 8443}));
    EXPECT_EQ(LANServerScanner::portsFor(std::nullopt, {49383, 49393}), (std::vector<std::uint16_t>{49383, 49393}));
    // 0 and 255 are left out. Index 154 is host 254, and the count then goes on at 1 and ends at
    // 99.
    const std::vector<int> numbers = LANServerScanner::hostNumbers();
    ASSERT_EQ(numbers.size(), 254u);
    EXPECT_EQ(numbers.front(), 100);
    EXPECT_EQ(numbers[154], 254);
    EXPECT_EQ(numbers[155], 1);
    EXPECT_EQ(numbers.back(), 99);

    // The host itself comes first in spite of its 500 ms, and an entry without latency goes last.
    // b and a are level at 20 and keep the order they came in, so the sort must be stable.
    std::vector<DiscoveredLanPeer> peers(4);
    peers[0].serverName = "no latency";
    peers[1] = {"b", "", "", 0, 0, {}, "", {}, 20, false};
    peers[2] = {"a", "", "", 0, 0, {}, "", {}, 20, false};
    peers[3] = {"self", "", "", 0, 0, {}, "", {}, 500, true};
    LANServerScanner::sortPeers(peers);
    EXPECT_EQ(names(peers), (std::vector<std::string>{"self@:0 self", "b@:0", "a@:0", "no latency@:0"}));
}

// The real prober against a real server on loopback: every address of 127.0.0.0/24 reaches it, and
// it is listed once.
TEST_F(WebServerTest, ARealScanFindsAServerOnLoopbackOnce) {
    auto config = configuration();
    config.metadataProvider = [] {
        ServerProbeMetadata metadata = ServerProbeMetadata::defaultValue(49380);
        metadata.serverName = "Loopback peer";
        metadata.serverUUID = "PEER";
        return metadata;
    };
    auto server = startServer(std::move(config));
    LANServerScanner::Settings settings;
    settings.subnets = std::vector<std::string>{"127.0.0"};
    // With no usual ports, the sweep probes just the one passed as the caller's own, where the
    // test server listens.
    settings.editionPorts = {};
    // The scan ends when every request has been answered or has given up, never at its wait (the clock
    // stands still), and a loaded machine has time for 254 handshakes: only what the sweep found counts.
    settings.clock = std::make_shared<runtime::testing::FakeClock>();
    settings.prober = ProbeClient::make(10s, 20s);
    auto scanner = LANServerScanner::create(settings);
    // This UUID differs from the server's, so the server counts as a peer although it has the same
    // port as the caller.
    ServerProbeMetadata own = self(server->port());
    own.localIPs = {"10.9.9.9"};
    std::function<asio::awaitable<std::vector<DiscoveredLanPeer>>(std::stop_token)> scan = [&](std::stop_token) {
        return scanner->discoverPeers(own, false);
    };
    std::vector<DiscoveredLanPeer> peers = runtime::runBlocking<std::vector<DiscoveredLanPeer>>(std::move(scan), 30s);
    ASSERT_EQ(peers.size(), 2u);
    EXPECT_TRUE(peers[0].isSelf);
    EXPECT_EQ(peers[1].serverName, "Loopback peer");
    // Any of the addresses may be the one listed, depending on which answers arrive when.
    EXPECT_TRUE(peers[1].ip.starts_with("127.0.0."));
    EXPECT_EQ(peers[1].port, server->port());
    // No time passes on this clock, so a latency of zero is raised to at least 1. A missing
    // latency would read as 0 and fail.
    EXPECT_GE(peers[1].latency.value_or(0), 1);
}

// Every probe of a sweep of 127.0.0.0/24 to a port that never answers waits for its time-out, holding its
// descriptor: the process never holds more than the bound of them.
TEST(LANServerScannerDescriptors, ASweepOfAPortThatNeverAnswersHoldsAtMostTheBoundOfDescriptors) {
    SilentPort silent;
    LANServerScanner::Settings settings;
    settings.subnets = std::vector<std::string>{"127.0.0"};
    // Without caller metadata no port is added, so all 254 probes go to the silent one.
    settings.editionPorts = {silent.port()};
    settings.clock = std::make_shared<runtime::testing::FakeClock>(); // the sweep ends by its time-outs
    settings.prober = ProbeClient::make(300ms, 500ms);
    auto scanner = LANServerScanner::create(settings);
    // Started before the sweep, so that its highest count takes in the moment when the most probes
    // are open.
    DescriptorSampler sampler;
    std::function<asio::awaitable<std::vector<DiscoveredLanPeer>>(std::stop_token)> scan = [&](std::stop_token) {
        return scanner->discoverPeers(std::nullopt, false);
    };
    // No probe is answered and there is no entry for the host itself, so the list is empty.
    EXPECT_TRUE(runtime::runBlocking<std::vector<DiscoveredLanPeer>>(std::move(scan), 60s).empty());
    const std::size_t most = sampler.stop();
    EXPECT_LE(most, settings.maximumProbesInFlight + 8);
    // Without a lower limit, a sweep whose probes failed at once would pass too, having held
    // hardly any descriptors.
    EXPECT_GE(most, settings.maximumProbesInFlight / 2); // the probes did wait
}

} // namespace
} // namespace orvant::testing
