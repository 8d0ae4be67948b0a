/*
 * Runs `DisplayProvisioner` against fake monitors, displays, waker, random source and clock, and
 * checks which display a session ends up with and why. `Provisioning` wires the fakes to one
 * manually run context, and its `provision` drives the coroutine to its end by moving the fake
 * clock. The tests cover the virtual display and its single release, the reasons for falling back
 * to the physical display, the retries on that path, and a stop in the middle of polling. They
 * judge mostly by counts the fakes keep: fetches of the display list, releases, live displays and
 * wakes.
 */
#include "platform/display/testing/FakeDisplayServer.h"
#include "platform/display/testing/FakeVirtualMonitorHost.h"
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/testing/FakeClock.h"
#include "platform/runtime/testing/ManualContext.h"
#include "server-core/display/DisplayProvisioner.h"

#include <atomic>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

namespace orvant {
namespace {

using namespace std::chrono_literals;
using display::MainDisplay;
using display::ShareableDisplay;

// Only counts, so a test can tell whether the physical path had to wake the screen: one wake when
// the first fetch fails, none when the list is readable.
struct CountingWaker final : DisplayWaker {
    std::atomic<int> wakes{0};
    void wakeDisplay() override { ++wakes; }
};

// Takes the size in pixels and derives the logical size by integer division: 2560x1600 at scale 2
// is offered as 1280x800 logical.
SessionOffer offer(std::uint32_t width, std::uint32_t height, std::uint16_t scale = 1) {
    return SessionOffer(width, height, width / scale, height / scale, scale, 60, VideoCodec::h264, 8000);
}

// A physical width of 0 stands for unknown, which makes the provisioner assume 227 pixels per
// inch.
DisplayCapabilities viewer(std::uint32_t pixelWidth, std::uint32_t physicalWidthMicrometers = 0) {
    DisplayCapabilities capabilities;
    capabilities.pixelWidth = pixelWidth;
    capabilities.physicalWidthMicrometers = physicalWidthMicrometers;
    return capabilities;
}

// Fills the span with `value`, highest byte first: four bytes of 0x12345678 become 12 34 56 78.
// The span must not exceed four bytes, since a wider one would shift a 32-bit value too far. The
// status is handed back unchanged; the tests use 1 for success and -1 for failure.
std::function<int(std::span<std::uint8_t>)> randomBytes(std::uint32_t value, int status = 1) {
    return [value, status](std::span<std::uint8_t> out) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = static_cast<std::uint8_t>(value >> (8 * (out.size() - 1 - i)));
        }
        return status;
    };
}

// Its ID is the one the fixture also reports as the main display, so the physical path finds it by
// default.
const ShareableDisplay physicalDisplay{7, {0, 0, 1920, 1080}};

// The provisioner among fakes on a context the test runs: the main queue is that context too, and time
// moves only in poll steps, whenever nothing else is left to run.
struct Provisioning {
    // Work for the main queue is posted to the test's own context, so it runs only while `settle`
    // runs and no second thread is involved. The fake server starts with one display that is both
    // listed and main.
    Provisioning() {
        auto executor = context.executor();
        runtime::MainQueue::install([executor](runtime::MainQueue::Work work) { runtime::asio::post(executor, std::move(work)); });
        displays.setMainDisplay({7, 1920, 1080, 1920, 1080});
        displays.add(physicalDisplay);
    }
    // The installed function posts to this fixture's context, so it is replaced before the context
    // is destroyed.
    ~Provisioning() { runtime::MainQueue::install({}); }

    // Runs one provisioning to its end and returns the result. The caller's `token` is what
    // reaches the provisioner; the one the context passes to the body is ignored.
    std::shared_ptr<ProvisionedDisplay> provision(SessionOffer sessionOffer, DisplayCapabilities capabilities,
                                                  bool allowPhysicalFallback, std::stop_token token = {}) {
        std::function<runtime::asio::awaitable<std::shared_ptr<ProvisionedDisplay>>(std::stop_token)> body =
            [=, this](std::stop_token) {
                return DisplayProvisioner::provision(capabilities, sessionOffer, allowPhysicalFallback, 15, token,
                                                     environment);
            };
        auto spawned = context.spawn(body);
        context.settle();
        // Each step moves time by one poll interval and then runs whatever became ready. The cap
        // of 1000 steps, or 250 s of fake time, is far above the 60 steps a 15 s timeout needs,
        // and keeps a provisioning that never finishes from looping forever.
        for (int step = 0; !spawned.finished() && step < 1000; ++step) {
            clock.advance(250ms);
            context.settle();
        }
        return spawned.get();
    }

    // The order matters: `monitors` is built on `displays`, and `environment` on the four fakes
    // before it, so each must be declared after what it uses.
    runtime::testing::ManualContext context;
    runtime::testing::FakeClock clock;
    display::testing::FakeDisplayServer displays;
    display::testing::FakeVirtualMonitorHost monitors{displays};
    CountingWaker waker;
    DisplayProvisioningEnvironment environment{monitors, displays, waker, clock, randomBytes(0x12345678)};
};

TEST(DisplayProvisioner, AVirtualDisplayMadeToTheOfferIsReleasedOnce) {
    Provisioning p;
    auto made = p.provision(offer(2560, 1600, 2), viewer(2560), false);
    EXPECT_EQ(made->backend(), ProvisionedDisplayBackend::virtualClientNative());
    EXPECT_EQ(made->backend().text(), "virtualClientNative");
    ASSERT_TRUE(made->display());
    // The new display stands directly right of the 1920-pixel-wide physical one and is sized in
    // pixels, not in logical units.
    EXPECT_EQ(made->display()->bounds, (x11::X11Rect{1920, 0, 2560, 1600}));
    EXPECT_EQ(made->displayID(), made->display()->displayID);
    EXPECT_EQ(made->pixelWidth(), 2560);
    EXPECT_EQ(made->pixelHeight(), 1600);
    ASSERT_EQ(p.monitors.requests().size(), 1u);
    const auto request = p.monitors.requests().front();
    EXPECT_EQ(request.width, 2560u);
    EXPECT_EQ(request.height, 1600u);
    // The serial is printed in decimal. This value has no top bit and is above 4096, so it passes
    // through unchanged.
    EXPECT_EQ(request.name, "Orvant Virtual Display " + std::to_string(0x12345678u));
    // 227 pixels per inch for a viewer of unknown width.
    EXPECT_EQ(request.widthMillimetres, 286u);
    // Height uses the same density as width: 1600 / 227 * 25.4 is 179.03 mm, as 2560 / 227 * 25.4
    // is 286.45 mm, and both lose their fraction.
    EXPECT_EQ(request.heightMillimetres, 179u);
    // The display was listed at the first look, so no poll wait was needed.
    EXPECT_EQ(p.displays.fetches(), 1);

    // Sessions close from their own threads: however many at once, the display goes back once.
    {
        // Holds the threads until all four have started, so their `close` calls really overlap. It
        // is declared before the threads, which join at the end of the block while it still
        // exists.
        std::latch start(4);
        std::vector<std::jthread> closers;
        for (int i = 0; i < 4; ++i) {
            closers.emplace_back([&] {
                start.arrive_and_wait();
                made->close();
            });
        }
    }
    // A further close and then the destructor must find the display already given back.
    made->close();
    made.reset();
    EXPECT_EQ(p.monitors.releases(), 1);
    EXPECT_EQ(p.monitors.liveDisplays(), 0u);

    // The returned pointer is dropped at once, so only the destructor can cause this second
    // release.
    p.provision(offer(1280, 800), viewer(1280), false).reset();
    EXPECT_EQ(p.monitors.releases(), 2) << "a display dropped without close() is released too";
}

TEST(DisplayProvisioner, SerialNumbersAreMaskedAndAtLeast4096) {
    Provisioning p;
    // The top bit is cleared first and the minimum applied afterwards: 0x80000000 becomes 0 and is
    // raised to 4096, while 0x80001001 becomes 0x1001, which is 4097 and stays.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0xFFFFFFFF, 0x7FFFFFFF}, {0x80000000, 4096}, {0, 4096}, {4096, 4096}, {4097, 4097}, {0x80001001, 4097},
    };
    for (const auto& [random, serial] : cases) {
        // Replaced between runs on the same fixture, so `back()` below is the request made with
        // this random value.
        p.environment.fillRandom = randomBytes(random);
        p.provision(offer(1280, 800), viewer(1280), false);
        EXPECT_EQ(p.monitors.requests().back().name, "Orvant Virtual Display " + std::to_string(serial))
            << std::hex << random;
    }
}

TEST(DisplayProvisioner, PixelDensityOfTheViewer) {
    EXPECT_EQ(DisplayProvisioner::pixelsPerInch(viewer(2880, 0)), 227.0);
    // 25400 micrometres are one inch, so the density equals the pixel width; 304800 in the next
    // line are twelve inches.
    EXPECT_EQ(DisplayProvisioner::pixelsPerInch(viewer(1280, 25400)), 1280.0);
    EXPECT_DOUBLE_EQ(DisplayProvisioner::pixelsPerInch(viewer(2560, 304800)), 2560.0 / 12);
}

// Each case breaks the virtual path at another point, and all must give the same physical display,
// differing only in the recorded reason. Fallback happens even where `allowPhysicalFallback` is
// false: that flag picks the physical display from the start rather than permitting it after a
// failure.
TEST(DisplayProvisioner, EveryVirtualFailureEndsOnThePhysicalDisplayWithItsReason) {
    struct Case {
        const char* name;
        std::function<void(Provisioning&)> arrange;
        DisplayCapabilities capabilities;
        bool allowPhysicalFallback;
        std::string reason;
        int fetches;
    };
    const Case cases[] = {
        {"physical display chosen", nullptr, viewer(1280), true, "physical display chosen in settings", 1},
        {"adapter missing", [](Provisioning& p) { p.monitors.setAvailable(false); }, viewer(1280), false,
         "CGVirtualDisplay private API is unavailable", 1},
        {"random source failed", [](Provisioning& p) { p.environment.fillRandom = randomBytes(0, -1); },
         viewer(1280), false, "secure serial generation failed: -1", 1},
        {"creation refused",
         [](Provisioning& p) { p.monitors.setRefusal(display::VirtualMonitorErrorCase::noRoom); }, viewer(1280),
         false,
         "virtual display creation failed (4): CGVirtualDisplay rejected the descriptor: the screen cannot grow to "
         "hold the monitor",
         1},
        {"one-inch-wide viewer", nullptr, viewer(1280, 25400), false,
         "virtual display creation failed (3): pixels-per-inch is outside the accepted range", 1},
        // Polled every 250 ms for 15 s, then released before the physical display is taken.
        {"never listed", [](Provisioning& p) { p.monitors.setDisplaysAppear(false); }, viewer(1280), false,
         "virtual display 1001 did not appear in the X11 capture", 60 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Provisioning p;
        // Cases that need no broken fake leave the function empty, and calling an empty
        // `std::function` would throw.
        if (c.arrange) {
            c.arrange(p);
        }
        auto made = p.provision(offer(1280, 800), c.capabilities, c.allowPhysicalFallback);
        EXPECT_EQ(made->backend(), ProvisionedDisplayBackend::physicalFallback(c.reason));
        EXPECT_EQ(made->backend().text(), "physicalFallback(reason: \"" + c.reason + "\")");
        EXPECT_EQ(made->display(), physicalDisplay);
        EXPECT_EQ(made->displayID(), 7u);
        EXPECT_EQ(made->pixelWidth(), 1920);
        EXPECT_EQ(made->pixelHeight(), 1080);
        EXPECT_EQ(p.displays.fetches(), c.fetches);
        // Checked before `close`, so the provisioner itself must have released the virtual
        // display.
        EXPECT_EQ(p.monitors.liveDisplays(), 0u) << "no virtual display outlives the fallback";
        EXPECT_EQ(p.waker.wakes, 0);
        made->close();
        // Only the case that was polled ever had a virtual display to release, and closing the
        // physical result must not add a release.
        EXPECT_EQ(p.monitors.releases(), c.fetches > 1 ? 1 : 0);
    }
}

TEST(DisplayProvisioner, ThePhysicalPathRetriesThenFallsBackToTheScreenAtItsKnownSize) {
    struct Case {
        const char* name;
        MainDisplay main;
        int width;
        int height;
    };
    // The first readable size wins: the 1920x1080 pair is preferred over 3840x2160, the second
    // pair serves when the first is zero, and with neither the result is the fixed 2940x1912.
    const Case cases[] = {
        {"mode readable", {7, 1920, 1080, 3840, 2160}, 1920, 1080},
        {"only the pixel size", {0, 0, 0, 1024, 768}, 1024, 768},
        {"nothing readable", {}, 2940, 1912},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Provisioning p;
        p.displays.setMainDisplay(c.main);
        // More failures than there are attempts, so the list stays unreadable throughout.
        p.displays.failFetches(1000);
        auto made = p.provision(offer(1280, 800), viewer(1280), true);
        // One first attempt and three retries, with a single wake among them rather than one per
        // retry.
        EXPECT_EQ(p.displays.fetches(), 4);
        EXPECT_EQ(p.waker.wakes, 1);
        EXPECT_FALSE(made->display());
        // With no listed display to ask, the ID comes from the main display's own record.
        EXPECT_EQ(made->displayID(), c.main.displayID);
        EXPECT_EQ(made->backend(),
                  ProvisionedDisplayBackend::physicalFallback("SCShareableContent unavailable, using CGDisplayStream"));
        EXPECT_EQ(made->pixelWidth(), c.width);
        EXPECT_EQ(made->pixelHeight(), c.height);
    }

    // A list that comes back on the third fetch ends the retries there.
    Provisioning p;
    // The first two fetches fail and the third succeeds, so the fourth is not made.
    p.displays.failFetches(2);
    auto made = p.provision(offer(1280, 800), viewer(1280), true);
    EXPECT_EQ(p.displays.fetches(), 3);
    EXPECT_EQ(p.waker.wakes, 1);
    EXPECT_EQ(made->display(), physicalDisplay);
}

TEST(DisplayProvisioner, ThePhysicalPathTakesTheMainDisplayElseTheFirstListed) {
    const ShareableDisplay other{9, {1920, 0, 1280, 1024}};
    // ID 99 is not listed, so the first entry is taken instead.
    const std::pair<std::uint32_t, ShareableDisplay> cases[] = {{7, physicalDisplay}, {9, other}, {99, other}};
    for (const auto& [mainID, expected] : cases) {
        Provisioning p;
        // The physical display is removed and added again behind `other`. Otherwise it would be
        // first in the list, and the case for ID 7 could pass without any match by ID.
        p.displays.remove(7);
        p.displays.add(other);
        p.displays.add(physicalDisplay);
        p.displays.setMainDisplay({mainID, 1920, 1080, 1920, 1080});
        auto made = p.provision(offer(1280, 800), viewer(1280), true);
        EXPECT_EQ(made->display(), expected) << mainID;
        EXPECT_EQ(made->displayID(), expected.displayID);
        // The size comes from the listed bounds: for ID 9 the main display still reports
        // 1920x1080, yet 1280x1024 is expected.
        EXPECT_EQ(made->pixelWidth(), static_cast<int>(expected.bounds.width));
        EXPECT_EQ(made->pixelHeight(), static_cast<int>(expected.bounds.height));
    }
}

TEST(DisplayProvisioner, AStopDuringThePollReleasesTheDisplayAndStillEndsOnThePhysicalOne) {
    Provisioning p;
    // Neither path can succeed, so the stop meets the virtual poll first and then the physical
    // retries.
    p.monitors.setDisplaysAppear(false);
    p.displays.failFetches(1000);
    std::stop_source stop;
    std::function<runtime::asio::awaitable<std::shared_ptr<ProvisionedDisplay>>(std::stop_token)> body =
        [&](std::stop_token) {
            // Spawned by hand because the fixture's `provision` runs to the end, while this test
            // has to act in the middle.
            return DisplayProvisioner::provision(viewer(1280), offer(1280, 800), false, 15, stop.get_token(),
                                                 p.environment);
        };
    auto spawned = p.context.spawn(body);
    p.context.settle();
    // One interval only: the poll has looked twice, at the start and after 250 ms, and is waiting
    // again.
    p.clock.advance(250ms);
    p.context.settle();
    ASSERT_FALSE(spawned.finished());
    EXPECT_EQ(p.monitors.liveDisplays(), 1u);
    stop.request_stop();
    // The clock is not moved here, so a wait that ignored the stop would leave the coroutine
    // unfinished.
    p.context.settle();
    ASSERT_TRUE(spawned.finished()) << "stopped waits end at once, the physical retries included";
    auto made = spawned.get();
    EXPECT_EQ(p.monitors.liveDisplays(), 0u);
    EXPECT_EQ(p.monitors.releases(), 1);
    EXPECT_EQ(made->backend(),
              ProvisionedDisplayBackend::physicalFallback("SCShareableContent unavailable, using CGDisplayStream"));
    // Two looks for the virtual display, then all four physical attempts: the stop shortens the
    // waits but skips no attempt.
    EXPECT_EQ(p.displays.fetches(), 2 + 4);
    EXPECT_EQ(p.waker.wakes, 1);
}

} // namespace
} // namespace orvant
