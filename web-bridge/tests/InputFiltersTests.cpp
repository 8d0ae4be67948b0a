#include "input/AccessibilityStatus.h"
#include "platform/input/testing/FakeInjectionBackend.h"
#include "platform/runtime/RunBlocking.h"
#include "platform/runtime/testing/FakeClock.h"
#include "platform/runtime/testing/ManualContext.h"
#include "web-bridge/sessions/InjectorSink.h"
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

// A session that goes with input still queued for the desktop, and the sink with it: the queued work
// still reaches the injector, which lives until it has.
TEST(InjectorSinkTest, WorkQueuedWhenTheSinkGoesStillReachesTheInjector) {
    runtime::testing::ManualContext sessions;
    runtime::testing::ManualContext desktop; // the sink's strand runs here
    runtime::testing::FakeClock clock;
    auto backend = std::make_shared<input::testing::FakeInjectionBackend>();
    AccessibilityStatus accessibility([] { return true; }, clock);
    InputInjector::Dependencies dependencies;
    dependencies.backend = backend;
    dependencies.accessibility = &accessibility;
    dependencies.clock = &clock;
    dependencies.toggleInputSource = [] {};
    // An allocation of its own, which the weak pointer below does not keep: a use after its end is seen.
    std::shared_ptr<InputInjector> injector(new InputInjector(std::move(dependencies)));
    const std::weak_ptr<InputInjector> watched = injector;
    auto sink = std::make_shared<InjectorSink>(std::move(injector), desktop.executor());

    auto released = sessions.spawn<InjectionFailure>(
        [sink = std::weak_ptr<InjectorSink>(sink)](std::stop_token) { return sink.lock()->releaseAll(); });
    // The session's side runs up to the hop onto the injector's strand, then the sink goes.
    sessions.settle();
    ASSERT_EQ(backend->releaseAllCalls, 0);
    sink.reset();
    desktop.settle();
    sessions.settle();

    ASSERT_TRUE(released.finished());
    EXPECT_EQ(released.get(), std::nullopt);
    EXPECT_EQ(backend->releaseAllCalls, 2); // the queued one, then the injector's own as it ends
    EXPECT_TRUE(watched.expired());
}

} // namespace
} // namespace orvant
