/*
 * Drives a capture pipeline through fake screen, sound and encoder parts, so timing, frames and
 * encoder answers are under the test's control. The harness builds the pipeline, hands it frames
 * or idle reports through the fake stream, and runs the queued work with settle(); submitted
 * frames then show up in the fake encoder session. Units reach the result handler only once
 * completeFrames() answers those submissions, so a test can look at submission and output
 * separately. The stream and session exist only after a build, and stopping has to run on the
 * capture queue. The last test checks the blank-buffer rule on its own, without a pipeline.
 */
#include "platform/audio/testing/FakeAudioCapture.h"
#include "platform/capture/testing/FakeScreenCapture.h"
#include "platform/runtime/testing/Collector.h"
#include "platform/runtime/testing/Eventually.h"
#include "platform/runtime/testing/FakeClock.h"
#include "platform/runtime/testing/ManualContext.h"
#include "server-core/capture/CaptureOutput.h"
#include "server-core/capture/CaptureResultQueue.h"
#include "server-core/capture/ServerCapturePipeline.h"
#include "video/testing/FakeEncoderBackend.h"

#include <gtest/gtest.h>
#include <latch>
#include <thread>

namespace orvant {
namespace {

using namespace std::chrono_literals;

// The number shows up again in the expected text of the creation failure, "virtual display 77", so
// the two change together.
constexpr std::uint32_t displayID = 77;

// The value fills all four bytes of a pixel, alpha included, so 0 gives a buffer that counts as
// blank and 1 is already enough for one that does not. The cast comes first so that the
// multiplication is done in size_t rather than int.
PixelBuffer solidFrame(int width, int height, std::uint8_t value) {
    return PixelBuffer::bgra(width, height,
                             std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, value));
}

// A pipeline over fakes of the capture, the sound and the encoder, on a context and clock the test drives;
// its results are collected.
class PipelineHarness {
public:
    explicit PipelineHarness(std::uint16_t framesPerSecond = 30) {
        screen->lastStream(); // none yet
        offer.emplace(640, 480, 640, 480, 1, framesPerSecond, VideoCodec::h264, 4000);
    }

    // The environment holds the address of the clock and lambdas over this harness, so the harness
    // has to outlive the pipelines made from it. Samples and sound share the one context, which is
    // why their work waits until the test settles it.
    CaptureEnvironment environment() {
        CaptureEnvironment environment;
        environment.screen = screen;
        environment.audio = audio;
        environment.encoderBackend = encoders;
        environment.clock = &clock;
        environment.sampleExecutor = context.executor();
        environment.audioExecutor = context.executor();
        environment.isDisplayAsleepOrLocked = [this] {
            return asleep.load();
        };
        environment.wakeDisplay = [this] {
            ++wakes;
        };
        return environment;
    }

    // Throws what create throws, and then no handler is set. The handler set here can be replaced
    // later by a test that wants the results elsewhere.
    std::shared_ptr<ServerCapturePipeline> build() {
        const ProvisionedDisplay display(display::ShareableDisplay{displayID, {0, 0, 640, 480}}, displayID,
                                         ProvisionedDisplayBackend::virtualClientNative(), 640, 480);
        auto pipeline = ServerCapturePipeline::create(display, *offer, false, environment());
        auto record = collected.handler();
        pipeline->setOnResult([record](const CaptureResult& result) { record(result); });
        return pipeline;
    }

    // Built and started, the initial frame grabbed from `initial` (none: the grab fails).
    std::shared_ptr<ServerCapturePipeline> started(std::optional<PixelBuffer> initial = solidFrame(640, 480,
                                                                                                   9)) {
        auto pipeline = build();
        // The grab has to be set between build and start: before the build there is no stream to
        // set it on, and start itself takes the initial frame.
        stream().grab = [initial] {
            return initial;
        };
        auto running = context.spawn<void>([pipeline](std::stop_token) { return pipeline->start(); });
        context.settle();
        EXPECT_TRUE(running.finished());
        // Rethrows what start threw; without it a failed start would pass unseen, since a
        // coroutine that threw has finished too.
        running.get();
        return pipeline;
    }

    // Needs a successful build first: until a stream has been created lastStream() is null, and
    // this would dereference it.
    capture::testing::FakeCaptureStream& stream() { return *screen->lastStream(); }
    // This is the first session created, and at() throws if there is none.
    FakeSession& session() { return *encoders->created.at(0); }

    // The frame is stamped with the fake clock's present time. Because the context is settled
    // before returning, the caller can look at the session's frames right away.
    void deliverFrame(std::vector<PixelRect> changed, std::uint8_t value = 200) {
        stream().deliverFrame({solidFrame(640, 480, value), std::move(changed), clock.now()});
        context.settle();
    }
    void deliverIdle() {
        stream().deliverIdle();
        context.settle();
    }
    // On the capture queue, which the test runs itself: a stop from the test's thread would wait for it.
    void stop(ServerCapturePipeline& pipeline) {
        // The block holds the pipeline by reference, which is sound only because settle() runs it
        // before this method returns.
        stream().queue->async([&pipeline] { pipeline.stopSync(); });
        context.settle();
    }

    // Whether each frame submitted so far was asked to be a key frame.
    std::vector<bool> keyFrames() {
        std::vector<bool> keys;
        for (const auto& frame : session().frames) {
            // A frame submitted without options counts as an ordinary one.
            keys.push_back(frame.options && frame.options->forceKeyFrame);
        }
        return keys;
    }

    // Lets the encoder give out every frame submitted and not yet answered.
    void completeFrames() {
        // The position is kept between calls, so a handler is called once per frame however often
        // a test completes. The last payload byte is the frame's index, cut to eight bits.
        auto& frames = session().frames;
        for (; answered_ < frames.size(); ++answered_) {
            EncodedSample sample;
            sample.dataBuffer = Bytes{0, 0, 0, 1, static_cast<std::uint8_t>(answered_)};
            sample.presentationTimeStamp = frames[answered_].presentationTimeStamp;
            sample.duration = frames[answered_].duration;
            const bool key = frames[answered_].options && frames[answered_].options->forceKeyFrame;
            // The first field is the negation of key: a forced key frame carries false here, and
            // its unit is then expected to report isKeyFrame as true.
            sample.attachments = std::vector<SampleAttachments>{{!key, std::nullopt}};
            frames[answered_].handler(std::nullopt, &sample);
        }
    }

    // Members are destroyed in reverse order, so the context and the clock are still there when
    // the harness lets go of its fakes.
    runtime::testing::ManualContext context;
    runtime::testing::FakeClock clock;
    std::shared_ptr<capture::testing::FakeScreenCaptureSource> screen =
        std::make_shared<capture::testing::FakeScreenCaptureSource>();
    std::shared_ptr<audio::testing::FakeAudioCaptureSource> audio =
        std::make_shared<audio::testing::FakeAudioCaptureSource>();
    std::shared_ptr<FakeEncoderBackend> encoders = std::make_shared<FakeEncoderBackend>();
    std::optional<SessionOffer> offer;
    testing::Collector<CaptureResult> collected;
    std::atomic<bool> asleep = false;
    std::atomic<int> wakes = 0;

private:
    // Number of frames already answered, and so also the index of the next one to answer.
    std::size_t answered_ = 0;
};


TEST(CapturePipelineTest, TheFirstFrameIsAKeyFrameAndRequestsFollowTheGate) {
    PipelineHarness harness;
    auto pipeline = harness.started();
    EXPECT_EQ(harness.stream().configuration.source, (x11::X11Rect{0, 0, 640, 480}));
    EXPECT_EQ(harness.stream().configuration.framesPerSecond, 30);
    // The one grab is start's initial frame; delivered frames bring their own pixels.
    EXPECT_EQ(harness.stream().grabs, 1);
    harness.deliverFrame({{10, 10, 5, 5}});
    EXPECT_EQ(harness.keyFrames(), (std::vector<bool>{true, false}));

    // Within 1.5 s of the key frame an unforced request is ignored; a forced one is not.
    harness.clock.advance(1499ms);
    pipeline->requestKeyFrame(false);
    harness.context.settle();
    EXPECT_EQ(harness.keyFrames().size(), 2u);
    pipeline->requestKeyFrame(true);
    harness.context.settle();
    EXPECT_EQ(harness.keyFrames(), (std::vector<bool>{true, false, true}));
    // The key frame is the last frame again: the encoder is told nothing changed.
    EXPECT_EQ(harness.session().frames.back().options->changedRegion, std::vector<PixelRect>{});
    // The forced request above found the display awake, so it woke nothing.
    EXPECT_EQ(harness.wakes, 0);

    // Exactly 1.5 s after the last key frame an unforced request counts.
    harness.clock.advance(1500ms);
    // The clock stands at 2999 ms and the last key frame was made at 1499 ms. The gap is exactly
    // 1500 ms, so the limit itself is enough.
    pipeline->requestKeyFrame(false);
    harness.context.settle();
    EXPECT_EQ(harness.keyFrames(), (std::vector<bool>{true, false, true, true}));

    // A forced request wakes a sleeping display first.
    harness.asleep = true;
    pipeline->requestKeyFrame(true);
    harness.context.settle();
    EXPECT_EQ(harness.wakes, 1);
    // The fourth and fifth key requests fall on the same clock reading: force passes the gate with
    // no time elapsed.
    EXPECT_EQ(harness.keyFrames().size(), 5u);
    harness.stop(*pipeline);
}

TEST(CapturePipelineTest, TheFirstIdleReportAfterAChangeRefinesOnceThenIdleCostsNothing) {
    PipelineHarness harness;
    auto pipeline = harness.started();
    harness.deliverFrame({{100, 100, 6, 13}});
    harness.deliverIdle();
    harness.deliverIdle();
    harness.deliverIdle();
    EXPECT_EQ(harness.keyFrames(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(harness.stream().grabs, 1); // idle reports grab nothing

    // Dirty rectangles travel with the frame, on the macroblock grid; none reported is an empty list.
    harness.deliverFrame({{100, 100, 6, 13}});
    harness.deliverFrame({});
    // The answers must come before the stop, because a stopped pipeline drops its handler and
    // later units would not be collected.
    harness.completeFrames();
    harness.stop(*pipeline);
    const auto units = harness.collected.items();
    ASSERT_EQ(units.size(), 5u);
    // Edges are widened to multiples of 16. Across, 100 to 106 becomes 96 to 112, a width of 16;
    // down, 100 to 113 becomes 96 to 128, a height of 32.
    EXPECT_EQ(std::get<EncodedAccessUnit>(units[3]).dirtyRects, (std::vector<Rect>{{96, 96, 16, 32}}));
    EXPECT_EQ(std::get<EncodedAccessUnit>(units[4]).dirtyRects, std::vector<Rect>{});
    EXPECT_TRUE(std::get<EncodedAccessUnit>(units[0]).isKeyFrame);
    // The encoder gets the reported rectangle unrounded; only the unit's dirty rectangles are on
    // the grid.
    EXPECT_EQ(harness.session().frames[3].options->changedRegion,
              (std::vector<PixelRect>{{100, 100, 6, 13}}));
}

// The native session's wiring: a queue of the newest 10 whose losses ask the pipeline for a key frame.
TEST(CapturePipelineTest, AnEleventhUnreadUnitDropsTheOldestAndAsksForAKeyFrame) {
    PipelineHarness harness;
    auto pipeline = harness.started();
    // Nothing came out yet: the encoder answers when the test lets it.
    CaptureResultQueue queue(10, [pipeline] { pipeline->keyFrameAfterLoss(); });
    // Replaces the harness's collector. The initial frame is submitted but not yet answered, so
    // its unit lands in this queue too and counts towards the ten.
    pipeline->setOnResult([&queue](const CaptureResult& result) { queue.push(result); });
    for (int i = 0; i < 9; ++i) {
        harness.deliverFrame({{0, 0, 16, 16}});
    }
    harness.completeFrames(); // ten units waiting: the stream is full
    // The initial key frame was made at time zero, so a request caused by a loss from here on
    // passes the gate.
    harness.clock.advance(1500ms);
    harness.deliverFrame({{0, 0, 16, 16}});
    harness.completeFrames(); // the eleventh drops the first, 1.5 s after the key frame
    harness.deliverIdle();    // the refinement of the last frame, forced
    harness.deliverIdle();    // the gate's request, answered on a static screen
    harness.deliverIdle();    // nothing more
    harness.deliverFrame({{0, 0, 16, 16}});
    // Index 0 is the initial frame, 1 to 10 are the ten changes, 11 is the refinement, 12 the
    // request after the loss, and 13 the last change.
    EXPECT_EQ(harness.keyFrames(), (std::vector<bool>{true, false, false, false, false, false, false, false,
                                                      false, false, false, true, true, false}));
    harness.completeFrames();
    // Stopping also drops the handler that refers to the local queue, before that queue is
    // destroyed.
    harness.stop(*pipeline);
    // Without the finish the loop below would block once the queue is empty; after it, the
    // remaining units come out and then nothing.
    queue.finish();
    std::vector<CaptureResult> units;
    while (auto unit = queue.nextBlocking())
        units.push_back(std::move(*unit));
    // Fourteen frames went in and the oldest four were dropped, leaving frames 4 to 13. So
    // units[7] is frame 11, the refinement, and units[9] is frame 13, the last change.
    ASSERT_EQ(units.size(), 10u);
    EXPECT_TRUE(std::get<EncodedAccessUnit>(units[7]).isKeyFrame);
    EXPECT_FALSE(std::get<EncodedAccessUnit>(units[9]).isKeyFrame);
}

TEST(CapturePipelineTest, WithoutAFrameAnIdleReportOrAKeyFrameRequestGrabsTheDisplay) {
    PipelineHarness harness;
    // A failed initial grab is no error: start still completes, only without submitting a frame.
    auto pipeline = harness.started(std::nullopt); // the initial grab fails
    EXPECT_TRUE(harness.encoders->created.at(0)->frames.empty());

    // An idle report with nothing encoded grabs; a blank display is dropped, any other encoded.
    harness.stream().grab = [] {
        return solidFrame(640, 480, 0);
    };
    harness.deliverIdle();
    // The failed grab during start counts as the first.
    EXPECT_EQ(harness.stream().grabs, 2);
    EXPECT_TRUE(harness.session().frames.empty());
    harness.stream().grab = [] {
        return solidFrame(640, 480, 1);
    };
    harness.deliverIdle();
    EXPECT_EQ(harness.keyFrames(), (std::vector<bool>{true}));

    // A key-frame request with no frame kept (the capture's buffers cleared) grabs an initial frame.
    PipelineHarness second;
    auto other = second.started(std::nullopt);
    second.stream().grab = [] {
        return solidFrame(640, 480, 0);
    };
    other->requestKeyFrame(true);
    second.context.settle();
    EXPECT_EQ(second.stream().grabs, 2);
    EXPECT_EQ(second.keyFrames(), (std::vector<bool>{true}))
        << "an initial frame is not tested for blankness";
    harness.stop(*pipeline);
    second.stop(*other);
}

TEST(CapturePipelineTest, StopSyncOnTheCaptureQueueEndsEverythingAndLaterRequestsDoNothing) {
    PipelineHarness harness;
    auto pipeline = harness.started();
    auto recording = harness.audio->lastRecording();
    ASSERT_TRUE(recording);
    // Answers the initial frame while the handler is still set; this is the single item expected
    // after the stop.
    harness.completeFrames();
    harness.stop(*pipeline);
    EXPECT_FALSE(pipeline->isAlive());
    EXPECT_TRUE(harness.stream().stopped);
    EXPECT_TRUE(recording->stopped);
    EXPECT_GE(harness.session().invalidateCount, 1);
    EXPECT_EQ(harness.collected.items().size(), 1u); // the initial frame
    EXPECT_FALSE(pipeline->onResult()) << "a stopped pipeline lets its consumer go";

    pipeline->requestKeyFrame(true);
    harness.deliverFrame({{0, 0, 8, 8}});
    harness.deliverIdle();
    harness.context.settle();
    EXPECT_EQ(harness.session().frames.size(), 1u);
    // This call comes from the test's own thread while nobody runs the capture queue, so it must
    // return without waiting for that queue.
    pipeline->stopSync(); // again: nothing happens
}

TEST(CapturePipelineTest, AStopDuringStartLeavesNothingRunning) {
    // The capture queue runs on a thread of its own here, held up while the stop comes.
    boost::asio::io_context queueContext;
    // Keeps run() from returning while the queue has nothing to do.
    auto work = boost::asio::make_work_guard(queueContext);
    std::jthread queueThread([&queueContext] { queueContext.run(); });
    PipelineHarness harness;
    CaptureEnvironment environment = harness.environment();
    // Only the sample work moves to the other thread; sound and the start coroutine stay on the
    // harness's context.
    environment.sampleExecutor = queueContext.get_executor();
    // With no shareable display given, the captured area is expected to come from the size alone,
    // placed at the origin.
    const ProvisionedDisplay display(std::nullopt, displayID,
                                     ProvisionedDisplayBackend::physicalFallback("test"), 640, 480);
    auto pipeline = ServerCapturePipeline::create(display, *harness.offer, false, environment);
    EXPECT_EQ(harness.stream().configuration.source, (x11::X11Rect{0, 0, 640, 480}));
    std::latch holdUp(1);
    boost::asio::post(queueContext, [&holdUp] { holdUp.wait(); });

    auto starting = harness.context.spawn<void>([pipeline](std::stop_token) { return pipeline->start(); });
    harness.context.settle(); // start waits behind the hold-up
    // stopSync waits for the held-up queue, so it needs its own thread. The pipeline has to report
    // itself dead before that wait ends, which is checked before the latch is released.
    std::jthread stopper([pipeline] { pipeline->stopSync(); });
    EXPECT_TRUE(testing::eventually([&] { return !pipeline->isAlive(); }));
    holdUp.count_down();
    stopper.join();
    // The coroutine resumes on the harness's context only after the queue's thread has passed its
    // work on, at a moment the test can't know. Hence the repeated settling, with a bound so that
    // a hang becomes a failure.
    for (int round = 0; round < 1000 && !starting.finished(); ++round) {
        harness.context.settle();
        std::this_thread::yield();
    }
    ASSERT_TRUE(starting.finished());
    starting.get();
    EXPECT_FALSE(harness.stream().started);
    EXPECT_TRUE(harness.stream().stopped);
    EXPECT_EQ(harness.audio->starts, 0);
    EXPECT_EQ(harness.stream().grabs, 0);
    EXPECT_TRUE(harness.session().frames.empty());
    pipeline.reset();
    // Must come before the end of the test: the queue's thread is joined before the guard would be
    // destroyed, and run() doesn't return while the guard holds.
    work.reset();
}

TEST(CapturePipelineTest, ACaptureThatStopsByItselfIsReportedOnce) {
    PipelineHarness harness;
    auto pipeline = harness.started();
    harness.stream().deliverStop("the display went away");
    harness.stream().deliverStop("again");
    harness.context.settle();
    EXPECT_FALSE(pipeline->isAlive());
    harness.deliverFrame({{0, 0, 8, 8}});
    EXPECT_EQ(harness.session().frames.size(), 1u);
    // Stopping after the capture has already ended must add no second result.
    harness.stop(*pipeline);
    const auto results = harness.collected.items();
    // The initial frame was submitted but not answered, so the failure is the only result.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(std::get<CaptureFailure>(results[0]), CaptureFailure{ServerCaptureError::streamStopped()});
    EXPECT_EQ(std::get<CaptureFailure>(results[0]).description(), "CGDisplayStream was stopped");
}

TEST(CapturePipelineTest, WhatCannotBeBuiltOrStartedFailsWithItsText) {
    {
        PipelineHarness harness;
        harness.screen->failCreation = true;
        try {
            harness.build();
            ADD_FAILURE() << "built";
        } catch (const ServerCaptureError& error) {
            EXPECT_EQ(error.description(), "CGDisplayStream could not capture virtual display 77");
        }
    }
    {
        PipelineHarness harness;
        harness.encoders->list = std::nullopt;
        // Queues answers that carry an error and no session, so that attempts to create an encoder
        // fail.
        for (int i = 0; i < 8; ++i) {
            harness.encoders->answers.push_back({nullptr, CodecError::parameter});
        }
        EXPECT_THROW(harness.build(), VideoEncoderError);
        EXPECT_FALSE(harness.screen->lastStream()) << "no capture without an encoder";
    }
    {
        PipelineHarness harness;
        harness.screen->failStart = true;
        // Built and started by hand, because started() would rethrow the error itself and return
        // no pipeline.
        auto pipeline = harness.build();
        auto starting =
            harness.context.spawn<void>([pipeline](std::stop_token) { return pipeline->start(); });
        harness.context.settle();
        ASSERT_TRUE(starting.finished());
        try {
            starting.get();
            ADD_FAILURE() << "started";
        } catch (const ServerCaptureError& error) {
            EXPECT_EQ(error.description(), "CGDisplayStream start failed with CGError -1");
        }
        // The stream is stopped even though its start failed, and the sound, which comes after the
        // capture, was not begun.
        EXPECT_TRUE(harness.stream().stopped);
        EXPECT_EQ(harness.audio->starts, 0);
    }
}

TEST(CaptureOutputTest, ABufferIsBlankWhenItsNineSampledPixelsAreZero) {
    constexpr int w = 64;
    constexpr int h = 48;
    struct Case {
        const char* name;
        // A negative row leaves the buffer all zero; otherwise one byte is set in the pixel at
        // this row and column.
        int row;
        int column;
        bool blank;
    };
    const std::vector<Case> cases{
        {"all zero", -1, -1, true},
        {"top left", 0, 0, false},
        {"centre", h / 2, w / 2, false},
        {"top right", 0, w - 1, false},
        {"bottom left", h - 1, 0, false},
        {"bottom right", h - 1, w - 1, false},
        {"quarter", h / 4, w / 4, false},
        {"quarter right", h / 4, 3 * w / 4, false},
        {"lower quarter", 3 * h / 4, w / 4, false},
        {"lower right", 3 * h / 4, 3 * w / 4, false},
        {"not sampled", 1, 1, true},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> pixels(w * h * 4, 0);
        if (c.row >= 0) {
            // For the centre, row 24 and column 32, the pixel index is 24 * 64 + 32 = 1568 and the
            // alpha byte sits at 1568 * 4 + 3 = 6275.
            pixels[(static_cast<std::size_t>(c.row) * w + c.column) * 4 + 3] = 1; // alpha alone counts
        }
        EXPECT_EQ(CaptureOutput::isPixelBufferZeroMemory(PixelBuffer::bgra(w, h, pixels)), c.blank) << c.name;
    }
    // A buffer without pixels counts as blank.
    EXPECT_TRUE(CaptureOutput::isPixelBufferZeroMemory(PixelBuffer::bgra(0, 0, {})));
    // 384 zero bytes: 256 of luma, then 128 of chroma starting at offset 256. Though all are zero,
    // an NV12 buffer is not reported as blank.
    const auto storage = std::make_shared<const std::vector<std::uint8_t>>(16 * 16 * 3 / 2);
    EXPECT_FALSE(CaptureOutput::isPixelBufferZeroMemory(
        PixelBuffer(PixelFormat::nv12, 16, 16, {{0, 16}, {256, 16}}, storage)));
}

} // namespace
} // namespace orvant
