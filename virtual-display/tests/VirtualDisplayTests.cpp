/*
 * Creates virtual displays on a real X11 screen and checks, after each creation, refusal and
 * release, that the monitor list, the screen size and the pointer's reach agree. Each test starts
 * from a room with a 1920x1080 screen and asks for displays through the small helpers, which turn
 * a size and a serial into an owning handle. Dropping that handle gives the display back, so the
 * order of the resets is what most tests are about. Expected sizes are sums of widths and the
 * greatest height, because displays are laid side by side.
 */
#include "platform/display/testing/ScreenWithRoom.h"
#include "virtual-display/VirtualDisplay.h"
#include "virtual-display/VirtualDisplayError.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

using display::testing::ScreenWithRoom;
using OwnedDisplay = std::unique_ptr<display::VirtualMonitorHandle>;

OwnedDisplay make(std::uint32_t width, std::uint32_t height, std::uint32_t scale, std::uint32_t serial,
                  double pixelsPerInch) {
    return makeVirtualDisplay(display::VirtualMonitorHost::system(),
                              VirtualDisplayDescriptor(width, height, 60, scale, serial, pixelsPerInch));
}

// Scale 1 and 110 pixels per inch are both accepted values, so tests that use this vary only the
// size and the serial.
OwnedDisplay create(std::uint32_t width, std::uint32_t height, std::uint32_t serial) {
    return make(width, height, 1, serial, 110.0);
}

// Empty once the monitor has gone. It reads the ID from the handle, so a test that has already
// reset its handle must look up a saved ID instead.
std::optional<x11::X11Monitor> monitorOf(const ScreenWithRoom& room, const display::VirtualMonitorHandle& display) {
    return x11::monitorWithID(room.monitors(), display.displayID());
}

class VirtualDisplayTest : public ::testing::Test {
protected:
    // Where the pointer ends when sent to the middle of `bounds`: the server keeps it inside its outputs.
    std::pair<std::int32_t, std::int32_t> pointerSentToMiddleOf(const x11::X11Rect& bounds) const {
        x11::X11Connection& connection = room.connection();
        // With no source window and the root as destination, the coordinates are absolute on the
        // screen. A 1280x800 monitor at (1920, 0) sends the pointer to (2560, 400).
        xcb_warp_pointer(connection.xcb(), XCB_NONE, connection.root(), 0, 0, 0, 0,
                         static_cast<std::int16_t>(bounds.x + static_cast<std::int32_t>(bounds.width / 2)),
                         static_cast<std::int16_t>(bounds.y + static_cast<std::int32_t>(bounds.height / 2)));
        return room.display().pointerPosition();
    }
    // Halves with the same integer division as the warp above, so the two results can be compared
    // exactly, odd sizes included.
    static std::pair<std::int32_t, std::int32_t> middleOf(const x11::X11Rect& bounds) {
        return {bounds.x + static_cast<std::int32_t>(bounds.width / 2),
                bounds.y + static_cast<std::int32_t>(bounds.height / 2)};
    }

    // Built anew for each test. Handles local to a test body are destroyed before this member, so
    // displays go back while the room still exists.
    ScreenWithRoom room{1920, 1080};
};

TEST_F(VirtualDisplayTest, ACreatedDisplayIsAMonitorBesideTheOthersUntilReleased) {
    ASSERT_TRUE(display::VirtualMonitorHost::system().isAvailable());
    const x11::X11Rect screenBefore = room.screen();
    // Taken before the creation, so the loop below does not compare the new monitor with itself.
    const auto monitorsBefore = room.monitors();

    OwnedDisplay display = create(1280, 800, 4242);
    // Kept apart from the handle, because the lookup after the reset still needs it.
    const std::uint32_t displayID = display->displayID();

    auto monitor = monitorOf(room, *display);
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->bounds, (x11::X11Rect{1920, 0, 1280, 800}));
    EXPECT_FALSE(monitor->primary);
    EXPECT_FALSE(monitor->onOutput);
    // 1920 + 1280 = 3200 wide. The height stays 1080 because the new display is only 800 high.
    EXPECT_EQ(room.screen(), (x11::X11Rect{0, 0, 3200, 1080}));
    for (const auto& other : monitorsBefore) {
        EXPECT_FALSE(other.bounds.intersects(monitor->bounds));
    }
    // The physical display stays the main one.
    EXPECT_EQ(x11::mainMonitor(room.monitors())->bounds, room.physical());

    EXPECT_EQ(display->bounds(), monitor->bounds);
    display.reset();
    EXPECT_FALSE(x11::monitorWithID(room.monitors(), displayID));
    EXPECT_EQ(room.monitors().size(), monitorsBefore.size());
    EXPECT_EQ(room.screen(), screenBefore);
}

TEST_F(VirtualDisplayTest, DisplaysAtOnceNeverOverlapAndTheScreenShrinksAsEachGoes) {
    // Both are read before anything is created, so the end of the test can tell whether the old
    // mode is shown again and no added mode stays in the list.
    const auto shownBefore = room.shownMode();
    const auto modesBefore = room.outputModes();
    OwnedDisplay first = create(1280, 800, 5001);
    OwnedDisplay second = create(1440, 1200, 5002);
    EXPECT_NE(first->displayID(), second->displayID());
    auto one = monitorOf(room, *first);
    auto two = monitorOf(room, *second);
    ASSERT_TRUE(one && two);
    EXPECT_FALSE(one->bounds.intersects(two->bounds));
    EXPECT_FALSE(one->bounds.intersects(room.physical()));
    EXPECT_FALSE(two->bounds.intersects(room.physical()));
    // 4640 wide, and 1200 high because the second display is taller than the physical one.
    EXPECT_EQ(room.screen(), (x11::X11Rect{0, 0, 1920 + 1280 + 1440, 1200}));
    // Being listed as a monitor is not enough: if no output covered the area, the server would
    // hold the pointer back and the positions would differ.
    EXPECT_EQ(pointerSentToMiddleOf(one->bounds), middleOf(one->bounds));
    EXPECT_EQ(pointerSentToMiddleOf(two->bounds), middleOf(two->bounds));
    EXPECT_EQ(pointerSentToMiddleOf(room.physical()), middleOf(room.physical()));

    // The first goes: the second still needs the screen as it is, and can still be pointed into.
    first.reset();
    // The gap left by the first display is not closed up: the second keeps its place, so the
    // screen keeps its full width.
    EXPECT_EQ(room.screen(), (x11::X11Rect{0, 0, 1920 + 1280 + 1440, 1200}));
    EXPECT_TRUE(monitorOf(room, *second));
    EXPECT_EQ(pointerSentToMiddleOf(two->bounds), middleOf(two->bounds));
    second.reset();
    EXPECT_EQ(room.screen(), (x11::X11Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(room.shownMode(), shownBefore);
    EXPECT_EQ(room.outputModes(), modesBefore);
}

// The last display to go is not always the first made: the screen and the output shrink to what is left.
TEST_F(VirtualDisplayTest, TheOutputShrinksWithTheScreenWhenTheLastDisplayGoesFirst) {
    OwnedDisplay first = create(1280, 800, 5003);
    OwnedDisplay second = create(1440, 1200, 5004);
    const auto one = monitorOf(room, *first);
    ASSERT_TRUE(one);
    second.reset();
    // Without the 1440x1200 display the width falls from 4640 to 3200 and the height from 1200 to
    // 1080, since the remaining 800 is less than the physical height.
    EXPECT_EQ(room.screen(), (x11::X11Rect{0, 0, 1920 + 1280, 1080}));
    EXPECT_EQ(pointerSentToMiddleOf(one->bounds), middleOf(one->bounds));
    first.reset();
    EXPECT_EQ(room.screen(), (x11::X11Rect{0, 0, 1920, 1080}));
}

TEST_F(VirtualDisplayTest, RefusalsThrowTheirCaseAndLeaveTheScreenAlone) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t scale;
        double pixelsPerInch;
        std::int32_t code;
        const char* message;
    };
    // 1921 is not a multiple of 2, while 1920 and 1200 both divide evenly by 3, so the second row
    // shows that the scale 3 itself is refused. The density rows lie just outside 50 to 600.
    const Case cases[] = {
        {1921, 1200, 2, 220.0, 2, "invalid dimensions or scale factor"},
        {1920, 1200, 3, 220.0, 2, "invalid dimensions or scale factor"},
        {1920, 1200, 1, 49.9, 3, "pixels-per-inch is outside the accepted range"},
        {1920, 1200, 1, 600.1, 3, "pixels-per-inch is outside the accepted range"},
        // Wider than the framebuffer can grow beside the physical display.
        {8192, 1200, 1, 220.0, 4,
         "CGVirtualDisplay rejected the descriptor: the screen cannot grow to hold the monitor"},
    };
    const auto monitorsBefore = room.monitors();
    for (const Case& c : cases) {
        try {
            // A display made by mistake is a temporary, released at the end of this statement, so
            // one failing row does not disturb the next. The rows can share serial 4096 because
            // none of them holds it.
            make(c.width, c.height, c.scale, 4096, c.pixelsPerInch);
            ADD_FAILURE() << c.width << "x" << c.height << " was made";
        } catch (const VirtualDisplayError& refusal) {
            EXPECT_EQ(refusal.code(), c.code) << c.width << "x" << c.height;
            EXPECT_STREQ(refusal.what(), c.message);
        }
    }
    EXPECT_EQ(room.monitors().size(), monitorsBefore.size());
    EXPECT_EQ(room.screen(), (x11::X11Rect{0, 0, 1920, 1080}));

    // 50 and 600 pixels per inch are the accepted bounds.
    EXPECT_TRUE(make(640, 400, 2, 4097, 50.0));
    EXPECT_TRUE(make(640, 400, 2, 4098, 600.0));

    // A serial already in use names a monitor that exists: refused rather than redefined.
    OwnedDisplay held = create(640, 400, 4099);
    try {
        // The earlier handle is still alive here, which is what keeps its serial in use.
        create(640, 400, 4099);
        ADD_FAILURE() << "a second monitor of the same name was made";
    } catch (const VirtualDisplayError& refusal) {
        EXPECT_EQ(refusal.code(), 4);
    }
}

// Released by hand and then dropped, a display goes back once: the screen is as it was.
TEST_F(VirtualDisplayTest, AReleasedDisplayGoesBackOnce) {
    OwnedDisplay display = create(1280, 800, 4300);
    // A second display makes a repeated release visible: if it took away more than its own
    // monitor, this one would suffer.
    OwnedDisplay other = create(640, 400, 4301);
    const std::uint32_t displayID = display->displayID();
    display->release();
    display->release();
    EXPECT_FALSE(x11::monitorWithID(room.monitors(), displayID));
    // The ID stays readable after the release, though no monitor answers to it any more.
    EXPECT_EQ(display->displayID(), displayID);
    // The destructor runs on a display already released twice by hand, and must leave the
    // remaining one alone.
    display.reset();
    EXPECT_TRUE(monitorOf(room, *other)) << "the other display's monitor stays";
    other.reset();
    EXPECT_EQ(room.screen(), (x11::X11Rect{0, 0, 1920, 1080}));
}

} // namespace
} // namespace orvant
