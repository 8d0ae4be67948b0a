#include "platform/power/x11/X11DisplayControl.h"
#include "platform/x11/testing/TestDisplay.h"

#include <gtest/gtest.h>
#include <xcb/screensaver.h>

namespace orvant::power {
namespace {

std::uint8_t screenSaverState(x11::X11Connection& connection) {
    return connection
        .reply(xcb_screensaver_query_info_reply,
               xcb_screensaver_query_info(connection.xcb(), connection.root()), "ScreenSaverQueryInfo")
        ->state;
}

// A round trip: the server has handled every request `connection` sent before it. Requests of two
// connections are not ordered, so a test syncs the connection under test before looking from its own.
void sync(x11::X11Connection& connection) {
    connection.reply(xcb_get_input_focus_reply, xcb_get_input_focus(connection.xcb()), "GetInputFocus");
}

void forceScreenSaver(x11::X11Connection& connection, std::uint8_t mode) {
    connection.check(xcb_force_screen_saver_checked(connection.xcb(), mode), "ForceScreenSaver");
}

TEST(X11DisplayControlTest, ActivityEndsTheScreenSaverThatCountsAsSleep) {
    auto display = x11::testing::TestDisplay::open();
    auto powerConnection = x11::X11Connection::open("power");
    X11DisplayControl control(powerConnection);

    forceScreenSaver(display.connection(), XCB_SCREEN_SAVER_ACTIVE);
    EXPECT_EQ(screenSaverState(display.connection()), XCB_SCREENSAVER_STATE_ON);
    EXPECT_TRUE(control.isDisplayAsleep());

    control.declareUserActivity();
    sync(*powerConnection);
    EXPECT_EQ(screenSaverState(display.connection()), XCB_SCREENSAVER_STATE_OFF);
    EXPECT_FALSE(control.isDisplayAsleep());
}

TEST(X11DisplayControlTest, SleepBlocksNestAndNeverBreakTheConnection) {
    auto display = x11::testing::TestDisplay::open();
    auto connection = x11::X11Connection::open("power");
    X11DisplayControl control(connection);
    {
        auto first = control.preventDisplaySleep();
        auto second = control.preventDisplaySleep();
        first.reset();
        control.declareUserActivity();
    }
    // An extension request the display lacks would have closed the connection.
    EXPECT_FALSE(control.isDisplayAsleep());
    EXPECT_TRUE(connection->isUsable());
}

TEST(X11DisplayControlTest, TheNudgeMovesThePointerOnePixelAndBack) {
    auto display = x11::testing::TestDisplay::open();
    auto window = display.createWindow({100, 100, 400, 300});
    auto& connection = display.connection();
    connection.check(
        xcb_warp_pointer_checked(connection.xcb(), XCB_NONE, connection.root(), 0, 0, 0, 0, 300, 250),
        "WarpPointer");
    window->waitFor(XCB_MOTION_NOTIFY);
    window->clearEvents();

    X11DisplayControl control(x11::X11Connection::open("power"));
    control.nudgePointer();
    std::vector<std::pair<int, int>> moves;
    for (int i = 0; i < 2; ++i) {
        auto event = window->waitFor(XCB_MOTION_NOTIFY);
        const auto& motion = reinterpret_cast<const xcb_motion_notify_event_t&>(*event);
        moves.emplace_back(motion.root_x, motion.root_y);
    }
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{301, 250}, {300, 250}}));
    EXPECT_EQ(display.pointerPosition(), (std::pair<std::int32_t, std::int32_t>{300, 250}));
}

} // namespace
} // namespace orvant::power
