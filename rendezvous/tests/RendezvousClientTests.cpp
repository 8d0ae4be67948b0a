/*
 * Steps one client through registration, sessions, link upkeep and partner connections over fake
 * sockets and a fake clock. A test delivers a relay message or fails a link, lets the posted work
 * settle, and compares exactly what was sent, published and called back. The record's `take` calls
 * return what gathered since the last take, so several tests take once just to discard the
 * preliminaries. `linksMade` counts the sockets opened for a node and `link` gives its newest,
 * which tells a reconnection from the link it replaced. Time limits are checked from both sides,
 * just short of the limit and then at or past it.
 */
#include "RelayClientFixture.h"

#include "edition/AppEditionConfig.h"
#include "platform/log/testing/StderrLines.h"
#include "rendezvous/RetiredTaskRing.h"

#include <algorithm>

namespace orvant::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// For lists whose order between sessions is not part of the check.
std::vector<std::string> sorted(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    return values;
}

// ---- registration and signalling ----

TEST_F(RelayClientTest, EveryNodeGetsOneRegisterWithTheSameDeviceIDAndKey) {
    // Changes a copy of the callbacks already set and puts it back, so the recording ones stay in
    // place.
    auto callbacks = client->callbacks();
    // The provider's fields end up in the registration message itself, next to those the client
    // writes.
    callbacks.hostMetadataProvider = [] { return json{{"host_name", "desk"}, {"binary_mode", "framed-v2"}}; };
    client->setCallbacks(callbacks);
    host();
    auto tasks = sockets->tasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0]->host(), "relay-a.orvant.example");
    EXPECT_EQ(tasks[0]->endpoint().port, 443);
    EXPECT_EQ(tasks[1]->host(), "relay-b.orvant.example");
    EXPECT_EQ(tasks[1]->endpoint().port, 8443);
    for (const auto& task : tasks) {
        EXPECT_EQ(task->endpoint().target, "/ws");
        auto sent = sentJSON(task);
        // Only the registration so far: a proof waits for a challenge, and pings wait for the
        // tick.
        ASSERT_EQ(sent.size(), 1u);
        const json& registration = sent[0];
        EXPECT_EQ(registration["type"], "register");
        EXPECT_EQ(registration["role"], "host");
        EXPECT_EQ(registration["binary_mode"], "framed-v2");
        EXPECT_EQ(registration["host_name"], "desk");
        EXPECT_EQ(registration["device_id"], DeviceID::current().plainString());
        EXPECT_EQ(registration["edition"], std::string(rawValue(AppEditionConfig::current().edition())));
        // The registration keeps the fraction of a second, unlike the proof, which is signed over
        // whole seconds.
        EXPECT_DOUBLE_EQ(registration["timestamp"].get<double>(), 1'800'000'000.75);
        const std::string key = registration["public_key"];
        EXPECT_EQ(key, identity.getPublicKeyBase64URL());
        EXPECT_EQ(key.size(), 43u);
        // The key uses the URL form of Base64 without padding, so none of these three characters
        // may occur.
        EXPECT_EQ(key.find_first_of("=+/"), std::string::npos);
    }
}

struct ChallengeCase {
    const char* name;
    json challenge;
    // The whole seconds the signature must cover; empty when the challenge has to stay unanswered.
    std::optional<std::uint64_t> signedTimestamp;
};

class ChallengeTest : public RelayClientTest, public ::testing::WithParamInterface<ChallengeCase> {};

// A fraction is cut off, not rounded: 1700000000.9 is signed as 1700000000. A timestamp given as
// text, a negative one or a missing nonce gets no proof, and the registration stays the only
// message sent.
TEST_P(ChallengeTest, AChallengeIsAnsweredWithAProofOverItsWholeSeconds) {
    host();
    deliver(link(nodeA), GetParam().challenge);
    auto sent = sentJSON(link(nodeA));
    if (!GetParam().signedTimestamp) {
        EXPECT_EQ(sent.size(), 1u);
        return;
    }
    ASSERT_EQ(sent.size(), 2u);
    const json& proof = sent[1];
    EXPECT_EQ(proof["type"], "register_proof");
    EXPECT_EQ(proof["device_id"], DeviceID::current().plainString());
    auto publicKey = identity.getPublicKeyRaw();
    // Checks the signature against device ID, nonce and seconds with the host's public key, so a
    // proof over any other second fails here.
    EXPECT_TRUE(HostIdentityManager::verifyChallengeSignature(proof["signature"].get<std::string>(), publicKey,
                                                              DeviceID::current().plainString(), "nonce-1",
                                                              *GetParam().signedTimestamp));
    // The proof goes only to the link that asked; node B still has just its registration.
    EXPECT_EQ(sentJSON(link(nodeB)).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Challenges, ChallengeTest,
    ::testing::Values(
        ChallengeCase{"FractionalTimestamp", {{"type", "register_challenge"}, {"nonce", "nonce-1"}, {"timestamp", 1700000000.9}}, 1700000000},
        ChallengeCase{"WholeTimestamp", {{"type", "register_challenge"}, {"nonce", "nonce-1"}, {"timestamp", 1700000001}}, 1700000001},
        ChallengeCase{"TimestampAsText", {{"type", "register_challenge"}, {"nonce", "nonce-1"}, {"timestamp", "1700000000"}}, std::nullopt},
        ChallengeCase{"NegativeTimestamp", {{"type", "register_challenge"}, {"nonce", "nonce-1"}, {"timestamp", -5.5}}, std::nullopt},
        ChallengeCase{"NoNonce", {{"type", "register_challenge"}, {"timestamp", 1700000000}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelayClientTest, ConfirmedRegistrationPublishesOnlineAndDisconnectStopsEveryReconnection) {
    // Stopping a client that was never started still publishes `disconnected`.
    client->disconnect();
    EXPECT_EQ(record.takeStates(), std::vector{RendezvousState::disconnected()});
    host();
    registered(nodeA);
    registered(nodeB);
    // One `online` for each node's confirmation; equal states in a row are not merged.
    EXPECT_EQ(record.takeStates(), std::vector(2, RendezvousState::online(DeviceID::current())));

    // A failure just before the stop schedules a reconnection that must not happen.
    link(nodeA)->fail(WebSocketTaskError::transportFailed("reset"));
    settle();
    // Taken before the stop so that its close code can be read afterwards. Link A has already
    // failed, so only B is left to be closed.
    auto b = link(nodeB);
    client->disconnect();
    settle();
    EXPECT_EQ(record.takeStates(), std::vector{RendezvousState::disconnected()});
    EXPECT_EQ(b->closeCode(), RendezvousClient::retirementCloseCode);
    // Far beyond the 3 s reconnect delay, so the attempt scheduled by A's failure would have shown
    // up by now.
    advance(60s);
    EXPECT_EQ(linksMade(nodeA), 1u);
    EXPECT_EQ(linksMade(nodeB), 1u);

    // The stop is not final: hosting again opens a new link to each node.
    host();
    EXPECT_EQ(linksMade(nodeA), 2u);
    EXPECT_EQ(linksMade(nodeB), 2u);
}

TEST_F(RelayClientTest, ASecondStartReplacesEveryLinkAndWhatTheOldOnesStillDeliverIsIgnored) {
    host();
    announce(nodeA, "s1");
    record.takeEvents();
    record.takeStates();
    auto oldA = link(nodeA);
    // Already on its way when the link is replaced.
    oldA->deliver(json{{"type", "registered"}}.dump());
    // Nothing has settled since the delivery above, so the old link's confirmation is still under
    // way when the link is replaced.
    client->startHost(DeviceID::current());
    settle();
    EXPECT_EQ(record.takeEvents(), std::vector<std::string>{"end s1"});
    // No `online`, neither from the late confirmation nor from the session's end, because the host
    // was not confirmed on any link.
    EXPECT_TRUE(record.takeStates().empty());
    EXPECT_EQ(oldA->closeCode(), RendezvousClient::retirementCloseCode);
    // A retired link must not go on listening, or its messages would keep arriving.
    EXPECT_FALSE(oldA->hasPendingReceive());
    EXPECT_EQ(linksMade(nodeA), 2u);
    EXPECT_EQ(linksMade(nodeB), 2u);
    // The new link starts over with its own registration.
    EXPECT_EQ(sentTypes(link(nodeA)), std::vector<std::string>{"register"});
}

// ---- sessions ----

TEST_F(RelayClientTest, AnnouncementsBindValidSessionsOnceAndDropTheRest) {
    host();
    const std::string longest(64, 'a');
    announce(nodeA, longest);
    announce(nodeA, std::string(65, 'a'));
    announce(nodeA, "a.b");
    announce(nodeA, "");
    // This announcement names no client device, and the next one gives a number where text is
    // needed; both are dropped.
    deliver(link(nodeA), {{"type", "incoming_connect"}, {"session_id", "s2"}});
    deliver(link(nodeA), {{"type", "incoming_connect"}, {"session_id", "s3"}, {"client_device_id", 42}});
    // A session already bound keeps its first socket and its first partner, whether the repeat
    // comes over the same link or another.
    announce(nodeA, longest, "someone else");
    announce(nodeB, longest, "someone else");
    EXPECT_EQ(record.takeEvents(), std::vector<std::string>{"connect " + longest + " browser"});
    EXPECT_EQ(record.takeStates(), std::vector{RendezvousState::inSession(longest, "browser")});
}

TEST_F(RelayClientTest, SessionTextReachesOnlyASessionOfItsOwnSocket) {
    host();
    announce(nodeA, "s1");
    announce(nodeB, "s2");
    record.takeEvents();
    const std::string input = json{{"type", "input"}, {"session_id", "s1"}, {"x", 1}}.dump();
    link(nodeA)->deliver(input);
    // `s2` is in progress, but on node B's link, so node A may not speak for it.
    deliver(link(nodeA), {{"type", "input"}, {"session_id", "s2"}});
    // An error that belongs to a session goes to its owner as ordinary text and does not change
    // the client's state.
    const std::string relayError = json{{"type", "error"}, {"message", "m"}, {"session_id", "s1"}}.dump();
    link(nodeA)->deliver(relayError);
    // A ping from the relay is not answered: it is the only session's text.
    const std::string ping = json{{"type", "ping"}}.dump();
    link(nodeA)->deliver(ping);
    link(nodeA)->deliver(std::string("not json"));
    // Names a valid session but has no `type`, which is enough to drop it.
    link(nodeA)->deliver(json{{"kind", "no type"}, {"session_id", "s1"}}.dump());
    settle();
    EXPECT_EQ(record.takeEvents(), (std::vector<std::string>{"text s1 " + input, "text s1 " + relayError, "text s1 " + ping}));
    EXPECT_EQ(sentTypes(link(nodeA)), std::vector<std::string>{"register"});

    // A second session on the link makes messages without a session ID ambiguous, so from here on
    // they are dropped.
    announce(nodeA, "s3");
    record.takeEvents();
    deliver(link(nodeA), {{"type", "input"}});
    deliver(link(nodeA), {{"type", "error"}});
    EXPECT_TRUE(record.takeEvents().empty());
}

TEST_F(RelayClientTest, BinaryFramesCarryTheSessionHeadBothWays) {
    host();
    announce(nodeA, "abc");
    announce(nodeB, "xyz");
    record.takeEvents();
    deliver(link(nodeA), Bytes{3, 'a', 'b', 'c', 1, 2});
    // The head is well formed, but `xyz` is bound to node B's link.
    deliver(link(nodeA), Bytes{3, 'x', 'y', 'z', 1});
    EXPECT_EQ(record.takeEvents(), std::vector<std::string>{"binary abc 0102"});

    client->sendRelayData(Bytes{1, 2}, "abc");
    client->sendRelayData(Bytes{9}, std::nullopt); // two sessions: none is meant
    // The fast path adds the same head as the ordinary one: 3, `abc`, then the payload.
    client->sendRelayFastData(Bytes{0x0A, 5}, "abc", {WebSocketFrameInfo::accessUnitTag, true});
    // The session ID given as argument replaces the one inside the message, so a caller cannot
    // address another session by its text.
    client->sendRelayText(R"({"type":"ping","session_id":"other"})", "abc");
    // Text that is not JSON has no place for a session ID and goes out unchanged.
    client->sendRelayText("hello", "abc");
    client->sendRelayText("hello", "nope");
    client->sendRelayData(Bytes{1}, "nope");
    // An unknown session reports zero sends in flight, and the two sends to it above leave nothing
    // on any link.
    EXPECT_EQ(client->inFlightSends("nope"), 0);
    settle();
    EXPECT_EQ(sentBinary(link(nodeA)), (std::vector<Bytes>{{3, 'a', 'b', 'c', 1, 2}, {3, 'a', 'b', 'c', 0x0A, 5}}));
    auto texts = link(nodeA)->sentTexts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(json::parse(texts[1]), (json{{"type", "ping"}, {"session_id", "abc"}}));
    EXPECT_EQ(texts[2], "hello");

    // After this `abc` is the only session left, so a send without an ID has a clear target. It
    // goes out as the bare payload {1, 2}, without a head.
    deliver(link(nodeB), {{"type", "session_closed"}, {"session_id", "xyz"}});
    client->sendRelayData(Bytes{1, 2}, std::nullopt);
    settle();
    EXPECT_EQ(sentBinary(link(nodeA)).back(), (Bytes{1, 2}));
    EXPECT_TRUE(sentBinary(link(nodeB)).empty());
}

TEST_F(RelayClientTest, EverySessionEndIsReportedOnceAndTheLastOneGoesBackOnline) {
    host();
    registered(nodeA);
    announce(nodeA, "s1");
    announce(nodeA, "s2");
    announce(nodeB, "s3");
    record.takeEvents();
    record.takeStates();
    deliver(link(nodeA), {{"type", "session_closed"}}); // two sessions on this link: none is meant
    deliver(link(nodeA), {{"type", "session_closed"}, {"session_id", "s3"}}); // bound to the other link
    deliver(link(nodeA), {{"type", "session_closed"}, {"session_id", "s1"}});
    // The same unnamed close as before, but now `s2` is alone on the link, so it is the one meant.
    deliver(link(nodeA), {{"type", "session_closed"}});
    EXPECT_EQ(record.takeEvents(), (std::vector<std::string>{"end s1", "end s2"}));
    EXPECT_TRUE(record.takeStates().empty()); // s3 is still in progress

    // The failed link ends `s3`. Ending all sessions and restarting then find none left, so a
    // single report remains.
    link(nodeB)->fail(WebSocketTaskError::transportFailed("reset"));
    settle();
    client->terminateAllRelaySessions("bye");
    client->startHost(DeviceID::current());
    settle();
    EXPECT_EQ(record.takeEvents(), std::vector<std::string>{"end s3"});
}

TEST_F(RelayClientTest, SwitchingOffTellsTheRelayAboutEverySessionBeforeTheLinkCloses) {
    host();
    registered(nodeA);
    announce(nodeA, "s1");
    announce(nodeA, "s2");
    record.takeEvents();
    record.takeStates();
    auto a = link(nodeA);
    // Holding the sends keeps the notices queued, which shows whether closing waits for them.
    a->holdSends(true);
    client->terminateAllRelaySessions("server_disconnect_all");
    client->disconnect();
    settle();
    EXPECT_EQ(sorted(record.takeEvents()), (std::vector<std::string>{"end s1", "end s2"}));
    // Ending the last session returns the still registered host to `online`, once for both
    // sessions; only then does the stop publish `disconnected`.
    EXPECT_EQ(record.takeStates(),
              (std::vector{RendezvousState::online(DeviceID::current()), RendezvousState::disconnected()}));
    // Closing now would drop the notices that are still waiting.
    EXPECT_FALSE(a->wasCancelled());
    // Completes one send at a time. Settling in between lets the queue start the next one, which
    // the loop condition then sees.
    while (a->sendsInFlight() > 0) {
        a->completeSend();
        settle();
    }
    EXPECT_EQ(a->closeCode(), RendezvousClient::retirementCloseCode);
    auto sent = sentJSON(a);
    // The registration and one notice for each session.
    ASSERT_EQ(sent.size(), 3u);
    std::vector<std::string> told;
    for (std::size_t index = 1; index < sent.size(); ++index) {
        EXPECT_EQ(sent[index]["type"], "disconnect");
        EXPECT_EQ(sent[index]["reason"], "server_disconnect_all");
        told.push_back(sent[index]["session_id"]);
    }
    EXPECT_EQ(sorted(told), (std::vector<std::string>{"s1", "s2"}));

    // Stopping first leaves nothing registered, so ending the sessions afterwards publishes no `online`.
    host();
    registered(nodeA);
    record.takeStates();
    client->disconnect();
    // The order is the reverse of the first half: the stop comes before the sessions are ended.
    client->terminateAllRelaySessions("server_disconnect_all");
    EXPECT_EQ(record.takeStates(), std::vector{RendezvousState::disconnected()});
}

TEST_F(RelayClientTest, AnOwnerThatCannotTakeMoreEndsTheSession) {
    host();
    announce(nodeA, "s1");
    record.takeEvents();
    textDelivery = RelayDelivery::overflow;
    const std::string input = json{{"type", "input"}, {"session_id", "s1"}}.dump();
    link(nodeA)->deliver(input);
    // Sent before the first has settled. The overflow answer to the first ends the session, so the
    // second finds none and is not reported.
    link(nodeA)->deliver(input);
    settle();
    EXPECT_EQ(record.takeEvents(), (std::vector<std::string>{"text s1 " + input, "end s1"}));
    auto sent = sentJSON(link(nodeA));
    // The relay is told as well, with the reason, since this end came from the host's side.
    EXPECT_EQ(sent.back(), (json{{"type", "disconnect"}, {"session_id", "s1"}, {"reason", "overflow"}}));
}

// Writes into the same record as the callbacks, so the order between delegate and callback can be
// compared.
class RecordingDelegate final : public RendezvousRelayDelegate {
public:
    explicit RecordingDelegate(RelayRecord& record)
        : record_(record) {}
    void rendezvousDidStartSession(const std::string& sid, const std::string&) override { record_.add("delegate start " + sid); }
    void rendezvousDidReceiveTextMessage(const std::string&, const std::string& sid) override { record_.add("delegate text " + sid); }
    void rendezvousDidReceiveBinaryData(const Bytes&, const std::string& sid) override { record_.add("delegate binary " + sid); }
    void rendezvousDidEndSession(const std::string& sid) override { record_.add("delegate end " + sid); }

private:
    // Only a reference, so the record must outlive the delegate.
    RelayRecord& record_;
};

TEST_F(RelayClientTest, CallbacksRunOutsideTheClientsLocksAndAfterTheDelegate) {
    auto delegate = std::make_shared<RecordingDelegate>(record);
    auto callbacks = client->callbacks();
    callbacks.delegate = delegate;
    // Each of these takes the client's lock again: a callback made under it would never return.
    callbacks.onIncomingConnect = [this](const std::string& sid, const std::string&) {
        client->sendRelayText(R"({"type":"welcome"})", sid);
        // The count of 1 is the welcome just queued, which shows that the session can already be
        // used inside its connect callback.
        record.add("connect " + sid + " in flight " + std::to_string(client->inFlightSends(sid)));
    };
    callbacks.onSessionText = [this](const std::string&, const std::string& sid) {
        client->sendRelayData(Bytes{7}, sid);
        record.add("text " + sid);
        return RelayDelivery::accepted;
    };
    callbacks.onSessionEnd = [this](const std::string& sid) {
        record.add("end " + sid);
        // The ended session has already left the tables, so ending all of them from here causes no
        // second report.
        client->terminateAllRelaySessions("again");
    };
    client->setCallbacks(callbacks);
    // State observers may also call back into the client.
    auto observer = client->subscribe([this](const RendezvousState&) { (void)client->currentInFlightSends(); });
    host();
    announce(nodeA, "s1");
    deliver(link(nodeA), {{"type", "input"}, {"session_id", "s1"}});
    deliver(link(nodeA), Bytes{2, 's', '1', 9});
    deliver(link(nodeA), {{"type", "session_closed"}, {"session_id", "s1"}});
    // For each event the delegate comes before the callback of the same kind. The binary frame has
    // length 2, the ID `s1` and the single payload byte 9.
    EXPECT_EQ(record.takeEvents(),
              (std::vector<std::string>{"delegate start s1", "connect s1 in flight 1", "delegate text s1", "text s1",
                                        "delegate binary s1", "binary s1 09", "delegate end s1", "end s1"}));
    // No `disconnect` goes out for a session that the relay itself closed.
    EXPECT_EQ(sentTypes(link(nodeA)), (std::vector<std::string>{"register", "welcome"}));
}

// ---- link upkeep ----

TEST_F(RelayClientTest, TwentyFiveSecondsOfSilenceKeepALinkAndMoreRetireAndReopenItInTheSameTick) {
    host();
    // Any message counts as a sign of life. Pongs at 4.9 s on B and 5.0 s on A put the two links
    // on either side of the limit at the 30 s tick.
    advance(4900ms);
    deliver(link(nodeB), {{"type", "pong"}});
    advance(100ms);
    deliver(link(nodeA), {{"type", "pong"}});
    auto a = link(nodeA);
    auto b = link(nodeB);
    advance(5s);  // tick at 10 s
    advance(10s); // 20 s
    advance(10s); // 30 s: 25.0 s of silence on A, 25.1 s on B
    EXPECT_FALSE(a->wasCancelled());
    EXPECT_EQ(b->closeCode(), RendezvousClient::retirementCloseCode);
    EXPECT_EQ(linksMade(nodeA), 1u);
    // The replacement is made by the tick that retired the old link, without the 3 s delay that
    // follows a failure.
    ASSERT_EQ(linksMade(nodeB), 2u);
    EXPECT_EQ(sentTypes(link(nodeB)), std::vector<std::string>{"register"});
    // One ping from each tick at 10, 20 and 30 s; a ping sent does not count as traffic heard.
    EXPECT_EQ(sentTypes(a), (std::vector<std::string>{"register", "ping", "ping", "ping"}));
    auto ping = sentJSON(a).back();
    EXPECT_DOUBLE_EQ(ping["timestamp"].get<double>(), 1'800'000'030.75) << "the calendar of the 30 s tick";
}

struct DoubleFailureCase {
    const char* name;
    // Chooses which side reports the broken link first, the send queue or the receive.
    bool senderFirst;
};

class DoubleFailureTest : public RelayClientTest, public ::testing::WithParamInterface<DoubleFailureCase> {};

// Whichever report comes first retires the link; the other must find it retired and neither count
// it again nor schedule a second reconnection.
TEST_P(DoubleFailureTest, TwoReportsOfOneFailureRetireOnceAndReconnectOnce) {
    host();
    auto a = link(nodeA);
    a->holdSends(true);
    advance(10s); // the tick's ping stays in flight
    ASSERT_EQ(a->sendsInFlight(), 1u);
    // Taken as a baseline, so that the check concerns this failure alone.
    const auto retiredBefore = client->retiredTaskCount();
    if (GetParam().senderFirst)
        a->completeSend(WebSocketTaskError::transportFailed("reset"));
    else
        a->fail(WebSocketTaskError::transportFailed("reset"));
    settle();
    EXPECT_EQ(client->retiredTaskCount(), retiredBefore + 1);
    // 2.9 s after the failure nothing has been opened; the next 0.1 s completes the 3 s delay.
    advance(2900ms);
    EXPECT_EQ(linksMade(nodeA), 1u);
    advance(100ms);
    EXPECT_EQ(linksMade(nodeA), 2u);
    // Brings the clock to the 20 s tick, which must not open a third link.
    advance(7s); // the next tick finds the new link opening
    EXPECT_EQ(linksMade(nodeA), 2u);
}

INSTANTIATE_TEST_SUITE_P(Failures, DoubleFailureTest,
                         ::testing::Values(DoubleFailureCase{"SendQueueFirst", true},
                                           DoubleFailureCase{"ReceiveFirst", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelayClientTest, TheTickLeavesANodeToItsPendingReconnect) {
    host();
    // The failure at 9 s sets the reconnection for 12 s, so the 10 s tick falls inside the wait.
    advance(9s);
    link(nodeA)->fail(WebSocketTaskError::transportFailed("reset"));
    settle();
    advance(1s); // the tick
    EXPECT_EQ(linksMade(nodeA), 1u);
    // Now at 12 s, when the delayed reconnection is due.
    advance(2s);
    EXPECT_EQ(linksMade(nodeA), 2u);
    // Passes the 20 s tick too: the node already has a link, and node B never lost its own.
    advance(10s);
    EXPECT_EQ(linksMade(nodeA), 2u);
    EXPECT_EQ(linksMade(nodeB), 1u);
}

// Nodes that cannot be reached at all (no network): every attempt fails at once, as a real task does,
// with its register still unsent, so the receive and the send queue both report it.
TEST_F(RelayClientTest, UnreachableNodesAreTriedOnceEveryThreeSecondsEachForFifteenMinutes) {
    sockets->makeUnreachable(nodeA.host());
    sockets->makeUnreachable(nodeB.host());
    StderrLines log;
    host();
    std::size_t made = linksMade(nodeA) + linksMade(nodeB);
    ASSERT_EQ(made, 2u);
    std::vector<std::size_t> attemptsPerMinute;
    for (int minute = 0; minute < 15; ++minute) {
        // Six hundred steps of 100 ms make a minute. With one long jump the attempts could not
        // follow each other, since each delay starts only after the previous failure.
        for (int step = 0; step < 600; ++step)
            advance(100ms);
        const std::size_t now = linksMade(nodeA) + linksMade(nodeB);
        // The exchange stores the new total and returns the old one, so each entry holds the
        // attempts of that minute alone.
        attemptsPerMinute.push_back(now - std::exchange(made, now));
    }
    // One attempt every 3 s is 20 a minute for each node and 40 for both. A doubled failure report
    // would show as a higher number.
    EXPECT_EQ(attemptsPerMinute, std::vector<std::size_t>(15, 40));
    EXPECT_EQ(linksMade(nodeA), linksMade(nodeB));
    // Two lines an attempt: the attempt and its failure.
    EXPECT_LE(log.count(), 2 * made + 2);
}

TEST_F(RelayClientTest, NothingReconnectsWhileAsleepUntilTwoAndAHalfSecondsAfterTheLastWake) {
    host();
    announce(nodeA, "s1");
    record.takeEvents();
    auto a = link(nodeA);
    hostEvent(power::HostEvent::willSleep);
    EXPECT_EQ(a->closeCode(), RendezvousClient::retirementCloseCode);
    EXPECT_EQ(link(nodeB)->closeCode(), RendezvousClient::retirementCloseCode);
    EXPECT_EQ(record.takeEvents(), std::vector<std::string>{"end s1"});
    // Closing for sleep must not start the usual 3 s reconnection, nor may a tick reopen the
    // links.
    advance(60s);
    EXPECT_EQ(linksMade(nodeA), 1u);

    hostEvent(power::HostEvent::didWake);
    advance(2400ms);
    // The second wake starts the delay again. After the next 2.4 s it is 4.8 s since the first
    // wake but only 2.4 s since the second, so nothing opens until another 0.1 s has passed.
    hostEvent(power::HostEvent::didWake);
    advance(2400ms);
    EXPECT_EQ(linksMade(nodeA), 1u);
    advance(100ms);
    EXPECT_EQ(linksMade(nodeA), 2u);
    EXPECT_EQ(linksMade(nodeB), 2u);

    // A wake while hosting is switched off starts nothing.
    client->disconnect();
    hostEvent(power::HostEvent::didWake);
    advance(3s);
    EXPECT_EQ(linksMade(nodeA), 2u);
}

// With no relay configured (the deployment's nodes all placeholders) the process's client gets no node.
TEST_F(RelayClientTest, WithNoNodeHostingMakesNoAttemptInTenMinutesAndSaysSoInOneLine) {
    // Replaces the fixture's client with one that has neither relay nodes nor an own node.
    start({}, std::nullopt);
    ::testing::internal::CaptureStderr();
    host();
    for (int second = 0; second < 600; ++second)
        advance(1s);
    // What asks for hosting again: a change of network, a wake.
    host();
    hostEvent(power::HostEvent::willSleep);
    hostEvent(power::HostEvent::didWake);
    advance(10s);
    // Still empty if the completion never runs, which the check at the end would catch.
    std::optional<RendezvousClient::PartnerResult> partner;
    client->connectToPartner(DeviceID::current(), "password", [&](RendezvousClient::PartnerResult result) { partner = std::move(result); });
    settle();
    const std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(sockets->tasks().empty());
    EXPECT_EQ(log.find("Registering host"), std::string::npos) << log;
    const std::string line = "No relay node is configured for this host";
    const std::size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    // A second search from just behind the first hit: repeated requests to host must not repeat
    // the line.
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
    EXPECT_EQ(client->currentState(), RendezvousState::notConfigured());
    ASSERT_TRUE(partner);
    // A partner call without any node still completes, with an error, so its caller is not left
    // waiting.
    EXPECT_TRUE(std::holds_alternative<RendezvousError>(*partner));
}

// The rings hold at most 64 records and prune those older than 300 s, but only from 17 records up.
// Time is passed in, so no clock is needed.
TEST(RetiredTaskRing, PrunesOldRecordsOnlyOnceItHoldsSeventeen) {
    using Ring = RetiredTaskRing<int, std::chrono::seconds>;
    // Adds `old` records stamped 0 s, then `young` ones stamped 200 s.
    auto fill = [](Ring& ring, int old, int young) {
        for (int index = 0; index < old; ++index)
            ring.add(std::make_shared<int>(index), std::chrono::seconds(0));
        for (int index = 0; index < young; ++index)
            ring.add(std::make_shared<int>(index), std::chrono::seconds(200));
    };
    Ring mixed(64, 17, 300s);
    fill(mixed, 5, 15);
    // With 20 records pruning applies: at 301 s the five old ones are 301 s old and go, while the
    // fifteen young ones are 101 s old and stay.
    mixed.prune(std::chrono::seconds(301));
    EXPECT_EQ(mixed.size(), 15u);
    Ring allOld(64, 17, 300s);
    // Sixteen is one short of the threshold, so even records 1000 s old are kept.
    fill(allOld, 16, 0);
    allOld.prune(std::chrono::seconds(1000));
    EXPECT_EQ(allOld.size(), 16u);
    Ring full(64, 17, 300s);
    auto first = std::make_shared<int>(0);
    EXPECT_TRUE(full.add(first, std::chrono::seconds(0)));
    // A task still in the ring is refused, which lets a caller recognise a second retirement of
    // the same task.
    EXPECT_FALSE(full.add(first, std::chrono::seconds(1)));
    // Seventy more records push out the oldest, among them `first`, and the size stops at 64.
    fill(full, 0, 70);
    EXPECT_EQ(full.size(), 64u);
    EXPECT_TRUE(full.add(first, std::chrono::seconds(2))); // dropped from the ring, so retired again
}

// ---- partner connection ----

struct PartnerOrderCase {
    const char* name;
    std::vector<std::string> nodes;
    // The node this host uses itself, which is tried first whether or not `nodes` contains it.
    std::string ownNode;
    std::vector<std::string> order;
};

class PartnerOrderTest : public RelayClientTest, public ::testing::WithParamInterface<PartnerOrderCase> {
protected:
    // Starts the client with the nodes of the case in place of the fixture's usual ones.
    void SetUp() override {
        std::vector<URL> nodes;
        for (const auto& name : GetParam().nodes)
            nodes.emplace_back("wss://" + name + ".orvant.example/ws");
        start(nodes, URL("wss://" + GetParam().ownNode + ".orvant.example/ws"));
    }
};

TEST_P(PartnerOrderTest, OwnNodeFirstThenTheOthersOnceEachAndTheLastRefusalCompletesOnce) {
    std::vector<RendezvousClient::PartnerResult> results;
    client->connectToPartner(DeviceID(123456789), "secret", [&results](auto result) { results.push_back(result); });
    settle();
    auto first = sentJSON(sockets->tasks().front());
    ASSERT_EQ(first.size(), 1u);
    EXPECT_DOUBLE_EQ(first[0]["timestamp"].get<double>(), 1'800'000'000.75);
    // Checked on its own above and removed here, so the rest can be compared as a whole and an
    // extra field would fail.
    first[0].erase("timestamp");
    EXPECT_EQ(first[0], (json{{"type", "connect"},
                              {"role", "client"},
                              {"target_device_id", "123456789"},
                              {"password", "secret"},
                              {"edition", std::string(rawValue(AppEditionConfig::current().edition()))}}));
    // Each refusal opens exactly one further link and completes nothing. Only the last node's
    // refusal runs the completion; it carries no message, which produces the default error text.
    for (std::size_t index = 0; index < GetParam().order.size(); ++index) {
        auto tasks = sockets->tasks();
        ASSERT_EQ(tasks.size(), index + 1);
        EXPECT_EQ(tasks.back()->host(), GetParam().order[index] + ".orvant.example");
        EXPECT_TRUE(results.empty());
        if (index + 1 < GetParam().order.size())
            deliver(tasks.back(), {{"type", "error"}, {"message", "Device not found or offline"}});
        else
            deliver(tasks.back(), {{"type", "error"}});
    }
    ASSERT_EQ(results.size(), 1u);
    auto* error = std::get_if<RendezvousError>(&results[0]);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), RendezvousError::Case::relayRefused);
    EXPECT_EQ(error->description(), "Unknown rendezvous error");
    auto states = record.takeStates();
    EXPECT_EQ(states.back(), RendezvousState::error("Unknown rendezvous error"));
    // One `connecting` for every node tried.
    EXPECT_EQ(std::count(states.begin(), states.end(), RendezvousState::connecting()),
              static_cast<long>(GetParam().order.size()));

    // A failure of that link afterwards finds no attempt: it only publishes.
    sockets->tasks().back()->fail(WebSocketTaskError::transportFailed("reset"));
    settle();
    // The attempt was finished by the last refusal, so a later failure neither runs the completion
    // again nor tries another node.
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(record.takeStates(), std::vector{RendezvousState::error("WebSocket transport failed: reset")});
    EXPECT_EQ(sockets->tasks().size(), GetParam().order.size());
}

// In the first case `b` moves to the front and is not tried again at its listed place. In the
// second it is missing from the list and still comes first.
INSTANTIATE_TEST_SUITE_P(Partner, PartnerOrderTest,
                         ::testing::Values(PartnerOrderCase{"OwnNodeListed", {"a", "b", "c"}, "b", {"b", "a", "c"}},
                                           PartnerOrderCase{"OwnNodeNotListed", {"a", "c"}, "b", {"b", "a", "c"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelayClientTest, ASecondPartnerCallRetiresTheFirstLinkWhoseCompletionNeverRuns) {
    int firstCalls = 0;
    std::vector<RendezvousClient::PartnerResult> results;
    client->connectToPartner(DeviceID(123456789), "one", [&firstCalls](auto) { ++firstCalls; });
    settle();
    auto first = link(nodeA);
    // Starting a new attempt drops the previous one silently: its link is closed and its
    // completion does not run, not even with an error.
    client->connectToPartner(DeviceID(123456789), "two", [&results](auto result) { results.push_back(result); });
    settle();
    EXPECT_EQ(first->closeCode(), RendezvousClient::retirementCloseCode);
    auto second = link(nodeA);
    // Otherwise the reply below would go to the link that was just retired.
    ASSERT_NE(first, second);
    deliver(second, {{"type", "session_ready"}, {"session_id", "rs-1"}});
    EXPECT_EQ(firstCalls, 0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(std::get<std::string>(results[0]), "rs-1");
    EXPECT_EQ(record.takeStates().back(), RendezvousState::inSession("rs-1", "Relay"));
    EXPECT_EQ(record.takeEvents(), std::vector<std::string>{"connect rs-1 Relay"});
}

TEST_F(RelayClientTest, EachLinkKindIgnoresTheOthersMessages) {
    host();
    // `session_ready` belongs to partner links; on a host link it starts no session.
    deliver(link(nodeA), {{"type", "session_ready"}, {"session_id", "rs-1"}});
    EXPECT_TRUE(record.takeEvents().empty());

    std::vector<RendezvousClient::PartnerResult> results;
    client->connectToPartner(DeviceID(123456789), "pw", [&results](auto result) { results.push_back(result); });
    settle();
    // The newest link to node A is now the partner's, not the host's.
    auto partner = link(nodeA);
    record.takeStates();
    deliver(partner, {{"type", "register_challenge"}, {"nonce", "n"}, {"timestamp", 1}});
    deliver(partner, {{"type", "registered"}});
    deliver(partner, {{"type", "incoming_connect"}, {"session_id", "s1"}, {"client_device_id", "b"}});
    // An unusable session ID does not end the attempt; it stays open, and the valid reply further
    // down still completes it.
    for (const std::string& bad : {std::string(), std::string(65, 'a'), std::string("a.b")})
        deliver(partner, {{"type", "session_ready"}, {"session_id", bad}});
    EXPECT_TRUE(record.takeEvents().empty());
    EXPECT_TRUE(record.takeStates().empty());
    EXPECT_TRUE(results.empty());
    // The challenge drew no proof, so a partner link does not give away the host's signature.
    EXPECT_EQ(sentTypes(partner), std::vector<std::string>{"connect"});

    deliver(partner, {{"type", "session_ready"}, {"session_id", "rs-1"}});
    // Partner links are not framed, so the leading 3 is payload and arrives as `030102`; a host
    // link would read it as a length.
    deliver(partner, Bytes{3, 1, 2});
    EXPECT_EQ(record.takeEvents(), (std::vector<std::string>{"connect rs-1 Relay", "binary rs-1 030102"}));
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(RelayClientTest, ThirtySecondsOfSilenceOnALonePartnerLinkEndItWithTheLostConnectionText) {
    client->connectToPartner(DeviceID(123456789), "pw", [](auto) {});
    settle();
    auto partner = link(nodeA);
    deliver(partner, {{"type", "session_ready"}, {"session_id", "rs-1"}});
    record.takeEvents();
    record.takeStates();
    advance(10s);
    advance(10s);
    // The last message heard came at 0 s. At the 30 s tick the silence is exactly the limit, which
    // is still allowed; the 40 s tick is the first one past it.
    advance(10s); // exactly 30 s: pinged, not yet lost
    EXPECT_EQ(sentTypes(partner), (std::vector<std::string>{"connect", "ping", "ping", "ping"}));
    EXPECT_TRUE(record.takeStates().empty());
    advance(10s);
    EXPECT_EQ(record.takeStates(), std::vector{RendezvousState::error(RendezvousClient::lostPartnerText)});
    // The session running on the lost link is ended and reported as well.
    EXPECT_EQ(record.takeEvents(), std::vector<std::string>{"end rs-1"});
    EXPECT_EQ(partner->closeCode(), RendezvousClient::retirementCloseCode);
    advance(60s);
    // Unlike a host link, a lost partner link is not reopened; the caller would have to connect
    // again.
    EXPECT_EQ(sockets->tasks().size(), 1u);
}

} // namespace
} // namespace orvant::testing
