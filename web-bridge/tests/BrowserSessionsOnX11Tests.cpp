/*
 * Checks the whole way from an X display to a browser and back: what is drawn must arrive as H.264
 * that decodes, and a pointer message must move the X pointer. The fixture makes the session
 * coordinator, which starts the capture and makes the input injector through callbacks, and hands
 * it to the web server. A test logs in, sends its capabilities, waits for "sessionReady" and then
 * reads binary frames, which pile up in the browser's list. The first byte of a frame tells
 * parameter sets from an access unit, and the helpers below take both apart.
 */
#include "AccessUnitHead.h"
#include "input/InputInjector.h"
#include "platform/codec/LibavcodecDecoderBackend.h"
#include "platform/codec/X264EncoderBackend.h"
#include "platform/input/XTestInjectionBackend.h"
#include "platform/power/HostEventHub.h"
#include "platform/runtime/testing/Eventually.h"
#include "platform/x11/X11Monitors.h"
#include "platform/x11/testing/TestDisplay.h"
#include "security/Ed25519Key.h"
#include "server-core/capture/ServerCapturePipeline.h"
#include "video/H264Decoder.h"
#include "web-bridge/OrvantWebServer.h"
#include "web-bridge/sessions/WebSessionCoordinator.h"
#include "web-bridge/shared-capture/BrowserMediaFrames.h"
#include "web-bridge/testing/TLSBrowser.h"
#include "web-bridge/testing/WebServerFixture.h"

#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>

namespace orvant {
namespace {

using testing::TLSBrowser;

// The coordinator, the web server and the browsers all use this one password, so the verifiers
// made from it must agree.
constexpr const char* password = "open sesame";
// The part of the test display the browsers watch.
constexpr x11::X11Rect watched{0, 0, 640, 480};

std::uint16_t bigEndian16(const Bytes& bytes, std::size_t at) {
    // The high byte comes first: 0x01 0x02 gives 258. Reading through at() makes a frame that is
    // too short throw, where plain indexing would read past its end.
    return static_cast<std::uint16_t>(bytes.at(at) << 8 | bytes.at(at + 1));
}

// The parameter sets of a 0x01 frame, as a browser's decoder takes them.
H264CodecConfiguration configurationOf(const Bytes& frame) {
    // After the tag byte comes a two-byte length and the sequence parameter set, then the same for
    // the picture parameter set. With a first set of 20 bytes, the second length stands at 23 and
    // its set begins at 25.
    H264CodecConfiguration configuration;
    const std::size_t spsLength = bigEndian16(frame, 1);
    configuration.sequenceParameterSet.assign(frame.begin() + 3, frame.begin() + 3 + static_cast<long>(spsLength));
    const std::size_t ppsAt = 3 + spsLength;
    const std::size_t ppsLength = bigEndian16(frame, ppsAt);
    configuration.pictureParameterSet.assign(frame.begin() + static_cast<long>(ppsAt + 2),
                                             frame.begin() + static_cast<long>(ppsAt + 2 + ppsLength));
    return configuration;
}

// Decodes the access unit of a 0x02 frame; the picture's size, or none when nothing decoded.
std::optional<std::pair<std::size_t, std::size_t>> decodedSize(const H264CodecConfiguration& configuration,
                                                               const Bytes& frame) {
    // The decoder's callback writes here, so this is declared first and outlives the decoder.
    // Output other than a picture leaves it empty, and a later picture replaces an earlier one.
    std::optional<std::pair<std::size_t, std::size_t>> size;
    H264Decoder decoder(
        configuration, H264DecoderAccelerationPolicy::softwareOnly,
        [&size](DecoderOutput output) {
            if (auto* decoded = std::get_if<DecodedVideoFrame>(&output))
                size.emplace(decoded->pixelBuffer.width(), decoded->pixelBuffer.height());
        },
        std::make_shared<LibavcodecDecoderBackend>());
    const auto head = testing::readAccessUnitHead(frame);
    if (!head)
        return std::nullopt;
    EncodedAccessUnit unit;
    unit.isKeyFrame = (head->flags & BrowserMediaFrames::keyFrameFlag) != 0;
    // The head is cut off by the length it was read with, because the decoder takes only the H.264
    // data behind it.
    unit.bytes.assign(frame.begin() + static_cast<long>(head->length), frame.end());
    decoder.decode(unit);
    // The size is read after the decoder has been told to finish, so that a picture it still holds
    // can come out first.
    decoder.complete();
    return size;
}

// Both pointers are taken by value and moved into the result, which then shares ownership with
// whoever else holds them; the offer is copied.
WebSessionCoordinator::StartedCapture startedCapture(std::shared_ptr<ProvisionedDisplay> display,
                                                     std::shared_ptr<CapturePipeline> pipeline, const SessionOffer& offer) {
    return {std::move(display), std::move(pipeline), offer};
}

// The capture of the watched part of the test display through the host's pipeline, x264 included.
asio::awaitable<WebSessionCoordinator::StartedCapture> startWatchedCapture(std::uint32_t displayID,
                                                                            CaptureRequest) {
    // The capture request has no name and is not read: whatever size a browser asks for, the
    // capture is the 640 x 480 part.
    auto display = std::make_shared<ProvisionedDisplay>(display::ShareableDisplay{displayID, watched}, displayID,
                                                        ProvisionedDisplayBackend::physicalFallback("test display"),
                                                        watched.width, watched.height);
    // Both pairs of sizes in the offer are the same, so nothing is scaled and a display pixel is a
    // picture pixel. The check of the changed rectangles relies on this.
    const SessionOffer offer(watched.width, watched.height, watched.width, watched.height, 1, 30, VideoCodec::h264,
                             4000);
    CaptureEnvironment environment;
    environment.screen = capture::ScreenCaptureSource::system();
    X264Settings settings;
    settings.threads = 2;
    settings.conversionThreads = 2;
    environment.encoderBackend = std::make_shared<X264EncoderBackend>(settings);
    auto pipeline = ServerCapturePipeline::factory(std::move(environment))(display, offer, false);
    // The capture is handed over only after its start has finished, and an exception from the
    // start goes on to the caller.
    co_await pipeline->start();
    co_return startedCapture(display, pipeline, offer);
}

// The host's web server with its browser sessions on the test display: the real capture, encoder and
// input injection, over loopback TLS.
class BrowserSessionsOnX11 : public testing::WebServerTest {
protected:
    void SetUp() override {
        connection = x11::X11Connection::open("input");
        const auto monitor = x11::mainMonitor(x11::X11MonitorQuery(*connection).monitors());
        // A failure here ends SetUp with no server made. TearDown still runs, which is why it asks
        // whether there is one.
        ASSERT_TRUE(monitor);
        monitorBounds = monitor->bounds;
        auto backend = std::make_shared<input::XTestInjectionBackend>(connection);
        accessibility = std::make_unique<AccessibilityStatus>([backend] { return backend->isAvailable(); });

        WebSessionEnvironment environment;
        environment.hostEvents = hostEvents;
        // Called by the sessions when they need an injector, perhaps on another thread, hence the
        // lock. The injector gets a bare pointer to the fixture's accessibility status. The
        // fixture keeps a weak pointer, so it can tell when the last owner has let go without
        // being an owner itself.
        environment.makeInjector = [this, backend] {
            InputInjector::Dependencies dependencies;
            dependencies.backend = backend;
            dependencies.accessibility = accessibility.get();
            auto injector = std::make_shared<InputInjector>(std::move(dependencies));
            std::lock_guard guard(injectorLock);
            madeInjector = injector;
            return injector;
        };
        environment.accessibilityGranted = [] { return true; };
        // The lock-out is switched off: it never reports remaining seconds and records nothing, so
        // attempts cannot affect one another.
        environment.lockout.remainingSeconds = [] { return std::optional<int>(); };
        environment.lockout.recordFailure = [] {};
        environment.lockout.recordSuccess = [] {};
        // The pointer test reads "client_debug.txt" from this folder.
        environment.diagnosticsFolder = folder.path();
        environment.pastedImagesFolder = folder.path() / "paste";
        // The monitor's id is bound in advance, which leaves the capture request as the one
        // argument the coordinator supplies.
        coordinator = WebSessionCoordinator::create(
            PasswordVerifier::create(password, 1000), false, {}, [] { return false; },
            std::bind_front(&startWatchedCapture, monitor->displayID), std::move(environment));

        WebSessionProviders providers;
        // The key shown to browsers and the signatures come from the same private key. The tests
        // pass its public half to logIn as the host's identity.
        providers.hostIdentityKeyProvider = [this] { return std::optional<Bytes>(hostPublicKey()); };
        providers.hostIdentitySigner = [this](ByteView payload) {
            const auto signature = hostKey.sign(payload);
            return Bytes(signature->begin(), signature->end());
        };
        OrvantWebServer::Configuration facade{.verifier = PasswordVerifier::create(password, 1000)};
        facade.identity = testing::webTestIdentity();
        // Port 0 lets the system pick a free port, so test runs side by side do not collide. The
        // browsers ask the running server for the number.
        facade.httpsPort = 0;
        facade.port = 0;
        // The arguments are ignored and the coordinator made above is returned. The fixture keeps
        // its own pointer to it, through which the tests read the client count and the source
        // generation.
        facade.makeCoordinator = [this](PasswordVerifier, bool, ServerProbeMetadataProvider) {
            return std::static_pointer_cast<WebSessionCoordinating>(coordinator);
        };
        facade.listenerDefaults = configuration();
        server = OrvantWebServer::create(std::move(facade));
        // The providers are set before the start, so the first connection already finds the host's
        // identity.
        server->setProviders(std::move(providers));
        server->start();
    }

    void TearDown() override {
        if (server)
            server->stopSync();
        // Input work still queued holds the injector, which reads this fixture's accessibility status.
        server.reset();
        coordinator.reset();
        // Copied under the lock, so that the wait below does not hold it. If no injector was ever
        // made, the empty pointer counts as expired and the wait ends at once.
        std::weak_ptr<InputInjector> injector;
        {
            std::lock_guard guard(injectorLock);
            injector = madeInjector;
        }
        EXPECT_TRUE(testing::eventually([&] { return injector.expired(); }));
    }

    Bytes hostPublicKey() const {
        const auto key = hostKey.publicKey();
        return Bytes(key.begin(), key.end());
    }

    // Declared before the other members, so it is open before SetUp runs and is destroyed after
    // the connection and everything else here that uses the display.
    x11::testing::TestDisplay display = x11::testing::TestDisplay::open();
    std::shared_ptr<x11::X11Connection> connection;
    x11::X11Rect monitorBounds;
    std::unique_ptr<AccessibilityStatus> accessibility;
    std::mutex injectorLock; // guards madeInjector
    std::weak_ptr<InputInjector> madeInjector;
    std::shared_ptr<power::HostEventHub> hostEvents = std::make_shared<power::HostEventHub>();
    const Ed25519PrivateKey hostKey = Ed25519PrivateKey::generate();
    std::shared_ptr<WebSessionCoordinator> coordinator;
    std::unique_ptr<OrvantWebServer> server;
};

TEST_F(BrowserSessionsOnX11, TwoBrowsersWatchTheOneCaptureAndOneMovesThePointer) {
    const auto background = display.createWindow(watched, 0x000000);
    // Where a pointer at a quarter of the display's width and height lands: 0 ... 1 spans the first to
    // the last pixel.
    const std::int32_t targetX = monitorBounds.x + static_cast<std::int32_t>((monitorBounds.width - 1) / 4);
    const std::int32_t targetY = monitorBounds.y + static_cast<std::int32_t>((monitorBounds.height - 1) / 4);
    // The window begins 100 pixels left of the target and 50 above it, so a pointer that lands
    // correctly is at (100, 50) within the window.
    const auto target = display.createWindow({targetX - 100, targetY - 50, 200, 100}, 0x202020);

    TLSBrowser first(server->httpsServer()->port());
    TLSBrowser second(server->httpsServer()->port());
    // The first browser has its session before the second logs in, so the second joins a capture
    // that is already running.
    for (TLSBrowser* browser : {&first, &second}) {
        ASSERT_TRUE(browser->logIn(password, hostPublicKey()));
        browser->send(R"({"type":"capabilities","width":640,"height":480})");
        const auto ready = browser->waitFor("sessionReady");
        ASSERT_TRUE(ready);
        EXPECT_TRUE(ready->value("sealed", false));
    }
    EXPECT_EQ(coordinator->admittedClientCount(), 2U);
    EXPECT_EQ(coordinator->currentSourceGeneration(), 1U) << "one capture for both";

    for (TLSBrowser* browser : {&first, &second}) {
        // The first frames: the configuration, then a key frame (the cached one or the forced one).
        ASSERT_TRUE(browser->readFrames(2));
        const Bytes& configuration = browser->frames[0];
        ASSERT_EQ(configuration.at(0), BrowserMediaFrames::configurationTag);
        auto key = std::find_if(browser->frames.begin() + 1, browser->frames.end(), [](const Bytes& frame) {
            return frame.at(0) == BrowserMediaFrames::accessUnitTag && frame.at(1) == 1;
        });
        // The search starts over after each read, because adding frames can invalidate the
        // iterator. A read that brings nothing fails the test and so ends the loop.
        while (key == browser->frames.end()) {
            ASSERT_TRUE(browser->readFrames(browser->frames.size() + 1));
            key = std::find_if(browser->frames.begin() + 1, browser->frames.end(), [](const Bytes& frame) {
                return frame.at(0) == BrowserMediaFrames::accessUnitTag && frame.at(1) == 1;
            });
        }
        const auto size = decodedSize(configurationOf(configuration), *key);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->first, watched.width);
        EXPECT_EQ(size->second, watched.height);
    }

    // Earlier events are dropped, so the motion found below belongs to this move.
    target->clearEvents();
    first.send(R"({"type":"pointer","kind":"move","x":0.25,"y":0.25})");
    const auto motion = target->waitFor(XCB_MOTION_NOTIFY);
    const auto& moved = reinterpret_cast<const xcb_motion_notify_event_t&>(*motion);
    // The event's coordinates count from the window's corner, while the pointer position checked
    // after them counts from the display's.
    EXPECT_EQ(moved.event_x, 100);
    EXPECT_EQ(moved.event_y, 50);
    EXPECT_EQ(display.pointerPosition(), std::make_pair(targetX, targetY));

    // The debug report names where the pointer is on the desktop.
    first.send(R"({"type":"debugReport","report":"where"})");
    const std::string wanted = fmt::format("curPos=({}.0, {}.0)", targetX, targetY);
    std::string content;
    // The report brings no reply to wait for, so the file is polled, 200 times 50 ms or 10 s at
    // most. It is opened afresh each round; while it is missing, the content stays empty and the
    // loop goes on.
    for (int wait = 0; wait < 200 && content.find(wanted) == std::string::npos; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(folder.path() / "client_debug.txt");
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(content.find(wanted), std::string::npos) << content;
}

TEST_F(BrowserSessionsOnX11, ASmallChangeReachesTheBrowserWithChangedRectanglesAroundIt) {
    const auto background = display.createWindow(watched, 0x000000);
    TLSBrowser browser(server->httpsServer()->port());
    ASSERT_TRUE(browser.logIn(password, hostPublicKey()));
    browser.send(R"({"type":"capabilities","width":640,"height":480})");
    ASSERT_TRUE(browser.waitFor("sessionReady"));
    const auto isKeyFrame = [](const Bytes& frame) {
        return frame.at(0) == BrowserMediaFrames::accessUnitTag && (frame.at(1) & BrowserMediaFrames::keyFrameFlag) != 0;
    };
    // Drawing begins only after a key frame has come, since the pictures that carry rectangles are
    // those that follow one. Frames gathered while waiting for "sessionReady" are looked at first.
    while (std::none_of(browser.frames.begin(), browser.frames.end(), isKeyFrame)) {
        ASSERT_TRUE(browser.readFrames(browser.frames.size() + 1));
    }

    // The watched part is coded at its own size, so display pixels are the coded picture's. Pictures on the
    // way, one that does not know what changed (a whole read of the display), or one in which the encoder
    // refined what it had coded before (it says the whole picture changed) are answered with the change
    // drawn again in another grey: each drawing brings a picture of its own.
    const x11::X11Rect change{300, 200, 10, 6};
    // The last column and row inside the change: 300 + 10 - 1 = 309 and 200 + 6 - 1 = 205.
    const auto right = static_cast<std::int32_t>(change.x + change.width - 1);
    const auto bottom = static_cast<std::int32_t>(change.y + change.height - 1);
    const std::int64_t pictureArea = std::int64_t{watched.width} * watched.height;
    bool answered = false;
    for (std::uint32_t drawing = 0; drawing < 10 && !answered; ++drawing) {
        // The grey rises by 0x10 in each channel, from 0x404040 to 0xD0D0D0 at the tenth drawing,
        // so no channel overflows into the next and no drawing repeats the one before.
        background->fill(change, 0x404040 + drawing * 0x101010);
        std::optional<testing::AccessUnitHead> head;
        // Configuration frames may come in between and are passed over until an access unit
        // arrives.
        while (!head) {
            ASSERT_TRUE(browser.readFrames(browser.frames.size() + 1)) << "no picture came after a change";
            const Bytes& frame = browser.frames.back();
            if (frame.at(0) == BrowserMediaFrames::accessUnitTag) {
                head = testing::readAccessUnitHead(frame);
                ASSERT_TRUE(head);
            }
        }
        if ((head->flags & BrowserMediaFrames::keyFrameFlag) != 0) {
            EXPECT_FALSE(head->changedRects) << "a key frame carries none";
            continue;
        }
        if (!head->changedRects)
            continue;
        // A rectangle's right and bottom lie just outside it, so covering column 309 takes a right
        // edge of at least 310.
        const auto covers = [&rects = *head->changedRects](std::int32_t x, std::int32_t y) {
            return std::any_of(rects.begin(), rects.end(), [x, y](const PixelRect& rect) {
                return x >= rect.x && x < rect.right() && y >= rect.y && y < rect.bottom();
            });
        };
        // Overlapping rectangles are counted twice, which can only make the limit below stricter.
        std::int64_t area = 0;
        for (const PixelRect& rect : *head->changedRects)
            area += rect.area();
        // All four corners must be covered, though not by one rectangle. The total may be an
        // eighth of the picture at most, 38,400 of 307,200 pixels, so a rectangle over the whole
        // picture does not pass for an answer.
        if (covers(change.x, change.y) && covers(right, change.y) && covers(change.x, bottom) &&
            covers(right, bottom) && area * 8 <= pictureArea)
            answered = true;
    }
    EXPECT_TRUE(answered) << "no picture came with rectangles about the change";
}

} // namespace
} // namespace orvant
