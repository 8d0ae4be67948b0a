/*
 * Provisions displays on a test X screen whose physical monitor is 1920x1080 and checks both
 * outcomes: a virtual display beside the physical one, or the physical one itself. The helper
 * blocks until the provisioning coroutine has finished, so the test reads as plain sequential
 * steps.
 */
#include "OrvantServerCore/DisplayProvisioner.h"
#include "platform/display/testing/ScreenWithRoom.h"
#include "platform/runtime/RunBlocking.h"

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
    // The physical monitor covers x = 0 to 1919, so the virtual one starts at 1920 and they do not
    // overlap.
    EXPECT_EQ(made->display()->bounds, (x11::X11Rect{1920, 0, 1280, 800}));
    EXPECT_EQ(made->pixelWidth(), 1280);
    EXPECT_EQ(made->pixelHeight(), 800);
    auto monitor = x11::monitorWithID(room.monitors(), made->displayID());
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->bounds, made->display()->bounds);

    made->close();
    // Closing must remove the monitor and shrink the screen to its first size; the ID stays
    // readable for the lookup.
    EXPECT_FALSE(x11::monitorWithID(room.monitors(), made->displayID()));
    EXPECT_EQ(room.screen(), (x11::X11Rect{0, 0, 1920, 1080}));

    auto physical = provision(SessionOffer(1280, 800, 1280, 800, 1, 60, VideoCodec::h264, 8000), true);
    EXPECT_EQ(physical->backend(), ProvisionedDisplayBackend::physicalFallback("physical display chosen in settings"));
    ASSERT_TRUE(physical->display());
    EXPECT_EQ(physical->display()->bounds, room.physical());
    // The size is the physical monitor's, not the 1280x800 of the offer.
    EXPECT_EQ(physical->pixelWidth(), 1920);
    EXPECT_EQ(physical->pixelHeight(), 1080);
}

} // namespace
} // namespace orvant
