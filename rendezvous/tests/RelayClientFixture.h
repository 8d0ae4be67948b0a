/*
 * Provides the fixture for relay client tests, with fake sockets, a fake clock and a context that
 * runs work only when settled. start() builds a client, and its state changes and callbacks are
 * written to a RelayRecord. A test plays the relay node by delivering messages to a fake socket,
 * then takes the recorded events or reads what the client sent. The helpers that deliver or
 * advance time settle the context before returning, so their effects can be asserted straight
 * away.
 */
#pragma once

#include "platform/network/testing/FakeWebSocketClientSession.h"
#include "platform/power/HostEventHub.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/testing/FakeClock.h"
#include "platform/runtime/testing/ManualContext.h"
#include "platform/system/testing/TemporaryFolder.h"
#include "rendezvous/HostIdentityManager.h"
#include "rendezvous/RendezvousClient.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace orvant {

// GoogleTest finds this by argument-dependent lookup, so it has to be in the namespace of
// RendezvousState. A failed comparison then shows, for example, "inSession 100000005 s1 with
// browser" instead of raw bytes.
inline void PrintTo(const RendezvousState& state, std::ostream* out) {
    // Indexed by the numeric value of the kind without a bounds check, so the names must follow
    // the order of the enum and grow with it.
    static constexpr const char* kinds[] = {"online", "inSession", "error", "disconnected", "connecting", "notConfigured"};
    *out << kinds[static_cast<int>(state.kind)];
    if (state.deviceID)
        *out << " " << state.deviceID->plainString();
    if (!state.sessionID.empty())
        *out << " " << state.sessionID << " with " << state.partnerDeviceID;
    if (!state.errorText.empty())
        *out << " \"" << state.errorText << "\"";
}

} // namespace orvant

namespace orvant::testing {

// What a relay client told its owner, in order.
struct RelayRecord {
    // Guards both vectors. The fixture's state subscriber appends to states directly and takes
    // this lock itself.
    mutable std::mutex lock;
    std::vector<std::string> events; // "connect sid client", "text sid <text>", "binary sid <hex>", "end sid"
    std::vector<RendezvousState> states;

    void add(std::string event) {
        std::lock_guard guard(lock);
        events.push_back(std::move(event));
    }
    // Empties the list while returning it, so each call yields only what has happened since the
    // last one.
    std::vector<std::string> takeEvents() {
        std::lock_guard guard(lock);
        return std::exchange(events, {});
    }
    std::vector<RendezvousState> takeStates() {
        std::lock_guard guard(lock);
        return std::exchange(states, {});
    }
};

inline std::string hex(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (auto byte : bytes) {
        // High half first: 0x2f becomes "2f".
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// A relay client over fake sockets, a fake clock and a context the test runs by hand: every step happens
// when the test settles the context, so the order of events is the test's.
class RelayClientTest : public ::testing::Test {
protected:
    // The two nodes need different hosts, because link() and linksMade() look sockets up by host
    // alone and ignore the port.
    const URL nodeA{"wss://relay-a.orvant.example/ws"};
    const URL nodeB{"wss://relay-b.orvant.example:8443/ws"};

    void SetUp() override { start({nodeA, nodeB}, nodeA); }
    // What the client still waits for ends here, on this context.
    void TearDown() override {
        // The subscription goes first, so releasing the client can no longer add states. The final
        // settle runs leftover work while the context and the record still exist.
        subscription.reset();
        client.reset();
        settle();
    }

    // A test may call this again with other nodes; it replaces both the client and the
    // subscription.
    void start(std::vector<URL> nodes, std::optional<URL> ownNode) {
        RendezvousClient::Environment environment;
        environment.sockets = sockets;
        // The clock and the identity are passed as plain pointers to fixture members, so the
        // client must not outlive the fixture.
        environment.clock = &clock;
        environment.executor = context.executor();
        environment.nodes = std::move(nodes);
        environment.ownNode = std::move(ownNode);
        environment.identity = &identity;
        environment.hostEvents = hostEvents;
        client = RendezvousClient::create(std::move(environment));
        subscription = client->subscribe([this](const RendezvousState& state) {
            std::lock_guard guard(record.lock);
            record.states.push_back(state);
        });
        RendezvousClient::Callbacks callbacks;
        callbacks.onIncomingConnect = [this](const std::string& sid, const std::string& from) {
            record.add("connect " + sid + " " + from);
        };
        callbacks.onSessionText = [this](const std::string& text, const std::string& sid) {
            record.add("text " + sid + " " + text);
            // Read at each call, so a test can change textDelivery midway to alter the answer the
            // client gets. Binary payloads are always accepted.
            return textDelivery;
        };
        callbacks.onSessionBinary = [this](Bytes payload, const std::string& sid) {
            record.add("binary " + sid + " " + hex(payload));
            return RelayDelivery::accepted;
        };
        callbacks.onSessionEnd = [this](const std::string& sid) { record.add("end " + sid); };
        client->setCallbacks(std::move(callbacks));
        // Drops whatever was published during set-up, so tests see only the states that follow.
        record.takeStates();
    }

    void settle() { context.settle(); }
    void advance(std::chrono::nanoseconds by) {
        clock.advance(by);
        settle();
    }

    // Publishes a host event and lets the main queue, then this context, run what it caused.
    void hostEvent(power::HostEvent event) {
        hostEvents->publish(event);
        // The marker is queued after the event, so once it has run, main queue work queued before
        // it has run too. The wait is bounded so that a stuck queue fails the test instead of
        // hanging it.
        std::promise<void> done;
        runtime::MainQueue::async([&done] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        settle();
    }

    // Returns the newest socket for the node. After a reconnect this is a different task, so a
    // test that needs the old one must keep its pointer.
    std::shared_ptr<FakeWebSocketTask> link(const URL& node) const { return sockets->latestFor(node.host()); }
    std::size_t linksMade(const URL& node) const { return sockets->tasksFor(node.host()).size(); }

    void deliver(const std::shared_ptr<FakeWebSocketTask>& task, const nlohmann::json& message) {
        task->deliver(message.dump());
        settle();
    }
    void deliver(const std::shared_ptr<FakeWebSocketTask>& task, Bytes binary) {
        task->deliver(std::move(binary));
        settle();
    }

    // Starts hosting and settles, but does not register: the node's answer has to be delivered
    // with registered().
    void host() {
        client->startHost(DeviceID::current());
        settle();
    }
    void registered(const URL& node) { deliver(link(node), {{"type", "registered"}, {"verified_pop", true}}); }
    // Plays the node telling the host that a client wants to connect under the given session ID.
    void announce(const URL& node, const std::string& sid, const std::string& from = "browser") {
        deliver(link(node), {{"type", "incoming_connect"}, {"session_id", sid}, {"client_device_id", from}});
    }

    // The JSON texts a socket sent, parsed.
    static std::vector<nlohmann::json> sentJSON(const std::shared_ptr<FakeWebSocketTask>& task) {
        std::vector<nlohmann::json> parsed;
        for (const auto& text : task->sentTexts())
            parsed.push_back(nlohmann::json::parse(text));
        return parsed;
    }
    static std::vector<std::string> sentTypes(const std::shared_ptr<FakeWebSocketTask>& task) {
        std::vector<std::string> types;
        for (const auto& message : sentJSON(task))
            types.push_back(message.value("type", ""));
        return types;
    }
    // Keeps the sending order of the binary messages but leaves out the texts between them, so it
    // cannot show how the two were interleaved.
    static std::vector<Bytes> sentBinary(const std::shared_ptr<FakeWebSocketTask>& task) {
        std::vector<Bytes> binary;
        for (const auto& message : task->sent())
            if (const auto* data = std::get_if<Bytes>(&message))
                binary.push_back(*data);
        return binary;
    }

    // Declared before sockets, whose initialiser takes its executor from here; keyFolder likewise
    // has to come before identity.
    runtime::testing::ManualContext context;
    // Starts 750 ms into a second, so code that cuts off the milliseconds and code that rounds
    // them arrive at different seconds.
    runtime::testing::FakeClock clock{runtime::Clock::WallTime(std::chrono::milliseconds(1'800'000'000'750))};
    std::shared_ptr<FakeWebSocketClientSession> sockets =
        std::make_shared<FakeWebSocketClientSession>(context.executor());
    TemporaryFolder keyFolder;
    HostIdentityManager identity{"relay-test", keyFolder.path()};
    std::shared_ptr<power::HostEventHub> hostEvents = std::make_shared<power::HostEventHub>();
    RelayRecord record;
    RelayDelivery textDelivery = RelayDelivery::accepted;
    // Declared after everything the client borrows, so it is destroyed before the clock and the
    // identity it points to.
    std::shared_ptr<RendezvousClient> client;
    runtime::CurrentValueSubject<RendezvousState>::Subscription subscription;
};

} // namespace orvant::testing
