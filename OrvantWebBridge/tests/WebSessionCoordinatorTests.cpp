#include "OrvantWebBridge/BrowserMediaFrames.h"
#include "OrvantWebBridge/tests/BrowserSessionHarness.h"
#include "protocol/JSONText.h"
#include "security/Base64.h"

#include <gtest/gtest.h>
#include <thread>

namespace orvant {
namespace {

using namespace std::chrono_literals;
using testing::SessionHarness;
using testing::TestBrowser;
using testing::fakeAccessUnit;

std::string text(const nlohmann::json& message) {
    return jsonText(message);
}

std::vector<std::string> typesOf(const std::vector<TestBrowser::Received>& messages) {
    std::vector<std::string> types;
    for (const auto& message : messages)
        types.push_back(message.isText ? message.type() : "frame:" + std::to_string(message.frame.at(0)));
    return types;
}

// Waits until `condition` holds (a real-time guard keeps a broken test from hanging).
template <class Condition> bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + testing::guardTime;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(WebSessionCoordinator, AStoppedCoordinatorClosesNewChannelsUnreadAndReportsItsTotal) {
    SessionHarness harness;
    auto watcher = harness.connect();
    ASSERT_TRUE(watcher->joinCapture());
    harness.pipeline()->emit(fakeAccessUnit(true, 1000));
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
    EXPECT_EQ(harness.pipeline()->stops, 1);
    EXPECT_EQ(harness.snapshots().back(), WebTrafficSnapshot{});
    ASSERT_TRUE(harness.settle(1));
    harness.advance(249ms, 1);
    EXPECT_FALSE(first->isClosed());
    harness.advance(1ms);
    EXPECT_EQ(first->waitClosed(), "emergency_disconnect");
    EXPECT_EQ(second->waitClosed(), "emergency_disconnect");

    // The coordinator goes on: a new browser logs in and gets a new capture.
    auto third = harness.connect();
    ASSERT_TRUE(third->joinCapture());
    EXPECT_EQ(harness.pipelines().size(), 2U);
}

TEST(WebSessionCoordinator, BeforeLoginOnlyTheHandshakeAndTheLoginAct) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->agreeEncryption());
    browser->send(R"({"type":"capabilities"})");
    browser->send(R"({"type":"pointer","kind":"down","x":0.5,"y":0.5})");
    browser->send(R"({"type":"debugReport","report":"hello"})");
    browser->send(R"({"type":"getClipboard"})");
    browser->send(text({{"type", "auth"}, {"password", SessionHarness::password}}));
    const auto first = browser->next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->type(), "authResult") << "nothing before the login was answered";
    EXPECT_TRUE(first->json()["success"]);
    EXPECT_TRUE(first->sealed);
    EXPECT_TRUE(harness.requests().empty());
    EXPECT_TRUE(harness.injection->buttons.empty());
    EXPECT_FALSE(std::filesystem::exists(harness.folder.path() / "support" / "client_debug.txt"));

    // A second login is ignored; plain messages are ignored once encryption is ready.
    browser->send(text({{"type", "auth"}, {"password", "wrong"}}));
    browser->sendPlain(R"({"type":"setViewOnly","enabled":true})");
    EXPECT_EQ(typesOf(browser->untilSentinel()), std::vector<std::string>{});
    EXPECT_EQ(browser->plainAfterReady(), 0);
    EXPECT_EQ(browser->unopened(), 0);
}

TEST(WebSessionCoordinator, SealedInputIsTakenOnceInOrder) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->logIn(SessionHarness::password));
    // An envelope replayed, or one whose payload is no base64, opens nothing.
    const std::string envelope = browser->peer.sealEnvelope(R"({"type":"setViewOnly","enabled":true})");
    browser->sendRaw(WebSocketMessage::text(envelope));
    browser->sendRaw(WebSocketMessage::text(envelope));
    browser->sendRaw(WebSocketMessage::text(R"({"type":"e2ee","payload":"%%%"})"));
    const Bytes frame = browser->peer.sealFrame(R"({"type":"setViewOnly","enabled":true})");
    browser->sendRaw(WebSocketMessage::binary(frame));
    browser->sendRaw(WebSocketMessage::binary(frame));
    const auto replies = browser->untilSentinel();
    ASSERT_EQ(typesOf(replies), (std::vector<std::string>{"viewOnlyChanged", "viewOnlyChanged"}));
}

TEST(WebSessionCoordinator, LoginTriesTheCredentialsInOrderAndFailsSlowly) {
    std::vector<std::string> tried;
    std::mutex triedLock;
    SessionHarness::Options options;
    options.providers.externalPasswordVerifierDetailed = [&](const std::string& credential) {
        std::lock_guard guard(triedLock);
        tried.push_back(credential);
        if (credential == "right")
            return WebLoginResult{true, std::nullopt};
        return WebLoginResult{false, credential.starts_with("grant_") ? std::optional<std::string>("Malformed session grant.")
                                                                      : std::nullopt};
    };
    options.providers.sessionResumeTokenProvider = [] { return std::string("rt_0123456789abcdef0123456789abcdef"); };
    SessionHarness harness(options);

    auto browser = harness.connect();
    ASSERT_TRUE(browser->agreeEncryption());
    browser->send(text({{"type", "auth"}, {"grantToken", "grant_bad"}, {"reconnectToken", ""}, {"password", "right"}}));
    const auto result = browser->waitFor("authResult");
    ASSERT_TRUE(result);
    EXPECT_TRUE((*result)["success"]);
    EXPECT_EQ((*result)["reconnectToken"], "rt_0123456789abcdef0123456789abcdef");
    EXPECT_EQ((*result)["serverName"], "Test \"Host\"");
    EXPECT_EQ((*result)["serverVersion"], "1.4.0");
    {
        std::lock_guard guard(triedLock);
        EXPECT_EQ(tried, (std::vector<std::string>{"grant_bad", "right"}));
        tried.clear();
    }

    // Nothing to try, or a password of another type: "Incorrect password", and the close 150 ms later.
    auto empty = harness.connect();
    ASSERT_TRUE(empty->agreeEncryption());
    empty->send(R"({"type":"auth","password":42,"grantToken":""})");
    const auto refusal = empty->waitFor("authResult");
    ASSERT_TRUE(refusal);
    EXPECT_FALSE((*refusal)["success"]);
    EXPECT_EQ((*refusal)["error"], "Incorrect password");
    ASSERT_TRUE(harness.settle(2));
    EXPECT_FALSE(empty->isClosed());
    harness.advance(150ms);
    EXPECT_EQ(empty->waitClosed(), "disconnect");

    // The last refusal's own text reaches the browser.
    auto refused = harness.connect();
    ASSERT_TRUE(refused->agreeEncryption());
    refused->send(R"({"type":"auth","grantToken":"grant_x"})");
    EXPECT_EQ((*refused->waitFor("authResult"))["error"], "Malformed session grant.");
}

TEST(WebSessionCoordinator, TheOwnPasswordCheckSharesTheLockOut) {
    SessionHarness harness;
    auto wrong = harness.connect();
    ASSERT_TRUE(wrong->agreeEncryption());
    wrong->send(R"({"type":"auth","password":"guess"})");
    EXPECT_EQ((*wrong->waitFor("authResult"))["error"], "Incorrect password");
    EXPECT_EQ(harness.lockoutFailures, 1);

    harness.lockedOutSeconds = 42;
    auto locked = harness.connect();
    ASSERT_TRUE(locked->agreeEncryption());
    locked->send(text({{"type", "auth"}, {"password", SessionHarness::password}}));
    EXPECT_EQ((*locked->waitFor("authResult"))["error"], "Login locked for 42s due to failed attempts.");

    harness.lockedOutSeconds.reset();
    auto right = harness.connect();
    ASSERT_TRUE(right->logIn(SessionHarness::password));
    EXPECT_EQ(harness.lockoutSuccesses, 1);
}

TEST(WebSessionCoordinator, ARelayedChannelTakesNoLoginInClear) {
    SessionHarness harness;
    auto browser = harness.connect();
    browser->sendPlain(text({{"type", "auth"}, {"password", SessionHarness::password}}));
    const auto result = browser->waitFor("authResult");
    ASSERT_TRUE(result);
    EXPECT_FALSE((*result)["success"]);
    harness.advance(150ms, 1);
    EXPECT_EQ(browser->waitClosed(), "disconnect");
}

TEST(WebSessionCoordinator, HandshakesAreFewAndABadOneChangesNothing) {
    SessionHarness harness;
    auto browser = harness.connect();
    // A key of the wrong size, and a nonce that is no base64.
    browser->sendPlain(text({{"type", "e2ee_client_hello"},
                             {"client_ecdh_pub", base64::encode(Bytes(64, 0x04))},
                             {"client_nonce", base64::encode(Bytes(32, 1))}}));
    EXPECT_EQ((*browser->waitFor("e2ee_error"))["error"], "Invalid ECDH P-256 public key format");
    browser->sendPlain(text({{"type", "e2ee_client_hello"},
                             {"client_ecdh_pub", base64::encode(browser->peer.publicKeyX963())},
                             {"client_nonce", "not base64!"}}));
    const auto invalid = browser->next();
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->text, R"({"type":"e2ee_error","error":"Invalid e2ee_client_hello parameters"})");
    // The third agrees; a fourth is not answered at all, and the keys stay.
    ASSERT_TRUE(browser->agreeEncryption());
    browser->send(browser->peer.clientHello());
    browser->send(text({{"type", "auth"}, {"password", SessionHarness::password}}));
    const auto result = browser->waitFor("authResult");
    ASSERT_TRUE(result);
    EXPECT_TRUE((*result)["success"]);
    EXPECT_EQ(browser->helloCount(), 1);
}

TEST(WebSessionCoordinator, ANewHandshakeOfAWatchingClientAnnouncesItsKeysFirst) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    auto pipeline = harness.pipeline();
    std::atomic<bool> streaming{true};
    std::thread frames([&] {
        for (int i = 0; streaming; ++i)
            pipeline->emit(fakeAccessUnit(i % 10 == 0, 500, i / 30.0));
    });
    ASSERT_TRUE(browser->agreeEncryption());
    const int forced = pipeline->forcedKeyFrames;
    streaming = false;
    frames.join();
    pipeline->emit(fakeAccessUnit(true, 500, 10));
    ASSERT_TRUE(browser->waitForFrame(BrowserMediaFrames::accessUnitTag));
    // Every frame, before the hello and after it, opened with the keys the browser had.
    EXPECT_EQ(browser->unopened(), 0);
    EXPECT_EQ(browser->plainAfterReady(), 0);
    EXPECT_GE(pipeline->forcedKeyFrames, forced);
}

TEST(WebSessionCoordinator, TheLoginDeadlineClosesStrangersOnly) {
    SessionHarness harness;
    auto stranger = harness.connect();
    auto member = harness.connect();
    ASSERT_TRUE(member->logIn(SessionHarness::password));
    ASSERT_TRUE(harness.settle(1));
    harness.advance(29s, 1);
    EXPECT_FALSE(stranger->isClosed());
    harness.advance(1s);
    EXPECT_EQ(stranger->waitClosed(), "timeout");
    EXPECT_FALSE(member->isClosed());
}

TEST(WebSessionCoordinator, CapabilitiesAreCheckedBeforeTheCaptureStarts) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->logIn(SessionHarness::password));
    for (const char* bad : {R"({"type":"capabilities","width":0})", R"({"type":"capabilities","height":20000})",
                            R"({"type":"capabilities","fps":300})", R"({"type":"capabilities","scaleNumerator":3})",
                            R"({"type":"capabilities","scaleDenominator":-1})",
                            R"({"type":"capabilities","width":-1920})"})
        browser->send(bad);
    EXPECT_EQ(typesOf(browser->untilSentinel()), std::vector<std::string>{});
    EXPECT_TRUE(harness.requests().empty());

    struct Case {
        const char* bitrate;
        std::int64_t expected;
    };
    for (const Case& c : {Case{R"("bitrate":100)", 1500}, Case{R"("bitrate":90000)", 40000},
                          Case{R"("bitrate":-5)", 1500}, Case{R"("other":1)", 18000}}) {
        SessionHarness fresh;
        auto viewer = fresh.connect();
        ASSERT_TRUE(viewer->logIn(SessionHarness::password));
        viewer->send(std::string(R"({"type":"capabilities","width":1280,"height":720,"fps":30,)") + c.bitrate + "}");
        ASSERT_TRUE(viewer->waitFor("sessionReady"));
        const CaptureRequest request = fresh.requests().at(0);
        EXPECT_EQ(request.bitrate, c.expected) << c.bitrate;
        EXPECT_EQ(request.width, 1280);
        EXPECT_EQ(request.scaleNumerator, 2);
        EXPECT_EQ(request.scaleDenominator, 1);
    }
}

TEST(WebSessionCoordinator, TwoSimultaneousRequestsShareOneStart) {
    SessionHarness harness;
    harness.holdStarts();
    auto first = harness.connect();
    auto second = harness.connect();
    ASSERT_TRUE(first->logIn(SessionHarness::password));
    ASSERT_TRUE(second->logIn(SessionHarness::password));
    first->send(R"({"type":"capabilities","width":1280,"height":720})");
    ASSERT_TRUE(eventually([&] { return harness.requests().size() == 1; }));
    second->send(R"({"type":"capabilities","width":2560,"height":1440})");
    // The second joins the first start (and becomes the last request).
    ASSERT_TRUE(eventually([&] { return harness.coordinator->lastCaptureRequest().width == 2560; }));
    harness.release();
    const auto readyFirst = first->waitFor("sessionReady");
    const auto readySecond = second->waitFor("sessionReady");
    ASSERT_TRUE(readyFirst && readySecond);
    EXPECT_EQ(harness.requests().size(), 1U);
    EXPECT_EQ(harness.pipelines().size(), 1U);
    EXPECT_EQ((*readyFirst)["pixelWidth"], (*readySecond)["pixelWidth"]);
    EXPECT_EQ((*readyFirst)["pixelWidth"], 1280);
    EXPECT_EQ(harness.coordinator->admittedClientCount(), 2U);
}

TEST(WebSessionCoordinator, AdmissionSendsReadinessConfigurationKeyFrameAndCursorInOrder) {
    SessionHarness harness;
    harness.cursorSource->show({9, 2, 2, 0, 0, "xterm", std::vector<std::uint32_t>(4, 0xFF000000)});
    auto first = harness.connect();
    ASSERT_TRUE(first->joinCapture());
    auto pipeline = harness.pipeline();
    pipeline->emit(fakeAccessUnit(true, 800, 1.0));
    pipeline->emit(fakeAccessUnit(false, 300, 1.1));
    ASSERT_TRUE(first->waitForFrame(BrowserMediaFrames::accessUnitTag));

    auto second = harness.connect();
    ASSERT_TRUE(second->logIn(SessionHarness::password));
    const int forced = pipeline->forcedKeyFrames;
    second->send(R"({"type":"capabilities"})");
    std::vector<std::string> order;
    for (int i = 0; i < 4; ++i) {
        const auto received = second->next();
        ASSERT_TRUE(received);
        order.push_back(received->isText ? received->type() : "frame:" + std::to_string(received->frame.at(0)));
        if (!received->isText && received->frame[0] == BrowserMediaFrames::accessUnitTag)
            EXPECT_EQ(received->frame[1], 1) << "the cached key frame, not the later delta";
    }
    EXPECT_EQ(order, (std::vector<std::string>{"sessionReady", "frame:1", "frame:2", "cursorStyle"}));
    EXPECT_TRUE(pipeline->waitForForcedKeyFrames(forced + 1));

    // Asking again admits nothing new.
    second->send(R"({"type":"capabilities"})");
    EXPECT_EQ(typesOf(second->untilSentinel()), std::vector<std::string>{});
}

TEST(WebSessionCoordinator, TheCaptureStopsThirtySecondsAfterTheLastClientUnlessSomeoneLogsIn) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    browser->leave();
    ASSERT_TRUE(harness.sessionsFinished(1));
    ASSERT_TRUE(harness.settle(1));
    // A stranger who connects and fails to log in does not prolong the capture.
    harness.advance(20s, 1);
    auto stranger = harness.connect();
    ASSERT_TRUE(stranger->agreeEncryption());
    stranger->send(R"({"type":"auth","password":"guess"})");
    ASSERT_TRUE(stranger->waitFor("authResult"));
    ASSERT_TRUE(harness.settle(3));
    harness.advance(150ms, 1);
    ASSERT_TRUE(harness.sessionsFinished(2));
    harness.advance(9s, 1);
    EXPECT_TRUE(harness.pipeline()->isAlive());
    harness.advance(850ms);
    ASSERT_TRUE(eventually([&] { return !harness.pipeline()->isAlive(); }));

    // Within the grace period, a login keeps the capture.
    auto again = harness.connect();
    ASSERT_TRUE(again->joinCapture());
    again->leave();
    ASSERT_TRUE(harness.sessionsFinished(3));
    ASSERT_TRUE(harness.settle(1));
    harness.advance(10s, 1);
    auto back = harness.connect();
    ASSERT_TRUE(back->logIn(SessionHarness::password));
    ASSERT_TRUE(harness.settle());
    harness.advance(30s);
    EXPECT_TRUE(harness.pipeline(1)->isAlive());
}

} // namespace
} // namespace orvant
