#include "platform/power/x11/X11DisplayControl.h"
#include "platform/x11/testing/TestDisplay.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/dpms.h>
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

bool dpmsEnabled(x11::X11Connection& connection) {
    return connection.reply(xcb_dpms_info_reply, xcb_dpms_info(connection.xcb()), "DPMSInfo")->state != 0;
}

void setDpms(x11::X11Connection& connection, bool enabled) {
    connection.check(enabled ? xcb_dpms_enable_checked(connection.xcb()) : xcb_dpms_disable_checked(connection.xcb()),
                     "DPMSEnable/Disable");
}

// A host killed while it kept the display awake once left DPMS disabled for the whole X server.
TEST(X11DisplayControlTest, AHostThatDiesWhileKeepingTheDisplayAwakeLeavesItsPowerSettingsAsTheyWere) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The dying host is a child, forked before this process opens any connection or thread of its own.
    const pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        // Asked on a plain xcb connection, so a display without DPMS starts no thread in the child.
        xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
        const xcb_query_extension_reply_t* dpmsExtension = xcb_get_extension_data(probe, &xcb_dpms_id);
        const bool hasDpms = dpmsExtension != nullptr && dpmsExtension->present != 0;
        xcb_disconnect(probe);
        if (!hasDpms) {
            (void)::write(ready[1], "nn", 2);
            ::_exit(0);
        }
        auto connection = x11::X11Connection::open("power");
        const char before = dpmsEnabled(*connection) ? 'e' : 'd';
        setDpms(*connection, true);
        X11DisplayControl control(connection);
        auto block = control.preventDisplaySleep();
        sync(*connection);
        const char states[] = {before, dpmsEnabled(*connection) ? 'e' : 'd'};
        (void)::write(ready[1], states, 2);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char states[2] = {};
    ASSERT_EQ(::read(ready[0], states, 2), 2);
    ::close(ready[0]);
    ::kill(host, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(host, &status, 0), host);
    if (states[0] == 'n') {
        GTEST_SKIP() << "the test display has no DPMS (Xvfb never has)";
    }

    auto display = x11::testing::TestDisplay::open();
    const bool enabledAfter = dpmsEnabled(display.connection());
    setDpms(display.connection(), states[0] == 'e');
    EXPECT_EQ(states[1], 'e') << "DPMS was disabled while the block held";
    EXPECT_TRUE(enabledAfter);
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
