#include "NativeServerFixtures.h"

#include "platform/display/testing/ScreenWithRoom.h"
#include "protocol/PointerInputEvent.h"
#include "session/testing/ViewerScreen.h"

#include <xcb/xproto.h>

namespace orvant::testing {
namespace {

// What the viewer shows: the stream decoded with the viewer's decoder, the latest picture kept.
class Screen {
public:
    void receive(const MediaPacket& packet) {
        const ViewerStreamDecoder::Received received = screen_.receive(packet);
        ASSERT_NE(received, ViewerStreamDecoder::Received::otherPacket);
        ASSERT_NE(received, ViewerStreamDecoder::Received::accessUnitBeforeConfiguration)
            << "an access unit before the configuration";
    }
    // The luma of the latest picture at a fraction of its width and height; -1 before one.
    int lumaAt(double across, double down) {
        int luma = -1;
        screen_.read([&](const PixelBuffer& picture) {
            const auto x = static_cast<std::size_t>(across * picture.width());
            const auto y = static_cast<std::size_t>(down * picture.height());
            luma = picture.data(0)[y * picture.stride(0) + x];
        });
        return luma;
    }

private:
    ViewerScreen screen_;
};

// Stops the service and removes the downloads folder however the test ends.
struct ServiceStop {
    std::shared_ptr<OrvantServerService> service;
    std::filesystem::path downloads;
    ~ServiceStop() {
        service->stopSync();
        service->join();
        std::error_code ignored;
        std::filesystem::remove_all(downloads, ignored);
    }
};

// The whole host on the test display: its physical display shared (as the settings choose it), captured
// and encoded with x264, input through XTEST. Only power, the lock-out store, DNS-SD and the downloads
// folder are the test's own.
TEST(NativeServerOnX11, AViewerWatchesTheDisplayAndMovesItsPointer) {
    display::testing::ScreenWithRoom room(1280, 800);
    const auto testDisplay = x11::testing::TestDisplay::open();
    CountingPower power;
    auto loginClock = std::make_shared<runtime::testing::FakeClock>();
    SessionResumeTokens tokens{loginClock};
    PasswordAuthStore store{tokens, loginClock};
    StatusRecorder statuses;
    const std::filesystem::path downloads =
        std::filesystem::temp_directory_path() / ("orvant-native-x11-" + std::to_string(::getpid()));

    NativeServerEnvironment environment;
    environment.power = &power;
    environment.logins = std::make_shared<NativeLoginLockout>(store);
    environment.advertiser = std::make_shared<FakeServiceAdvertiser>();
    environment.downloadsFolder = [downloads] {
        return downloads;
    };
    auto service = OrvantServerService::create(hostIdentity(), hostVerifier(), "Studio", "Studio Service", 0, 0,
                                               true, statuses.handler(), environment);
    const ServiceStop stop{service, downloads};
    service->start();
    ASSERT_TRUE(statuses.waitForCase<OrvantServerStatus::Listening>());

    Viewer viewer(service->controlPort());
    ClientHandshakeResult handshake = viewer.logIn(hostPassword, "Viewer", viewerDisplay(640, 400));
    viewer.bindMedia(handshake);
    ASSERT_TRUE(statuses.waitFor(OrvantServerStatus::streaming(
        "Viewer", ProvisionedDisplayBackend::physicalFallback("physical display chosen in settings"))));

    // A white window over the left half of the display reaches the viewer's picture; the right half is black.
    const x11::X11Rect shared = room.physical();
    auto black = testDisplay.createWindow(shared, 0x000000);
    auto white = testDisplay.createWindow({shared.x, shared.y, shared.width / 2, shared.height}, 0xffffff);
    Screen screen;
    while (screen.lumaAt(0.25, 0.5) < 200 || screen.lumaAt(0.75, 0.5) > 40) {
        std::optional<MediaPacket> packet = viewer.nextPacket();
        ASSERT_TRUE(packet) << "the picture never showed the windows";
        screen.receive(*packet);
    }

    // A move to a quarter across and half down lands the pointer there on the real display. The pointer
    // starts over the black half, so getting there is a motion the white window hears.
    x11::X11Connection& connection = testDisplay.connection();
    xcb_warp_pointer(connection.xcb(), XCB_NONE, connection.root(), 0, 0, 0, 0,
                     static_cast<std::int16_t>(shared.x + shared.width * 3 / 4),
                     static_cast<std::int16_t>(shared.y + shared.height / 2));
    free(xcb_get_input_focus_reply(connection.xcb(), xcb_get_input_focus(connection.xcb()), nullptr));
    white->clearEvents();
    PointerInputEvent move;
    move.normalizedX = 1u << 30;
    move.normalizedY = 1u << 31;
    viewer.send(ControlMessageType::inputPointer, move.encodeTLV());
    white->waitFor(XCB_MOTION_NOTIFY, std::chrono::seconds(20));
    const auto [x, y] = testDisplay.pointerPosition();
    EXPECT_NEAR(x, shared.x + static_cast<std::int32_t>(shared.width / 4), 1);
    EXPECT_NEAR(y, shared.y + static_cast<std::int32_t>(shared.height / 2), 1);
    EXPECT_GE(power.activities.load(), 1);

    service->stopSync();
    EXPECT_TRUE(service->join());
    EXPECT_TRUE(statuses.waitFor(OrvantServerStatus::stopped()));
    EXPECT_EQ(power.started.load(), power.ended.load());
}

} // namespace
} // namespace orvant::testing
