/*
 * Stresses one client from several threads over fake sockets and then checks the books. One thread
 * announces and closes sessions as the relay would, two send on recent sessions, and one keeps
 * ending all sessions or restarting hosting. The callbacks count starts and ends per session under
 * a mutex. After the threads have joined, the pool is drained, the client disconnected and the
 * pool drained again, and only then must every count be exactly one.
 */
#include "platform/network/testing/FakeWebSocketClientSession.h"
#include "platform/runtime/testing/FakeClock.h"
#include "platform/system/testing/TemporaryFolder.h"
#include "rendezvous/HostIdentityManager.h"
#include "rendezvous/RendezvousClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <map>
#include <thread>

namespace orvant::testing {
namespace {

using nlohmann::json;

// Lets every context of the pool run what was posted to it before.
void drainPool() {
    // Work run in one round may post more work to another context, so each further round covers
    // one more hop.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::future<void>> done;
        for (std::size_t index = 0; index < runtime::contextCount(); ++index) {
            // Shared with the posted handler, so the promise outlives this function if a wait
            // fails.
            auto marker = std::make_shared<std::promise<void>>();
            done.push_back(marker->get_future());
            boost::asio::post(runtime::nextContext(), [marker] { marker->set_value(); });
        }
        for (auto& future : done)
            ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    }
}

// Sessions come and go on two links while other threads send, count and end them: every session bound
// is reported started once and ended once, whatever thread ended it.
TEST(RendezvousClientConcurrency, SessionsStartAndEndOnceUnderConcurrentUse) {
    TemporaryFolder keyFolder;
    HostIdentityManager identity("relay-concurrency", keyFolder.path());
    runtime::testing::FakeClock clock;
    auto sockets = std::make_shared<FakeWebSocketClientSession>(runtime::nextExecutor());
    const URL nodeA("wss://relay-a.orvant.example/ws");
    const URL nodeB("wss://relay-b.orvant.example/ws");
    RendezvousClient::Environment environment;
    environment.sockets = sockets;
    environment.clock = &clock;
    environment.nodes = {nodeA, nodeB};
    environment.identity = &identity;
    std::mutex lock;
    std::map<std::string, std::pair<int, int>> reports; // session -> (starts, ends)
    auto client = RendezvousClient::create(environment);
    RendezvousClient::Callbacks callbacks;
    callbacks.onIncomingConnect = [&](const std::string& sid, const std::string&) {
        std::lock_guard guard(lock);
        ++reports[sid].first;
    };
    callbacks.onSessionEnd = [&](const std::string& sid) {
        std::lock_guard guard(lock);
        ++reports[sid].second;
    };
    // Sends from inside a callback, so the client is also entered again from the thread that
    // delivers.
    callbacks.onSessionText = [&](const std::string&, const std::string& sid) {
        client->sendRelayText(R"({"type":"echo"})", sid);
        return RelayDelivery::accepted;
    };
    client->setCallbacks(std::move(callbacks));
    client->startHost(DeviceID::current());

    std::atomic<bool> running = true;
    std::atomic<int> nextSession = 0;
    auto announcer = [&] {
        while (running) {
            const std::string sid = "s" + std::to_string(nextSession++);
            // The counter has already moved on: s0 goes to node A, s1 to node B. The disturber may
            // have replaced the link meanwhile, so some announcements reach a retired one and bind
            // nothing.
            auto task = sockets->latestFor(nextSession % 2 ? nodeA.host() : nodeB.host());
            task->deliver(json{{"type", "incoming_connect"}, {"session_id", sid}, {"client_device_id", "b"}}.dump());
            task->deliver(json{{"type", "input"}, {"session_id", sid}}.dump());
            // The relay itself closes every third session, s2, s5 and so on; the others are left
            // to the disturber or the final disconnect.
            if (nextSession % 3 == 0)
                task->deliver(json{{"type", "session_closed"}, {"session_id", sid}}.dump());
        }
    };
    auto sender = [&] {
        const std::uint8_t frame[] = {0x0A, 1, 2, 3};
        for (int round = 0; running; ++round) {
            // Walks back over the five newest IDs: with the counter at 10, s9 down to s5. Many
            // have just ended, which is the race wanted here. The lower bound covers the time
            // before the first announcement.
            const std::string sid = "s" + std::to_string(std::max(0, nextSession.load() - 1 - round % 5));
            client->sendRelayFastData(frame, sid, {WebSocketFrameInfo::accessUnitTag, round % 7 == 0});
            client->sendRelayData(frame, sid);
            (void)client->inFlightSends(sid);
        }
    };
    // Both calls end sessions, the second by replacing their links, and so compete with the
    // relay's own closes.
    auto disturber = [&] {
        for (int round = 0; running; ++round) {
            if (round % 2 == 0)
                client->terminateAllRelaySessions("again");
            else
                client->startHost(DeviceID::current());
            std::this_thread::yield();
        }
    };
    {
        // The jthreads join at the end of this scope, so `running` must be false by then or the
        // join would never return.
        std::vector<std::jthread> threads;
        threads.emplace_back(announcer);
        threads.emplace_back(sender);
        threads.emplace_back(sender);
        threads.emplace_back(disturber);
        while (nextSession < 2000)
            std::this_thread::yield();
        running = false;
    }
    // Lets deliveries already posted finish, then ends what is left; the second drain waits for
    // those last end reports before anything is counted.
    drainPool();
    client->disconnect();
    drainPool();

    std::lock_guard guard(lock);
    int bound = 0;
    for (const auto& [sid, counts] : reports) {
        EXPECT_EQ(counts.first, 1) << sid;
        EXPECT_EQ(counts.second, 1) << sid;
        bound += counts.first;
    }
    // With nothing bound the loop above would pass without checking anything.
    EXPECT_GT(bound, 0);
}

} // namespace
} // namespace orvant::testing
