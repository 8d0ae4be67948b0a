/*
 * Checks how a bounded buffer of video frames, and a sender that follows the same dropping rules,
 * accept, discard, refuse and deliver packets. Helpers build packets whose content follows from
 * the sequence number, so whole packets can be compared. The buffer is driven directly from tables
 * of steps, while the sender first talks to a fake sink that can hold a send or fail it. The last
 * test uses a connection accepted from a listener instead and compares the thread ids seen by
 * connection, sender and producer.
 */
#include "platform/runtime/OnStrand.h"
#include "platform/runtime/testing/ManualContext.h"
#include "transport/LowLatencyMediaSender.h"
#include "transport/testing/FakeMediaPacketSink.h"
#include "transport/testing/TransportTestSupport.h"

#include <boost/asio/post.hpp>
#include <thread>

namespace orvant::testing {
namespace {

// The payload repeats the low eight bits of the sequence number, so sequence 4 with 10 bytes gives
// ten bytes of value 4. Packets with different small sequence numbers therefore differ in content
// as well as in number.
MediaPacket packet(MediaPacketType type, MediaPacketFlags flags, std::uint32_t sequence,
                   std::size_t payloadBytes) {
    return MediaPacket(type, flags, 1, sequence, 0, 0,
                       Bytes(payloadBytes, static_cast<std::uint8_t>(sequence)));
}

MediaPacket keyFrame(std::uint32_t sequence, std::size_t payloadBytes = 10) {
    return packet(MediaPacketType::videoAccessUnit, MediaPacketFlags::keyFrame, sequence, payloadBytes);
}

MediaPacket dependentFrame(std::uint32_t sequence) {
    return packet(MediaPacketType::videoAccessUnit, MediaPacketFlags(), sequence, 10);
}

// The one packet here that is not a video access unit, used to provoke a refusal.
MediaPacket codecConfiguration() {
    return packet(MediaPacketType::codecConfiguration, MediaPacketFlags(), 0, 4);
}

// One row of a table: the frame offered, the result it must give and the buffer's count
// afterwards. The result's braces read as accepted, packets dropped by this call, key frame
// required. A refused frame counts itself, so {false, 2, true} means one waiting frame and the new
// one were lost.
struct Step {
    char frame; // 'K' key frame, 'D' dependent frame
    MediaBufferEnqueueResult result;
    std::int64_t waitingAfter;
};

TEST(LowLatencyMediaBufferTest, AcceptsAndDropsByTheTable) {
    struct Case {
        std::int64_t capacity;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        // Capacity 1: nothing waits, then full, then waiting for a key frame, which empties the queue.
        {1,
         {{'D', {true, 0, false}, 1},
          {'D', {false, 2, true}, 0},
          {'D', {false, 1, true}, 0},
          {'K', {true, 0, false}, 1},
          {'D', {false, 2, true}, 0},
          {'K', {true, 0, false}, 1},
          {'K', {true, 1, false}, 1}}},
        // Capacity 3: a fourth dependent frame discards all three and itself.
        {3,
         {{'D', {true, 0, false}, 1},
          {'D', {true, 0, false}, 2},
          {'D', {true, 0, false}, 3},
          {'D', {false, 4, true}, 0},
          {'K', {true, 0, false}, 1},
          {'D', {true, 0, false}, 2},
          {'K', {true, 2, false}, 1}}},
    };
    for (const Case& c : cases) {
        // Each case needs its own buffer, because the rows build on the state left by the rows
        // before them.
        LowLatencyMediaBuffer buffer(c.capacity);
        std::uint32_t sequence = 0;
        for (const Step& step : c.steps) {
            // Sequence numbers start at 1, so the step named in a failure message is the row's
            // position in the table.
            ++sequence;
            auto result = buffer.enqueue(step.frame == 'K' ? keyFrame(sequence) : dependentFrame(sequence));
            EXPECT_EQ(result, step.result) << "capacity " << c.capacity << ", step " << sequence;
            EXPECT_EQ(buffer.count(), step.waitingAfter)
                << "capacity " << c.capacity << ", step " << sequence;
            // The flag in the result must agree with the state the buffer keeps for the next call.
            EXPECT_EQ(buffer.requiresKeyFrame(), step.result.requiresKeyFrame);
        }
    }
}

TEST(LowLatencyMediaBufferTest, RefusesOtherPacketTypesWithoutChange) {
    LowLatencyMediaBuffer buffer(1);
    // This fills the buffer to its capacity of 1. If the refused packet were treated as an
    // overflow, the waiting frame would be discarded and the checks below would fail.
    buffer.enqueue(dependentFrame(1));
    EXPECT_THROW(buffer.enqueue(codecConfiguration()), MediaBufferError);
    EXPECT_EQ(buffer.count(), 1);
    EXPECT_EQ(buffer.popFirst(), dependentFrame(1));
    // The earlier pop took the only frame, so an empty buffer yields an empty result rather than
    // an error.
    EXPECT_FALSE(buffer.popFirst());
}

// A sender whose first send stays on the wire, driven from the sender's own strand on a single thread: no
// drain step runs between the enqueues.
TEST(LowLatencyMediaSenderTest, FreshSenderDropsByTheTableWhileTheFirstSendIsInFlight) {
    runtime::testing::ManualContext loop;
    auto sink = std::make_shared<FakeMediaPacketSink>(loop.executor());
    sink->hold();
    auto sender = LowLatencyMediaSender::create(sink, 1);
    std::vector<MediaBufferEnqueueResult> results;
    std::int64_t dropped = -1;
    std::optional<MediaBufferError> refused;
    // The lambda writes to locals by reference, so it has to run before they are read; settle()
    // below sees to that.
    boost::asio::post(sender->actor(), [&] {
        // With capacity 1, frame 1 fills the queue, frame 2 discards both, frame 3 is refused for
        // want of a key frame and frame 4 is accepted.
        results.push_back(sender->enqueueOnActor(dependentFrame(1)));
        results.push_back(sender->enqueueOnActor(dependentFrame(2)));
        results.push_back(sender->enqueueOnActor(dependentFrame(3)));
        results.push_back(sender->enqueueOnActor(keyFrame(4)));
        try {
            sender->enqueueOnActor(codecConfiguration());
        } catch (const MediaBufferError& error) {
            refused = error;
        }
        // The total adds up the calls above, 0 + 2 + 1 + 0 = 3. The refused configuration packet
        // is not counted as dropped.
        dropped = sender->droppedPacketsOnActor();
    });
    loop.settle();

    std::vector<MediaBufferEnqueueResult> expected = {
        {true, 0, false}, {false, 2, true}, {false, 1, true}, {true, 0, false}};
    EXPECT_EQ(results, expected);
    EXPECT_TRUE(refused);
    EXPECT_EQ(dropped, 3);
    EXPECT_EQ(sink->onTheWire(), 1u);
    // Checked before release(), so the sink lists a packet once it has been handed over, even
    // while the send is held. Frame 4 is the only survivor of the four.
    EXPECT_EQ(sink->sent(), std::vector<MediaPacket>{keyFrame(4)});
    sink->release();
    loop.settle();
}

TEST(LowLatencyMediaSenderTest, AFailedSendIsFinalForEveryLaterCall) {
    auto sink = std::make_shared<FakeMediaPacketSink>(runtime::nextExecutor());
    sink->failWith(ControlTransportError::connectionFailed("Operation canceled"));
    auto sender = LowLatencyMediaSender::create(sink, 1);
    // This call returns normally although the sink is set to fail: the error surfaces in the later
    // calls, not here.
    run<void>([sender](std::stop_token) -> asio::awaitable<void> { co_await sender->enqueue(keyFrame(1)); });

    const std::string expected = "media sender failed: control connection failed: Operation canceled";
    // Two rounds show that reporting the failure once does not clear it.
    for (int call = 0; call < 2; ++call) {
        try {
            // finish() goes first because it waits for the drain, so the failed send has happened
            // before the next enqueue is tried.
            run<void>([sender](std::stop_token) { return sender->finish(); });
            ADD_FAILURE() << "finish succeeded";
        } catch (const LowLatencyMediaSenderError& error) {
            EXPECT_EQ(std::string(error.what()), expected);
        }
        try {
            run<void>([sender](std::stop_token) -> asio::awaitable<void> {
                // A key frame is accepted by a working buffer whatever its state, so an exception
                // here can only come from the stored failure.
                co_await sender->enqueue(keyFrame(2));
            });
            ADD_FAILURE() << "enqueue succeeded";
        } catch (const LowLatencyMediaSenderError& error) {
            EXPECT_EQ(std::string(error.what()), expected);
        }
    }
}

TEST(LowLatencyMediaSenderTest, FinishWaitsUntilTheDrainHasSentEverything) {
    runtime::testing::ManualContext loop;
    auto sink = std::make_shared<FakeMediaPacketSink>(loop.executor());
    sink->hold();
    auto sender = LowLatencyMediaSender::create(sink, 1);
    auto enqueued = loop.spawn<MediaBufferEnqueueResult>(
        [sender](std::stop_token) { return sender->enqueue(keyFrame(1, 1000)); });
    loop.settle();
    // Enqueueing completes while the sink still holds the send: acceptance means queued, not sent.
    ASSERT_TRUE(enqueued.finished());
    EXPECT_TRUE(enqueued.get().accepted);
    auto finish = loop.spawn<void>([sender](std::stop_token) { return sender->finish(); });
    loop.settle();
    EXPECT_FALSE(finish.finished()); // the packet is still on the wire

    sink->release();
    loop.settle();
    ASSERT_TRUE(finish.finished());
    EXPECT_NO_THROW(finish.get());
    EXPECT_EQ(sink->sent(), std::vector<MediaPacket>{keyFrame(1, 1000)});
}

class MediaSenderOverTlsTest : public ::testing::Test {
protected:
    // Members are initialised in this order, and it matters: the viewer needs the listener's port,
    // and the host side is the connection accepted from that viewer.
    std::shared_ptr<MediaListener> listener = readyListener<MediaCase>();
    std::shared_ptr<Connection> viewer = rawViewer(*listener->port());
    std::shared_ptr<MediaConnection> host = nextConnection<MediaCase>(*listener);

    ~MediaSenderOverTlsTest() override {
        viewer->cancel();
        host->cancel();
        listener->cancel();
    }
};

struct ThreadOfWork {
    std::thread::id operator()() const { return std::this_thread::get_id(); }
};

struct Producer {
    std::shared_ptr<LowLatencyMediaSender> sender;
    std::shared_ptr<std::vector<std::thread::id>> threads;
    // The coroutine reads its members through this object, which must outlive it. Thread ids are
    // taken before and after the first co_await, so resuming on another thread would show up as a
    // different second id.
    asio::awaitable<void> operator()(std::stop_token) const {
        threads->push_back(std::this_thread::get_id());
        MediaBufferEnqueueResult result = co_await sender->enqueue(keyFrame(1));
        EXPECT_TRUE(result.accepted);
        threads->push_back(std::this_thread::get_id());
        // The packet is out before the test ends the connection.
        co_await sender->finish();
    }
};

// Binding: the accepted connection, the sender made for it and a producer spawned on the sender's
// executor all run on the one thread of one context, so a packet reaches the socket without a hand-over.
TEST_F(MediaSenderOverTlsTest, TheConnectionItsSenderAndItsProducerRunOnOneThread) {
    // With a single context everything would share a thread anyway and the comparison would prove
    // nothing.
    ASSERT_GE(runtime::contextCount(), 2u);
    auto sender = LowLatencyMediaSender::create(host, 1);
    const std::thread::id connectionThread = run<std::thread::id>(
        [this](std::stop_token) { return runtime::onStrand(host->queue(), ThreadOfWork{}); });
    const std::thread::id senderThread = run<std::thread::id>(
        [sender](std::stop_token) { return runtime::onStrand(sender->actor(), ThreadOfWork{}); });
    auto producerThreads = std::make_shared<std::vector<std::thread::id>>();
    runtime::Task producer = runtime::Task::spawn(sender->executor(), Producer{sender, producerThreads});
    // The vector has no lock, so it is read only after the join has succeeded.
    ASSERT_TRUE(producer.join(std::chrono::seconds(10)));
    EXPECT_FALSE(producer.error());

    EXPECT_EQ(senderThread, connectionThread);
    // Must hold before the two elements are indexed.
    ASSERT_EQ(producerThreads->size(), 2u);
    EXPECT_EQ((*producerThreads)[0], connectionThread);
    EXPECT_EQ((*producerThreads)[1], connectionThread);
}

} // namespace
} // namespace orvant::testing
