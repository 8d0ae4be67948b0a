/*
 * Runs a session coordinator against browsers played by the test, from the encryption handshake
 * and login through capture, media, input, clipboard and cursor to leaving. A browser connects,
 * agrees keys, logs in and sends its capabilities, which "sessionReady" answers; joinCapture
 * covers that path in one call, and tests of a single stage stop short of it. Delays run on the
 * harness's clock: settle comes first, so that the expected timer is already waiting, and advance
 * then moves it. untilSentinel collects what arrived before a marker, which is how the tests show
 * that something was not sent.
 */
#include "OrvantWebBridge/BrowserMediaFrames.h"
#include "OrvantWebBridge/testing/BrowserSessionHarness.h"
#include "edition/AppEditionConfig.h"
#include "protocol/JSONText.h"
#include "platform/image/ImageCodec.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/testing/Eventually.h"
#include "security/Base64.h"

#include <fstream>

#include <gtest/gtest.h>
#include <thread>

namespace orvant {
namespace {

using namespace std::chrono_literals;
using testing::SessionHarness;
using testing::eventually;
using testing::TestBrowser;
using testing::fakeAccessUnit;

// Takes a JSON value, so that passwords and keys need no escaping by hand.
std::string text(const nlohmann::json& message) {
    return jsonText(message);
}

// Reduces messages to names that one assertion can compare in order. A text gives its type, a
// binary frame its first byte, such as "frame:2". An empty frame throws from at(0) and fails the
// test.
std::vector<std::string> typesOf(const std::vector<TestBrowser::Received>& messages) {
    std::vector<std::string> types;
    for (const auto& message : messages)
        types.push_back(message.isText ? message.type() : "frame:" + std::to_string(message.frame.at(0)));
    return types;
}

TEST(WebSessionCoordinator, AStoppedCoordinatorClosesNewChannelsUnreadAndReportsItsTotal) {
    SessionHarness harness;
    auto watcher = harness.connect();
    ASSERT_TRUE(watcher->joinCapture());
    harness.pipeline()->emit(fakeAccessUnit(true, 1000));
    // The frame must have arrived before the stop, or the final total could lack its bytes.
    ASSERT_TRUE(watcher->waitForFrame(BrowserMediaFrames::accessUnitTag));

    harness.coordinator->stopSync();
    EXPECT_EQ(watcher->waitClosed(), "disconnect");
    EXPECT_EQ(harness.pipeline()->stops, 1);
    auto stranger = harness.connect();
    // A running coordinator would answer this hello.
    stranger->sendPlain(stranger->peer.clientHello());
    EXPECT_EQ(stranger->waitClosed(), "disconnect");
    EXPECT_FALSE(stranger->next(50ms)) << "a channel of a stopped coordinator is never read";

    // The final snapshot carries the bytes sent; a second stop reports the same total again.
    harness.coordinator->stopSync();
    const auto snapshots = harness.snapshots();
    // Each of the two stops reports a snapshot. The assertion also guards the index size() - 2
    // below.
    ASSERT_GE(snapshots.size(), 2U);
    const WebTrafficSnapshot last = snapshots.back();
    EXPECT_EQ(last, snapshots[snapshots.size() - 2]);
    // The key frame alone carried 1000 bytes, before its head and the encryption are added.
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
        // The channel stays open for a while after the announcement, so that the browser can still
        // read the reason.
        EXPECT_FALSE(browser->isClosed());
    }
    // The capture stops at once here, without the 30 s of grace that follow when the last client
    // leaves by itself.
    EXPECT_EQ(harness.pipeline()->stops, 1);
    // A default snapshot has all figures at zero.
    EXPECT_EQ(harness.snapshots().back(), WebTrafficSnapshot{});
    ASSERT_TRUE(harness.settle(1));
    // 249 ms and then 1 ms find the exact moment of the close, 250 ms after the announcement.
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
    // The keys are agreed first, so that the messages below are refused for want of a login and
    // not for want of encryption.
    ASSERT_TRUE(browser->agreeEncryption());
    browser->send(R"({"type":"capabilities"})");
    browser->send(R"({"type":"pointer","kind":"down","x":0.5,"y":0.5})");
    browser->send(R"({"type":"debugReport","report":"hello"})");
    browser->send(R"({"type":"getClipboard"})");
    browser->send(text({{"type", "auth"}, {"password", SessionHarness::password}}));
    const auto first = browser->next();
    ASSERT_TRUE(first);
    // Messages are taken in order. Had one of the four before the login been answered, its reply
    // would have come first.
    EXPECT_EQ(first->type(), "authResult") << "nothing before the login was answered";
    EXPECT_TRUE(first->json()["success"]);
    EXPECT_TRUE(first->sealed);
    // Silence alone would not show that the early messages did nothing, so their effects are
    // checked too: no capture was requested, no button pressed and no report written.
    EXPECT_TRUE(harness.requests().empty());
    EXPECT_TRUE(harness.injection->buttons.empty());
    EXPECT_FALSE(std::filesystem::exists(harness.folder.path() / "support" / "client_debug.txt"));

    // A second login is ignored; plain messages are ignored once encryption is ready.
    browser->send(text({{"type", "auth"}, {"password", "wrong"}}));
    browser->sendPlain(R"({"type":"setViewOnly","enabled":true})");
    // An accepted second login would bring an "authResult", and the plain message a
    // "viewOnlyChanged".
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
    // The same request sealed as a binary frame, the other form in which a browser may send.
    const Bytes frame = browser->peer.sealFrame(R"({"type":"setViewOnly","enabled":true})");
    browser->sendRaw(WebSocketMessage::binary(frame));
    browser->sendRaw(WebSocketMessage::binary(frame));
    const auto replies = browser->untilSentinel();
    // Each message that opens brings one "viewOnlyChanged", so the replies count them: of five
    // sent, one envelope and one frame were taken.
    ASSERT_EQ(typesOf(replies), (std::vector<std::string>{"viewOnlyChanged", "viewOnlyChanged"}));
}

TEST(WebSessionCoordinator, LoginTriesTheCredentialsInOrderAndFailsSlowly) {
    std::vector<std::string> tried;
    std::mutex triedLock;
    SessionHarness::Options options;
    // Stands in for the outside password service and records what it is asked. The lock is needed
    // because the coordinator may call it from a thread other than the test's.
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
    // A refused grant, an empty token and a right password in one message.
    browser->send(text({{"type", "auth"}, {"grantToken", "grant_bad"}, {"reconnectToken", ""}, {"password", "right"}}));
    const auto result = browser->waitFor("authResult");
    ASSERT_TRUE(result);
    EXPECT_TRUE((*result)["success"]);
    EXPECT_EQ((*result)["reconnectToken"], "rt_0123456789abcdef0123456789abcdef");
    // The quotes in the host's name must come through the JSON unharmed.
    EXPECT_EQ((*result)["serverName"], "Test \"Host\"");
    EXPECT_EQ((*result)["serverVersion"], "1.4.0");
    {
        std::lock_guard guard(triedLock);
        // The grant goes first, the empty token is not tried at all, and the password still
        // succeeds after the grant's refusal.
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
    // The delayed close has to be waiting on the clock before it moves.
    ASSERT_TRUE(harness.settle(2));
    // The refusal is out, but the channel is held open for 150 ms, which slows down guessing.
    EXPECT_FALSE(empty->isClosed());
    harness.advance(150ms);
    EXPECT_EQ(empty->waitClosed(), "disconnect");

    // The last refusal's own text reaches the browser.
    auto refused = harness.connect();
    ASSERT_TRUE(refused->agreeEncryption());
    refused->send(R"({"type":"auth","grantToken":"grant_x"})");
    // The verifier gave a text of its own, so it replaces the general "Incorrect password".
    EXPECT_EQ((*refused->waitFor("authResult"))["error"], "Malformed session grant.");
}

// The lock-out is named in the edition's words, by which that edition's client tells it from a wrong
// password.
TEST(WebSessionCoordinator, TheOwnPasswordCheckSharesTheLockOutAndNamesItInTheEditionsLanguage) {
    SessionHarness harness;
    auto wrong = harness.connect();
    ASSERT_TRUE(wrong->agreeEncryption());
    wrong->send(R"({"type":"auth","password":"guess"})");
    EXPECT_EQ((*wrong->waitFor("authResult"))["error"], "Incorrect password");
    // The failed login was reported to the lock-out that the harness counts for.
    EXPECT_EQ(harness.lockoutFailures, 1);

    harness.lockedOutSeconds = 42;
    // The current edition is shared by the whole process. It is kept here and put back after the
    // loop, since other tests expect their own edition's words.
    const AppEditionConfig running = AppEditionConfig::current();
    const std::pair<AppEditionConfig, std::string> editions[] = {
        {AppEditionConfig::ru(), "Вход временно заблокирован на 42 сек. из-за неверных попыток."},
        {AppEditionConfig::global(), "Login locked for 42s due to failed attempts."},
    };
    for (const auto& [edition, expected] : editions) {
        AppEditionConfig::setCurrent(edition);
        auto locked = harness.connect();
        ASSERT_TRUE(locked->agreeEncryption());
        // The password is the right one, so the refusal can only come from the lock-out.
        locked->send(text({{"type", "auth"}, {"password", SessionHarness::password}}));
        EXPECT_EQ((*locked->waitFor("authResult"))["error"], expected);
    }
    AppEditionConfig::setCurrent(running);

    // With the lock-out over, the same password works again.
    harness.lockedOutSeconds.reset();
    auto right = harness.connect();
    ASSERT_TRUE(right->logIn(SessionHarness::password));
    // One success in all: the two logins refused during the lock-out were not reported as such.
    EXPECT_EQ(harness.lockoutSuccesses, 1);
}

TEST(WebSessionCoordinator, ARelayedChannelTakesNoLoginInClear) {
    SessionHarness harness;
    auto browser = harness.connect();
    // The right password, sent before any keys were agreed: what is refused is the missing
    // encryption.
    browser->sendPlain(text({{"type", "auth"}, {"password", SessionHarness::password}}));
    const auto result = browser->waitFor("authResult");
    ASSERT_TRUE(result);
    EXPECT_FALSE((*result)["success"]);
    // As with a wrong password, the refusal comes first and the close 150 ms after it.
    ASSERT_TRUE(harness.settle(2));
    harness.advance(150ms);
    EXPECT_EQ(browser->waitClosed(), "disconnect");
}

TEST(WebSessionCoordinator, HandshakesAreFewAndABadOneChangesNothing) {
    SessionHarness harness;
    auto browser = harness.connect();
    // A key of the wrong size, and a nonce that is no base64.
    browser->sendPlain(text({{"type", "e2ee_client_hello"},
                             {"client_ecdh_pub", base64::encode(Bytes(64, 0x04))},
                             {"client_nonce", base64::encode(Bytes(32, 1))}}));
    // An uncompressed P-256 point has 65 bytes, 0x04 and two coordinates of 32. The key sent has
    // 64.
    EXPECT_EQ((*browser->waitFor("e2ee_error"))["error"], "Invalid ECDH P-256 public key format");
    browser->sendPlain(text({{"type", "e2ee_client_hello"},
                             {"client_ecdh_pub", base64::encode(browser->peer.publicKeyX963())},
                             {"client_nonce", "not base64!"}}));
    // Taken with next, because the whole text is compared and not just a field of it.
    const auto invalid = browser->next();
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->text, R"({"type":"e2ee_error","error":"Invalid e2ee_client_hello parameters"})");
    // The third agrees; a fourth is not answered at all, and the keys stay.
    ASSERT_TRUE(browser->agreeEncryption());
    browser->send(browser->peer.clientHello());
    // Sealed with the keys of the third hello. That this login succeeds shows that the fourth did
    // not replace them.
    browser->send(text({{"type", "auth"}, {"password", SessionHarness::password}}));
    const auto result = browser->waitFor("authResult");
    ASSERT_TRUE(result);
    EXPECT_TRUE((*result)["success"]);
    // Of four hellos, the two bad ones got errors and the last got nothing.
    EXPECT_EQ(browser->helloCount(), 1);
}

TEST(WebSessionCoordinator, ANewHandshakeOfAWatchingClientAnnouncesItsKeysFirst) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    browser->untilSentinel();
    auto pipeline = harness.pipeline();
    // Atomic, because the test's thread ends the loop that runs on the other one.
    std::atomic<bool> streaming{true};
    // Emits frames without a pause, a key frame in every ten, so that some meet the moment at
    // which the keys change.
    std::thread frames([&] {
        for (int i = 0; streaming; ++i)
            pipeline->emit(fakeAccessUnit(i % 10 == 0, 500, i / 30.0));
    });
    const int forced = pipeline->forcedKeyFrames;
    // The result is only kept here. An assertion that returned before the join would destroy a
    // running std::thread and end the process.
    const bool agreed = browser->agreeEncryption();
    // The new keys are in place once the loop has taken the next message.
    browser->untilSentinel();
    streaming = false;
    frames.join();
    ASSERT_TRUE(agreed);
    // What was left out during the hello is made good by a key frame.
    EXPECT_GT(pipeline->forcedKeyFrames, forced);
    // A key frame sent after the thread has ended, so a frame under the new keys is certain to
    // come.
    pipeline->emit(fakeAccessUnit(true, 500, 10));
    ASSERT_TRUE(browser->waitForFrame(BrowserMediaFrames::accessUnitTag));
    // Every frame, before the hello and after it, opened with the keys the browser had.
    EXPECT_EQ(browser->unopened(), 0);
    // Nor may a frame go out unsealed while the keys change.
    EXPECT_EQ(browser->plainAfterReady(), 0);
}

TEST(WebSessionCoordinator, TextsSentDuringANewHandshakeArriveAfterItSealedWithTheNewKeys) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    browser->untilSentinel();
    // Taken before the failure, as the base for the two steps counted further down.
    const std::uint64_t generation = harness.coordinator->currentSourceGeneration();
    // The host's hello is held back, which stops the handshake half way for as long as the test
    // needs.
    browser->holdNextHello();
    std::atomic<bool> agreed{false};
    // On a thread of its own, because agreeEncryption waits for the hello that the test is
    // holding.
    std::thread handshake([&] { agreed = browser->agreeEncryption(); });
    ASSERT_TRUE(browser->helloHeld());
    // The capture fails while the host's hello is on its way: the restart's "sessionReady" comes meanwhile.
    harness.pipeline()->emitError(std::make_exception_ptr(std::runtime_error("stream died")));
    // The restart waits 250 ms, and the clock may move only once that wait has begun.
    ASSERT_TRUE(harness.settle(1));
    harness.advance(250ms);
    // Detached, then the new capture installed: its "sessionReady" has been handed to the client.
    ASSERT_TRUE(eventually([&] { return harness.coordinator->currentSourceGeneration() >= generation + 2; }));
    // From here the browser has the new keys and can open what was kept for it.
    browser->releaseHello();
    handshake.join();
    ASSERT_TRUE(agreed);
    // nextWhere gives the whole received message, with its sealed flag, where waitFor gives just
    // the JSON.
    const auto ready =
        browser->nextWhere([](const TestBrowser::Received& r) { return r.type() == "sessionReady"; });
    ASSERT_TRUE(ready) << "the restart's sessionReady was lost";
    EXPECT_TRUE(ready->sealed);
    // Had the text been sealed with the old keys, or sent before the hello, the browser could not
    // have opened it.
    EXPECT_EQ(browser->unopened(), 0);
    EXPECT_EQ(browser->plainAfterReady(), 0);
}

TEST(WebSessionCoordinator, TheLoginDeadlineClosesStrangersOnly) {
    SessionHarness harness;
    auto stranger = harness.connect();
    auto member = harness.connect();
    ASSERT_TRUE(member->logIn(SessionHarness::password));
    // The stranger's deadline is still pending, although the member has logged in.
    ASSERT_TRUE(harness.settle(1));
    // 29 s and then 1 s: the deadline is 30 s after the channel opened.
    harness.advance(29s, 1);
    EXPECT_FALSE(stranger->isClosed());
    harness.advance(1s);
    EXPECT_EQ(stranger->waitClosed(), "timeout");
    // The member has been connected just as long and stays, because it logged in.
    EXPECT_FALSE(member->isClosed());
}

TEST(WebSessionCoordinator, CapabilitiesOutOfBoundsAreClampedBeforeTheCaptureStarts) {
    // One set of capabilities, as raw JSON fields, and the capture request that must come of it.
    struct Case {
        const char* fields;
        std::int64_t width, height, numerator, denominator, fps, bitrate;
    };
    // Fields left out take the defaults: 1920 by 1080, scale 2/1, 60 fps, bitrate 18000. A number
    // out of range moves to the nearest bound, so bitrate 100 becomes 1500, 90000 becomes 40000
    // and fps 5 becomes 24. A width of 1280.5 is no whole number and a scale of 3/-1 no usable
    // fraction, so both fall back to the default.
    for (const Case& c : {
             Case{R"("width":0)", 1, 1080, 2, 1, 60, 18000},
             Case{R"("width":-1920)", 1, 1080, 2, 1, 60, 18000},
             Case{R"("height":20000)", 1920, CaptureRequest::largestSide, 2, 1, 60, 18000},
             Case{R"("width":1e30)", CaptureRequest::largestSide, 1080, 2, 1, 60, 18000},
             Case{R"("fps":300)", 1920, 1080, 2, 1, 60, 18000},
             Case{R"("fps":5)", 1920, 1080, 2, 1, 24, 18000},
             Case{R"("scaleNumerator":3,"scaleDenominator":-1)", 1920, 1080, 2, 1, 60, 18000},
             Case{R"("bitrate":100)", 1920, 1080, 2, 1, 60, 1500},
             Case{R"("bitrate":90000)", 1920, 1080, 2, 1, 60, 40000},
             Case{R"("bitrate":-5)", 1920, 1080, 2, 1, 60, 1500},
             Case{R"("width":1280.5,"other":1)", 1920, 1080, 2, 1, 60, 18000},
         }) {
        // A new harness for each case, so that its first request is the one this case caused.
        SessionHarness harness;
        auto viewer = harness.connect();
        ASSERT_TRUE(viewer->logIn(SessionHarness::password));
        viewer->send(std::string(R"({"type":"capabilities",)") + c.fields + "}");
        // The answer comes after the capture has started, so the request is there to be read.
        ASSERT_TRUE(viewer->waitFor("sessionReady")) << c.fields;
        const CaptureRequest request = harness.requests().at(0);
        EXPECT_EQ(std::vector<std::int64_t>({request.width, request.height, request.scaleNumerator, request.scaleDenominator,
                                             request.fps, request.bitrate}),
                  std::vector<std::int64_t>({c.width, c.height, c.numerator, c.denominator, c.fps, c.bitrate}))
            << c.fields;
    }
}

TEST(WebSessionCoordinator, TwoSimultaneousRequestsShareOneStart) {
    SessionHarness harness;
    // Starts are held until release, which keeps the first one unfinished while the second browser
    // asks.
    harness.holdStarts();
    auto first = harness.connect();
    auto second = harness.connect();
    ASSERT_TRUE(first->logIn(SessionHarness::password));
    ASSERT_TRUE(second->logIn(SessionHarness::password));
    first->send(R"({"type":"capabilities","width":1280,"height":720})");
    // Waiting here settles which request is first; otherwise the size of the shared capture would
    // be left to chance.
    ASSERT_TRUE(eventually([&] { return harness.requests().size() == 1; }));
    second->send(R"({"type":"capabilities","width":2560,"height":1440})");
    // The second joins the first start (and becomes the last request).
    ASSERT_TRUE(eventually([&] { return harness.coordinator->lastCaptureRequest().width == 2560; }));
    harness.release();
    const auto readyFirst = first->waitFor("sessionReady");
    const auto readySecond = second->waitFor("sessionReady");
    ASSERT_TRUE(readyFirst && readySecond);
    // The second request caused no start of its own, neither while it waited nor after the
    // release.
    EXPECT_EQ(harness.requests().size(), 1U);
    EXPECT_EQ(harness.pipelines().size(), 1U);
    EXPECT_EQ((*readyFirst)["pixelWidth"], (*readySecond)["pixelWidth"]);
    // The size of the first request, for both browsers, although the last request asked for 2560.
    EXPECT_EQ((*readyFirst)["pixelWidth"], 1280);
    EXPECT_EQ(harness.coordinator->admittedClientCount(), 2U);
}

TEST(WebSessionCoordinator, AdmissionSendsReadinessConfigurationKeyFrameAndCursorInOrder) {
    SessionHarness harness;
    // Shown before anyone joins, so that each admission has a cursor to send. Four pixels fill the
    // image of 2 by 2.
    harness.cursorSource->show({9, 2, 2, 0, 0, "xterm", std::vector<std::uint32_t>(4, 0xFF000000)});
    auto first = harness.connect();
    ASSERT_TRUE(first->joinCapture());
    auto pipeline = harness.pipeline();
    pipeline->emit(fakeAccessUnit(true, 800, 1.0));
    pipeline->emit(fakeAccessUnit(false, 300, 1.1));
    // Once the first browser has its frame, the capture has a key frame to keep for later
    // browsers.
    ASSERT_TRUE(first->waitForFrame(BrowserMediaFrames::accessUnitTag));

    auto second = harness.connect();
    ASSERT_TRUE(second->logIn(SessionHarness::password));
    // Read before the second browser asks, to single out the key frame its admission forces.
    const int forced = pipeline->forcedKeyFrames;
    second->send(R"({"type":"capabilities"})");
    std::vector<std::string> order;
    // Four messages are expected, and their order is the point. A decoder can use nothing before
    // the configuration, nor a delta before a key frame.
    for (int i = 0; i < 4; ++i) {
        const auto received = second->next();
        ASSERT_TRUE(received);
        order.push_back(received->isText ? received->type() : "frame:" + std::to_string(received->frame.at(0)));
        if (received->isFrameOf(BrowserMediaFrames::accessUnitTag))
            EXPECT_EQ(received->frame[1], 1) << "the cached key frame, not the later delta";
    }
    EXPECT_EQ(order, (std::vector<std::string>{"sessionReady", "frame:1", "frame:2", "cursorStyle"}));
    // The cached key frame gives a picture at once. The delta after it is not sent again, so a new
    // key frame has to follow before deltas can.
    EXPECT_TRUE(pipeline->waitForForcedKeyFrames(forced + 1));

    // Asking again admits nothing new.
    second->send(R"({"type":"capabilities"})");
    // A second admission would show here as another "sessionReady" or more frames.
    EXPECT_EQ(typesOf(second->untilSentinel()), std::vector<std::string>{});
}

TEST(WebSessionCoordinator, TheCaptureStopsThirtySecondsAfterTheLastClientUnlessSomeoneLogsIn) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    browser->leave();
    // The grace period begins when the session has ended, so the test waits for that before it
    // looks for the timer.
    ASSERT_TRUE(harness.sessionsFinished(1));
    ASSERT_TRUE(harness.settle(1));
    // A stranger who connects and fails to log in does not prolong the capture.
    harness.advance(20s, 1);
    auto stranger = harness.connect();
    ASSERT_TRUE(stranger->agreeEncryption());
    stranger->send(R"({"type":"auth","password":"guess"})");
    ASSERT_TRUE(stranger->waitFor("authResult"));
    // The stranger's delayed close joins the timers already pending, the capture's stop among
    // them.
    ASSERT_TRUE(harness.settle(3));
    harness.advance(150ms, 1);
    ASSERT_TRUE(harness.sessionsFinished(2));
    // 20 s, 150 ms and 9 s make 29.15 s since the last client left.
    harness.advance(9s, 1);
    EXPECT_TRUE(harness.pipeline()->isAlive());
    // The missing 850 ms complete the 30 s. Had the stranger started the period anew, the capture
    // would live on.
    harness.advance(850ms);
    ASSERT_TRUE(eventually([&] { return !harness.pipeline()->isAlive(); }));

    // Within the grace period, a login keeps the capture.
    auto again = harness.connect();
    ASSERT_TRUE(again->joinCapture());
    again->leave();
    ASSERT_TRUE(harness.sessionsFinished(3));
    ASSERT_TRUE(harness.settle(1));
    // Ten seconds into the new grace period.
    harness.advance(10s, 1);
    auto back = harness.connect();
    ASSERT_TRUE(back->logIn(SessionHarness::password));
    ASSERT_TRUE(harness.settle());
    // 40 s after the browser left. The login at 10 s took back the stop, so the second capture
    // still runs.
    harness.advance(30s);
    EXPECT_TRUE(harness.pipeline(1)->isAlive());
}

TEST(WebSessionCoordinator, TheCaptureStopsAfterTheGracePeriodAlsoWhenItsLastSessionNeverJoined) {
    // A login during the grace period ends it; "wake" and "keyframe" start a capture for a session that
    // has not joined. Either way the capture must stop 30 s after that session left.
    struct Case {
        const char* name;
        bool joinedBefore;
        // Null where the session logs in and asks for nothing.
        const char* request;
    };
    for (const Case& c :
         {Case{"login in the grace period", true, nullptr}, Case{"wake", false, R"({"type":"wake"})"},
          Case{"keyframe", false, R"({"type":"keyframe"})"}}) {
        SessionHarness harness;
        // Counts the sessions that have ended: the first case has two of them, the others one.
        std::size_t sessions = 0;
        // Leaves a capture behind that is 10 s into its grace period, for the login below to
        // interrupt.
        if (c.joinedBefore) {
            auto watcher = harness.connect();
            ASSERT_TRUE(watcher->joinCapture()) << c.name;
            watcher->leave();
            ASSERT_TRUE(harness.sessionsFinished(++sessions));
            ASSERT_TRUE(harness.settle(1));
            harness.advance(10s, 1);
        }
        auto browser = harness.connect();
        ASSERT_TRUE(browser->logIn(SessionHarness::password)) << c.name;
        if (c.request) {
            browser->send(c.request);
            // A generation above 0 shows that the request has installed a capture, although the
            // session never sent capabilities.
            ASSERT_TRUE(eventually([&] { return harness.coordinator->currentSourceGeneration() > 0; }))
                << c.name;
        }
        // The coordinator has handled the login and the request before the browser goes.
        browser->untilSentinel();
        browser->leave();
        ASSERT_TRUE(harness.sessionsFinished(++sessions));
        auto pipeline = harness.pipeline();
        ASSERT_TRUE(pipeline && pipeline->isAlive()) << c.name;
        EXPECT_TRUE(harness.settle(1)) << c.name << ": no stop was scheduled";
        // Counted from the departure of this last session: alive after 29 s, stopped at 30 s.
        harness.advance(29s, 1);
        EXPECT_TRUE(pipeline->isAlive()) << c.name;
        harness.advance(1s);
        EXPECT_TRUE(eventually([&] { return !pipeline->isAlive(); })) << c.name;
    }
}

// Frames of one tag a browser received so far (it keeps everything it was sent).
std::vector<Bytes> framesOf(TestBrowser& browser, std::uint8_t tag) {
    std::vector<Bytes> frames;
    for (const auto& received : browser.all())
        if (received.isFrameOf(tag))
            frames.push_back(received.frame);
    return frames;
}

TEST(MediaFanOut, ABrowserThatFallsBehindSkipsDeltasUntilTheNextKeyFrame) {
    SessionHarness harness;
    auto slow = harness.connect();
    auto fast = harness.connect();
    ASSERT_TRUE(slow->joinCapture());
    ASSERT_TRUE(fast->joinCapture());
    // Both admissions, with their forced key frames, are over.
    slow->untilSentinel();
    fast->untilSentinel();
    auto pipeline = harness.pipeline();
    pipeline->emit(fakeAccessUnit(true, 400, 0.0));
    // The joins have forced key frames of their own, so the drops are measured from here.
    const int forcedBefore = pipeline->forcedKeyFrames;

    // Five messages still in flight count as falling behind, so none of the four deltas goes to
    // slow.
    slow->inFlight = 5;
    for (int i = 1; i <= 4; ++i)
        pipeline->emit(fakeAccessUnit(false, 100 + i, i / 30.0));
    slow->inFlight = 0;
    // Nothing is in flight now, but a decoder that missed four deltas cannot use the fifth. It is
    // left out as well.
    pipeline->emit(fakeAccessUnit(false, 200, 5 / 30.0));
    // However full its queue, a key frame goes out, and deltas follow it again.
    slow->inFlight = 9;
    pipeline->emit(fakeAccessUnit(true, 300, 6 / 30.0));
    slow->inFlight = 0;
    pipeline->emit(fakeAccessUnit(false, 201, 7 / 30.0));
    slow->untilSentinel();
    fast->untilSentinel();

    // Each frame emitted: 400 and 300 as key frames, then the deltas 101 to 104, 200 and 201.
    EXPECT_EQ(framesOf(*fast, BrowserMediaFrames::accessUnitTag).size(), 8U);
    const auto slowFrames = framesOf(*slow, BrowserMediaFrames::accessUnitTag);
    // The two key frames and delta 201. Deltas 101 to 104 and 200 are missing.
    ASSERT_EQ(slowFrames.size(), 3U);
    EXPECT_EQ(slowFrames[0][1], 1);
    EXPECT_EQ(slowFrames[1][1], 1);
    // The length singles out the delta of 201 bytes, the one after the second key frame.
    EXPECT_EQ(slowFrames[2].size(), BrowserMediaFrames::accessUnitHeadLength + 201);
    // One forced key frame for the drops: requests are spaced by half a second.
    EXPECT_EQ(pipeline->forcedKeyFrames, forcedBefore + 1);
    // One millisecond beyond the spacing, so that a further drop is allowed a request of its own.
    harness.advance(501ms);
    slow->inFlight = 5;
    pipeline->emit(fakeAccessUnit(false, 100, 8 / 30.0));
    EXPECT_EQ(pipeline->forcedKeyFrames, forcedBefore + 2);
}

TEST(MediaFanOut, FramesCarryTheirKindAndCountersCountWhatWasSent) {
    SessionHarness harness;
    auto watcher = harness.connect();
    auto waiting = harness.connect();
    ASSERT_TRUE(watcher->joinCapture());
    ASSERT_TRUE(waiting->joinCapture());
    auto pipeline = harness.pipeline();
    std::vector<WebSocketFrameInfo> infos;
    // Neither browser has a key frame yet: deltas reach nobody and count nothing.
    pipeline->emit(fakeAccessUnit(false, 1000, 0.0));
    // A snapshot comes with the passing second, even though nothing was sent.
    harness.advance(1s);
    ASSERT_TRUE(eventually([&] { return !harness.snapshots().empty(); }));
    EXPECT_EQ(harness.snapshots().back().totalBytesSent, 0U);
    EXPECT_TRUE(harness.snapshots().back().e2eeActive);
    // Both count as active from their admission, before either has a picture.
    EXPECT_EQ(harness.snapshots().back().activeClients, 2);

    pipeline->emit(fakeAccessUnit(true, 1000, 0.1));
    pipeline->emit(fakeAccessUnit(false, 500, 0.2));
    watcher->untilSentinel();
    std::uint64_t sent = 0;
    for (const auto& received : watcher->all()) {
        // Control messages are not part of the reported total.
        if (received.isText)
            continue;
        // What the browser holds is the opened frame. On the way each counted for 29 bytes more.
        sent += received.frame.size() + 29;
        infos.push_back(received.info);
    }
    // The configuration goes out ahead of the key frame, and the delta last. Only the key frame
    // carries the flag.
    EXPECT_EQ(infos, (std::vector<WebSocketFrameInfo>{{0x01, false}, {0x02, true}, {0x02, false}}));
    harness.advance(1s);
    ASSERT_TRUE(eventually([&] { return harness.snapshots().size() >= 2; }));
    // Twice the sum of one browser, as both received the same frames.
    EXPECT_EQ(harness.snapshots().back().totalBytesSent, 2 * sent);
    // The rate counts access units, not deliveries: two in this second, although four were sent.
    EXPECT_DOUBLE_EQ(harness.snapshots().back().fps, 2);
}

TEST(MediaFanOut, AudioIsDroppedForABrowserThatFallsBehind) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    AudioChunk chunk;
    chunk.numFrames = 2;
    chunk.pcmData = {1, 2, 3, 4, 5, 6, 7, 8};
    harness.pipeline()->emitAudio(chunk);
    // The same figure that makes video deltas drop.
    browser->inFlight = 5;
    harness.pipeline()->emitAudio(chunk);
    browser->inFlight = 0;
    browser->untilSentinel();
    const auto audio = framesOf(*browser, BrowserMediaFrames::audioTag);
    // The dropped chunk does not come later, when the queue is empty again.
    ASSERT_EQ(audio.size(), 1U);
    // Head of 16 bytes and the samples as they were given.
    EXPECT_EQ(audio[0].size(), 16U + 8);
}

TEST(MediaFanOut, ASilentBrowserIsPurged) {
    SessionHarness harness;
    auto silent = harness.connect();
    auto chatty = harness.connect();
    ASSERT_TRUE(silent->joinCapture());
    ASSERT_TRUE(chatty->joinCapture());
    harness.pipeline()->emit(fakeAccessUnit(true, 100, 0));
    harness.advance(20s);
    // A ping is enough to count as a sign of life; it carries no request.
    chatty->sendRaw(WebSocketMessage::ping({}));
    chatty->untilSentinel();
    // 20 s and 15.001 s: silent has been quiet for all of it, chatty only since its ping.
    harness.advance(15s + 1ms);
    harness.pipeline()->emit(fakeAccessUnit(false, 100, 1));
    EXPECT_EQ(silent->waitClosed(), "timeout");
    EXPECT_FALSE(chatty->isClosed());
    // The count follows the close on another thread, so it is waited for.
    ASSERT_TRUE(eventually([&] { return harness.coordinator->admittedClientCount() == 1; }));
}

TEST(MediaFanOut, FramesOfAReplacedCaptureReachNobody) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    auto old = harness.pipeline();
    // Two errors of one capture: one restart.
    old->emitError(std::make_exception_ptr(std::runtime_error("encoder gone")));
    old->emitError(std::make_exception_ptr(std::runtime_error("encoder gone")));
    // Both errors have been reported by now, and a single restart is to come of them.
    ASSERT_TRUE(harness.settle(1));
    harness.advance(250ms);
    ASSERT_TRUE(browser->waitFor("sessionReady"));
    EXPECT_EQ(harness.pipelines().size(), 2U);
    // The failing capture is stopped once, also after two errors.
    EXPECT_EQ(old->stops, 1);
    // A late callback of the old capture. It belongs to an earlier generation and must be ignored.
    old->emit(fakeAccessUnit(true, 100, 0));
    old->emitError(std::make_exception_ptr(std::runtime_error("late")));
    browser->untilSentinel();
    EXPECT_TRUE(framesOf(*browser, BrowserMediaFrames::accessUnitTag).empty());
    // The late error caused no restart either, so there are still just the first capture and its
    // replacement.
    EXPECT_EQ(harness.pipelines().size(), 2U);
}

TEST(CaptureRestart, FailedAttemptsBackOffTenTimes) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    // More failures than the 20 starts tried below, so that no attempt succeeds by accident.
    harness.failingStarts = 100;
    harness.pipeline()->emitError(std::make_exception_ptr(std::runtime_error("stream died")));
    // Each attempt is a start and its one retry 250 ms later; the waits between attempts grow.
    const double waits[] = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 2.25, 2.5};
    std::size_t expected = 1; // the first start
    for (double wait : waits) {
        ASSERT_TRUE(harness.settle(1));
        // Stops 1 ms short of the wait, to show that the attempt does not come early.
        harness.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(wait) - 1ms), 1);
        EXPECT_EQ(harness.requests().size(), expected) << wait;
        // The last millisecond brings the attempt's first start, and the 250 ms after it the
        // retry.
        harness.advance(1ms, 1);
        harness.advance(250ms);
        // Both starts of the attempt. After the first wait the total is 3, after the second 5.
        expected += 2;
        ASSERT_TRUE(eventually([&] { return harness.requests().size() == expected; })) << wait;
    }
    harness.advance(10s);
    // The first start and ten attempts of two: 1 + 20. Ten more seconds, four times the longest
    // wait, bring no eleventh attempt.
    EXPECT_EQ(harness.requests().size(), 21U);
    // The browser stays, without video; a key-frame request starts the capture again.
    harness.failingStarts = 0;
    browser->send(R"({"type":"keyframe"})");
    // The session was never closed, so it takes the new capture without another login.
    ASSERT_TRUE(browser->waitFor("sessionReady"));
}

TEST(CaptureRestart, AnUnlockSeenTwiceRestartsOnceInANewContext) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    // The notification first, then the poll; then the poll first, then the notification.
    for (std::size_t round = 1; round <= 2; ++round) {
        harness.screenLocked = true;
        // Long enough for the poll to see the locked screen; without that it would notice no
        // unlock later.
        harness.advance(1s);
        harness.screenLocked = false;
        if (round == 1) {
            // The notification starts the restart before the poll has looked again.
            harness.hostEvents->publish(power::HostEvent::screenUnlocked);
            ASSERT_TRUE(harness.settle(1));
        } else {
            // Here the poll is first to see the unlock, and the notification comes while its
            // restart is still waiting.
            harness.advance(1s, 1);
            harness.hostEvents->publish(power::HostEvent::screenUnlocked);
        }
        harness.advance(250ms);
        ASSERT_TRUE(browser->waitFor("sessionReady")) << round;
        // Gives the poll, and a second restart if one had been planned, time to show before the
        // captures are counted.
        harness.advance(5s);
        // The first capture and one more for each round.
        EXPECT_EQ(harness.pipelines().size(), round + 1);
    }
}

TEST(CaptureRestart, AWakeWithAnAliveCaptureOnlyAsksForAKeyFrame) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    auto pipeline = harness.pipeline();
    const int forced = pipeline->forcedKeyFrames;
    harness.hostEvents->publish(power::HostEvent::didWake);
    // A forced key frame on the same pipeline, not a new capture.
    ASSERT_TRUE(pipeline->waitForForcedKeyFrames(forced + 1));
    // With the capture dead a key frame would help nobody, so the next event has to rebuild it.
    pipeline->die();
    harness.hostEvents->publish(power::HostEvent::sessionActive);
    ASSERT_TRUE(harness.settle(1));
    harness.advance(250ms);
    ASSERT_TRUE(browser->waitFor("sessionReady"));
    EXPECT_EQ(harness.pipelines().size(), 2U);
}

TEST(DisplayResize, SmallChangesOnlyAskForAKeyFrameAndBigOnesWaitTheirTurn) {
    SessionHarness harness;
    auto browser = harness.connect();
    // 1920 pixels wide, the width against which the resizes below are measured.
    ASSERT_TRUE(browser->joinCapture(nlohmann::json{{"width", 1920}, {"height", 1080}, {"scaleNumerator", 2}}));
    auto first = harness.pipeline();
    // 1900 rounds to 1904 (16 from 1920): unchanged.
    browser->send(R"({"type":"resize","width":1900,"height":1090,"scale":2})");
    ASSERT_TRUE(eventually([&] { return first->unforcedKeyFrames == 1; }));
    // 1950 rounds to 1952 (32 from 1920): the capture is rebuilt.
    browser->send(R"({"type":"resize","width":1950,"height":1080,"scale":2})");
    const auto ready = browser->waitFor("sessionReady");
    ASSERT_TRUE(ready);
    // The width in the answer is the rounded one, not the 1950 asked for.
    EXPECT_EQ((*ready)["pixelWidth"], 1952);
    // Within 3 s another change waits, and the latest is applied when the interval ends.
    browser->send(R"({"type":"resize","width":2560,"height":1440,"scale":2})");
    ASSERT_TRUE(eventually([&] { return harness.pipeline(1)->unforcedKeyFrames == 1; }));
    browser->send(R"({"type":"resize","width":1280,"height":720,"scale":1})");
    // The key frame shows that the second resize has been taken, so it is certain to be the latest
    // when the interval ends.
    ASSERT_TRUE(eventually([&] { return harness.pipeline(1)->unforcedKeyFrames == 2; }));
    // Both resizes are waiting, and neither has built a capture yet.
    EXPECT_EQ(harness.pipelines().size(), 2U);
    ASSERT_TRUE(harness.settle(1));
    harness.advance(3s);
    const auto later = browser->waitFor("sessionReady");
    ASSERT_TRUE(later);
    // The size of the last resize. The one to 2560 was replaced while it waited and never built.
    EXPECT_EQ((*later)["pixelWidth"], 1280);
    EXPECT_EQ((*later)["scale"], 1);
    EXPECT_EQ(harness.pipelines().size(), 3U);
    // Too small, or a negative scale: ignored.
    browser->send(R"({"type":"resize","width":319,"height":720})");
    browser->send(R"({"type":"resize","width":1280,"height":720,"scale":-1})");
    browser->untilSentinel();
    // An ignored resize does not even ask for a key frame, which a small but valid one does.
    EXPECT_EQ(harness.pipeline(2)->unforcedKeyFrames, 0);
}

TEST(RemoteInput, PointerKeysAndTextReachTheDesktop) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture(nlohmann::json{{"width", 1920}, {"height", 1080}, {"scaleNumerator", 1}}));
    browser->send(R"({"type":"pointer","kind":"move","x":1.0,"y":0})");
    browser->send(R"({"type":"pointer","kind":"move","x":1.01,"y":0})");
    browser->send(R"({"type":"pointer","kind":"down","x":0.5,"y":0.5,"button":"secondary"})");
    browser->send(R"({"type":"keyboard","hidUsage":70000,"isDown":true})");
    browser->send(R"({"type":"keyboard","hidUsage":4})");
    browser->send(R"({"type":"keyboard","hidUsage":4,"isDown":true,"modifiers":{"shift":true}})");
    browser->send(R"({"type":"typeText","text":"a\r\nb"})");
    browser->send(R"({"type":"scroll","deltaX":0,"deltaY":-3,"precise":false})");
    browser->untilSentinel();
    // The move to x = 1.01 lies outside the range from 0 to 1. It is dropped, not clamped to the
    // edge.
    ASSERT_EQ(harness.injection->moves.size(), 1U);
    // x = 1 is the last column of the display, where 4294967295 lands.
    EXPECT_EQ(harness.injection->moves[0], (input::ScreenPoint{1919, 0}));
    ASSERT_EQ(harness.injection->buttons.size(), 1U);
    // The secondary button is number 3 in X11's count.
    EXPECT_EQ(harness.injection->buttons[0].button, 3);
    EXPECT_EQ(harness.pipeline()->pointerActivity, 3);
    // The key with Shift, then a, Return (not a line of text) and b, each down and up.
    const auto& keys = harness.injection->keys;
    // One event for the key with Shift and two each for a, Return and b: 1 + 6. The usage 70000
    // and the message without "isDown" add none.
    ASSERT_EQ(keys.size(), 7U);
    EXPECT_TRUE(keys[0].modifiers.shift);
    // Index 0 is the key with Shift, 1 and 2 are a, so 3 is Return going down; 28 is its evdev
    // code. The pair \r\n gives a single Return.
    EXPECT_EQ(keys[3].evdevCode, 28);
    EXPECT_TRUE(keys[3].text.empty());
    EXPECT_EQ(keys[5].text, U"b");
    ASSERT_EQ(harness.injection->scrolls.size(), 1U);
}

TEST(RemoteInput, ViewOnlyBrowsersControlNothing) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture(nlohmann::json{{"viewOnly", true}}));
    browser->send(R"({"type":"pointer","kind":"down","x":0.5,"y":0.5})");
    browser->send(R"({"type":"typeText","text":"rm"})");
    browser->send(R"({"type":"setClipboard","text":"planted"})");
    browser->send(R"({"type":"switchLanguage"})");
    // Not input: still acted on.
    browser->send(R"({"type":"keyframe"})");
    // The checks below mean something only after all the messages have been handled.
    const auto before = browser->untilSentinel();
    // None of the four messages had its effect: no button, no key, no pasteboard write, no change
    // of layout.
    EXPECT_TRUE(harness.injection->buttons.empty());
    EXPECT_TRUE(harness.injection->keys.empty());
    EXPECT_TRUE(harness.pasteboard->writes().empty());
    EXPECT_TRUE(harness.sourceBackend->selected.empty());
    browser->send(R"({"type":"setViewOnly","enabled":false})");
    const auto changed = browser->next();
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->text, R"({"type":"viewOnlyChanged","enabled":false})");
    // The same press as before. It works now, so it was view-only that kept it back.
    browser->send(R"({"type":"pointer","kind":"down","x":0.5,"y":0.5})");
    browser->untilSentinel();
    EXPECT_EQ(harness.injection->buttons.size(), 1U);
}

TEST(RemoteInput, ABrowserThatLeavesLetsGoOfWhatItHolds) {
    SessionHarness harness;
    auto first = harness.connect();
    auto second = harness.connect();
    ASSERT_TRUE(first->joinCapture());
    ASSERT_TRUE(second->joinCapture());
    // Usage 225 is the left Shift key, whose evdev code is 42.
    first->send(R"({"type":"keyboard","hidUsage":225,"isDown":true})");
    first->send(R"({"type":"pointer","kind":"down","x":0.25,"y":0.25})");
    first->untilSentinel();
    // Held by the other browser for the rest of the test, to show that one departure does not let
    // go of another's keys.
    second->send(R"({"type":"keyboard","hidUsage":4,"isDown":true})");
    second->untilSentinel();
    const std::size_t keysBefore = harness.injection->keys.size();

    first->leave();
    ASSERT_TRUE(harness.sessionsFinished(1));
    // Its Shift and its button go up; the other browser's key stays down.
    ASSERT_EQ(harness.injection->keys.size(), keysBefore + 1);
    EXPECT_FALSE(harness.injection->keys.back().isDown);
    EXPECT_EQ(harness.injection->keys.back().evdevCode, 42);
    // The press and its release.
    ASSERT_EQ(harness.injection->buttons.size(), 2U);
    EXPECT_FALSE(harness.injection->buttons.back().isDown);
    // Releasing everything would also lift the key that the second browser still holds.
    EXPECT_EQ(harness.injection->releaseAllCalls, 0);

    second->leave();
    ASSERT_TRUE(harness.sessionsFinished(2));
    // With the last browser gone nobody holds a key, so everything may be released.
    EXPECT_EQ(harness.injection->releaseAllCalls, 1);
}

TEST(RemoteInput, LayoutsAreMatchedInsideTheProcessAndAnnounced) {
    SessionHarness harness;
    // Quotes and a backslash in both names, to be carried through the JSON further down.
    harness.sourceBackend->sources->push_back({"xkb.ru.Russian \"phonetic\" \\", "Русская \"фонетическая\" \\", true});
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    browser->send(R"({"type":"setLanguage","language":"ru; touch /tmp/owned"})");
    // The text contains a parenthesis followed by a quote, which would end a plain raw string;
    // hence the delimiter j.
    browser->send(R"j({"type":"setLanguage","language":"$(id)"})j");
    browser->untilSentinel();
    // A name has to match a known layout. These match none, so nothing was selected.
    EXPECT_TRUE(harness.sourceBackend->selected.empty());
    browser->send(R"({"type":"setLanguage","language":"ru"})");
    const auto changed = browser->waitFor("inputSourceChanged");
    ASSERT_TRUE(changed);
    EXPECT_EQ((*changed)["language"], "RU");
    // Takes in what the selection above still sends, so that the next "inputSourceChanged" is the
    // one from the desktop.
    browser->untilSentinel();
    // A change made on the desktop reaches every browser, names with quotes and backslashes intact.
    auto backend = harness.sourceBackend;
    // Changes the layout on the main queue, as a change made outside the session.
    runtime::MainQueue::async([backend] {
        backend->current = backend->sources->back();
        backend->changed();
    });
    const auto announced = browser->waitFor("inputSourceChanged");
    ASSERT_TRUE(announced);
    EXPECT_EQ((*announced)["name"], "Русская \"фонетическая\" \\");
}

TEST(RemoteInput, OnePermissionAlertPerSessionWithoutAccessibility) {
    SessionHarness::Options options;
    options.accessibility = false;
    SessionHarness harness(options);
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    // Each of the three moves lacks the permission, but the first one alone may raise the alert.
    for (int i = 0; i < 3; ++i)
        browser->send(R"({"type":"pointer","kind":"move","x":0.5,"y":0.5})");
    const auto before = browser->untilSentinel();
    int alerts = 0;
    for (const auto& received : before)
        if (received.type() == "permissionAlert") {
            ++alerts;
            EXPECT_EQ(received.json()["missing"], "accessibility");
        }
    EXPECT_EQ(alerts, 1);
    const auto ready = browser->all();
    // The default of true makes the check fail also when the field is missing.
    EXPECT_EQ(ready.at(2).json().value("accessibilityGranted", true), false);
}

TEST(ClipboardSync, CopiesReachBrowsersButNeverTheirOwnWritesOrSecrets) {
    SessionHarness harness;
    auto first = harness.connect();
    auto second = harness.connect();
    ASSERT_TRUE(first->joinCapture());
    ASSERT_TRUE(second->joinCapture());
    // The monitor first only learns the count.
    harness.advance(400ms);
    harness.pasteboard->copyElsewhere(PasteboardItem{.plainText = "copied on the host"});
    // One interval of the monitor, in which it sees that the count has changed.
    harness.advance(400ms);
    for (const auto& browser : {first, second}) {
        const auto data = browser->waitFor("clipboardData");
        ASSERT_TRUE(data);
        EXPECT_EQ((*data)["text"], "copied on the host");
    }
    // A browser's write, and a password the host copied, go to nobody.
    first->send(R"({"type":"setClipboard","text":"from the browser"})");
    first->untilSentinel();
    EXPECT_EQ(harness.pasteboard->plainText(), "from the browser");
    // Lets the monitor pass over the browser's own write before the next copy is made.
    harness.advance(400ms);
    harness.pasteboard->copyElsewhere(PasteboardItem{.plainText = "hunter2", .concealed = true});
    harness.advance(400ms);
    harness.advance(400ms);
    // Everything up to the sentinel is looked at, so a late copy of either text would be found.
    for (const auto& browser : {first, second})
        for (const auto& received : browser->untilSentinel())
            EXPECT_NE(received.type(), "clipboardData") << received.text;
    first->send(R"({"type":"getClipboard"})");
    const auto asked = first->waitFor("clipboardData");
    ASSERT_TRUE(asked);
    // Asking directly does get an answer, but one without the concealed text.
    EXPECT_FALSE(asked->contains("text"));
}

TEST(ClipboardSync, PastesAreDeduplicatedAndImagesArePNGInAPrivateFile) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    // The keys posted so far, so that those of the paste can be counted from here.
    const std::size_t keys = harness.injection->keys.size();
    browser->send(R"({"type":"pasteText","text":"once"})");
    browser->untilSentinel();
    harness.advance(500ms);
    // Half a second after the first paste and with another text: it is dropped for coming too
    // soon, not for being the same.
    browser->send(R"({"type":"pasteText","text":"twice"})");
    browser->untilSentinel();
    // The paste chord, once: Control down, V down, V up, Control up, with its pauses.
    ASSERT_TRUE(harness.settle(1));
    harness.advance(30ms, 1);
    harness.advance(50ms, 1);
    harness.advance(30ms);
    const std::vector<input::KeyRequest> posted = harness.injection->awaitKeys(keys + 4);
    // Exactly four new events, so the second paste posted no chord.
    ASSERT_EQ(posted.size(), keys + 4);
    // The second event is V going down, which has to carry Control to mean paste.
    EXPECT_TRUE(posted[keys + 1].modifiers.control);
    EXPECT_EQ(harness.pasteboard->plainText(), "once");
    // Leaves the time in which pastes are dropped behind, before the image is sent.
    harness.advance(1s);

    // A JPEG from the browser lands as PNG, with a private file beside it.
    const std::optional<Bytes> jpeg = image::encodeJPEG({8, 8, std::vector<std::uint8_t>(256, 200)}, 0.85);
    // The image has 8 by 8 pixels of four bytes each, 256 in all.
    ASSERT_TRUE(jpeg);
    browser->send(text({{"type", "setImageClipboard"}, {"data", base64::encode(*jpeg)}}));
    browser->send(R"({"type":"setImageClipboard","data":"not base64"})");
    browser->untilSentinel();
    const std::optional<Bytes> png = harness.pasteboard->png();
    ASSERT_TRUE(png);
    // Judged by the bytes themselves: the JPEG was converted, not just stored in the PNG's place.
    EXPECT_EQ(image::sniffImageFormat(*png), image::ImageFormat::png);
    const std::optional<std::string> file = harness.pasteboard->content().fileURL;
    ASSERT_TRUE(file);
    const std::string folder = "file://" + (harness.folder.path() / "paste").string() + "/";
    EXPECT_TRUE(file->starts_with(folder)) << *file;
    // No further slash after the folder, so the file lies directly in it.
    EXPECT_EQ(file->find('/', folder.size()), std::string::npos) << *file;
    // The text "once" and the image. Neither the dropped paste nor the data that is no base64
    // wrote anything.
    EXPECT_EQ(harness.pasteboard->writes().size(), 2u);
}

TEST(CursorFollowing, ShapeChangesReachEveryBrowser) {
    SessionHarness harness;
    auto first = harness.connect();
    auto second = harness.connect();
    ASSERT_TRUE(first->joinCapture());
    // View-only limits what a browser may control, not what it is shown.
    ASSERT_TRUE(second->joinCapture(nlohmann::json{{"viewOnly", true}}));
    ASSERT_TRUE(harness.settle());
    harness.cursorSource->show({21, 2, 2, 1, 1, "xterm", std::vector<std::uint32_t>(4, 0xFF000000)});
    // One tick of the cursor's polling.
    harness.advance(50ms);
    for (const auto& browser : {first, second}) {
        std::optional<nlohmann::json> style;
        // The admission sends a cursor as well. Styles with another seed are passed over until the
        // new one comes, or until waitFor gives up.
        do
            style = browser->waitFor("cursorStyle");
        while (style && (*style)["seed"] != 21);
        ASSERT_TRUE(style);
        // The cursor named "xterm" is announced to browsers as "text".
        EXPECT_EQ((*style)["style"], "text");
    }
}

TEST(CursorFollowing, ACursorUnreadableAtFirstReachesTheBrowserOnceItCanBeRead) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    ASSERT_TRUE(harness.settle());
    const cursor::CursorImage beam{22, 2, 2, 1, 1, "xterm", std::vector<std::uint32_t>(4, 0xFF000000)};
    harness.cursorSource->show(beam);
    // The new shape is known by its serial, but its image cannot be read.
    harness.cursorSource->failReads();
    harness.advance(50ms);
    std::optional<nlohmann::json> style;
    do
        style = browser->waitFor("cursorStyle");
    while (style && (*style)["seed"] != 22);
    ASSERT_TRUE(style);
    // The browser gets the fallback under the new seed, so that it does not keep showing the old
    // shape.
    EXPECT_EQ((*style)["style"], "default");
    // Readable again without a change of serial: the next tick sends it (after the admission's own copy
    // of the fallback, which may arrive late).
    harness.cursorSource->show(beam);
    harness.advance(50ms);
    do
        style = browser->waitFor("cursorStyle");
    while (style && (*style)["style"] == "default");
    ASSERT_TRUE(style);
    // The seed is the same as that of the fallback. The coordinator must therefore remember that
    // the image is still owed, and not go by the seed alone.
    EXPECT_EQ((*style)["seed"], 22);
    EXPECT_EQ((*style)["style"], "text");
}

TEST(WebSessionLoop, DiagnosticsAreCappedPrivateAndRare) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->logIn(SessionHarness::password));
    browser->send(text({{"type", "debugReport"}, {"report", std::string(100'000, 'x')}}));
    // Sent right after the first report, so it is dropped.
    browser->send(R"({"type":"debugReport","report":"too soon"})");
    browser->untilSentinel();
    const std::filesystem::path file = harness.folder.path() / "support" / "client_debug.txt";
    ASSERT_TRUE(std::filesystem::exists(file));
    // The report is cut at 65,536 bytes of its 100,000, and 300 more leave room for the line the
    // server adds.
    EXPECT_LT(std::filesystem::file_size(file), 64 * 1024 + 300);
    // Readable and writable by the owner alone.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // A second file for this client, named by the first eight characters of its id.
    EXPECT_TRUE(std::filesystem::exists(harness.folder.path() / "support" /
                                        ("client_debug_" + browser->id().substr(0, 8) + ".txt")));
    // One second later the next report is accepted.
    harness.advance(1s);
    browser->send(R"({"type":"debugReport","report":"later"})");
    browser->untilSentinel();
    std::ifstream in(file);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Position 0 means that the file begins with the new report, so the old one was replaced and
    // not added to. The count of clients is 0 because this browser logged in but never joined a
    // capture.
    EXPECT_EQ(content.rfind("later\nServer: auth=true, clients=0, ptrs=0", 0), 0U) << content;
}

TEST(WebSessionLoop, RestartRequestsAnswerWithTheServicesText) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->logIn(SessionHarness::password));
    // The user name comes with spaces and a line break around it.
    browser->send(R"({"type":"authRestart","password":"wrong","username":"  root \n"})");
    const auto refused = browser->waitFor("authRestartResult");
    ASSERT_TRUE(refused);
    EXPECT_FALSE((*refused)["success"]);
    // The browser is shown the service's own text.
    EXPECT_EQ((*refused)["message"], "Неверный пароль администратора");
    // No user name this time, and the refusal before it does not block the request.
    browser->send(R"({"type":"authRestart","password":"admin"})");
    const auto done = browser->waitFor("authRestartResult");
    ASSERT_TRUE(done);
    EXPECT_TRUE((*done)["success"]);
}

} // namespace
} // namespace orvant
