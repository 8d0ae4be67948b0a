#include "platform/display/testing/ScreenWithRoom.h"
#include "platform/input/XTestInjectionBackend.h"
#include "platform/runtime/RunBlocking.h"
#include "platform/x11/testing/TestDisplay.h"
#include "server-core/display/DisplayProvisioner.h"

#include <atomic>
#include <gtest/gtest.h>

namespace orvant {
namespace {

std::shared_ptr<ProvisionedDisplay> provision(SessionOffer offer, bool allowPhysicalFallback) {
    DisplayCapabilities viewer;
    viewer.pixelWidth = offer.pixelWidth();
    viewer.physicalWidthMicrometers = 286000;
    std::function<runtime::asio::awaitable<std::shared_ptr<ProvisionedDisplay>>(std::stop_token)> body =
        [=](std::stop_token token) {
            return DisplayProvisioner::provision(viewer, offer, allowPhysicalFallback, 15, token);
        };
    return runtime::runBlocking(body);
}

TEST(DisplayProvisionerX11, AVirtualDisplayOfTheViewersSizeOrThePhysicalOne) {
    display::testing::ScreenWithRoom room(1920, 1080);
    auto made = provision(SessionOffer(1280, 800, 1280, 800, 1, 60, VideoCodec::h264, 8000), false);
    EXPECT_EQ(made->backend(), ProvisionedDisplayBackend::virtualClientNative());
    ASSERT_TRUE(made->display());
    EXPECT_EQ(made->display()->bounds, (x11::X11Rect{1920, 0, 1280, 800}));
    EXPECT_EQ(made->pixelWidth(), 1280);
    EXPECT_EQ(made->pixelHeight(), 800);
    auto monitor = x11::monitorWithID(room.monitors(), made->displayID());
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->bounds, made->display()->bounds);

    made->close();
    EXPECT_FALSE(x11::monitorWithID(room.monitors(), made->displayID()));
    EXPECT_EQ(room.screen(), (x11::X11Rect{0, 0, 1920, 1080}));

    auto physical = provision(SessionOffer(1280, 800, 1280, 800, 1, 60, VideoCodec::h264, 8000), true);
    EXPECT_EQ(physical->backend(), ProvisionedDisplayBackend::physicalFallback("physical display chosen in settings"));
    ASSERT_TRUE(physical->display());
    EXPECT_EQ(physical->display()->bounds, room.physical());
    EXPECT_EQ(physical->pixelWidth(), 1920);
    EXPECT_EQ(physical->pixelHeight(), 1080);
}

// A left click at the middle of a display, placed by the bounds the injector reads for its ID; the press
// as `window` received it.
xcb_button_press_event_t clickMiddle(input::XTestInjectionBackend& injector, std::uint32_t displayID,
                                     x11::testing::TestWindow& window) {
    const input::PointerState state = injector.pointerState(displayID, false);
    if (!state.bounds) {
        throw std::runtime_error("display " + std::to_string(displayID) + " is not found by its ID");
    }
    const input::ScreenPoint middle{state.bounds->x + static_cast<std::int32_t>(state.bounds->width / 2),
                                    state.bounds->y + static_cast<std::int32_t>(state.bounds->height / 2)};
    window.clearEvents();
    injector.button(middle, 1, true, 1);
    injector.button(middle, 1, false, 1);
    const x11::X11Event press = window.waitFor(XCB_BUTTON_PRESS);
    return reinterpret_cast<const xcb_button_press_event_t&>(*press);
}

// The pointer must reach every display a session captures, and input by a display's ID must find it for
// as long as the session lasts, however the monitors change around it. The screen and its output are put
// back as they were once the virtual display goes.
TEST(DisplayProvisionerX11, EveryProvisionedDisplayTakesClicksAtItsMiddle) {
    display::testing::ScreenWithRoom room(1920, 1080);
    const auto monitorsBefore = room.monitors();
    const auto shownBefore = room.shownMode();
    const auto modesBefore = room.outputModes();
    const auto testDisplay = x11::testing::TestDisplay::open();
    input::XTestInjectionBackend injector(x11::X11Connection::open("input"));
    const SessionOffer offer(1280, 800, 1280, 800, 1, 60, VideoCodec::h264, 8000);

    auto physicalBefore = provision(offer, true);
    auto made = provision(offer, false);
    ASSERT_EQ(made->backend(), ProvisionedDisplayBackend::virtualClientNative());
    ASSERT_TRUE(made->display());
    auto physicalDuring = provision(offer, true);
    ASSERT_TRUE(physicalDuring->display());
    EXPECT_EQ(physicalDuring->display()->bounds, room.physical());
    EXPECT_EQ(x11::mainMonitor(room.monitors())->primary, x11::mainMonitor(monitorsBefore)->primary);

    const x11::X11Rect virtualBounds = made->display()->bounds;
    auto physicalWindow = testDisplay.createWindow(room.physical(), 0x000000);
    auto virtualWindow = testDisplay.createWindow(virtualBounds, 0xffffff);

    const auto inVirtual = clickMiddle(injector, made->displayID(), *virtualWindow);
    EXPECT_EQ(inVirtual.root_x, virtualBounds.x + 640);
    EXPECT_EQ(inVirtual.root_y, virtualBounds.y + 400);
    for (const auto& physical : {physicalBefore, physicalDuring}) {
        const auto inPhysical = clickMiddle(injector, physical->displayID(), *physicalWindow);
        EXPECT_EQ(inPhysical.root_x, 960);
        EXPECT_EQ(inPhysical.root_y, 540);
    }

    made->close();
    const auto monitorsAfter = room.monitors();
    ASSERT_EQ(monitorsAfter.size(), monitorsBefore.size());
    for (std::size_t i = 0; i < monitorsBefore.size(); ++i) {
        EXPECT_EQ(monitorsAfter[i].displayID, monitorsBefore[i].displayID);
        EXPECT_EQ(monitorsAfter[i].bounds, monitorsBefore[i].bounds);
        EXPECT_EQ(monitorsAfter[i].primary, monitorsBefore[i].primary);
    }
    EXPECT_EQ(room.shownMode(), shownBefore);
    EXPECT_EQ(room.outputModes(), modesBefore);
    EXPECT_EQ(room.screen(), (x11::X11Rect{0, 0, 1920, 1080}));
    // A session that took the physical display while the virtual one lived still reaches it.
    for (const auto& physical : {physicalBefore, physicalDuring}) {
        const auto inPhysical = clickMiddle(injector, physical->displayID(), *physicalWindow);
        EXPECT_EQ(inPhysical.root_x, 960);
        EXPECT_EQ(inPhysical.root_y, 540);
    }
}

// Where no output can be grown over a virtual display (here the output does not start at the screen's
// origin), the pointer could not enter it: the session gets the physical display with the reason, and the
// output and its monitor are left as they were.
TEST(DisplayProvisionerX11, APhysicalDisplayWithTheReasonWhereThePointerCouldNotEnter) {
    display::testing::ScreenWithRoom room(1280, 800, 16);
    const auto monitorsBefore = room.monitors();
    const auto shownBefore = room.shownMode();
    const auto modesBefore = room.outputModes();

    auto made = provision(SessionOffer(1280, 800, 1280, 800, 1, 60, VideoCodec::h264, 8000), false);
    EXPECT_EQ(made->backend(), ProvisionedDisplayBackend::physicalFallback(
                                   "virtual display creation failed (4): CGVirtualDisplay rejected the descriptor: "
                                   "the pointer could not enter the monitor"));
    ASSERT_TRUE(made->display());
    EXPECT_EQ(made->display()->bounds, room.physical());
    EXPECT_EQ(room.monitors().size(), monitorsBefore.size());
    EXPECT_EQ(x11::mainMonitor(room.monitors())->displayID, x11::mainMonitor(monitorsBefore)->displayID);
    EXPECT_EQ(room.shownMode(), shownBefore);
    EXPECT_EQ(room.outputModes(), modesBefore);
    EXPECT_EQ(room.screen(), (x11::X11Rect{0, 0, 1296, 800}));
}

} // namespace
} // namespace orvant
