/*
 * Runs browser sessions end to end through a relay node on loopback, with the test playing the
 * browser's side of the encryption. A message goes from toHost() through the node, the relay
 * client and the bridge to the router, which serves it on the harness's sessions. Answers are read
 * back from the events the node recorded: plain ones with fromHost(), sealed ones with
 * nextSealed() and sealedOfType(). A session has to be injected and the hellos exchanged before
 * anything sealed can be sent or opened. The router's callback counts the logged-in sessions that
 * ended, and the tests wait on that count under a mutex.
 */
#include "platform/power/HostEventHub.h"
#include "platform/runtime/testing/FakeClock.h"
#include "platform/system/testing/TemporaryFolder.h"
#include "protocol/JSONText.h"
#include "rendezvous/HostIdentityManager.h"
#include "rendezvous/testing/RelayStandInProcess.h"
#include "server-app/model/RelaySessionRouter.h"
#include "server-app/model/testing/RecordingSessions.h"
#include "web-bridge/RelayBridge.h"
#include "web-bridge/shared-capture/BrowserMediaFrames.h"
#include "web-bridge/testing/BrowserSessionHarness.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace orvant {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::SessionHarness;
using Stand = testing::RelayStandInProcess;

// The bridge and the router on the real relay client, against the relay stand-in's node on loopback; the
// browser is the test, speaking through the node as a browser would, and the sessions run on browser
// sessions among fakes of the desktop.
class RelayBridgeOverRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        relay = Stand::start(json{{"nodes", json::array({json::object()})}});
        const URL node("wss://127.0.0.1:" + std::to_string(relay->nodes().at(0).port) + "/ws");
        client = RendezvousClient::create(relay->clientEnvironment({node}, clock, identity, hostEvents));

        // The callback writes fixture members, so it takes the same lock that loggedInEndsSeen()
        // waits with.
        router = RelaySessionRouter::create([this] {
            std::lock_guard guard(lock);
            ++loggedInEnds;
            changed.notify_all();
        });
        router->useOwnSessions(harness.coordinator);
        // The bridge gets the shared flag and not its value, so a test can still turn connection
        // by ID off after SetUp().
        auto allowed = allowConnectByID;
        // A weak reference, so that the bridge's callback does not keep the router alive.
        std::weak_ptr<RelaySessionRouter> serving = router;
        bridge = RelayBridge::create({RelayBridge::Relay::of(*client), [allowed] { return allowed->load(); },
                                      [serving](std::shared_ptr<WebSocketChannel> channel) {
                                          serving.lock()->serve(std::move(channel));
                                      }});
        // The callbacks are in place before the host starts, so a session relayed right after
        // registration already finds the bridge.
        client->setCallbacks(bridge->callbacks());
        client->startHost(DeviceID::current());
        // Directions are the node's: "out" is what it sent to the host, "in" what it got from it.
        // Without this wait, a test could inject a session while the node has no host to give it
        // to.
        ASSERT_TRUE(relay->waitFor(Stand::match(0, "host", "out", {{"type", "registered"}})));
    }

    // The client disconnects first, so that no more sessions reach the router while it stops; the
    // node goes last, when nobody talks to it.
    void TearDown() override {
        client->disconnect();
        router->stop();
        relay.reset();
    }

    // Has the node announce a new browser session to this host; the tests give each session its
    // own ID within a test.
    void inject(const std::string& sessionID) {
        relay->command({{"cmd", "inject"}, {"deviceId", device}, {"sessionId", sessionID}, {"clientDeviceId", "browser"}});
    }
    // The session ID is written into the message here, so callers pass the bare message; one
    // already in it would be replaced.
    void toHost(const std::string& sessionID, json message) {
        message["session_id"] = sessionID;
        relay->command({{"cmd", "toHost"}, {"deviceId", device}, {"message", std::move(message)}});
    }
    // The `occurrence`th message the host sent the browser of `sessionID` through the node, of `type`.
    std::optional<json> fromHost(const std::string& sessionID, const std::string& type, std::size_t occurrence = 1) {
        // Gives nullopt when the message has not come within 20 seconds, so callers assert on the
        // result before they look into it.
        auto event = relay->waitFor(Stand::match(0, "host", "in", {{"type", type}, {"session_id", sessionID}}), 20s,
                                    occurrence);
        return event ? std::optional<json>((*event)["msg"]) : std::nullopt;
    }
    // The next sealed envelope from the host, opened.
    std::optional<json> nextSealed(const std::string& sessionID) {
        // The counter goes up before the wait, so the first call asks for envelope 1 and the
        // second for envelope 2. There is one counter for the whole fixture, not one for each
        // session: a test can read sealed messages of a single session only.
        auto envelope = fromHost(sessionID, "e2ee", ++envelopesSeen);
        if (!envelope) {
            return std::nullopt;
        }
        // An envelope the browser's keys cannot open ends in nullopt, the same as one that never
        // came.
        auto opened = browser.openEnvelope(envelope->dump());
        return opened ? std::optional<json>(json::parse(*opened)) : std::nullopt;
    }
    // Messages of other types on the way are opened and dropped, so types have to be asked for in
    // the order they arrive. It gives up at the first envelope that is late or cannot be opened.
    std::optional<json> sealedOfType(const std::string& sessionID, const std::string& type) {
        for (auto message = nextSealed(sessionID); message; message = nextSealed(sessionID)) {
            if ((*message)["type"] == type) {
                return message;
            }
        }
        return std::nullopt;
    }

    // Members go in reverse order: the clock, the identity and the event hub are declared before
    // the client that is built on them, and the key folder before the identity that uses its path,
    // so each outlives its user.
    SessionHarness harness;
    runtime::testing::FakeClock clock;
    testing::TemporaryFolder keyFolder;
    HostIdentityManager identity{"relay-bridge-test", keyFolder.path()};
    std::shared_ptr<power::HostEventHub> hostEvents = std::make_shared<power::HostEventHub>();
    std::unique_ptr<Stand> relay;
    std::shared_ptr<RendezvousClient> client;
    std::shared_ptr<RelaySessionRouter> router;
    std::shared_ptr<RelayBridge> bridge;
    std::shared_ptr<std::atomic<bool>> allowConnectByID = std::make_shared<std::atomic<bool>>(true);
    std::mutex lock;
    std::condition_variable changed;
    int loggedInEnds = 0; // guarded by lock

    // With 0 awaited it returns the present count at once; otherwise it waits up to 20 seconds for
    // the count to be reached. It returns the real count and not whether it was reached, so a test
    // also sees one end too many.
    int loggedInEndsSeen(int awaited = 0) {
        std::unique_lock guard(lock);
        changed.wait_for(guard, 20s, [&] { return loggedInEnds >= awaited; });
        return loggedInEnds;
    }
    const std::string device = DeviceID::current().plainString();
    testing::BrowserE2EEPeer browser;
    std::size_t envelopesSeen = 0;
};

// Each step needs the one before: the hello gives the keys, the sealed login opens the session,
// and the capabilities bring sessionReady, after which a frame is emitted.
TEST_F(RelayBridgeOverRelayTest, ARelayedBrowserAgreesEncryptionLogsInSealedAndGetsSealedFramesOfItsSession) {
    inject("s1");
    toHost("s1", json::parse(browser.clientHello()));
    auto hello = fromHost("s1", "e2ee_server_hello");
    ASSERT_TRUE(hello);
    ASSERT_TRUE(browser.acceptServerHello(hello->dump()));

    toHost("s1", json::parse(browser.sealEnvelope(jsonText(json{{"type", "auth"}, {"password", SessionHarness::password}}))));
    auto result = sealedOfType("s1", "authResult");
    ASSERT_TRUE(result);
    EXPECT_TRUE((*result)["success"]);
    toHost("s1", json::parse(browser.sealEnvelope(R"({"type":"capabilities","width":1280,"height":720})")));
    ASSERT_TRUE(sealedOfType("s1", "sessionReady"));

    harness.pipeline()->emit(testing::fakeAccessUnit(true, 2000, 0.5));
    // Binary payloads go out framed with the session ID (its length, then the ID), sealed (0x0A).
    const std::string framing = "02" + std::string("7331") + "0a";
    // "s1" is two characters, 0x73 and 0x31, so the recorded head starts with 02, then 7331, then
    // 0a.
    auto frame = relay->waitFor(Stand::match(0, "host", "binary", {{"sessionId", "s1"}}));
    ASSERT_TRUE(frame);
    EXPECT_TRUE((*frame)["msg"]["head"].get<std::string>().starts_with(framing)) << frame->dump();
    // The session is still running, so nothing may have been counted yet.
    EXPECT_EQ(loggedInEndsSeen(), 0);

    // The node tells the host that the browser is gone; this ends the session without a message
    // from the browser itself.
    relay->command({{"cmd", "toHost"}, {"deviceId", device}, {"message", {{"type", "session_closed"}, {"session_id", "s1"}}}});
    EXPECT_EQ(loggedInEndsSeen(1), 1) << "one rotation for the session that logged in";
    EXPECT_EQ(bridge->sessionCount(), 0u);
}

// The switch to the web server's sessions falls between the login and the capabilities, so the
// answer to the latter shows which sessions still carry the browser.
TEST_F(RelayBridgeOverRelayTest, ASessionRunningWhenTheWebServerStartsGoesOnWhereItStartedNewOnesGoToTheWebServer) {
    inject("s4");
    toHost("s4", json::parse(browser.clientHello()));
    auto hello = fromHost("s4", "e2ee_server_hello");
    ASSERT_TRUE(hello);
    ASSERT_TRUE(browser.acceptServerHello(hello->dump()));
    toHost("s4", json::parse(browser.sealEnvelope(jsonText(json{{"type", "auth"}, {"password", SessionHarness::password}}))));
    auto result = sealedOfType("s4", "authResult");
    ASSERT_TRUE(result);
    ASSERT_TRUE((*result)["success"]);

    // The owner turns web access on: the web server's sessions take over.
    auto web = std::make_shared<testing::RecordingSessions>();
    router->useWebSessions(web);
    toHost("s4", json::parse(browser.sealEnvelope(R"({"type":"capabilities","width":1280,"height":720})")));
    EXPECT_TRUE(sealedOfType("s4", "sessionReady")) << "the running session goes on on the sessions it started on";
    // No waiting here: sessionReady has already arrived, so a disconnect sent before it would be
    // on record by now.
    EXPECT_FALSE(relay->waitFor(Stand::match(0, "host", "in", {{"type", "disconnect"}, {"session_id", "s4"}}), 0s));

    inject("s5");
    EXPECT_TRUE(web->waitFor(&testing::RecordingSessions::started_, 1)) << "a new session starts on the web server's";

    // The session logged in on the router's own sessions, so its end still counts although the web
    // server's have taken over.
    relay->command({{"cmd", "toHost"}, {"deviceId", device}, {"message", {{"type", "session_closed"}, {"session_id", "s4"}}}});
    EXPECT_EQ(loggedInEndsSeen(1), 1);
}

// No hellos are exchanged, so both the login and its refusal travel in plain text and fromHost()
// reads the answer directly.
TEST_F(RelayBridgeOverRelayTest, APlainLoginOnARelayedSessionIsRefused) {
    inject("s2");
    toHost("s2", {{"type", "auth"}, {"password", SessionHarness::password}});
    auto refused = fromHost("s2", "authResult");
    ASSERT_TRUE(refused);
    EXPECT_FALSE((*refused)["success"]);
    EXPECT_EQ(loggedInEndsSeen(), 0);
}

TEST_F(RelayBridgeOverRelayTest, WithConnectionByIDOffASessionGetsExactlyTheDisabledDisconnect) {
    allowConnectByID->store(false);
    inject("s3");
    auto refusal = relay->waitFor(Stand::match(0, "host", "in", {{"type", "disconnect"}, {"session_id", "s3"}}));
    ASSERT_TRUE(refusal);
    // The whole message is compared, so an added field would fail the test as well.
    EXPECT_EQ((*refusal)["msg"], (json{{"type", "disconnect"}, {"session_id", "s3"}, {"reason", "disabled"}}));
    EXPECT_EQ(bridge->sessionCount(), 0u);
}

} // namespace
} // namespace orvant
