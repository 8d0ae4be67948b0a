/*
 * Sends raw JSON messages through a browser session and checks what comes out at fake desktop
 * backends, so parsing, range checks, view-only and the release of held input are tested as one
 * path. The harness owns the fakes for injection, pasteboard and input sources, and hands out
 * browsers that must join a capture first. Messages are handled apart from the test's own flow, so
 * a test waits for a sentinel, a named reply or the end of a session before it reads what a fake
 * has recorded.
 */
#include "platform/runtime/MainQueue.h"
#include "web-bridge/testing/BrowserSessionHarness.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

using testing::SessionHarness;

TEST(InputRouter, PointerKeysAndTextReachTheDesktop) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture(nlohmann::json{{"width", 1920}, {"height", 1080}, {"scaleNumerator", 1}}));
    browser->send(R"({"type":"pointer","kind":"move","x":1.0,"y":0})");
    // Just past the right edge: the move is dropped, not clamped to the last column, which is why
    // a single move is expected below.
    browser->send(R"({"type":"pointer","kind":"move","x":1.01,"y":0})");
    browser->send(R"({"type":"pointer","kind":"down","x":0.5,"y":0.5,"button":"secondary"})");
    // 70000 does not fit the 16 bits of a HID usage, and the next message has no isDown. Both are
    // dropped without ending the session, as the messages after them still arrive.
    browser->send(R"({"type":"keyboard","hidUsage":70000,"isDown":true})");
    browser->send(R"({"type":"keyboard","hidUsage":4})");
    browser->send(R"({"type":"keyboard","hidUsage":4,"isDown":true,"modifiers":{"shift":true}})");
    browser->send(R"({"type":"typeText","text":"a\r\nb"})");
    browser->send(R"({"type":"scroll","deltaX":0,"deltaY":-3,"precise":false})");
    browser->untilSentinel();
    ASSERT_EQ(harness.injection->moves.size(), 1U);
    // x = 1 is the last column of the display, where 4294967295 lands.
    EXPECT_EQ(harness.injection->moves[0], (input::ScreenPoint{1919, 0}));
    ASSERT_EQ(harness.injection->buttons.size(), 1U);
    EXPECT_EQ(harness.injection->buttons[0].button, 3);
    EXPECT_EQ(harness.pipeline()->pointerActivity, 3);
    // The key with Shift, then a, Return (not a line of text) and b, each down and up.
    const auto& keys = harness.injection->keys;
    // One event for the Shift key press, then three typed characters with two events each: 1 + 3 *
    // 2 = 7. The pair \r\n counts as one Return, so index 3 is Return going down and index 5 is b
    // going down.
    ASSERT_EQ(keys.size(), 7U);
    EXPECT_TRUE(keys[0].modifiers.shift);
    EXPECT_EQ(keys[3].evdevCode, 28);
    EXPECT_TRUE(keys[3].text.empty());
    EXPECT_EQ(keys[5].text, U"b");
    ASSERT_EQ(harness.injection->scrolls.size(), 1U);
}

TEST(InputRouter, ViewOnlyBrowsersControlNothing) {
    SessionHarness harness;
    auto browser = harness.connect();
    // View-only is asked for in the join itself, so there is no moment in which the first messages
    // could still control the desktop.
    ASSERT_TRUE(browser->joinCapture(nlohmann::json{{"viewOnly", true}}));
    browser->send(R"({"type":"pointer","kind":"down","x":0.5,"y":0.5})");
    browser->send(R"({"type":"typeText","text":"rm"})");
    browser->send(R"({"type":"setClipboard","text":"planted"})");
    browser->send(R"({"type":"switchLanguage"})");
    // Not input: still acted on.
    browser->send(R"({"type":"keyframe"})");
    const auto before = browser->untilSentinel();
    // One check for each of the four messages held back: button, typed text, clipboard and
    // language.
    EXPECT_TRUE(harness.injection->buttons.empty());
    EXPECT_TRUE(harness.injection->keys.empty());
    EXPECT_TRUE(harness.pasteboard->writes().empty());
    EXPECT_TRUE(harness.sourceBackend->selected.empty());
    browser->send(R"({"type":"setViewOnly","enabled":false})");
    const auto changed = browser->next();
    ASSERT_TRUE(changed);
    // Compared as a whole string, so a renamed, added or reordered field fails here.
    EXPECT_EQ(changed->text, R"({"type":"viewOnlyChanged","enabled":false})");
    browser->send(R"({"type":"pointer","kind":"down","x":0.5,"y":0.5})");
    browser->untilSentinel();
    // One and not two: the press sent while view-only was on has been discarded, not kept for
    // later.
    EXPECT_EQ(harness.injection->buttons.size(), 1U);
}

// Two sessions share one desktop, so the end of one may release only what that session pressed.
// Only the last to go may release everything.
TEST(InputRouter, ABrowserThatLeavesLetsGoOfWhatItHolds) {
    SessionHarness harness;
    auto first = harness.connect();
    auto second = harness.connect();
    ASSERT_TRUE(first->joinCapture());
    ASSERT_TRUE(second->joinCapture());
    first->send(R"({"type":"keyboard","hidUsage":225,"isDown":true})");
    first->send(R"({"type":"pointer","kind":"down","x":0.25,"y":0.25})");
    first->untilSentinel();
    second->send(R"({"type":"keyboard","hidUsage":4,"isDown":true})");
    second->untilSentinel();
    const std::size_t keysBefore = harness.injection->keys.size();

    first->leave();
    // The releases are part of the session's end, so the counts are read only once it has
    // finished.
    ASSERT_TRUE(harness.sessionsFinished(1));
    // Its Shift and its button go up; the other browser's key stays down.
    ASSERT_EQ(harness.injection->keys.size(), keysBefore + 1);
    EXPECT_FALSE(harness.injection->keys.back().isDown);
    // 42 is the evdev code of left Shift, the key that HID calls 225.
    EXPECT_EQ(harness.injection->keys.back().evdevCode, 42);
    // The press and its release, both from the first browser.
    ASSERT_EQ(harness.injection->buttons.size(), 2U);
    EXPECT_FALSE(harness.injection->buttons.back().isDown);
    EXPECT_EQ(harness.injection->releaseAllCalls, 0);

    second->leave();
    ASSERT_TRUE(harness.sessionsFinished(2));
    EXPECT_EQ(harness.injection->releaseAllCalls, 1);
}

// The language is looked up among the sources the backend lists. The first text begins with a
// valid code, so matching by prefix would select a source here and fail the test.
TEST(InputRouter, LayoutsAreMatchedInsideTheProcessAndAnnounced) {
    SessionHarness harness;
    harness.sourceBackend->sources->push_back({"xkb.ru.Russian \"phonetic\" \\", "Русская \"фонетическая\" \\", true});
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    browser->send(R"({"type":"setLanguage","language":"ru; touch /tmp/owned"})");
    // The text holds a parenthesis followed by a quote, which would end a plain raw string, hence
    // the delimiter j.
    browser->send(R"j({"type":"setLanguage","language":"$(id)"})j");
    browser->untilSentinel();
    EXPECT_TRUE(harness.sourceBackend->selected.empty());
    browser->send(R"({"type":"setLanguage","language":"ru"})");
    const auto changed = browser->waitFor("inputSourceChanged");
    ASSERT_TRUE(changed);
    EXPECT_EQ((*changed)["language"], "RU");
    // Reads past whatever the selection still sends, so that the next inputSourceChanged awaited
    // is the one from the desktop.
    browser->untilSentinel();
    // A change made on the desktop reaches every browser, names with quotes and backslashes intact.
    auto backend = harness.sourceBackend;
    // The new source is set before changed() is called, so whoever reads the current source on
    // that signal finds the Russian one added at the start.
    runtime::MainQueue::async([backend] {
        backend->current = backend->sources->back();
        backend->changed();
    });
    const auto announced = browser->waitFor("inputSourceChanged");
    ASSERT_TRUE(announced);
    EXPECT_EQ((*announced)["name"], "Русская \"фонетическая\" \\");
}

TEST(InputRouter, OnePermissionAlertPerSessionWithoutAccessibility) {
    SessionHarness::Options options;
    options.accessibility = false;
    SessionHarness harness(options);
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    // Three moves, each one refused for want of the permission, must lead to one alert and not
    // three.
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
    // The default is true, so a message without the field fails the check just as a wrong value
    // does.
    EXPECT_EQ(ready.at(2).json().value("accessibilityGranted", true), false);
}

} // namespace
} // namespace orvant
