#include "edition/AppEditionConfig.h"
#include "platform/power/HostEventHub.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/testing/FakeClock.h"
#include "platform/system/testing/TemporaryFolder.h"
#include "rendezvous/HostIdentityManager.h"
#include "rendezvous/RendezvousClient.h"
#include "rendezvous/testing/RelayStandInProcess.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

namespace orvant::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Stand = RelayStandInProcess;

// What a client told its owner, from the sockets' threads.
struct Observed {
    // Guards both lists. The callbacks write from other threads while the test thread searches.
    std::mutex lock;
    std::condition_variable changed;
    // Each entry is one line such as `connect abc b2` or `binary abc 1.2.`, so a test matches
    // kind, session and detail with a single string comparison.
    std::vector<std::string> events;
    std::vector<RendezvousState> states;

    void add(std::string event) {
        std::lock_guard guard(lock);
        events.push_back(std::move(event));
        changed.notify_all();
    }
    void add(const RendezvousState& state) {
        std::lock_guard guard(lock);
        states.push_back(state);
        changed.notify_all();
    }
    // Searches the whole history, so an event that came before the call counts at once, and a
    // second occurrence of the same line cannot be awaited this way. Gives up with false after 20
    // s of real time.
    bool waitForEvent(const std::string& event) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 20s, [&] { return std::count(events.begin(), events.end(), event) > 0; });
    }
    // True once the kind has been published at any time so far; it does not say that the client is
    // still in that state.
    bool waitForState(RendezvousState::Kind kind) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 20s, [&] {
            return std::any_of(states.begin(), states.end(), [kind](const auto& state) { return state.kind == kind; });
        });
    }
    // Looks without waiting. A false result proves something only after a later event of the same
    // link has been awaited.
    bool saw(const std::string& event) {
        std::lock_guard guard(lock);
        return std::count(events.begin(), events.end(), event) > 0;
    }
};

// The relay client on real secure WebSockets against the relay stand-in's nodes on loopback. Time for the
// client is a fake clock the tests move; the network runs in real time.
class RelayLinkTest : public ::testing::Test {
protected:
    // The clients go first, while the relay still runs and while the clock and identity their
    // environment was built from still exist.
    void TearDown() override {
        for (auto& client : clients) {
            client->disconnect();
            client.reset();
        }
        relay.reset();
    }

    // One description of each node (see apps/tests/relay/serve.mjs).
    void startRelay(std::vector<json> nodes) {
        // The position in the array is the node number that `urlOf`, the matchers and the relay
        // commands use.
        json config = json::object();
        config["nodes"] = nodes;
        relay = Stand::start(config);
    }

    // Needs `startRelay` first, because the port is read from the running relay. The host argument
    // lets a test dial the same node by name or by address, which changes what the TLS handshake
    // sends.
    URL urlOf(int node, const std::string& host = "127.0.0.1") const {
        return URL("wss://" + host + ":" + std::to_string(relay->nodes().at(node).port) + "/ws");
    }

    // Wires every callback before the client is started, so no early event is lost. The lambdas
    // hold `observed` by shared pointer, so a late callback still has a live object to write to.
    std::shared_ptr<RendezvousClient> makeClient(std::vector<URL> nodes, std::shared_ptr<Observed> observed) {
        auto client = RendezvousClient::create(relay->clientEnvironment(std::move(nodes), clock, identity, hostEvents));
        subscriptions.push_back(client->subscribe([observed](const RendezvousState& state) { observed->add(state); }));
        RendezvousClient::Callbacks callbacks;
        callbacks.onIncomingConnect = [observed](const std::string& sid, const std::string& from) {
            observed->add("connect " + sid + " " + from);
        };
        callbacks.onSessionText = [observed](const std::string& text, const std::string& sid) {
            // Only the message type is kept; a message without one is recorded with an empty type.
            observed->add("text " + sid + " " + json::parse(text).value("type", ""));
            return RelayDelivery::accepted;
        };
        callbacks.onSessionBinary = [observed](Bytes payload, const std::string& sid) {
            // Writes each byte in decimal followed by a dot, so {1, 2} becomes `1.2.` and cannot
            // be mistaken for {12}.
            std::string bytes;
            for (auto byte : payload)
                bytes += std::to_string(byte) + ".";
            observed->add("binary " + sid + " " + bytes);
            return RelayDelivery::accepted;
        };
        callbacks.onSessionEnd = [observed](const std::string& sid) { observed->add("end " + sid); };
        client->setCallbacks(std::move(callbacks));
        clients.push_back(client);
        return client;
    }

    // The fixture keeps its own reference to the client, so a test may ignore the returned pointer
    // and the client still lives until TearDown.
    std::shared_ptr<RendezvousClient> host(std::vector<URL> nodes) {
        auto client = makeClient(std::move(nodes), observed);
        client->startHost(DeviceID::current());
        return client;
    }

    // A miss is recorded as a non-fatal failure and yields a null JSON value, so the test goes on
    // past it.
    json expectEvent(const std::function<bool(const json&)>& accepts, const char* what) {
        auto event = relay->waitFor(accepts);
        EXPECT_TRUE(event) << "the relay never saw " << what;
        return event.value_or(json());
    }

    std::size_t count(const std::function<bool(const json&)>& accepts) const { return relay->events(accepts).size(); }

    // Moves the client's time on until the relay has seen `wanted` events that `accepts`: the step that
    // matters may be scheduled a moment after the network event that caused it.
    void advanceUntil(std::size_t wanted, const std::function<bool(const json&)>& accepts, std::chrono::nanoseconds step) {
        // At most ten steps, each followed by up to 2 s of real waiting. With a 3 s step that is
        // no more than 30 s of client time, and the loop ends as soon as the count is reached.
        for (int attempt = 0; attempt < 10 && count(accepts) < wanted; ++attempt) {
            clock.advance(step);
            relay->waitFor(accepts, 2s, wanted);
        }
        // Only a lower bound. A test that needs the exact number counts again itself, as the sleep
        // test does.
        EXPECT_GE(count(accepts), wanted);
    }

    // Publishes, then waits for a marker put on the main queue afterwards, so that work the event
    // queued there earlier has run before the test goes on.
    void hostEvent(power::HostEvent event) {
        hostEvents->publish(event);
        std::promise<void> done;
        runtime::MainQueue::async([&done] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    }

    // Directions are the relay's: `in` is what a node received from the host, `out` is what it
    // sent.
    static auto registerFrom(int node) { return Stand::match(node, "host", "in", {{"type", "register"}}); }
    static auto confirmedOn(int node) { return Stand::match(node, "host", "out", {{"type", "registered"}}); }
    static auto hostClosedOn(int node, int code) { return Stand::match(node, "host", "close", {{"code", code}}); }

    // Declared before `clients`, so it is destroyed after them. Keep the objects that clients use
    // above that member.
    runtime::testing::FakeClock clock;
    // Must stand before `identity`, whose initializer reads this folder's path.
    TemporaryFolder keyFolder;
    HostIdentityManager identity{"relay-link-test", keyFolder.path()};
    std::shared_ptr<power::HostEventHub> hostEvents = std::make_shared<power::HostEventHub>();
    std::shared_ptr<Observed> observed = std::make_shared<Observed>();
    // Null until `startRelay`; `urlOf`, `makeClient` and the waiting helpers dereference it.
    std::unique_ptr<Stand> relay;
    std::vector<runtime::CurrentValueSubject<RendezvousState>::Subscription> subscriptions;
    std::vector<std::shared_ptr<RendezvousClient>> clients;
};

TEST_F(RelayLinkTest, BothNodesRegisterTheHostWithAProofThatVerifies) {
    const std::string label = AppEditionConfig::relayProofLabel();
    startRelay({{{"challengeLabel", label}},
                {{"challengeLabel", label}, {"faults", {{"fractionalChallenge", true}, {"delayMs", 200}}}}});
    // Node 0 is dialled by name and node 1 by address on purpose; the server name checks below
    // depend on the difference.
    auto client = host({urlOf(0, "localhost"), urlOf(1)});
    for (int node : {0, 1})
        expectEvent(Stand::match(node, "host", "out", {{"type", "registered"}, {"verified_pop", true}}),
                    "a verified registration");
    EXPECT_TRUE(observed->waitForState(RendezvousState::Kind::online));
    for (int node : {0, 1}) {
        auto registrations = relay->events(registerFrom(node));
        // Exactly one: the challenge is answered with a proof, not with a second registration.
        ASSERT_EQ(registrations.size(), 1u);
        const json& registration = registrations[0]["msg"];
        EXPECT_EQ(registration["device_id"], DeviceID::current().plainString());
        // An unpadded Base64 text of 43 characters holds 32 bytes: 256 bits at 6 bits a character
        // is 42.67, rounded up.
        EXPECT_EQ(registration["public_key"].get<std::string>().size(), 43u);
    }
    auto challenge = relay->events(Stand::match(1, "host", "out", {{"type", "register_challenge"}}));
    ASSERT_EQ(challenge.size(), 1u);
    // Makes sure the challenge really had a fraction. With a whole number the test would pass
    // without touching that case.
    double timestamp = challenge[0]["msg"]["timestamp"];
    EXPECT_NE(timestamp, std::floor(timestamp));
    // The name goes out for the certificate check; an address does not.
    EXPECT_EQ(relay->events(Stand::match(0, "peer", "open"))[0]["msg"]["servername"], "localhost");
    EXPECT_TRUE(relay->events(Stand::match(1, "peer", "open"))[0]["msg"]["servername"].is_null());

    // Stopping closes both links with the retirement code, and the relay's log shows that the code
    // reached the far end.
    client->disconnect();
    EXPECT_TRUE(observed->waitForState(RendezvousState::Kind::disconnected));
    expectEvent(hostClosedOn(0, RendezvousClient::retirementCloseCode), "the going-away close of node 0");
    expectEvent(hostClosedOn(1, RendezvousClient::retirementCloseCode), "the going-away close of node 1");
}

TEST_F(RelayLinkTest, ANodeWhoseCertificateCannotBeTrustedIsRefusedAndTriedAgain) {
    startRelay({{{"certificate", "untrusted"}},
                {{"names", {{"dnsNames", {"elsewhere.test"}}, {"ipAddresses", {"127.0.0.9"}}}}}});
    auto client = host({urlOf(0), urlOf(1)});
    for (int node : {0, 1}) {
        auto refused = expectEvent(Stand::match(node, "peer", "tlsError"), "the refused handshake");
        // A TLS alert in the node's error shows that the client rejected the handshake, not that
        // the connection merely broke.
        EXPECT_NE(refused["msg"]["message"].get<std::string>().find("alert"), std::string::npos) << refused.dump();
    }
    // The reconnect delay is 3 s, so every step allows one more attempt.
    for (int node : {0, 1})
        advanceUntil(2, Stand::match(node, "peer", "tlsError"), 3s);
    // After two attempts on each node no registration has arrived: nothing is sent before the
    // certificate is accepted.
    EXPECT_EQ(count(registerFrom(0)) + count(registerFrom(1)), 0u);
    EXPECT_FALSE(client->currentState().isConnected());
}

TEST_F(RelayLinkTest, SessionsCarryTextAndFramedBinaryOnlyOnTheirOwnLink) {
    startRelay({json::object(), json::object()});
    auto client = host({urlOf(0), urlOf(1)});
    expectEvent(confirmedOn(0), "the registration on node 0");
    expectEvent(confirmedOn(1), "the registration on node 1");
    const std::string device = DeviceID::current().plainString();
    // 64 characters is the longest session ID the client accepts.
    const std::string longest(64, 's');
    relay->command({{"cmd", "inject"}, {"node", 0}, {"deviceId", device}, {"sessionId", longest}, {"clientDeviceId", "b1"}});
    relay->command({{"cmd", "inject"}, {"node", 1}, {"deviceId", device}, {"sessionId", "abc"}, {"clientDeviceId", "b2"}});
    ASSERT_TRUE(observed->waitForEvent("connect " + longest + " b1"));
    ASSERT_TRUE(observed->waitForEvent("connect abc b2"));

    // A frame naming a session of the other link is dropped; the one behind it on the same link arrives.
    relay->command({{"cmd", "toHost"}, {"node", 0}, {"deviceId", device}, {"hex", "036162630909"}});
    relay->command({{"cmd", "toHost"}, {"node", 0}, {"deviceId", device}, {"message", {{"type", "input"}, {"session_id", longest}}}});
    // The hex reads as length 03, the ID `abc` in 616263, then the payload 01 02. On node 1 that
    // session is bound, so the callback gets only the two payload bytes.
    relay->command({{"cmd", "toHost"}, {"node", 1}, {"deviceId", device}, {"hex", "036162630102"}});
    ASSERT_TRUE(observed->waitForEvent("text " + longest + " input"));
    ASSERT_TRUE(observed->waitForEvent("binary abc 1.2."));
    // Conclusive without a delay, since the text sent behind this frame on the same link has
    // already arrived.
    EXPECT_FALSE(observed->saw("binary abc 9.9."));

    const std::uint8_t payload[] = {1, 2};
    client->sendRelayData(payload, "abc");
    // The message names no session; the client has to add `session_id` itself. The slash in `a/b`
    // checks that the value survives the rewriting.
    client->sendRelayText(R"({"type":"clipboardData","text":"a/b"})", "abc");
    auto frame = expectEvent(Stand::match(1, "host", "binary", {{"sessionId", "abc"}}), "the framed payload");
    EXPECT_EQ(frame["msg"]["head"], "036162630102");
    auto text = expectEvent(Stand::match(1, "host", "in", {{"type", "clipboardData"}}), "the session text");
    EXPECT_EQ(text["msg"]["session_id"], "abc");
    EXPECT_EQ(text["msg"]["text"], "a/b");
}

TEST_F(RelayLinkTest, ASilentNodeIsClosedAsGoingAwayAndReopenedInTheSameTick) {
    startRelay({{{"faults", {{"noPong", true}}}}});
    host({urlOf(0)});
    // The confirmation is the link's last traffic; the keepalive and the send queue's watchdog sleep.
    ASSERT_TRUE(observed->waitForState(RendezvousState::Kind::online));
    // Advancing before both timers sleep would start their delays from the later time, and 26 s
    // would no longer reach the limit.
    ASSERT_TRUE(clock.waitForSleepers(2));
    // One second past the 25 s of silence a host link may have.
    clock.advance(26s);
    expectEvent(hostClosedOn(0, RendezvousClient::retirementCloseCode), "the silent link's going-away close");
    // The clock is not moved again, so a second registration proves that the link was reopened
    // without the reconnect delay.
    EXPECT_TRUE(relay->waitFor(registerFrom(0), 20s, 2));
}

TEST_F(RelayLinkTest, TheHostStaysRegisteredThroughDropsAndRefusals) {
    startRelay({{{"faults", {{"dropAfterMs", 0}}}}, {{"faults", {{"refuseRegistration", true}}}}});
    host({urlOf(0), urlOf(1)});
    // Both faults must have shown themselves before they are switched off, otherwise the test
    // might never exercise them.
    expectEvent(Stand::match(0, "host", "close"), "node 0 cutting the link");
    expectEvent(Stand::match(1, "host", "out", {{"type", "error"}}), "node 1 refusing the registration");
    relay->command({{"cmd", "faults"}, {"node", 0}, {"faults", {{"dropAfterMs", nullptr}}}});
    relay->command({{"cmd", "faults"}, {"node", 1}, {"faults", {{"refuseRegistration", false}}}});
    // Node 0 has to confirm twice in all, node 1 only once, because its first answer was a
    // refusal.
    advanceUntil(2, confirmedOn(0), 3s);
    advanceUntil(1, confirmedOn(1), 3s);
    EXPECT_TRUE(observed->waitForState(RendezvousState::Kind::online));
}

TEST_F(RelayLinkTest, LinksCloseBeforeSleepAndReopenAfterWake) {
    startRelay({json::object()});
    host({urlOf(0)});
    expectEvent(confirmedOn(0), "the registration");
    hostEvent(power::HostEvent::willSleep);
    expectEvent(hostClosedOn(0, RendezvousClient::retirementCloseCode), "the link closing before sleep");
    hostEvent(power::HostEvent::didWake);
    // A wake is followed by 2.5 s of waiting before the links reopen.
    advanceUntil(2, confirmedOn(0), 2500ms);
    // Exact, unlike the wait above: one wake must not register twice.
    EXPECT_EQ(count(registerFrom(0)), 2u);
}

TEST_F(RelayLinkTest, APartnerReachesAHostOnTheSecondNodeAndTheLastRefusalCompletesOnce) {
    startRelay({json::object(), json::object()});
    // A record of its own keeps the host's reports apart from the partner's, as both see the same
    // session ID.
    auto hostObserved = std::make_shared<Observed>();
    auto hostClient = makeClient({urlOf(1)}, hostObserved);
    hostClient->startHost(DeviceID::current());
    // Has to come before the partner's call; until the host is confirmed, node 1 would not know
    // the device either.
    expectEvent(confirmedOn(1), "the host's registration");

    std::promise<RendezvousClient::PartnerResult> reached;
    auto partner = makeClient({urlOf(0), urlOf(1)}, observed);
    partner->connectToPartner(DeviceID::current(), "pw", [&reached](auto result) { reached.set_value(result); });
    auto result = reached.get_future();
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
    auto value = result.get();
    ASSERT_TRUE(std::holds_alternative<std::string>(value));
    const std::string session = std::get<std::string>(value);
    // Not waited for: the connect callback must already have run when the completion delivers the
    // session.
    EXPECT_TRUE(observed->saw("connect " + session + " Relay"));
    ASSERT_TRUE(hostObserved->waitForEvent("connect " + session + " browser"));
    // Node 0 has no such host and refuses once, which sends the partner on to node 1.
    EXPECT_EQ(count(Stand::match(0, "browser", "out", {{"type", "error"}})), 1u);

    // Unframed from the partner, framed to the host; back the same way.
    const std::uint8_t toHost[] = {0x0B, 7};
    // The partner names no session because it has just one. The host receives 0x0B, 7 as `11.7.`
    // with the session found from the frame's head.
    partner->sendRelayData(toHost, std::nullopt);
    ASSERT_TRUE(hostObserved->waitForEvent("binary " + session + " 11.7."));
    const std::uint8_t toPartner[] = {0x0A, 8};
    hostClient->sendRelayData(toPartner, session);
    ASSERT_TRUE(observed->waitForEvent("binary " + session + " 10.8."));

    std::promise<RendezvousClient::PartnerResult> refused;
    std::atomic<int> completions = 0;
    partner->connectToPartner(DeviceID(100000001), "pw", [&refused, &completions](auto result) {
        // A promise can be set only once, so a repeated completion is counted here instead of
        // throwing.
        if (++completions == 1)
            refused.set_value(result);
    });
    auto failure = refused.get_future();
    ASSERT_EQ(failure.wait_for(20s), std::future_status::ready);
    auto error = std::get<RendezvousError>(failure.get());
    EXPECT_EQ(error.errorCase(), RendezvousError::Case::relayRefused);
    EXPECT_EQ(error.description(), "Device not found or offline");
    EXPECT_TRUE(observed->waitForState(RendezvousState::Kind::error));
    EXPECT_EQ(completions.load(), 1);
}

} // namespace
} // namespace orvant::testing
