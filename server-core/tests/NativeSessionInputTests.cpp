/*
 * Drives a streaming session from the viewer's end and checks what the host did with each frame:
 * keys injected, clipboard writes, saved files, restarts and declared activity. Small helpers
 * build payloads, the fixture sends them over the control connection, and fakes record the
 * results. Frames are handled asynchronously, so a test reads the fakes only after handled() or
 * after waiting for a status. Traffic the other way follows a fake clock: a test copies something
 * on the host, calls poll(), then reads the frame.
 */
#include "protocol/ClipboardMessage.h"
#include "protocol/FileTransferMessage.h"
#include "protocol/KeyboardInputEvent.h"
#include "protocol/PointerInputEvent.h"
#include "protocol/ScrollInputEvent.h"
#include "server-core/native/NativeClipboardSync.h"
#include "server-core/tests/NativeServerFixtures.h"

#include <fstream>

namespace orvant::testing {
namespace {

using Status = OrvantServerStatus;
using Type = ControlMessageType;

Bytes keyA() {
    KeyboardInputEvent event;
    event.hidUsage = 4;
    event.isDown = true;
    return event.encodeTLV();
}
// Coordinates are fractions of the full 32-bit range, so 1u << 31 is half of 2^32: the middle of
// the display on both axes.
Bytes pointerMove() {
    PointerInputEvent event;
    event.normalizedX = 1u << 31;
    event.normalizedY = 1u << 31;
    return event.encodeTLV();
}
// The delta is 16.16 fixed point: 65536 / 2^16 is exactly 1.0.
Bytes scrollDown() {
    ScrollInputEvent event;
    event.deltaYFixed16_16 = 65536;
    return event.encodeTLV();
}
Bytes json(std::string_view text) {
    return Bytes(text.begin(), text.end());
}
PasteboardItem copiedText(std::string text, bool concealed = false) {
    PasteboardItem item;
    item.plainText = std::move(text);
    item.concealed = concealed;
    return item;
}
// A format passed as nullopt stays absent from the item, which is how the cases choose what the
// host has to pick from.
PasteboardItem copiedImage(std::optional<Bytes> png, std::optional<Bytes> tiff,
                           std::optional<std::string> text = {}) {
    PasteboardItem item;
    item.png = std::move(png);
    item.tiff = std::move(tiff);
    item.plainText = std::move(text);
    return item;
}
Bytes clipboardText(std::string_view text) {
    return ClipboardMessage{ClipboardFormat::text, Bytes(text.begin(), text.end())}.encodeTLV();
}

// A streaming session whose viewer sends frames; a key-frame request after them tells when the loop has
// handled everything before it, as frames are handled one at a time.
class StreamingSession : public ::testing::Test {
protected:
    // A fatal assertion inside start() only returns from start(), so the wrapper is needed to stop
    // SetUp as well.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(harness.start());
        viewer = harness.streamingViewer();
        capture = harness.capture();
        // The clipboard watcher, asleep between polls.
        ASSERT_TRUE(harness.clock.waitForSleepers(1));
    }

    // Waits for a running total rather than for one request, so keyFrameRequests has to match the
    // number sent in the session. A test that sends requestKeyFrame itself must raise the counter
    // too, or a later call returns before its own request is handled.
    void handled() {
        viewer->send(Type::requestKeyFrame, {});
        ASSERT_TRUE(capture->waitForKeyFrameRequests(++keyFrameRequests));
    }

    // One poll of the clipboard watcher, finished once it sleeps again.
    void poll() {
        harness.clock.advance(NativeClipboardSync::pollInterval);
        ASSERT_TRUE(harness.clock.waitForSleepers(1));
    }

    // A wait of 0ms asks whether a frame is already there. That proves nothing was sent only after
    // poll() has let the watcher finish.
    std::optional<ControlFrame> nextFromHost(std::chrono::milliseconds within = 20s) {
        return nextWithin(*viewer->control->frames(), within);
    }

    ServiceHarness harness;
    std::unique_ptr<Viewer> viewer;
    std::shared_ptr<FakeCapturePipeline> capture;
    std::size_t keyFrameRequests = 0;
};

// Only numbers above the last accepted one count, whatever the frame; a ping is answered with nothing
// but takes its number.
TEST_F(StreamingSession, OnlyNewerSequenceNumbersAreHandled) {
    // nextSequence is the number the next frame would take, so one less is the last number the
    // handshake used.
    const std::uint32_t handshakeLast = viewer->nextSequence - 1;
    // With handshakeLast = n: the key at n is a replay and is dropped, the ping takes n + 1, the
    // key at n + 1 is now stale, and the key at n + 2 is the one injected.
    viewer->send(Type::inputKeyboard, handshakeLast, keyA());
    viewer->send(Type::ping, handshakeLast + 1, {});
    viewer->send(Type::inputKeyboard, handshakeLast + 1, keyA());
    viewer->send(Type::inputKeyboard, handshakeLast + 2, keyA());
    // The numbers above were given by hand. Without this step the request sent by handled() could
    // carry a stale number, be dropped, and leave the wait to time out.
    viewer->nextSequence = handshakeLast + 3;
    handled();
    EXPECT_EQ(harness.injection->keys.size(), 1u);
    EXPECT_EQ(harness.power.activities, 1);
    // Frames arrive in order: the first one from the host is a clipboard copied after the ping, no pong.
    harness.pasteboard->copyElsewhere(copiedText("after the ping"));
    poll();
    auto first = nextFromHost();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->header().type, static_cast<std::uint16_t>(Type::clipboardData));
}

TEST_F(StreamingSession, ViewOnlyDropsTheViewersInputButNotItsRequests) {
    viewer->send(Type::setViewOnly, json(R"({"viewOnly":true})"));
    viewer->send(Type::inputKeyboard, keyA());
    viewer->send(Type::inputPointer, pointerMove());
    viewer->send(Type::inputScroll, scrollDown());
    viewer->send(Type::clipboardData, clipboardText("from the viewer"));
    viewer->send(Type::fileTransfer, FileTransferMessage{"notes.txt", json("text")}.encodeTLV());
    viewer->send(Type::authRestart, json(R"({"password":"pw"})"));
    // The value is a string, not a boolean, so the mode stays view-only and the key after it is
    // dropped as well.
    viewer->send(Type::setViewOnly, json(R"({"viewOnly":"yes"})"));
    viewer->send(Type::inputKeyboard, keyA());
    handled();
    EXPECT_EQ(harness.injection->postedCount(), 0u);
    EXPECT_TRUE(harness.pasteboard->writes().empty());
    EXPECT_TRUE(std::filesystem::is_empty(harness.downloads));
    EXPECT_EQ(harness.waitForRestarts(1).size(), 1u);
    // The two setViewOnly frames and the restart count as activity; the dropped input, clipboard
    // and file do not. Below, the third mode change and the injected key bring the total to 5.
    EXPECT_EQ(harness.power.activities, 3);

    viewer->send(Type::setViewOnly, json(R"({"viewOnly":false})"));
    viewer->send(Type::inputKeyboard, keyA());
    handled();
    EXPECT_EQ(harness.injection->keys.size(), 1u);
    EXPECT_EQ(harness.power.activities, 5);
}

TEST_F(StreamingSession, ATruncatedPointerEndsTheSessionWhileATruncatedClipboardIsIgnored) {
    Bytes truncated = pointerMove();
    truncated.resize(truncated.size() / 2);
    // Sent ahead of the pointer so that the failure can only come from the pointer: the session
    // has to survive this frame to reach the next one.
    viewer->send(Type::clipboardData, Bytes{0x01, 0x00});
    viewer->send(Type::inputPointer, truncated);
    ASSERT_TRUE(harness.statuses.waitForCase<Status::Failed>());
    const Status::Failed failed = std::get<Status::Failed>(harness.statuses.all().back().value());
    EXPECT_NE(failed.text.find("listener remains active"), std::string::npos) << failed.text;
    EXPECT_TRUE(harness.pasteboard->writes().empty());
    // Activity is declared before the payload is read.
    EXPECT_EQ(harness.power.activities, 2);
    // Read straight after the Failed status with no further wait, so the host must end its power
    // activity and release held input before it reports the failure.
    EXPECT_EQ(harness.power.ended, 1);
    EXPECT_EQ(harness.injection->releaseAllCalls, 1);
}

TEST_F(StreamingSession, RestartRequestsFollowTheirJsonRules) {
    struct Case {
        const char* payload;
        std::optional<ServiceHarness::Restart> restart;
    };
    // The first four are refused: no JSON, no object, no password, a password that is not a
    // string. The optional fields never refuse a request: a username is trimmed and counts as
    // absent when blank or of the wrong type, and reopenWindows falls back to true.
    const Case cases[] = {
        {"not json", std::nullopt},
        {R"(["password"])", std::nullopt},
        {R"({"username":"admin"})", std::nullopt},
        {R"({"password":7})", std::nullopt},
        {R"({"password":"a"})", ServiceHarness::Restart{std::nullopt, "a", true}},
        {R"({"password":"b","username":" \n "})", ServiceHarness::Restart{std::nullopt, "b", true}},
        {R"({"password":"c","username":"  admin\t","reopenWindows":false})",
         ServiceHarness::Restart{"admin", "c", false}},
        {R"({"password":"d","username":5,"reopenWindows":"no"})",
         ServiceHarness::Restart{std::nullopt, "d", true}},
    };
    // Built in case order and compared with restarts sorted by password, so the passwords in the
    // cases must be distinct and ascending.
    std::vector<ServiceHarness::Restart> expected;
    for (const Case& c : cases) {
        viewer->send(Type::authRestart, json(c.payload));
        if (c.restart)
            expected.push_back(*c.restart);
    }
    handled();
    // Each restart runs detached, so they finish in any order.
    auto restarts = harness.waitForRestarts(expected.size());
    std::sort(restarts.begin(), restarts.end(),
              [](const auto& a, const auto& b) { return a.password < b.password; });
    ASSERT_EQ(restarts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(restarts[i].password, expected[i].password);
        EXPECT_EQ(restarts[i].username, expected[i].username) << expected[i].password;
        EXPECT_EQ(restarts[i].reopenWindows, expected[i].reopenWindows) << expected[i].password;
    }
}

TEST_F(StreamingSession, TheViewersTextReachesTheClipboardAndIsNotSentBack) {
    viewer->send(Type::clipboardData, clipboardText("from the viewer"));
    // Not UTF-8: the clipboard stays as it was.
    viewer->send(Type::clipboardData, ClipboardMessage{ClipboardFormat::text, Bytes{0x66, 0xFF}}.encodeTLV());
    handled();
    ASSERT_EQ(harness.pasteboard->writes().size(), 1u);
    EXPECT_EQ(harness.pasteboard->content().plainText, "from the viewer");
    // The viewer's text is now the host's clipboard content, and an echo would leave at a poll.
    // Two polls show that it is not sent late either.
    poll();
    poll();
    EXPECT_FALSE(nextFromHost(0ms));

    harness.pasteboard->copyElsewhere(copiedText("copied on the host"));
    poll();
    auto frame = nextFromHost();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->header().type, static_cast<std::uint16_t>(Type::clipboardData));
    // The host's first frame in this session has number 100'001, so this also shows that no
    // earlier frame was sent.
    EXPECT_EQ(frame->header().sequence, 100'001u);
    EXPECT_EQ(ClipboardMessage::decodeTLV(frame->payload()),
              (ClipboardMessage{ClipboardFormat::text, json("copied on the host")}));
}

// What the host's clipboard holds, and what the viewer gets of it: PNG first, TIFF as PNG where it converts,
// text when not empty, nothing secret.
TEST_F(StreamingSession, HostCopiesReachTheViewerInTheirBestForm) {
    const Bytes png{0x89, 'P', 'N', 'G'};
    const Bytes tiff{'I', 'I', 42, 0};
    const Bytes convertedTiff{0x89, 'P', 'N', 'G', 2};
    const Bytes opaqueTiff{'M', 'M', 0, 42};
    // Only this TIFF has a conversion; opaqueTiff has no entry and must therefore go out
    // unconverted.
    harness.pasteboard->pngFor = {{tiff, convertedTiff}};
    struct Case {
        const char* name;
        PasteboardItem copied;
        std::optional<ClipboardMessage> sent;
    };
    const Case cases[] = {
        {"png and text", copiedImage(png, std::nullopt, "text"), ClipboardMessage{ClipboardFormat::png, png}},
        {"tiff only", copiedImage(std::nullopt, tiff), ClipboardMessage{ClipboardFormat::png, convertedTiff}},
        {"tiff that does not convert", copiedImage(std::nullopt, opaqueTiff),
         ClipboardMessage{ClipboardFormat::tiff, opaqueTiff}},
        {"empty text", copiedText(""), std::nullopt},
        {"secret", copiedText("hunter2", true), std::nullopt},
        {"text", copiedText("plain"), ClipboardMessage{ClipboardFormat::text, json("plain")}},
    };
    // Raised only for cases that send something: the first three take 100'001 to 100'003, the
    // empty and secret copies take none, and the last text takes 100'004.
    std::uint32_t sequence = 100'000;
    for (const Case& c : cases) {
        harness.pasteboard->copyElsewhere(c.copied);
        poll();
        auto frame = nextFromHost(c.sent ? 20s : 0ms);
        ASSERT_EQ(frame.has_value(), c.sent.has_value()) << c.name;
        if (!frame)
            continue;
        EXPECT_EQ(frame->header().sequence, ++sequence) << c.name;
        EXPECT_EQ(ClipboardMessage::decodeTLV(frame->payload()), *c.sent) << c.name;
    }
}

TEST_F(StreamingSession, FilesLandInTheDownloadsFolderUnderTheirOwnName) {
    // The directory part is dropped, so the file stays inside the downloads folder. The next file
    // then has the same name and gets a number instead of overwriting the first.
    viewer->send(Type::fileTransfer, FileTransferMessage{"../notes.txt", json("first")}.encodeTLV());
    viewer->send(Type::fileTransfer, FileTransferMessage{"notes.txt", json("second")}.encodeTLV());
    viewer->send(Type::fileTransfer, Bytes{0x01});
    handled();
    // A file that cannot be opened reads as an empty string, so a missing file fails the
    // comparisons below.
    auto text = [](const std::filesystem::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(text(harness.downloads / "notes.txt"), "first");
    EXPECT_EQ(text(harness.downloads / "notes (1).txt"), "second");
    // Exactly two entries: the malformed transfer left no file behind, and the status below shows
    // that it did not end the session.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(harness.downloads), {}), 2);
    EXPECT_TRUE(harness.statuses.all().back().is<Status::Streaming>());
}

} // namespace
} // namespace orvant::testing
