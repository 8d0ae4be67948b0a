#include "platform/power/testing/FakeKeepAwakeLauncher.h"
#include "platform/power/testing/FakeLockState.h"
#include "platform/power/testing/FakeProcessSignaller.h"
#include "platform/power/testing/FakeSleepInhibitor.h"
#include "platform/power/x11/X11DisplayControl.h"
#include "platform/runtime/testing/FakeClock.h"
#include "platform/runtime/testing/ManualContext.h"
#include "platform/x11/testing/TestDisplay.h"
#include "server-core/power/PowerAssertionManager.h"

#include <future>
#include <gtest/gtest.h>
#include <xcb/screensaver.h>

namespace orvant {
namespace {

PowerAssertionPlatform platformOn(std::shared_ptr<x11::X11Connection> connection,
                                  std::shared_ptr<power::testing::FakeLockState> lockState, runtime::Clock& clock) {
    return PowerAssertionPlatform{std::make_shared<power::testing::FakeSleepInhibitor>(),
                                  std::make_shared<power::testing::FakeKeepAwakeLauncher>(),
                                  std::move(lockState),
                                  std::make_shared<power::X11DisplayControl>(std::move(connection)),
                                  std::make_shared<power::testing::FakeProcessSignaller>(),
                                  &clock,
                                  "/nonexistent/orvant-power-supply",
                                  {}};
}

// The manager's display wake on the test display: the screen saver is reset every time, the pointer
// nudged one pixel and back only while the screen is locked or the display sleeps (its screen saver runs).
TEST(PowerAssertionDisplayTest, AWakeResetsTheScreenSaverAndNudgesOnlyWhenLockedOrAsleep) {
    auto display = x11::testing::TestDisplay::open();
    auto& connection = display.connection();
    auto window = display.createWindow({100, 100, 400, 300});

    runtime::testing::ManualContext context;
    runtime::testing::FakeClock clock;
    auto lockState = std::make_shared<power::testing::FakeLockState>();
    auto powerConnection = x11::X11Connection::open("power");
    auto manager = PowerAssertionManager::create(platformOn(powerConnection, lockState, clock), context.executor());

    struct Case {
        bool locked;
        bool screenSaverRunning;
        bool nudged;
    };
    for (const auto& c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}}) {
        connection.check(
            xcb_warp_pointer_checked(connection.xcb(), XCB_NONE, connection.root(), 0, 0, 0, 0, 300, 250),
            "WarpPointer");
        window->waitFor(XCB_MOTION_NOTIFY);
        connection.check(xcb_force_screen_saver_checked(connection.xcb(), c.screenSaverRunning
                                                                              ? XCB_SCREEN_SAVER_ACTIVE
                                                                              : XCB_SCREEN_SAVER_RESET),
                         "ForceScreenSaver");
        lockState->setScreenLocked(c.locked);
        window->clearEvents();

        manager->wakeDisplay();
        context.settle();
        clock.advance(std::chrono::milliseconds(350));
        context.settle();
        // Requests of two connections are not ordered: the server has handled the manager's once this
        // round trip on its connection is answered.
        powerConnection->reply(xcb_get_input_focus_reply, xcb_get_input_focus(powerConnection->xcb()),
                               "GetInputFocus");

        const auto saver = connection.reply(xcb_screensaver_query_info_reply,
                                            xcb_screensaver_query_info(connection.xcb(), connection.root()),
                                            "ScreenSaverQueryInfo");
        EXPECT_EQ(saver->state, XCB_SCREENSAVER_STATE_OFF) << c.locked << c.screenSaverRunning;
        // A warp of our own marks the end: any nudge comes before its motion.
        connection.check(
            xcb_warp_pointer_checked(connection.xcb(), XCB_NONE, connection.root(), 0, 0, 0, 0, 200, 200),
            "WarpPointer");
        std::vector<std::pair<int, int>> moves;
        for (;;) {
            auto event = window->waitFor(XCB_MOTION_NOTIFY);
            const auto& motion = reinterpret_cast<const xcb_motion_notify_event_t&>(*event);
            if (motion.root_x == 200 && motion.root_y == 200)
                break;
            moves.emplace_back(motion.root_x, motion.root_y);
        }
        using Moves = std::vector<std::pair<int, int>>;
        const Moves expected = c.nudged ? Moves{{301, 250}, {300, 250}} : Moves{};
        EXPECT_EQ(moves, expected) << c.locked << c.screenSaverRunning;
    }
}

// The server closes the power role's connection; the wake queued next fails on it on the pool, and that
// task alone is lost: the pool's context, and the process, go on.
TEST(PowerAssertionDisplayTest, AWakeOnAClosedXConnectionLosesTheTaskNotTheProcess) {
    auto display = x11::testing::TestDisplay::open();
    auto& connection = display.connection();
    runtime::testing::FakeClock clock;
    auto powerConnection = x11::X11Connection::open("power");
    const runtime::Executor executor = runtime::nextExecutor();
    auto manager = PowerAssertionManager::create(
        platformOn(powerConnection, std::make_shared<power::testing::FakeLockState>(), clock), executor);

    const xcb_window_t owned = xcb_generate_id(powerConnection->xcb());
    powerConnection->check(xcb_create_window_checked(powerConnection->xcb(), XCB_COPY_FROM_PARENT, owned,
                                                     powerConnection->root(), 0, 0, 1, 1, 0,
                                                     XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr),
                           "CreateWindow");
    connection.check(xcb_kill_client_checked(connection.xcb(), owned), "KillClient");
    EXPECT_THROW(powerConnection->reply(xcb_get_input_focus_reply, xcb_get_input_focus(powerConnection->xcb()),
                                        "GetInputFocus"),
                 x11::X11Error);

    manager->wakeDisplay();
    // The context takes handlers in order: this one runs after the failed wake.
    std::promise<void> after;
    boost::asio::post(executor, [&after] { after.set_value(); });
    after.get_future().get();
}

} // namespace
} // namespace orvant
