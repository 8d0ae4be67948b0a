/*
 * Drives browser sessions against a harness with a clock the tests move by hand, checking what a
 * browser may do before login, after it and during a change of keys. A test browser sends sealed
 * or plain messages, and the tests read back the replies, the close reason and the files or
 * capture requests the host left behind. Silence is checked by comparing the replies returned by
 * untilSentinel with an expected list. Timed behaviour needs its order kept: let the host settle,
 * advance the clock, then look.
 */
#include "edition/AppEditionConfig.h"
#include "security/Base64.h"
#include "web-bridge/shared-capture/BrowserMediaFrames.h"
#include "web-bridge/testing/BrowserSessionHarness.h"

#include <fstream>

#include <gtest/gtest.h>
#include <thread>

namespace orvant {
namespace {

using namespace std::chrono_literals;
using testing::SessionHarness;
using testing::TestBrowser;
using testing::eventually;
using testing::fakeAccessUnit;
using testing::text;
using testing::typesOf;

TEST(BrowserSession, BeforeLoginOnlyTheHandshakeAndTheLoginAct) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->agreeEncryption());
    browser->send(R"({"type":"capabilities"})");
    browser->send(R"({"type":"pointer","kind":"down","x":0.5,"y":0.5})");
    browser->send(R"({"type":"debugReport","report":"hello"})");
    browser->send(R"({"type":"getClipboard"})");
    browser->send(text({{"type", "auth"}, {"password", SessionHarness::password}}));
    // The four messages before the login went out first, so an answer to one of them would arrive
    // here in place of "authResult".
    const auto first = browser->next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->type(), "authResult") << "nothing before the login was answered";
    EXPECT_TRUE(first->json()["success"]);
    EXPECT_TRUE(first->sealed);
    // Silence is not enough, since a message could act without a reply. So the traces are checked
    // too: no capture was requested, no button pressed and no report file written.
    EXPECT_TRUE(harness.requests().empty());
    EXPECT_TRUE(harness.injection->buttons.empty());
    EXPECT_FALSE(std::filesystem::exists(harness.folder.path() / "support" / "client_debug.txt"));

    // A second login is ignored; plain messages are ignored once encryption is ready.
    browser->send(text({{"type", "auth"}, {"password", "wrong"}}));
    // An accepted "setViewOnly" is answered with "viewOnlyChanged", so the empty list below shows
    // that the plain message was dropped as well as the second login.
    browser->sendPlain(R"({"type":"setViewOnly","enabled":true})");
    EXPECT_EQ(typesOf(browser->untilSentinel()), std::vector<std::string>{});
    EXPECT_EQ(browser->plainAfterReady(), 0);
    EXPECT_EQ(browser->unopened(), 0);
}

TEST(BrowserSession, SealedInputIsTakenOnceInOrder) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->logIn(SessionHarness::password));
    // An envelope replayed, or one whose payload is no base64, opens nothing.
    const std::string envelope = browser->peer.sealEnvelope(R"({"type":"setViewOnly","enabled":true})");
    browser->sendRaw(WebSocketMessage::text(envelope));
    browser->sendRaw(WebSocketMessage::text(envelope));
    browser->sendRaw(WebSocketMessage::text(R"({"type":"e2ee","payload":"%%%"})"));
    // The same text is sealed a second time, now as a binary frame. It is a message of its own,
    // not a replay of the envelope, and must be taken once.
    const Bytes frame = browser->peer.sealFrame(R"({"type":"setViewOnly","enabled":true})");
    browser->sendRaw(WebSocketMessage::binary(frame));
    browser->sendRaw(WebSocketMessage::binary(frame));
    const auto replies = browser->untilSentinel();
    // Five messages went in and two replies come out, for the first envelope and the first binary
    // frame. An accepted replay would add a third; a session ended by the broken payload would
    // lose the second.
    ASSERT_EQ(typesOf(replies), (std::vector<std::string>{"viewOnlyChanged", "viewOnlyChanged"}));
}

TEST(BrowserSession, LoginTriesTheCredentialsInOrderAndFailsSlowly) {
    std::vector<std::string> tried;
    std::mutex triedLock;
    SessionHarness::Options options;
    // The list and its lock are declared before the harness and so outlive it, which keeps these
    // references valid for as long as the host can call. The lock is needed because the call may
    // come from a thread other than the test's.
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
    // Three credentials in one message: the grant is refused, the empty reconnect token is passed
    // over without asking the verifier, and the password succeeds. The verifier therefore sees
    // "grant_bad" and then "right", and the early refusal does not end the login.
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
    // The clock may move only once the delayed close is waiting on it. A delay started after the
    // advance would count from the later time, and the close would not come.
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

// The lock-out is named in the edition's words, by which that edition's client tells it from a wrong
// password.
TEST(BrowserSession, TheOwnPasswordCheckSharesTheLockOutAndNamesItInTheEditionsLanguage) {
    SessionHarness harness;
    auto wrong = harness.connect();
    ASSERT_TRUE(wrong->agreeEncryption());
    wrong->send(R"({"type":"auth","password":"guess"})");
    EXPECT_EQ((*wrong->waitFor("authResult"))["error"], "Incorrect password");
    // The refused guess is counted once with the lock-out.
    EXPECT_EQ(harness.lockoutFailures, 1);

    harness.lockedOutSeconds = 42;
    // The edition is shared by the whole process, so the running one is kept here and put back
    // after the loop for the tests that follow.
    const AppEditionConfig running = AppEditionConfig::current();
    const std::pair<AppEditionConfig, std::string> editions[] = {
        {AppEditionConfig::ru(), "Вход временно заблокирован на 42 сек. из-за неверных попыток."},
        {AppEditionConfig::global(), "Login locked for 42s due to failed attempts."},
    };
    for (const auto& [edition, expected] : editions) {
        // The edition is set before the browser connects. The password sent is the right one, so
        // the refusal can come only from the lock-out, and its 42 seconds must appear in the text.
        AppEditionConfig::setCurrent(edition);
        auto locked = harness.connect();
        ASSERT_TRUE(locked->agreeEncryption());
        locked->send(text({{"type", "auth"}, {"password", SessionHarness::password}}));
        EXPECT_EQ((*locked->waitFor("authResult"))["error"], expected);
    }
    AppEditionConfig::setCurrent(running);

    harness.lockedOutSeconds.reset();
    auto right = harness.connect();
    ASSERT_TRUE(right->logIn(SessionHarness::password));
    // One success, although the right password was sent three times: the two attempts made during
    // the lock-out did not count.
    EXPECT_EQ(harness.lockoutSuccesses, 1);
}

TEST(BrowserSession, ARelayedChannelTakesNoLoginInClear) {
    SessionHarness harness;
    auto browser = harness.connect();
    // The password is right, so the refusal comes from its being sent without a handshake first.
    browser->sendPlain(text({{"type", "auth"}, {"password", SessionHarness::password}}));
    const auto result = browser->waitFor("authResult");
    ASSERT_TRUE(result);
    EXPECT_FALSE((*result)["success"]);
    ASSERT_TRUE(harness.settle(2));
    harness.advance(150ms);
    EXPECT_EQ(browser->waitClosed(), "disconnect");
}

TEST(BrowserSession, HandshakesAreFewAndABadOneChangesNothing) {
    SessionHarness harness;
    auto browser = harness.connect();
    // A key of the wrong size, and a nonce that is no base64.
    browser->sendPlain(text({{"type", "e2ee_client_hello"},
                             {"client_ecdh_pub", base64::encode(Bytes(64, 0x04))},
                             {"client_nonce", base64::encode(Bytes(32, 1))}}));
    // An uncompressed P-256 point takes 65 bytes, 0x04 and two coordinates of 32 bytes. The 64
    // sent here are one short, and the well-formed nonce leaves the key as the one thing to
    // refuse.
    EXPECT_EQ((*browser->waitFor("e2ee_error"))["error"], "Invalid ECDH P-256 public key format");
    browser->sendPlain(text({{"type", "e2ee_client_hello"},
                             {"client_ecdh_pub", base64::encode(browser->peer.publicKeyX963())},
                             {"client_nonce", "not base64!"}}));
    const auto invalid = browser->next();
    ASSERT_TRUE(invalid);
    // This time the key is good and the nonce is not. The whole text is compared, so the order of
    // its fields counts too.
    EXPECT_EQ(invalid->text, R"({"type":"e2ee_error","error":"Invalid e2ee_client_hello parameters"})");
    // The third agrees; a fourth is not answered at all, and the keys stay.
    ASSERT_TRUE(browser->agreeEncryption());
    // Had this hello replaced the keys, the login sealed after it would not open on the host. The
    // login succeeds, and the browser has seen one host hello for its four requests.
    browser->send(browser->peer.clientHello());
    browser->send(text({{"type", "auth"}, {"password", SessionHarness::password}}));
    const auto result = browser->waitFor("authResult");
    ASSERT_TRUE(result);
    EXPECT_TRUE((*result)["success"]);
    EXPECT_EQ(browser->helloCount(), 1);
}

TEST(BrowserSession, ANewHandshakeOfAWatchingClientAnnouncesItsKeysFirst) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    browser->untilSentinel();
    auto pipeline = harness.pipeline();
    // Frames flow from a second thread all through the handshake, so that some fall before the
    // change of keys, some during it and some after. Units 0, 10, 20 and so on are key frames.
    std::atomic<bool> streaming{true};
    std::thread frames([&] {
        for (int i = 0; streaming; ++i)
            pipeline->emit(fakeAccessUnit(i % 10 == 0, 500, i / 30.0));
    });
    const int forced = pipeline->forcedKeyFrames;
    // The result is kept and not asserted yet: a failed ASSERT returns from the test, and
    // destroying a thread that was not joined ends the process.
    const bool agreed = browser->agreeEncryption();
    // The new keys are in place once the loop has taken the next message.
    browser->untilSentinel();
    streaming = false;
    frames.join();
    ASSERT_TRUE(agreed);
    // What was left out during the hello is made good by a key frame.
    EXPECT_GT(pipeline->forcedKeyFrames, forced);
    // With the thread stopped, this unit makes sure that at least one frame is sealed after the
    // handshake.
    pipeline->emit(fakeAccessUnit(true, 500, 10));
    ASSERT_TRUE(browser->waitForFrame(BrowserMediaFrames::accessUnitTag));
    // Every frame, before the hello and after it, opened with the keys the browser had.
    EXPECT_EQ(browser->unopened(), 0);
    EXPECT_EQ(browser->plainAfterReady(), 0);
}

TEST(BrowserSession, TextsSentDuringANewHandshakeArriveAfterItSealedWithTheNewKeys) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    browser->untilSentinel();
    const std::uint64_t generation = harness.coordinator->currentSourceGeneration();
    // The hold must be set before the handshake starts, or the hello could pass before the capture
    // fails. The handshake then runs on its own thread, because it cannot finish until this one
    // releases the hello.
    browser->holdNextHello();
    std::atomic<bool> agreed{false};
    std::thread handshake([&] { agreed = browser->agreeEncryption(); });
    ASSERT_TRUE(browser->helloHeld());
    // The capture fails while the host's hello is on its way: the restart's "sessionReady" comes meanwhile.
    harness.pipeline()->emit(CaptureFailure{ServerCaptureError::streamStopped()});
    // The restart waits on the harness's clock, so it has to be pending before the 250 ms pass.
    ASSERT_TRUE(harness.settle(1));
    harness.advance(250ms);
    // Detached, then the new capture installed: its "sessionReady" has been handed to the client.
    ASSERT_TRUE(eventually([&] { return harness.coordinator->currentSourceGeneration() >= generation + 2; }));
    browser->releaseHello();
    handshake.join();
    ASSERT_TRUE(agreed);
    const auto ready =
        browser->nextWhere([](const TestBrowser::Received& r) { return r.type() == "sessionReady"; });
    ASSERT_TRUE(ready) << "the restart's sessionReady was lost";
    EXPECT_TRUE(ready->sealed);
    EXPECT_EQ(browser->unopened(), 0);
    EXPECT_EQ(browser->plainAfterReady(), 0);
}

TEST(BrowserSession, TheLoginDeadlineClosesStrangersOnly) {
    SessionHarness harness;
    auto stranger = harness.connect();
    auto member = harness.connect();
    ASSERT_TRUE(member->logIn(SessionHarness::password));
    ASSERT_TRUE(harness.settle(1));
    // 29 s leave the stranger connected and one more closes it, which puts the deadline at 30 s.
    // The member connected at about the same time but has logged in, so the deadline no longer
    // applies to it.
    harness.advance(29s, 1);
    EXPECT_FALSE(stranger->isClosed());
    harness.advance(1s);
    EXPECT_EQ(stranger->waitClosed(), "timeout");
    EXPECT_FALSE(member->isClosed());
}

TEST(BrowserSession, DiagnosticsAreCappedPrivateAndRare) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->logIn(SessionHarness::password));
    browser->send(text({{"type", "debugReport"}, {"report", std::string(100'000, 'x')}}));
    // The clock has not moved since the first report, so this one comes too soon. A report is
    // taken again after the 1 s advance below.
    browser->send(R"({"type":"debugReport","report":"too soon"})");
    browser->untilSentinel();
    const std::filesystem::path file = harness.folder.path() / "support" / "client_debug.txt";
    ASSERT_TRUE(std::filesystem::exists(file));
    // The report is cut to 64 KiB, 65,536 of the 100,000 characters sent; the other 300 bytes
    // leave room for the lines the host adds.
    EXPECT_LT(std::filesystem::file_size(file), 64 * 1024 + 300);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(std::filesystem::exists(harness.folder.path() / "support" /
                                        ("client_debug_" + browser->id().substr(0, 8) + ".txt")));
    harness.advance(1s);
    browser->send(R"({"type":"debugReport","report":"later"})");
    browser->untilSentinel();
    std::ifstream in(file);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Searching backwards from position 0 matches only at the start of the file, so the later
    // report has replaced the first and was not appended to it. The browser is logged in but has
    // not joined the capture, hence "clients=0".
    EXPECT_EQ(content.rfind("later\nServer: auth=true, clients=0, ptrs=0", 0), 0U) << content;
}

TEST(BrowserSession, RestartRequestsAnswerWithTheServicesText) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->logIn(SessionHarness::password));
    // In the raw string \n stays two characters, which JSON turns into a line feed, so the user
    // name arrives with blanks and a line break around it.
    browser->send(R"({"type":"authRestart","password":"wrong","username":"  root \n"})");
    const auto refused = browser->waitFor("authRestartResult");
    ASSERT_TRUE(refused);
    EXPECT_FALSE((*refused)["success"]);
    EXPECT_EQ((*refused)["message"], "Неверный пароль администратора");
    // The refusal before it does not block a second request on the same session, and the user name
    // may be left out.
    browser->send(R"({"type":"authRestart","password":"admin"})");
    const auto done = browser->waitFor("authRestartResult");
    ASSERT_TRUE(done);
    EXPECT_TRUE((*done)["success"]);
}

} // namespace
} // namespace orvant
