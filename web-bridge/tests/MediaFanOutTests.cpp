/*
 * Checks how the video and audio of one shared capture reach several browsers, and what happens
 * when a browser falls behind, goes silent or outlives the capture it joined. The first two tests
 * wire the parts by hand: a fake pipeline emits a frame, the fan-out attached to it decides who
 * gets it, and each viewer's virtual channel stores what arrives. The other three go through whole
 * browser sessions and look at the coordinator's snapshots and at closed connections. Time comes
 * from a clock the tests advance, so request spacing and timeouts need no real waiting.
 */
#include "platform/runtime/testing/FakeClock.h"
#include "platform/runtime/testing/ManualContext.h"
#include "web-bridge/shared-capture/BrowserMediaFrames.h"
#include "web-bridge/shared-capture/MediaFanOut.h"
#include "web-bridge/shared-capture/SharedCapture.h"
#include "web-bridge/testing/BrowserSessionHarness.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

using namespace std::chrono_literals;
using testing::SessionHarness;
using testing::TestBrowser;
using testing::eventually;
using testing::fakeAccessUnit;

// Frames of one tag a browser received so far (it keeps everything it was sent).
std::vector<Bytes> framesOf(TestBrowser& browser, std::uint8_t tag) {
    std::vector<Bytes> frames;
    for (const auto& received : browser.all())
        if (received.isFrameOf(tag))
            frames.push_back(received.frame);
    return frames;
}

// A client record over a virtual channel that keeps every frame it is handed and reports as many sends
// in flight as the test says.
struct Viewer {
    // Both callbacks capture this, so a viewer has to stay at one address for as long as its
    // channel may call them. That is why admitted() hands it out in a unique_ptr.
    explicit Viewer(const runtime::Clock& clock) {
        auto [stream, continuation] = WebSocketChannel::MessageStream::makeStream(BufferingPolicy::unbounded());
        WebSocketChannel::VirtualOperations operations;
        operations.sendFastBinary = [this](Bytes frame, WebSocketFrameInfo) {
            std::lock_guard guard(lock);
            frames.push_back(std::move(frame));
        };
        operations.inFlightSends = [this] { return inFlight.load(); };
        session = std::make_shared<ClientSession>(
            WebSocketChannel::makeVirtual(std::move(continuation), std::move(stream), std::move(operations)), clock);
    }
    // Returns copies taken under the lock, so a test can inspect them while more frames arrive.
    // The empty check has to come before the first byte, the tag, is read.
    std::vector<Bytes> framesOf(std::uint8_t tag) {
        std::lock_guard guard(lock);
        std::vector<Bytes> tagged;
        for (const Bytes& frame : frames)
            if (!frame.empty() && frame[0] == tag)
                tagged.push_back(frame);
        return tagged;
    }

    std::mutex lock;
    std::vector<Bytes> frames;
    // Set by the test and reported by the channel as its queue: in these tests 5 counts as fallen
    // behind and 0 as caught up.
    std::atomic<int> inFlight{0};
    std::shared_ptr<ClientSession> session;
};

// One shared capture of a fake pipeline whose results go through the fan-out, on a context and clock the
// test drives.
struct FanOut {
    // The member initialisers have run before this body, so clock, context and pipeline exist when
    // the lambdas are made. capture is read when a stream is attached, which happens during the
    // start below, after create() has filled it.
    FanOut() {
        auto environment = std::make_shared<WebSessionEnvironment>();
        environment->clock = &clock;
        auto start = [this](CaptureRequest) -> asio::awaitable<SharedCapture::StartedCapture> {
            co_await pipeline->start();
            co_return SharedCapture::StartedCapture{nullptr, pipeline, offer};
        };
        auto stream = [this](const std::shared_ptr<CapturePipeline>& source, const SessionOffer& made,
                             std::uint64_t generation) {
            MediaFanOut::attach(capture, traffic, clock, source, made, generation);
        };
        capture = SharedCapture::create({environment, context.executor(), false, [] { return false; }, start, stream});
        auto started = context.spawn<SharedCapture::Run>(
            [this](std::stop_token token) { return capture->ensureStarted(CaptureRequest{}, std::nullopt, token); });
        // The manual context runs the spawned start when it is driven, so settle() has to come
        // before get().
        context.settle();
        started.get();
    }
    std::unique_ptr<Viewer> admitted() {
        auto viewer = std::make_unique<Viewer>(clock);
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which this function
        // cannot do.
        EXPECT_EQ(capture->admit(pipeline, viewer->session, "{}"), SharedCapture::AdmissionOutcome::admitted);
        return viewer;
    }

    // clock and context are declared ahead of capture, which uses them, and are therefore
    // destroyed after it.
    runtime::testing::FakeClock clock;
    runtime::testing::ManualContext context;
    const SessionOffer offer{1280, 720, 1280, 720, 1, 30, VideoCodec::h264, 4000};
    const std::shared_ptr<testing::FakeCapturePipeline> pipeline = std::make_shared<testing::FakeCapturePipeline>();
    const std::shared_ptr<WebTrafficTracker> traffic = std::make_shared<WebTrafficTracker>(clock);
    std::shared_ptr<SharedCapture> capture;
};

TEST(MediaFanOut, ABrowserThatFallsBehindSkipsDeltasUntilTheNextKeyFrame) {
    FanOut fanOut;
    auto slow = fanOut.admitted();
    auto fast = fanOut.admitted();
    auto& pipeline = *fanOut.pipeline;
    // Gives both viewers a key frame to start from. The forced count is taken after it, so
    // requests made up to here do not matter.
    pipeline.emit(fakeAccessUnit(true, 400, 0.0));
    const int forcedBefore = pipeline.forcedKeyFrames;

    // The deltas of 101 to 104 bytes find five sends in flight and are dropped for slow. The
    // 200-byte one meets an empty queue and is dropped all the same: it builds on deltas slow
    // never received, so it could not be decoded.
    slow->inFlight = 5;
    for (int i = 1; i <= 4; ++i)
        pipeline.emit(fakeAccessUnit(false, 100 + i, i / 30.0));
    slow->inFlight = 0;
    pipeline.emit(fakeAccessUnit(false, 200, 5 / 30.0));
    // However full its queue, a key frame goes out, and deltas follow it again.
    slow->inFlight = 9;
    pipeline.emit(fakeAccessUnit(true, 300, 6 / 30.0));
    slow->inFlight = 0;
    pipeline.emit(fakeAccessUnit(false, 201, 7 / 30.0));

    // fast gets all eight units, two key frames and six deltas. slow gets the two key frames and
    // the last delta.
    EXPECT_EQ(fast->framesOf(BrowserMediaFrames::accessUnitTag).size(), 8U);
    const auto slowFrames = slow->framesOf(BrowserMediaFrames::accessUnitTag);
    ASSERT_EQ(slowFrames.size(), 3U);
    // Byte 1 of an access unit frame is 1 for a key frame. The last frame is recognised by its
    // length: 201 bytes after the head belong to the final delta, 200 would be the skipped one.
    EXPECT_EQ(slowFrames[0][1], 1);
    EXPECT_EQ(slowFrames[1][1], 1);
    EXPECT_EQ(slowFrames[2].size(), BrowserMediaFrames::accessUnitHeadLength + 201);
    // One forced key frame for the drops: requests are spaced by half a second.
    EXPECT_EQ(pipeline.forcedKeyFrames, forcedBefore + 1);
    // slow had caught up, so the next delta is a fresh drop. The clock has not moved until now;
    // without this step the new request would fall within the half second and the count would stay
    // the same.
    fanOut.clock.advance(501ms);
    slow->inFlight = 5;
    pipeline.emit(fakeAccessUnit(false, 100, 8 / 30.0));
    EXPECT_EQ(pipeline.forcedKeyFrames, forcedBefore + 2);
}

TEST(MediaFanOut, AudioIsDroppedForABrowserThatFallsBehind) {
    FanOut fanOut;
    auto viewer = fanOut.admitted();
    AudioChunk chunk;
    chunk.numFrames = 2;
    chunk.pcmData = {1, 2, 3, 4, 5, 6, 7, 8};
    fanOut.pipeline->emitAudio(chunk);
    viewer->inFlight = 5;
    fanOut.pipeline->emitAudio(chunk);
    viewer->inFlight = 0;
    const auto audio = viewer->framesOf(BrowserMediaFrames::audioTag);
    // The chunk emitted with five sends in flight is lost, not queued: a free queue does not bring
    // it back. The one that arrived has 16 bytes ahead of its 8 PCM bytes.
    ASSERT_EQ(audio.size(), 1U);
    EXPECT_EQ(audio[0].size(), 16U + 8);
}

// Through the browser sessions: what the coordinator shows and does with the fan-out's outcomes.
TEST(MediaFanOut, FramesCarryTheirKindAndCountersCountWhatWasSent) {
    SessionHarness harness;
    auto watcher = harness.connect();
    auto waiting = harness.connect();
    ASSERT_TRUE(watcher->joinCapture());
    ASSERT_TRUE(waiting->joinCapture());
    auto pipeline = harness.pipeline();
    std::vector<WebSocketFrameInfo> infos;
    // Neither browser has a key frame yet: deltas reach nobody and count nothing.
    pipeline->emit(fakeAccessUnit(false, 1000, 0.0));
    harness.advance(1s);
    // A snapshot follows the clock step with some delay, so the test polls for it.
    ASSERT_TRUE(eventually([&] { return !harness.snapshots().empty(); }));
    EXPECT_EQ(harness.snapshots().back().totalBytesSent, 0U);
    EXPECT_TRUE(harness.snapshots().back().e2eeActive);
    EXPECT_EQ(harness.snapshots().back().activeClients, 2);

    pipeline->emit(fakeAccessUnit(true, 1000, 0.1));
    pipeline->emit(fakeAccessUnit(false, 500, 0.2));
    watcher->untilSentinel();
    std::uint64_t sent = 0;
    for (const auto& received : watcher->all()) {
        if (received.isText)
            continue;
        // Each binary frame is counted with 29 bytes on top of its own size; text messages are
        // left out.
        sent += received.frame.size() + 29;
        infos.push_back(received.info);
    }
    // Three binary frames reach the browser: one tagged 0x01, then the key frame and the delta,
    // both tagged 0x02. The delta emitted before the key frame is not among them.
    EXPECT_EQ(infos, (std::vector<WebSocketFrameInfo>{{0x01, false}, {0x02, true}, {0x02, false}}));
    harness.advance(1s);
    ASSERT_TRUE(eventually([&] { return harness.snapshots().size() >= 2; }));
    // Both browsers got the same frames, so the total is twice the sum of one. The rate counts the
    // two delivered units once each, not once per browser.
    EXPECT_EQ(harness.snapshots().back().totalBytesSent, 2 * sent);
    EXPECT_DOUBLE_EQ(harness.snapshots().back().fps, 2);
}

TEST(MediaFanOut, ASilentBrowserIsPurged) {
    SessionHarness harness;
    auto silent = harness.connect();
    auto chatty = harness.connect();
    ASSERT_TRUE(silent->joinCapture());
    ASSERT_TRUE(chatty->joinCapture());
    harness.pipeline()->emit(fakeAccessUnit(true, 100, 0));
    // After both clock steps silent has been quiet for 35.001 s, but chatty, which pings at 20 s,
    // for just 15.001 s. The timeout lies between the two, so one is closed and the other stays.
    harness.advance(20s);
    chatty->sendRaw(WebSocketMessage::ping({}));
    chatty->untilSentinel();
    harness.advance(15s + 1ms);
    harness.pipeline()->emit(fakeAccessUnit(false, 100, 1));
    EXPECT_EQ(silent->waitClosed(), "timeout");
    EXPECT_FALSE(chatty->isClosed());
    ASSERT_TRUE(eventually([&] { return harness.coordinator->admittedClientCount() == 1; }));
}

TEST(MediaFanOut, FramesOfAReplacedCaptureReachNobody) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    auto old = harness.pipeline();
    // Two errors of one capture: one restart.
    const CaptureFailure encoderGone{VideoEncoderError::encodeFailed(CodecError::parameter)};
    old->emit(encoderGone);
    old->emit(encoderGone);
    ASSERT_TRUE(harness.settle(1));
    harness.advance(250ms);
    ASSERT_TRUE(browser->waitFor("sessionReady"));
    EXPECT_EQ(harness.pipelines().size(), 2U);
    EXPECT_EQ(old->stops, 1);
    // The old pipeline has been stopped but can still emit. A key frame is the hardest case, since
    // it would be sent even to a browser that has none yet. Neither it nor the late failure has an
    // effect: no video arrives and no third pipeline is made.
    old->emit(fakeAccessUnit(true, 100, 0));
    old->emit(CaptureFailure{ServerCaptureError::streamStopped()});
    browser->untilSentinel();
    EXPECT_TRUE(framesOf(*browser, BrowserMediaFrames::accessUnitTag).empty());
    EXPECT_EQ(harness.pipelines().size(), 2U);
}

} // namespace
} // namespace orvant
