/*
 * Changes the fake host cursor and checks the style messages that reach joined browsers. A tick on
 * the harness clock picks up the change, so each step shows a cursor, advances time and then reads
 * messages. Older style messages may still be queued, which is why the tests loop until the
 * expected one appears.
 */
#include "web-bridge/testing/BrowserSessionHarness.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

using namespace std::chrono_literals;
using testing::SessionHarness;

TEST(CursorFollowing, ShapeChangesReachEveryBrowser) {
    SessionHarness harness;
    auto first = harness.connect();
    auto second = harness.connect();
    ASSERT_TRUE(first->joinCapture());
    // A view-only browser follows the cursor too.
    ASSERT_TRUE(second->joinCapture(nlohmann::json{{"viewOnly", true}}));
    ASSERT_TRUE(harness.settle());
    harness.cursorSource->show({21, 2, 2, 1, 1, "xterm", std::vector<std::uint32_t>(4, 0xFF000000)});
    harness.advance(50ms);
    for (const auto& browser : {first, second}) {
        std::optional<nlohmann::json> style;
        // Skips styles with other seeds; the loop also ends when waitFor returns nothing, which
        // the assertion below reports.
        do
            style = browser->waitFor("cursorStyle");
        while (style && (*style)["seed"] != 21);
        ASSERT_TRUE(style);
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
    // Set after show, so the new serial is seen but its image cannot be read, and seed 22 goes out
    // as "default".
    harness.cursorSource->failReads();
    harness.advance(50ms);
    std::optional<nlohmann::json> style;
    do
        style = browser->waitFor("cursorStyle");
    while (style && (*style)["seed"] != 22);
    ASSERT_TRUE(style);
    EXPECT_EQ((*style)["style"], "default");
    // Readable again without a change of serial: the next tick sends it (after the admission's own copy
    // of the fallback, which may arrive late).
    harness.cursorSource->show(beam);
    harness.advance(50ms);
    do
        style = browser->waitFor("cursorStyle");
    while (style && (*style)["style"] == "default");
    ASSERT_TRUE(style);
    // The seed is still 22, so comparing seeds alone would have left the browser on the fallback.
    EXPECT_EQ((*style)["seed"], 22);
    EXPECT_EQ((*style)["style"], "text");
}

} // namespace
} // namespace orvant
