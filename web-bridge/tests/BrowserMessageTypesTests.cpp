// The host against the browser protocol's one list of message types (apps/web-client/messages.json), which
// the page's tests check against the page: every type and member the host sends is listed, every listed
// one is sent, and every type listed for the host has its effect here. A rename on either side fails.
#include "platform/image/ImageCodec.h"
#include "platform/log/testing/StderrLines.h"
#include "platform/runtime/testing/Eventually.h"
#include "security/Base64.h"
#include "web-bridge/shared-capture/BrowserMediaFrames.h"
#include "web-bridge/testing/BrowserSessionHarness.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace orvant {
namespace {

using namespace std::chrono_literals;
using testing::SessionHarness;
using testing::TestBrowser;

nlohmann::json messageList() {
    std::ifstream file(ORVANT_MESSAGE_TYPES);
    return nlohmann::json::parse(file);
}

std::set<std::string> names(const nlohmann::json& array) {
    return std::set<std::string>(array.begin(), array.end());
}

// A message of `type` came, or comes within the guard time (what came meanwhile stays in the history).
bool replied(TestBrowser& browser, const char* type) {
    for (const TestBrowser::Received& received : browser.all())
        if (received.type() == type)
            return true;
    return browser.waitFor(type).has_value();
}

// One browser takes the host through everything it says: a refused and an agreed handshake, the login,
// the stream with its frames, the replies to the page's requests, the host's own announcements, and a
// capture that fails for another browser.
std::vector<TestBrowser::Received> everythingTheHostSays() {
    SessionHarness::Options options;
    options.accessibility = false;
    SessionHarness harness(options);
    harness.sourceBackend->sources->push_back({"xkb.ru.Russian", "Русская", true});
    harness.cursorSource->show({9, 2, 2, 0, 0, "xterm", std::vector<std::uint32_t>(4, 0xFF000000)});
    auto browser = harness.connect();
    browser->sendPlain(nlohmann::json{{"type", "e2ee_client_hello"},
                                      {"client_ecdh_pub", base64::encode(Bytes(64, 0x04))},
                                      {"client_nonce", base64::encode(Bytes(32, 1))}}
                           .dump());
    EXPECT_TRUE(replied(*browser, "e2ee_error"));
    EXPECT_TRUE(browser->joinCapture());
    harness.pipeline()->emit(testing::fakeAccessUnit(true, 100));
    AudioChunk chunk;
    chunk.numFrames = 2;
    chunk.pcmData = {1, 2, 3, 4, 5, 6, 7, 8};
    harness.pipeline()->emitAudio(chunk);
    EXPECT_TRUE(browser->waitForFrame(BrowserMediaFrames::audioTag));
    for (const char* text : {R"({"type":"pointer","kind":"move","x":0.5,"y":0.5})",
                             R"({"type":"setViewOnly","enabled":true})", R"({"type":"setViewOnly","enabled":false})",
                             R"({"type":"setLanguage","language":"ru"})", R"({"type":"authRestart","password":"x"})"})
        browser->send(text);
    for (const char* type : {"cursorStyle", "permissionAlert", "viewOnlyChanged", "inputSourceChanged", "authRestartResult"})
        EXPECT_TRUE(replied(*browser, type)) << type;
    browser->untilSentinel();
    harness.coordinator->notifyAutostartChanged();
    EXPECT_TRUE(replied(*browser, "autostartChanged"));
    harness.coordinator->disconnectAllClients("emergency_disconnect");
    EXPECT_TRUE(replied(*browser, "server_disconnect"));
    std::vector<TestBrowser::Received> said = browser->all();

    SessionHarness failing;
    auto refused = failing.connect();
    EXPECT_TRUE(refused->logIn(SessionHarness::password));
    // The start and its one retry fail.
    failing.failingStarts = 2;
    refused->send(R"({"type":"capabilities"})");
    EXPECT_TRUE(failing.settle(1));
    failing.advance(250ms);
    EXPECT_TRUE(replied(*refused, "error"));
    for (TestBrowser::Received& received : refused->all())
        said.push_back(std::move(received));
    return said;
}

TEST(BrowserMessageTypes, TheHostSendsTheListedTypesWithTheListedMembersAndFrames) {
    const nlohmann::json list = messageList();
    std::set<std::string> typesSeen;
    std::set<int> tagsSeen;
    for (const TestBrowser::Received& received : everythingTheHostSays()) {
        if (!received.isText) {
            ASSERT_FALSE(received.frame.empty());
            tagsSeen.insert(received.frame[0]);
            if (received.sealed)
                tagsSeen.insert(list["frames"]["sealed"].get<int>());
            continue;
        }
        const nlohmann::json message = received.json();
        const std::string type = received.type();
        typesSeen.insert(type);
        if (received.sealed)
            typesSeen.insert("e2ee");
        ASSERT_TRUE(list["toPage"].contains(type)) << "not in the list: " << received.text;
        std::set<std::string> members = names(list["toPage"][type]["read"]);
        members.merge(names(list["toPage"][type]["unread"]));
        for (const auto& [member, value] : message.items())
            EXPECT_TRUE(member == "type" || members.contains(member)) << type << " has the unlisted member " << member;
    }
    std::set<std::string> listed;
    for (const auto& [type, members] : list["toPage"].items())
        listed.insert(type);
    EXPECT_EQ(typesSeen, listed);
    std::set<int> listedTags;
    for (const auto& [name, tag] : list["frames"].items())
        listedTags.insert(tag.get<int>());
    EXPECT_EQ(tagsSeen, listedTags);
}

// What shows that the host took a message of a type: a reply, or what it did to the desktop, the
// clipboard, the capture or its log; `forced` counts the key frames forced before it was sent.
struct Effect {
    std::string fields; // the message's members after its type, as JSON text
    std::function<bool(SessionHarness&, TestBrowser&, int forced)> seen;
};


std::string jpegData() {
    const std::optional<Bytes> jpeg = image::encodeJPEG({8, 8, std::vector<std::uint8_t>(256, 200)}, 0.85);
    return jpeg ? base64::encode(*jpeg) : std::string();
}

TEST(BrowserMessageTypes, EveryTypeListedForTheHostHasItsEffect) {
    testing::StderrLines log;
    const std::string image = jpegData();
    const std::map<std::string, Effect> effects{
        {"pointer", {R"("kind":"down","x":0.5,"y":0.5)", [](auto& h, auto&, int) { return !h.injection->buttons.empty(); }}},
        {"scroll", {R"("deltaX":0,"deltaY":-3,"precise":false)", [](auto& h, auto&, int) { return !h.injection->scrolls.empty(); }}},
        {"keyboard", {R"("hidUsage":4,"isDown":true)", [](auto& h, auto&, int) { return !h.injection->keys.empty(); }}},
        {"typeText", {R"("text":"a")", [](auto& h, auto&, int) { return !h.injection->keys.empty(); }}},
        {"switchLanguage", {"", [](auto&, auto& b, int) { return replied(b, "inputSourceChanged"); }}},
        {"setLanguage", {R"("language":"ru")", [](auto&, auto& b, int) { return replied(b, "inputSourceChanged"); }}},
        {"setClipboard", {R"("text":"copied")", [](auto& h, auto&, int) { return h.pasteboard->plainText() == "copied"; }}},
        {"pasteText", {R"("text":"pasted")", [](auto& h, auto&, int) { return h.pasteboard->plainText() == "pasted"; }}},
        {"setImageClipboard", {R"("data":")" + image + '"', [](auto& h, auto&, int) { return h.pasteboard->png().has_value(); }}},
        {"pasteImage", {R"("data":")" + image + '"', [](auto& h, auto&, int) { return h.pasteboard->png().has_value(); }}},
        {"getClipboard", {"", [](auto&, auto& b, int) { return replied(b, "clipboardData"); }}},
        {"keyframe", {"", [](auto& h, auto&, int forced) { return h.pipeline()->waitForForcedKeyFrames(forced + 1); }}},
        {"resize", {R"("width":1280,"height":720)", [](auto& h, auto&, int) {
             return testing::eventually([&] { return h.requests().size() > 1; });
         }}},
        {"setServerCursor", {R"("show":true)", [](auto& h, auto&, int) { return h.pipeline()->showsCursor.load(); }}},
        {"setAutostart", {R"("enabled":true)", [&log](auto&, auto&, int) {
             return log.countContaining("Web client set autostart to 1") > 0;
         }}},
        {"setViewOnly", {R"("enabled":true)", [](auto&, auto& b, int) { return replied(b, "viewOnlyChanged"); }}},
        {"authRestart", {R"("password":"x")", [](auto&, auto& b, int) { return replied(b, "authRestartResult"); }}},
        // The power manager wakes the display on its own queue.
        {"wake", {"", [&log](auto&, auto&, int) {
             return testing::eventually([&] { return log.countContaining("Waking display") > 0; });
         }}},
        {"debugReport", {R"("report":"hello")", [](auto& h, auto&, int) {
             return std::filesystem::exists(h.folder.path() / "support" / "client_debug.txt");
         }}},
    };
    // The handshake, the sealed envelope, the login and the display's description open every session.
    const std::set<std::string> opening{"e2ee_client_hello", "e2ee", "auth", "capabilities"};
    for (const std::string& type : names(messageList()["toHost"])) {
        SCOPED_TRACE(type);
        SessionHarness harness;
        harness.sourceBackend->sources->push_back({"xkb.ru.Russian", "Русская", true});
        auto browser = harness.connect();
        if (opening.contains(type)) {
            EXPECT_TRUE(browser->joinCapture()) << "the session does not open with \"" << type << '"';
            continue;
        }
        const auto effect = effects.find(type);
        ASSERT_NE(effect, effects.end()) << "no effect known for \"" << type << '"';
        ASSERT_TRUE(browser->joinCapture());
        ASSERT_TRUE(harness.settle());
        const int forced = harness.pipeline()->forcedKeyFrames;
        const std::string& fields = effect->second.fields;
        browser->send(R"({"type":")" + type + '"' + (fields.empty() ? "" : "," + fields) + '}');
        browser->untilSentinel();
        EXPECT_TRUE(effect->second.seen(harness, *browser, forced)) << "the host did not take \"" << type << '"';
    }
}

} // namespace
} // namespace orvant
