/*
 * Drives a channel in both of its forms and compares what comes out with exact expectations. The
 * virtual tests install closures that append strings to a shared, locked record. The real tests
 * run over a loopback TLS connection and compare the frames the client end reads. To make races
 * repeatable, several of them block the connection's strand, queue work behind it, then release
 * it. Completions run on other threads, so the tests poll in-flight counts and teardown with a
 * bound before checking them.
 */
#include "platform/network/testing/NetworkTestSupport.h"
#include "platform/network/testing/TestCertificate.h"
#include "platform/runtime/RunBlocking.h"
#include "web-bridge/testing/WebTestSupport.h"
#include "web-bridge/websocket/WebSocketChannel.h"
#include "web-bridge/websocket/WebSocketChannelError.h"
#include "web-bridge/websocket/WebSocketFrameError.h"

#include <boost/asio/post.hpp>
#include <future>
#include <gtest/gtest.h>

namespace orvant::testing {
namespace {

using namespace std::chrono_literals;
using Stream = WebSocketChannel::MessageStream;

// Held by shared pointer, because the closures that write to it are copied into the channel and
// may run on executor threads. The lock covers both ends.
struct VirtualRecord {
    std::mutex lock;
    std::vector<std::string> calls;
    void note(std::string call) {
        std::lock_guard guard(lock);
        calls.push_back(std::move(call));
    }
    // Returns a copy made under the lock and leaves the record as it was, so a test can look at it
    // repeatedly while closures still add to it.
    std::vector<std::string> taken() {
        std::lock_guard guard(lock);
        return calls;
    }
};

// A free function with parameters by value: the coroutine frame then owns the record and the text,
// whatever becomes of the closure that started it.
asio::awaitable<void> noteText(std::shared_ptr<VirtualRecord> record, std::string text) {
    record->note("text:" + text);
    co_return;
}

asio::awaitable<void> noteBinary(std::shared_ptr<VirtualRecord> record, Bytes bytes) {
    record->note("binary:" + std::to_string(bytes.size()));
    co_return;
}

// For tests that feed no messages: both ends of the stream go to the channel and the test keeps
// neither.
std::shared_ptr<WebSocketChannel> virtualChannel(WebSocketChannel::VirtualOperations operations) {
    auto [stream, continuation] = Stream::makeStream(BufferingPolicy::unbounded());
    return WebSocketChannel::makeVirtual(continuation, stream, std::move(operations));
}

// Blocks until the awaited send has ended and lets its exception through, which the EXPECT_THROW
// checks on real channels rely on. The lambda is no coroutine itself; it returns the one that
// `send` makes.
void sendText(const std::shared_ptr<WebSocketChannel>& channel, std::string text) {
    std::function<asio::awaitable<void>(std::stop_token)> body = [channel, text](std::stop_token) {
        return channel->send(text);
    };
    runtime::runBlocking<void>(std::move(body));
}

TEST(VirtualWebSocketChannel, HandsEveryOperationToItsCreatorsClosures) {
    auto record = std::make_shared<VirtualRecord>();
    WebSocketChannel::VirtualOperations operations;
    operations.sendText = std::bind_front(&noteText, record);
    operations.sendFastText = [record](std::string text) { record->note("fast text:" + text); };
    operations.sendBinary = std::bind_front(&noteBinary, record);
    operations.sendFastBinary = [record](Bytes bytes, WebSocketFrameInfo info) {
        record->note("fast binary:" + std::to_string(bytes.size()) + " tag " + std::to_string(info.tag) +
                     (info.isKeyFrame ? " key" : "") + (info.isDroppableVideo() ? " droppable" : ""));
    };
    // A constant that no count of the sends below would give, so the 7 read back must come from
    // this closure.
    operations.inFlightSends = [] { return 7; };
    // Set beside onCloseWithReason to show which one wins: a bare "close" in the record would fail
    // the comparison.
    operations.onClose = [record] { record->note("close"); };
    operations.onCloseWithReason = [record](std::string reason) { record->note("close:" + reason); };
    auto channel = virtualChannel(operations);
    EXPECT_TRUE(channel->isVirtual());
    // A UUID in text has 32 hex digits and 4 hyphens.
    EXPECT_EQ(channel->id().size(), 36u);
    EXPECT_NE(channel->id(), virtualChannel({})->id());

    sendText(channel, "hello");
    channel->sendFast(std::string("quick"));
    // A sealed access unit: the relay cannot read the tag, so the sender says what it is.
    channel->sendFast(Bytes(40, 0x0A), WebSocketFrameInfo{0x02, false});
    channel->sendFast(Bytes(50, 0x0A), WebSocketFrameInfo{0x02, true});
    // Without an info argument the default one arrives: tag 0, neither key frame nor droppable.
    channel->sendFast(Bytes(3, 0x0A));
    channel->sendFastRaw(Bytes(9, 0)); // a virtual channel has no frames
    std::function<asio::awaitable<void>(std::stop_token)> binary = [channel](std::stop_token) {
        return channel->send(Bytes(4, 1));
    };
    runtime::runBlocking<void>(std::move(binary));
    EXPECT_EQ(channel->currentInFlightSends(), 7);
    channel->close("timeout");
    // Leaves no entry: the first close already set the closed flag, so this one returns before it
    // reaches a closure.
    channel->close("disconnect");
    sendText(channel, "after close"); // the creator decides what a closed virtual channel does
    EXPECT_EQ(record->taken(), (std::vector<std::string>{"text:hello", "fast text:quick", "fast binary:40 tag 2 droppable",
                                                        "fast binary:50 tag 2 key", "fast binary:3 tag 0", "binary:4",
                                                        "close:timeout", "text:after close"}));
    EXPECT_TRUE(channel->isClosed());
}

TEST(VirtualWebSocketChannel, FallsBackAsFarAsItsClosuresGo) {
    auto record = std::make_shared<VirtualRecord>();
    auto released = std::make_shared<std::promise<void>>();
    // Shared, because std::function needs a copyable closure and a plain future cannot be copied.
    auto gate = released->get_future().share();
    WebSocketChannel::VirtualOperations operations;
    // Only an awaited text closure, one that waits: a fast text runs it in a task and does not wait.
    operations.sendText = [record, gate](std::string text) -> asio::awaitable<void> {
        // Blocks the thread that runs the closure. Were sendFast to run it on the test's own
        // thread, the test would hang here, as the promise is kept only after sendFast returns.
        gate.wait();
        record->note("text:" + text);
        co_return;
    };
    operations.onClose = [record] { record->note("plain close"); };
    auto channel = virtualChannel(operations);
    channel->sendFast(std::string("later"));
    EXPECT_TRUE(record->taken().empty());
    released->set_value();
    // Polls for at least ten seconds before giving up; the comparison at the end then reports what
    // is missing.
    for (int wait = 0; wait < 10'000 && record->taken().empty(); ++wait)
        std::this_thread::sleep_for(1ms);
    // The ping takes the same text closure; its gate is open by now, so the wait returns at once.
    std::function<asio::awaitable<void>(std::stop_token)> ping = [channel](std::stop_token) {
        return channel->sendPing();
    };
    runtime::runBlocking<void>(std::move(ping));
    // With no counting closure the channel's own counter answers, and a fast text run through the
    // awaited closure does not touch it.
    EXPECT_EQ(channel->currentInFlightSends(), 0);
    channel->close("disconnect");
    EXPECT_EQ(record->taken(), (std::vector<std::string>{"text:later", R"(text:{"type":"ping"})", "plain close"}));
}

// The reader may start before or after the yields and the close; the buffer is unbounded, so
// either order must give the same two messages.
TEST(VirtualWebSocketChannel, AReaderGetsEverythingYieldedBeforeTheCloseThenTheEnd) {
    auto [stream, continuation] = Stream::makeStream(BufferingPolicy::unbounded());
    auto channel = WebSocketChannel::makeVirtual(continuation, stream, {});
    std::promise<std::vector<std::string>> read;
    std::thread reader([&] {
        std::vector<std::string> seen;
        while (auto message = channel->incoming()->nextBlocking())
            seen.push_back(message->string());
        read.set_value(seen);
    });
    continuation.yield(WebSocketMessage::text("one"));
    continuation.yield(WebSocketMessage::text("two"));
    // Finishing the stream is what ends the reader's loop. Without it nextBlocking would wait on
    // and the future below would not become ready.
    channel->close("disconnect");
    EXPECT_EQ(read.get_future().get(), (std::vector<std::string>{"one", "two"}));
    reader.join();
}

// A real channel over the server side of a loopback TLS connection; the peer reads its frames.
class RealWebSocketChannelTest : public NetworkTest {
protected:
    void SetUp() override {
        listener = listen(testServerParameters());
        // The peer's handshake waits for the server side, which starts once accepted.
        std::thread connecting([this] { peer = std::make_unique<WebTestClient>(*listener->port()); });
        server = nextAccepted();
        if (server)
            server->start();
        // Joined before the assertions: a failed ASSERT returns from SetUp, and destroying a
        // thread that is still joinable terminates the process.
        connecting.join();
        ASSERT_TRUE(server);
        ASSERT_TRUE(peer->connected());
        auto [stream, continuation] = Stream::makeStream(BufferingPolicy::unbounded());
        channel = WebSocketChannel::makeReal(server, continuation, stream, WebServerLimits());
    }

    // The connection goes while the fixture's threads still run, so none of its timers outlives them.
    void TearDown() override {
        // Watches the connection without owning it. Once the channel and the fixture let go, what
        // still holds it is its own pending work, and the loop below waits for that to finish. For
        // a null server it counts as expired from the start.
        std::weak_ptr<Connection> ending = server;
        if (server)
            server->cancel();
        channel.reset();
        server.reset();
        for (int wait = 0; wait < 10'000 && !ending.expired(); ++wait)
            std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(ending.expired());
    }

    // Holds the connection's strand until the returned promise is kept: nothing the channel hands to it
    // is written meanwhile.
    std::promise<void> holdStrand() {
        // Two signals: `holding` tells this function that the strand is occupied, `release` later
        // frees it. Returning before the first would let work queued by the test run unblocked. If
        // a test ends early, destroying the promise also makes the future ready, so the strand
        // does not stay blocked.
        std::promise<void> release;
        std::shared_future<void> held = release.get_future().share();
        std::promise<void> holding;
        std::future<void> started = holding.get_future();
        boost::asio::post(server->strand(), [held, &holding] {
            holding.set_value();
            held.wait();
        });
        started.wait();
        return release;
    }

    // Gives up quietly after its bound, so callers check the count themselves.
    void waitForNoSendsInFlight() {
        for (int wait = 0; wait < 10'000 && channel->currentInFlightSends() > 0; ++wait)
            std::this_thread::sleep_for(1ms);
    }

    std::shared_ptr<Listener> listener;
    std::unique_ptr<WebTestClient> peer;
    std::shared_ptr<Connection> server;
    std::shared_ptr<WebSocketChannel> channel;
};

// The count rises on the calling thread, before the write is posted. With the strand held no
// completion can lower it, hence exactly 10.
TEST_F(RealWebSocketChannelTest, FastSendsCountInFlightUntilTheNetworkTakesThem) {
    std::promise<void> release = holdStrand();
    for (int i = 0; i < 10; ++i)
        channel->sendFast(Bytes(1000, static_cast<std::uint8_t>(i)), WebSocketFrameInfo{0x02, i == 0});
    EXPECT_EQ(channel->currentInFlightSends(), 10);
    release.set_value();
    for (int i = 0; i < 10; ++i) {
        std::optional<ServerFrame> frame = peer->readFrame();
        ASSERT_TRUE(frame) << i;
        // 0x82 is the final-fragment bit 0x80 plus opcode 2, binary. The fill byte in the payload
        // shows that the frames kept their order.
        EXPECT_EQ(frame->firstByte, 0x82);
        EXPECT_EQ(frame->payload, Bytes(1000, static_cast<std::uint8_t>(i)));
    }
    // The peer can read the last frame before the server's completion has lowered the count.
    waitForNoSendsInFlight();
    EXPECT_EQ(channel->currentInFlightSends(), 0);
    EXPECT_FALSE(channel->isVirtual());
}

TEST_F(RealWebSocketChannelTest, CloseWritesOneCloseFrameAfterEarlierWritesAndNothingAfterIt) {
    sendText(channel, "before");
    std::promise<void> release = holdStrand();
    // Accepted and counted here, but its handler waits behind the held strand. By the time it runs
    // the channel is closed, so it only takes its count back.
    channel->sendFast(std::string("queued before the close"));
    channel->close("disconnect");
    channel->close("disconnect");
    channel->sendFast(std::string("after the close"));
    channel->sendFastRaw(Bytes{0x81, 0x00});
    // Must be refused before it reaches the strand: a send that waited for the held strand would
    // block the test for good.
    EXPECT_THROW(sendText(channel, "awaited after the close"), WebSocketFrameError);
    release.set_value();

    std::vector<std::pair<std::uint8_t, std::string>> frames;
    // Ends because the channel cancels the connection once the close frame is done, which leaves
    // the peer nothing more to read.
    while (std::optional<ServerFrame> frame = peer->readFrame())
        frames.emplace_back(frame->firstByte, std::string(frame->payload.begin(), frame->payload.end()));
    // The queued fast send is dropped once closed; the close frame is the last thing written.
    EXPECT_EQ(frames, (std::vector<std::pair<std::uint8_t, std::string>>{{0x81, "before"}, {0x88, ""}}));
    EXPECT_TRUE(peer->peerClosed());
    waitForNoSendsInFlight();
    EXPECT_EQ(channel->currentInFlightSends(), 0);
    EXPECT_EQ(channel->incoming()->nextBlocking(), std::nullopt);
}

TEST_F(RealWebSocketChannelTest, PingsAndPongsGoOutAsControlFrames) {
    std::function<asio::awaitable<void>(std::stop_token)> ping = [this](std::stop_token) { return channel->sendPing(); };
    runtime::runBlocking<void>(std::move(ping));
    std::promise<void> release = holdStrand();
    // These queue behind the held strand and run in order on release: "a" is written, "b" is kept
    // as pending, "c" replaces "b", and the completion of "a" then sends "c".
    channel->answerPing({'a'});
    channel->answerPing({'b'});
    channel->answerPing({'c'});
    release.set_value();
    std::vector<std::pair<std::uint8_t, std::string>> frames;
    for (int i = 0; i < 3; ++i) {
        std::optional<ServerFrame> frame = peer->readFrame(i < 2 ? 10s : 300ms);
        if (frame)
            frames.emplace_back(frame->firstByte, std::string(frame->payload.begin(), frame->payload.end()));
    }
    // A pong in flight stands for the pings after it but the last.
    EXPECT_EQ(frames, (std::vector<std::pair<std::uint8_t, std::string>>{{0x89, ""}, {0x8A, "a"}, {0x8A, "c"}}));
}

TEST_F(RealWebSocketChannelTest, AFailedFastSendClosesTheChannelAndAnAwaitedOneReportsIt) {
    server->cancel();
    EXPECT_THROW(sendText(channel, "to a cancelled connection"), WebSocketChannelError);
    EXPECT_FALSE(channel->isClosed());
    channel->sendFast(std::string("fails"));
    // Also the synchronisation point: close sets the closed flag before it finishes the stream, so
    // after this returns the next check cannot come too early.
    EXPECT_EQ(channel->incoming()->nextBlocking(), std::nullopt);
    EXPECT_TRUE(channel->isClosed());
    waitForNoSendsInFlight();
    EXPECT_EQ(channel->currentInFlightSends(), 0);
}

} // namespace
} // namespace orvant::testing
