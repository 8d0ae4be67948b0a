/*
 * Runs browser sessions against a fake host pasteboard, key injection and clock to check what
 * crosses between them in each direction. Host copies are noticed by a monitor that runs on the
 * harness clock, so the tests advance time before they look for messages. Browser messages are
 * followed by a wait for a sentinel, after which their effect on the pasteboard can be read. The
 * last test takes the echo filter alone, without sessions or time.
 */
#include "platform/image/ImageCodec.h"
#include "security/Base64.h"
#include "server-core/testing/FakePasteboard.h"
#include "web-bridge/sessions/EchoFilteredPasteboard.h"
#include "web-bridge/testing/BrowserSessionHarness.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

using namespace std::chrono_literals;
using testing::SessionHarness;
using testing::text;

// Two browsers are connected because an echo could come back to the writer or leak to the other
// one.
TEST(ClipboardSync, CopiesReachBrowsersButNeverTheirOwnWritesOrSecrets) {
    SessionHarness harness;
    auto first = harness.connect();
    auto second = harness.connect();
    ASSERT_TRUE(first->joinCapture());
    ASSERT_TRUE(second->joinCapture());
    // The monitor first only learns the count.
    harness.advance(400ms);
    harness.pasteboard->copyElsewhere(PasteboardItem{.plainText = "copied on the host"});
    harness.advance(400ms);
    for (const auto& browser : {first, second}) {
        const auto data = browser->waitFor("clipboardData");
        ASSERT_TRUE(data);
        EXPECT_EQ((*data)["text"], "copied on the host");
    }
    // A browser's write, and a password the host copied, go to nobody.
    first->send(R"({"type":"setClipboard","text":"from the browser"})");
    // Waiting for the sentinel means the write has been handled before the pasteboard is read.
    first->untilSentinel();
    EXPECT_EQ(harness.pasteboard->plainText(), "from the browser");
    // Lets the monitor look at the browser's write before the concealed copy replaces it;
    // otherwise the echo would not be tested.
    harness.advance(400ms);
    harness.pasteboard->copyElsewhere(PasteboardItem{.plainText = "hunter2", .concealed = true});
    harness.advance(400ms);
    harness.advance(400ms);
    for (const auto& browser : {first, second})
        for (const auto& received : browser->untilSentinel())
            EXPECT_NE(received.type(), "clipboardData") << received.text;
    // An explicit request is still answered, but for concealed content the answer has no text
    // field at all.
    first->send(R"({"type":"getClipboard"})");
    const auto asked = first->waitFor("clipboardData");
    ASSERT_TRUE(asked);
    EXPECT_FALSE(asked->contains("text"));
}

TEST(ClipboardSync, PastesAreDeduplicatedAndImagesArePNGInAPrivateFile) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    // Joining may already have posted keys, so the chord is counted from here.
    const std::size_t keys = harness.injection->keys.size();
    browser->send(R"({"type":"pasteText","text":"once"})");
    browser->untilSentinel();
    harness.advance(500ms);
    // The text differs from the first paste, yet 500 ms later it is still dropped: neither its
    // text nor a second chord arrives.
    browser->send(R"({"type":"pasteText","text":"twice"})");
    browser->untilSentinel();
    // The paste chord, once: Control down, V down, V up, Control up, with its pauses.
    ASSERT_TRUE(harness.settle(1));
    // The steps of 30, 50 and 30 ms are the pauses between the chord's four key events.
    harness.advance(30ms, 1);
    harness.advance(50ms, 1);
    harness.advance(30ms);
    const std::vector<input::KeyRequest> posted = harness.injection->awaitKeys(keys + 4);
    ASSERT_EQ(posted.size(), keys + 4);
    // Index keys + 1 is the chord's second event, V going down, which has to carry Control.
    EXPECT_TRUE(posted[keys + 1].modifiers.control);
    EXPECT_EQ(harness.pasteboard->plainText(), "once");
    harness.advance(1s);

    // A JPEG from the browser lands as PNG, with a private file beside it.
    const std::optional<Bytes> jpeg = image::encodeJPEG({8, 8, std::vector<std::uint8_t>(256, 200)}, 0.85);
    ASSERT_TRUE(jpeg);
    browser->send(text({{"type", "setImageClipboard"}, {"data", base64::encode(*jpeg)}}));
    browser->send(R"({"type":"setImageClipboard","data":"not base64"})");
    browser->untilSentinel();
    const std::optional<Bytes> png = harness.pasteboard->png();
    ASSERT_TRUE(png);
    EXPECT_EQ(image::sniffImageFormat(*png), image::ImageFormat::png);
    const std::optional<std::string> file = harness.pasteboard->content().fileURL;
    ASSERT_TRUE(file);
    const std::string folder = "file://" + (harness.folder.path() / "paste").string() + "/";
    EXPECT_TRUE(file->starts_with(folder)) << *file;
    // No further slash after the folder prefix means the file lies directly in the paste folder,
    // not in a subfolder.
    EXPECT_EQ(file->find('/', folder.size()), std::string::npos) << *file;
    // The two writes are "once" and the image; the dropped paste and the invalid base64 left the
    // pasteboard alone.
    EXPECT_EQ(harness.pasteboard->writes().size(), 2u);
}

// A copy made elsewhere must count even when it comes right after the host's own write, with no
// look in between.
TEST(ClipboardSync, TheEchoFilterReportsOnlyWhatOthersChanged) {
    auto desktop = std::make_shared<testing::FakePasteboard>();
    EchoFilteredPasteboard pasteboard(desktop);
    EXPECT_FALSE(pasteboard.changedElsewhere()) << "the first look only notes where the content stands";
    EXPECT_FALSE(pasteboard.changedElsewhere());

    pasteboard.write(PasteboardItem{.plainText = "from a browser"});
    EXPECT_FALSE(pasteboard.changedElsewhere()) << "the host's own write is no change to report";
    EXPECT_EQ(pasteboard.plainText(), "from a browser");

    desktop->copyElsewhere(PasteboardItem{.plainText = "copied on the host"});
    EXPECT_TRUE(pasteboard.changedElsewhere());
    EXPECT_FALSE(pasteboard.changedElsewhere()) << "each change is reported once";

    // A write of the host followed by another program's copy: the copy is still reported.
    pasteboard.write(PasteboardItem{.plainText = "again from a browser"});
    desktop->copyElsewhere(PasteboardItem{.plainText = "copied once more"});
    EXPECT_TRUE(pasteboard.changedElsewhere());
}

} // namespace
} // namespace orvant
