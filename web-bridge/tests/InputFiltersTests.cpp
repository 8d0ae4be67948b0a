#include "platform/runtime/RunBlocking.h"
#include "web-bridge/sessions/InputFilters.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace orvant {
namespace {

// Stands for the injector (the X11 suites drive the real one): notes each event it is given.
struct RecordingSink final : InputSink {
    std::vector<std::string> events;

    asio::awaitable<InjectionFailure> pointer(PointerInputEvent event, std::uint32_t displayID) override {
        events.push_back(fmt::format("pointer {} {} ({}, {}) on {}", static_cast<int>(event.kind),
                                     static_cast<int>(event.button), event.normalizedX, event.normalizedY, displayID));
        co_return std::nullopt;
    }
    asio::awaitable<InjectionFailure> keyboard(KeyboardInputEvent event, std::optional<std::string> text) override {
        events.push_back(fmt::format("key {} {}{}", event.hidUsage, event.isDown ? "down" : "up", text ? " " + *text : ""));
        co_return std::nullopt;
    }
    asio::awaitable<InjectionFailure> scroll(ScrollInputEvent) override {
        events.push_back("scroll");
        co_return std::nullopt;
    }
    asio::awaitable<InjectionFailure> type(std::vector<BrowserInput::TypedKey> keys) override {
        events.push_back(fmt::format("type {} keys", keys.size()));
        co_return std::nullopt;
    }
    asio::awaitable<InjectionFailure> releaseAll() override {
        events.push_back("releaseAll");
        co_return std::nullopt;
    }
};

KeyboardInputEvent key(std::uint16_t usage, bool isDown) {
    KeyboardInputEvent event;
    event.hidUsage = usage;
    event.isDown = isDown;
    return event;
}

PointerInputEvent press(PointerEventKind kind, PointerButton button, std::uint32_t x, std::uint32_t y) {
    return {.kind = kind, .normalizedX = x, .normalizedY = y, .button = button};
}

void run(std::function<asio::awaitable<void>()> body) {
    runtime::runBlocking<void>([body = std::move(body)](std::stop_token) { return body(); });
}

// Every kind of event once, and what the sink behind should see of it.
asio::awaitable<void> sendOneOfEach(InputSink& sink) {
    co_await sink.pointer(press(PointerEventKind::buttonDown, PointerButton::left, 1, 2), 3);
    co_await sink.keyboard(key(4, true), std::string("a"));
    co_await sink.scroll(ScrollInputEvent{});
    co_await sink.type(BrowserInput::typedKeys("ab"));
    co_await sink.releaseAll();
}

TEST(InputFilters, ViewOnlyHoldsBackInputButNotTheLettingGo) {
    auto recorder = std::make_shared<RecordingSink>();
    ViewOnlyFilter filter(recorder);
    filter.setViewOnly(true);
    run([&]() -> asio::awaitable<void> { co_await sendOneOfEach(filter); });
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"releaseAll"}));

    recorder->events.clear();
    filter.setViewOnly(false);
    EXPECT_FALSE(filter.isViewOnly());
    run([&]() -> asio::awaitable<void> { co_await sendOneOfEach(filter); });
    const std::string down = fmt::format("pointer {} {} (1, 2) on 3", static_cast<int>(PointerEventKind::buttonDown),
                                         static_cast<int>(PointerButton::left));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{down, "key 4 down a", "scroll", "type 2 keys", "releaseAll"}));
}

std::string up(PointerButton button, std::uint32_t x, std::uint32_t y, std::uint32_t displayID) {
    return fmt::format("pointer {} {} ({}, {}) on {}", static_cast<int>(PointerEventKind::buttonUp),
                       static_cast<int>(button), x, y, displayID);
}

TEST(InputFilters, TrackerLetsGoOfWhatIsStillHeldWhereThePointerLastWas) {
    auto recorder = std::make_shared<RecordingSink>();
    HeldInputTracker tracker(recorder);
    run([&]() -> asio::awaitable<void> {
        co_await tracker.keyboard(key(225, true), std::nullopt);
        co_await tracker.keyboard(key(4, true), std::nullopt);
        co_await tracker.keyboard(key(4, false), std::nullopt);
        co_await tracker.pointer(press(PointerEventKind::buttonDown, PointerButton::left, 10, 20), 5);
        co_await tracker.pointer(press(PointerEventKind::buttonDown, PointerButton::right, 10, 20), 5);
        co_await tracker.pointer(press(PointerEventKind::buttonUp, PointerButton::right, 10, 20), 5);
        co_await tracker.pointer(press(PointerEventKind::absoluteMove, PointerButton::left, 30, 40), 7);
        // Typed text goes down and up by itself: nothing of it stays held.
        co_await tracker.type(BrowserInput::typedKeys("x"));
    });
    const std::size_t passed = recorder->events.size();
    EXPECT_EQ(passed, 8U);

    // Another session is still there: only this one's Shift and left button go up, at the last position.
    run([&]() -> asio::awaitable<void> { co_await tracker.release(false); });
    const std::vector<std::string> released(recorder->events.begin() + static_cast<std::ptrdiff_t>(passed),
                                            recorder->events.end());
    EXPECT_EQ(released, (std::vector<std::string>{"key 225 up", up(PointerButton::left, 30, 40, 7)}));
}

TEST(InputFilters, TheLastSessionLetsGoOfEverything) {
    auto recorder = std::make_shared<RecordingSink>();
    HeldInputTracker tracker(recorder);
    run([&]() -> asio::awaitable<void> {
        co_await tracker.keyboard(key(224, true), std::nullopt);
        co_await tracker.release(true);
    });
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"key 224 down", "key 224 up", "releaseAll"}));
}

TEST(InputFilters, AViewOnlySessionsChainHoldsNothing) {
    auto recorder = std::make_shared<RecordingSink>();
    const InputChain chain = InputChain::inFrontOf(recorder);
    chain.front->setViewOnly(true);
    run([&]() -> asio::awaitable<void> {
        co_await chain.front->keyboard(key(225, true), std::nullopt);
        co_await chain.front->pointer(press(PointerEventKind::buttonDown, PointerButton::left, 1, 1), 1);
        co_await chain.held->release(false);
    });
    EXPECT_TRUE(recorder->events.empty());
}

} // namespace
} // namespace orvant
