/*
 * Checks which video and audio frames reach each browser when several share a capture, and what
 * the traffic snapshots count. A test joins browsers through the harness, emits fake frames from
 * the pipeline and sets a browser's inFlight figure to play a send queue that is backing up.
 * Timeouts and delays pass by advancing the harness's clock. Frames are counted after
 * untilSentinel, so that what was sent earlier has arrived.
 */
#include "OrvantWebBridge/BrowserMediaFrames.h"
#include "OrvantWebBridge/testing/BrowserSessionHarness.h"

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

TEST(MediaFanOut, ABrowserThatFallsBehindSkipsDeltasUntilTheNextKeyFrame) {
    SessionHarness harness;
    auto slow = harness.connect();
    auto fast = harness.connect();
    ASSERT_TRUE(slow->joinCapture());
    ASSERT_TRUE(fast->joinCapture());
    // Both admissions, with their forced key frames, are over.
    slow->untilSentinel();
    fast->untilSentinel();
    auto pipeline = harness.pipeline();
    pipeline->emit(fakeAccessUnit(true, 400, 0.0));
    // Read after both joins, whose own forced key frames would otherwise be counted with those
    // asked for by the drops.
    const int forcedBefore = pipeline->forcedKeyFrames;

    slow->inFlight = 5;
    for (int i = 1; i <= 4; ++i)
        pipeline->emit(fakeAccessUnit(false, 100 + i, i / 30.0));
    slow->inFlight = 0;
    // The queue is empty again, yet slow must not get this delta: it builds on the four that were
    // dropped and could not be decoded.
    pipeline->emit(fakeAccessUnit(false, 200, 5 / 30.0));
    // However full its queue, a key frame goes out, and deltas follow it again.
    slow->inFlight = 9;
    pipeline->emit(fakeAccessUnit(true, 300, 6 / 30.0));
    slow->inFlight = 0;
    pipeline->emit(fakeAccessUnit(false, 201, 7 / 30.0));
    slow->untilSentinel();
    fast->untilSentinel();

    // Two key frames and six deltas.
    EXPECT_EQ(framesOf(*fast, BrowserMediaFrames::accessUnitTag).size(), 8U);
    const auto slowFrames = framesOf(*slow, BrowserMediaFrames::accessUnitTag);
    // The key frames of 400 and 300 bytes and the last delta; the five deltas between them were
    // skipped.
    ASSERT_EQ(slowFrames.size(), 3U);
    // Byte 1 of an access unit frame is 1 for a key frame.
    EXPECT_EQ(slowFrames[0][1], 1);
    EXPECT_EQ(slowFrames[1][1], 1);
    // The payload length tells which delta this is: 201, not 200.
    EXPECT_EQ(slowFrames[2].size(), BrowserMediaFrames::accessUnitHeadLength + 201);
    // One forced key frame for the drops: requests are spaced by half a second.
    EXPECT_EQ(pipeline->forcedKeyFrames, forcedBefore + 1);
    // Past the half second of spacing, so the next drop may force a key frame again.
    harness.advance(501ms);
    slow->inFlight = 5;
    pipeline->emit(fakeAccessUnit(false, 100, 8 / 30.0));
    EXPECT_EQ(pipeline->forcedKeyFrames, forcedBefore + 2);
}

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
    ASSERT_TRUE(eventually([&] { return !harness.snapshots().empty(); }));
    EXPECT_EQ(harness.snapshots().back().totalBytesSent, 0U);
    EXPECT_TRUE(harness.snapshots().back().e2eeActive);
    EXPECT_EQ(harness.snapshots().back().activeClients, 2);

    pipeline->emit(fakeAccessUnit(true, 1000, 0.1));
    pipeline->emit(fakeAccessUnit(false, 500, 0.2));
    watcher->untilSentinel();
    std::uint64_t sent = 0;
    for (const auto& received : watcher->all()) {
        // Texts stay out of the sum, because the snapshot's total covers the media frames alone.
        if (received.isText)
            continue;
        // The total counts 29 bytes more for each frame than its opened content has.
        sent += received.frame.size() + 29;
        infos.push_back(received.info);
    }
    // The configuration, the key frame and the delta; the flag marks the key frame.
    EXPECT_EQ(infos, (std::vector<WebSocketFrameInfo>{{0x01, false}, {0x02, true}, {0x02, false}}));
    harness.advance(1s);
    ASSERT_TRUE(eventually([&] { return harness.snapshots().size() >= 2; }));
    // Both browsers were sent the same three frames.
    EXPECT_EQ(harness.snapshots().back().totalBytesSent, 2 * sent);
    // Two access units in one second, counted once each although two browsers got them.
    EXPECT_DOUBLE_EQ(harness.snapshots().back().fps, 2);
}

TEST(MediaFanOut, AudioIsDroppedForABrowserThatFallsBehind) {
    SessionHarness harness;
    auto browser = harness.connect();
    ASSERT_TRUE(browser->joinCapture());
    AudioChunk chunk;
    chunk.numFrames = 2;
    chunk.pcmData = {1, 2, 3, 4, 5, 6, 7, 8};
    harness.pipeline()->emitAudio(chunk);
    browser->inFlight = 5;
    harness.pipeline()->emitAudio(chunk);
    browser->inFlight = 0;
    browser->untilSentinel();
    const auto audio = framesOf(*browser, BrowserMediaFrames::audioTag);
    // The first of two chunks; the second met a full queue and is not sent later.
    ASSERT_EQ(audio.size(), 1U);
    // A head of 16 bytes, then the 8 bytes of PCM.
    EXPECT_EQ(audio[0].size(), 16U + 8);
}

TEST(MediaFanOut, ASilentBrowserIsPurged) {
    SessionHarness harness;
    auto silent = harness.connect();
    auto chatty = harness.connect();
    ASSERT_TRUE(silent->joinCapture());
    ASSERT_TRUE(chatty->joinCapture());
    harness.pipeline()->emit(fakeAccessUnit(true, 100, 0));
    harness.advance(20s);
    chatty->sendRaw(WebSocketMessage::ping({}));
    chatty->untilSentinel();
    // Now silent has said nothing for 35.001 s, while the ping of chatty is 15.001 s old.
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
    // The restart's delay must be waiting on the clock before it moves, or the 250 ms would pass
    // without it.
    ASSERT_TRUE(harness.settle(1));
    harness.advance(250ms);
    ASSERT_TRUE(browser->waitFor("sessionReady"));
    EXPECT_EQ(harness.pipelines().size(), 2U);
    EXPECT_EQ(old->stops, 1);
    // The stopped pipeline can still call back. Neither its frame may reach the browser nor its
    // error start a third capture.
    old->emit(fakeAccessUnit(true, 100, 0));
    old->emit(CaptureFailure{ServerCaptureError::streamStopped()});
    browser->untilSentinel();
    EXPECT_TRUE(framesOf(*browser, BrowserMediaFrames::accessUnitTag).empty());
    EXPECT_EQ(harness.pipelines().size(), 2U);
}

} // namespace
} // namespace orvant
