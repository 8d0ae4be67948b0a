#include "platform/audio/PulseAudioCaptureSource.h"
#include "platform/audio/testing/PrivatePulseAudio.h"
#include "platform/codec/LibavcodecDecoderBackend.h"
#include "platform/codec/X264EncoderBackend.h"
#include "platform/runtime/RunBlocking.h"
#include "platform/runtime/testing/Eventually.h"
#include "platform/runtime/testing/FakeClock.h"
#include "platform/x11/testing/TestDisplay.h"
#include "server-core/capture/CaptureResultQueue.h"
#include "server-core/capture/ServerCapturePipeline.h"
#include "video/H264Decoder.h"

#include <cmath>
#include <condition_variable>
#include <dirent.h>
#include <gtest/gtest.h>
#include <latch>
#include <memory>
#include <numbers>
#include <thread>

namespace orvant {
namespace {

using namespace std::chrono_literals;

constexpr x11::X11Rect area{0, 0, 640, 480};

// The next result, waiting at most ten seconds for the X server and the encoder.
std::optional<CaptureResult> nextResult(const CaptureResultQueue& results) {
    std::stop_source giveUp;
    std::jthread watchdog([&giveUp](std::stop_token done) {
        std::mutex lock;
        std::condition_variable_any never;
        std::unique_lock guard(lock);
        if (!never.wait_for(guard, done, 10s, [] { return false; })) {
            giveUp.request_stop();
        }
    });
    return results.nextBlocking(giveUp.get_token());
}

EncodedAccessUnit nextUnit(const CaptureResultQueue& results) {
    auto result = nextResult(results);
    if (!result) {
        throw std::runtime_error("no access unit within 10 s");
    }
    if (const auto* failure = std::get_if<CaptureFailure>(&*result)) {
        throw std::runtime_error(failure->description());
    }
    return std::get<EncodedAccessUnit>(std::move(*result));
}

// Decodes units one by one; the picture is NV12 in video range.
class Viewer {
public:
    explicit Viewer(const H264CodecConfiguration& configuration)
        : decoder_(
              configuration, H264DecoderAccelerationPolicy::softwareOnly,
              [this](DecoderOutput output) {
                  if (auto* frame = std::get_if<DecodedVideoFrame>(&output)) {
                      picture_ = std::move(frame->pixelBuffer);
                  }
              },
              std::make_shared<LibavcodecDecoderBackend>()) {}

    const PixelBuffer& show(const EncodedAccessUnit& unit) {
        decoder_.decode(unit);
        decoder_.complete();
        if (!picture_) {
            throw std::runtime_error("nothing decoded");
        }
        return *picture_;
    }

private:
    std::optional<PixelBuffer> picture_;
    H264Decoder decoder_;
};

int lumaAt(const PixelBuffer& picture, int x, int y) {
    return picture.data(0)[static_cast<std::size_t>(y) * picture.stride(0) + x];
}

bool covers(const std::optional<std::vector<Rect>>& rects, const Rect& wanted) {
    return rects && std::any_of(rects->begin(), rects->end(),
                                [&](const Rect& rect) { return rect.intersection(wanted) == wanted; });
}

std::size_t threadCount() {
    std::size_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            count += entry->d_name[0] != '.';
        }
        closedir(tasks);
    }
    return count;
}

// The test display's top left corner over a black window, captured with the real backends: X, x264, and
// (where a test gives one) a PulseAudio server of its own; timed by a clock the test moves.
class PipelineOnX11 : public ::testing::Test {
protected:
    void SetUp() override { background_ = display_.createWindow(area, 0x000000); }

    CaptureEnvironment environment(std::shared_ptr<audio::AudioCaptureSource> sound = nullptr) {
        CaptureEnvironment environment;
        environment.screen = capture::ScreenCaptureSource::system();
        environment.audio = std::move(sound);
        X264Settings settings;
        settings.threads = 2;
        settings.conversionThreads = 2;
        environment.encoderBackend = std::make_shared<X264EncoderBackend>(settings);
        environment.clock = &clock_;
        return environment;
    }

    std::shared_ptr<ServerCapturePipeline> started(const SessionOffer& offer,
                                                   CaptureEnvironment environment) {
        const ProvisionedDisplay display(display::ShareableDisplay{1, area}, 1,
                                         ProvisionedDisplayBackend::virtualClientNative(), 640, 480);
        auto pipeline = ServerCapturePipeline::create(display, offer, false, std::move(environment));
        pipeline->setOnResult([results = results_](const CaptureResult& result) { results->push(result); });
        runtime::runBlocking<void>([pipeline](std::stop_token) { return pipeline->start(); });
        return pipeline;
    }
    // Read as a native session does; the test reads each unit as soon as it can.
    const CaptureResultQueue& results() const { return *results_; }

    void fill(const PixelRect& rect, std::uint32_t rgb) {
        background_->fill(
            {rect.x, rect.y, static_cast<std::uint32_t>(rect.width), static_cast<std::uint32_t>(rect.height)},
            rgb);
    }

    // Draws and lets the frame interval pass once the capture has seen the damage (its idle timer and the
    // grab waiting for the interval both sleep on the test's clock).
    void draw(const PixelRect& rect, std::uint32_t rgb, std::chrono::nanoseconds interval) {
        fill(rect, rgb);
        ASSERT_TRUE(clock_.waitForSleepers(2));
        clock_.advance(interval);
    }

    x11::testing::TestDisplay display_ = x11::testing::TestDisplay::open();
    std::unique_ptr<x11::testing::TestWindow> background_;
    runtime::testing::FakeClock clock_;
    std::shared_ptr<CaptureResultQueue> results_ = std::make_shared<CaptureResultQueue>(10, nullptr);
};

TEST_F(PipelineOnX11, ADisplayBecomesAChangeDrivenStreamWithItsSound) {
    audio::testing::PrivatePulseAudio sound;
    const SessionOffer offer(640, 480, 640, 480, 1, 30, VideoCodec::h264, 2000);
    auto pipeline =
        started(offer, environment(std::make_shared<audio::PulseAudioCaptureSource>(sound.server())));
    const auto frameInterval = std::chrono::nanoseconds(1'000'000'000 / 30);

    const EncodedAccessUnit initial = nextUnit(results());
    ASSERT_TRUE(initial.isKeyFrame);
    ASSERT_TRUE(initial.codecConfiguration);
    Viewer viewer(*initial.codecConfiguration);
    EXPECT_NEAR(lumaAt(viewer.show(initial), 320, 240), 16, 4);

    // A red rectangle: a frame whose dirty rectangles cover it, and the viewer sees it.
    draw({100, 80, 120, 60}, 0xff0000, frameInterval);
    const EncodedAccessUnit changed = nextUnit(results());
    EXPECT_FALSE(changed.isKeyFrame);
    EXPECT_TRUE(covers(changed.dirtyRects, {100, 80, 120, 60}));
    const PixelBuffer& picture = viewer.show(changed);
    EXPECT_NEAR(lumaAt(picture, 160, 110), 63, 6);
    EXPECT_NEAR(lumaAt(picture, 400, 300), 16, 4);

    // Nothing drawn: the first idle report re-encodes the frame as a key frame, later ones nothing; the
    // next unit is the next change.
    clock_.advance(1s);
    const EncodedAccessUnit refined = nextUnit(results());
    EXPECT_TRUE(refined.isKeyFrame);
    EXPECT_FALSE(refined.dirtyRects);
    EXPECT_NEAR(lumaAt(viewer.show(refined), 160, 110), 63, 6);
    // One more report (a second on, within the key-frame interval's time).
    ASSERT_TRUE(clock_.waitForSleepers(1));
    clock_.advance(1s);
    ASSERT_TRUE(clock_.waitForSleepers(1));
    fill({500, 400, 20, 20}, 0x00ff00); // long after the last grab: grabbed at once
    const EncodedAccessUnit next = nextUnit(results());
    EXPECT_FALSE(next.isKeyFrame);
    EXPECT_TRUE(covers(next.dirtyRects, {500, 400, 20, 20}));
    EXPECT_NEAR(lumaAt(viewer.show(next), 510, 410), 173, 6);

    // What the desktop plays arrives as stereo chunks at 48 kHz.
    std::mutex lock;
    std::condition_variable arrived;
    int loudest = 0;
    std::uint32_t sampleRate = 0;
    pipeline->setOnAudioChunk([&](const AudioChunk& chunk) {
        std::lock_guard guard(lock);
        sampleRate = chunk.sampleRate;
        EXPECT_EQ(chunk.channels, 2);
        EXPECT_EQ(chunk.pcmData.size(), std::size_t{chunk.numFrames} * 4);
        for (std::size_t i = 0; i + 1 < chunk.pcmData.size(); i += 2) {
            loudest = std::max(
                loudest, std::abs(static_cast<std::int16_t>(chunk.pcmData[i] | chunk.pcmData[i + 1] << 8)));
        }
        arrived.notify_all();
    });
    std::vector<float> tone;
    for (int i = 0; i < 24000; ++i) {
        const auto sample = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000 * i / 48000.0));
        tone.insert(tone.end(), {sample, sample});
    }
    sound.play(tone);
    {
        std::unique_lock guard(lock);
        EXPECT_TRUE(arrived.wait_for(guard, 10s, [&] { return loudest > 15'500; }));
        EXPECT_NEAR(loudest, 16383, 400);
        EXPECT_EQ(sampleRate, 48000u);
    }
    pipeline->setOnAudioChunk(nullptr);

    pipeline->stopSync();
    EXPECT_FALSE(pipeline->isAlive());
    EXPECT_FALSE(pipeline->onResult()) << "the consumer is let go";
}

TEST_F(PipelineOnX11, FramesAreScaledToTheOfferedSize) {
    fill({320, 240, 320, 240}, 0xffffff); // the lower right quarter white
    const SessionOffer offer(320, 240, 320, 240, 1, 30, VideoCodec::h264, 2000);
    auto pipeline = started(offer, environment());
    const EncodedAccessUnit initial = nextUnit(results());
    ASSERT_TRUE(initial.codecConfiguration);
    Viewer viewer(*initial.codecConfiguration);
    const PixelBuffer& picture = viewer.show(initial);
    EXPECT_EQ(picture.width(), 320);
    EXPECT_EQ(picture.height(), 240);
    EXPECT_NEAR(lumaAt(picture, 240, 180), 235, 6);
    EXPECT_NEAR(lumaAt(picture, 80, 60), 16, 4);
    EXPECT_NEAR(lumaAt(picture, 240, 60), 16, 4);

    // Dirty rectangles are in the stream's pixels too.
    draw({100, 100, 40, 40}, 0xff0000, std::chrono::nanoseconds(1'000'000'000 / 30));
    const EncodedAccessUnit changed = nextUnit(results());
    EXPECT_TRUE(covers(changed.dirtyRects, {50, 50, 20, 20}));
    EXPECT_NEAR(lumaAt(viewer.show(changed), 60, 60), 63, 6);
    pipeline->stopSync();
}

TEST_F(PipelineOnX11, AStopDuringStartLeavesNoThreadOrConnectionBehind) {
    boost::asio::io_context queueContext;
    auto work = boost::asio::make_work_guard(queueContext);
    std::jthread queueThread([&queueContext] { queueContext.run(); });
    CaptureEnvironment setting = environment();
    setting.sampleExecutor = queueContext.get_executor();
    runtime::nextExecutor(); // the pool runs before the count
    const std::size_t before = threadCount();
    std::weak_ptr<ServerCapturePipeline> watched;
    {
        const ProvisionedDisplay display(display::ShareableDisplay{1, area}, 1,
                                         ProvisionedDisplayBackend::virtualClientNative(), 640, 480);
        const SessionOffer offer(640, 480, 640, 480, 1, 30, VideoCodec::h264, 2000);
        auto pipeline = ServerCapturePipeline::create(display, offer, false, setting);
        watched = pipeline;
        std::latch holdUp(1);
        boost::asio::post(queueContext, [&holdUp] { holdUp.wait(); });
        std::jthread starter([pipeline] {
            runtime::runBlocking<void>([pipeline](std::stop_token) { return pipeline->start(); });
        });
        std::jthread stopper([pipeline] { pipeline->stopSync(); });
        EXPECT_TRUE(testing::eventually([&] { return !pipeline->isAlive(); }));
        holdUp.count_down();
    }
    // Work still queued for the sample queue may hold the pipeline a moment longer; its last owner lets go
    // there, before the queue's context goes.
    ASSERT_TRUE(testing::eventually([&] { return watched.expired(); }));
    // The capture's connection (and its reader thread), the encoder's threads and the band workers are gone
    // (a joined thread can stay listed in /proc for a moment after its join returned).
    EXPECT_TRUE(testing::eventually([&] { return threadCount() == before; })) << threadCount() << " vs " << before;
    work.reset();
}

} // namespace
} // namespace orvant
