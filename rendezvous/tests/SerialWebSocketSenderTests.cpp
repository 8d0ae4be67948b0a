/*
 * Exercises the queue that SerialWebSocketSender keeps in front of a relay socket, using a fake
 * socket, a hand-driven clock and a hand-driven executor. A message goes to the socket at once
 * when nothing is in flight; later ones wait until the test completes the current send, and that
 * completion starts the next one. The tests build up such a backlog and then check what is thinned
 * out, what order survives and which reason is reported when the queue retires. Results are read
 * from three places: the messages the fake socket got, the sender's snapshot counters and the list
 * of failure reasons in the fixture.
 */
#include "platform/runtime/testing/FakeClock.h"
#include "platform/runtime/testing/ManualContext.h"
#include "rendezvous/SerialWebSocketSender.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace orvant {
namespace {

using namespace std::chrono_literals;
using runtime::testing::FakeClock;
using runtime::testing::ManualContext;

// A socket that keeps every send in flight until the test completes it.
class FakeTransport final : public RelaySendTransport {
public:
    bool running = true;
    int cancels = 0;
    // Filled when a send starts, not when it completes, so its size tells how many messages have
    // left the queue.
    std::vector<WebSocketTaskMessage> sent;
    std::deque<WebSocketTask::SendCompletion> inFlight;

    bool isRunning() const override { return running; }
    void send(WebSocketTaskMessage message, WebSocketTask::SendCompletion completion) override {
        sent.push_back(std::move(message));
        inFlight.push_back(std::move(completion));
    }
    // Leaves the completions in inFlight untouched, so a test can still deliver a late one after
    // the sender has closed the socket.
    void cancel() override {
        ++cancels;
        running = false;
    }
    // Finishes the oldest send, successfully unless an error is given. At least one send must be
    // in flight, because front() on an empty deque is undefined.
    void completeNext(std::optional<WebSocketTaskError> error = std::nullopt) {
        // The completion is taken out of the deque before it is called, since it may start the
        // next send and so push onto inFlight during the call.
        auto completion = std::move(inFlight.front());
        inFlight.pop_front();
        completion(std::move(error));
    }
};

// Media frames are named by one payload byte behind a 0x0A, as a sealed frame hides its real tag.
struct Frame {
    std::optional<std::string> session;
    char name;
    WebSocketFrameInfo info;
};

// The second field tells a key frame from a delta; both carry the same access unit tag.
constexpr WebSocketFrameInfo delta{WebSocketFrameInfo::accessUnitTag, false};
constexpr WebSocketFrameInfo key{WebSocketFrameInfo::accessUnitTag, true};
constexpr WebSocketFrameInfo audio{WebSocketFrameInfo::audioTag, false};
constexpr WebSocketFrameInfo unknown{};

class SenderTest : public ::testing::Test {
protected:
    // Builds a sender on the transport the fixture holds at this moment, so a test that needs a
    // fresh socket replaces transport first. Without watchdog no executor is passed, and then age
    // limits show up only when a message is sent or completed. Failure reasons are appended to
    // failures, which keeps growing across several senders in one test.
    std::shared_ptr<SerialWebSocketSender> make(SerialWebSocketSender::Limits limits = {}, bool watchdog = false) {
        auto onFailure = [this](const std::string& reason) { failures.push_back(reason); };
        std::optional<runtime::Executor> executor;
        if (watchdog)
            executor = context.executor();
        auto made = SerialWebSocketSender::make(transport, clock, "relay.test", limits, executor, onFailure);
        context.settle();
        return made;
    }

    // Lays a frame out as an optional session prefix (one length byte, then the name) followed by
    // the two payload bytes. Session "A" with name '1' gives {1, 'A', 0x0A, '1'}. The length has
    // to fit in one byte, so a session name can be at most 255 characters.
    static Bytes bytesOf(const Frame& frame) {
        Bytes bytes;
        if (frame.session) {
            bytes.push_back(static_cast<std::uint8_t>(frame.session->size()));
            bytes.insert(bytes.end(), frame.session->begin(), frame.session->end());
        }
        bytes.push_back(0x0A);
        bytes.push_back(static_cast<std::uint8_t>(frame.name));
        return bytes;
    }

    bool sendFast(SerialWebSocketSender& sender, const Frame& frame) {
        // The payload starts after the length byte and the name: 2 for session "A". Without a
        // session there is no prefix and the offset is 0.
        std::ptrdiff_t offset = frame.session ? static_cast<std::ptrdiff_t>(frame.session->size()) + 1 : 0;
        return sender.sendFastData(bytesOf(frame), frame.session, offset, frame.info);
    }

    // The names of the frames the socket got, in order, after completing every send.
    std::string drain() {
        // Completing one send can put the next into inFlight, so the loop runs until the queue
        // behind it is empty too. Text messages are completed as well but add nothing to the
        // names.
        while (!transport->inFlight.empty())
            transport->completeNext();
        std::string names;
        for (const auto& message : transport->sent)
            if (const auto* data = std::get_if<Bytes>(&message))
                names += static_cast<char>(data->back());
        return names;
    }

    ManualContext context;
    FakeClock clock;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::vector<std::string> failures;
};

TEST_F(SenderTest, OneSendAtATimeInArrivalOrder) {
    auto sender = make();
    EXPECT_TRUE(sender->sendReliable(std::string("one")));
    EXPECT_TRUE(sender->sendReliable(std::string("two")));
    EXPECT_TRUE(sender->sendReliable(Bytes{1, 2}));
    ASSERT_EQ(transport->sent.size(), 1u);
    // The count covers the message on the socket and the two still waiting behind it.
    EXPECT_EQ(sender->snapshot().inFlightCount, 3);
    transport->completeNext();
    transport->completeNext();
    transport->completeNext();
    ASSERT_EQ(transport->sent.size(), 3u);
    EXPECT_EQ(std::get<std::string>(transport->sent[1]), "two");
    auto snapshot = sender->snapshot();
    EXPECT_FALSE(snapshot.isSending);
    EXPECT_EQ(snapshot.inFlightCount, 0);
    EXPECT_EQ(snapshot.dropCount, 0);
}

// Offset 2 on a two-byte message points just past its end, and -1 lies before its start. Both are
// refused up front, so neither counts as a drop nor retires the sender.
TEST_F(SenderTest, AnOffsetThatLeavesNoPayloadIsRefusedWithoutCounting) {
    auto sender = make();
    EXPECT_FALSE(sender->sendFastData(Bytes{1, 'A'}, "A", 2, delta));
    EXPECT_FALSE(sender->sendFastData(Bytes{1, 'A', 2}, "A", -1, delta));
    EXPECT_TRUE(transport->sent.empty());
    EXPECT_EQ(sender->snapshot().dropCount, 0);
    EXPECT_TRUE(failures.empty());
}

struct ThinningCase {
    const char* name;
    std::vector<Frame> frames; // the first goes out at once, the rest wait behind it
    const char* delivered;
    // Expected drop count once all frames are queued, before any send completes.
    int drops;
};

class SenderThinningTest : public SenderTest, public ::testing::WithParamInterface<ThinningCase> {};

TEST_P(SenderThinningTest, StaleVideoIsThinnedByTheFramesMetadata) {
    auto sender = make();
    // Each call returns true even when it pushes an older frame out: the result speaks for the new
    // frame only.
    for (const auto& frame : GetParam().frames)
        EXPECT_TRUE(sendFast(*sender, frame));
    // Read before drain(), which pins the thinning to the moment a frame is queued rather than to
    // the moment a send finishes.
    EXPECT_EQ(sender->snapshot().dropCount, GetParam().drops);
    EXPECT_EQ(drain(), GetParam().delivered);
    EXPECT_TRUE(failures.empty());
}

// In the first case '0' is in flight and '1' and '2' wait; queueing '3' would make three waiting
// deltas for "A", so '1' goes and "023" is delivered. In the second, 'K' removes '1' and '2' of
// session "A" but leaves 'x' and 'y' of "B", hence two drops.
INSTANTIATE_TEST_SUITE_P(
    DropPolicy, SenderThinningTest,
    ::testing::Values(
        ThinningCase{"ThirdDeltaRemovesTheOldest", {{"A", '0', key}, {"A", '1', delta}, {"A", '2', delta}, {"A", '3', delta}},
                     "023", 1},
        ThinningCase{"KeyFrameClearsOnlyItsSessionsDeltas",
                     {{"A", '0', key}, {"A", '1', delta}, {"B", 'x', delta}, {"A", '2', delta}, {"B", 'y', delta},
                      {"A", 'K', key}},
                     "0xyK", 2},
        ThinningCase{"AudioAndConfigurationAreNotVideo",
                     {{"A", '0', key}, {"A", 'a', audio}, {"A", 'c', {WebSocketFrameInfo::codecConfigurationTag, false}},
                      {"A", '1', delta}, {"A", '2', delta}, {"A", 'K', key}},
                     "0acK", 2},
        ThinningCase{"FramesWithoutSessionAreNeverDropped",
                     {{std::nullopt, '0', key}, {std::nullopt, '1', delta}, {std::nullopt, '2', delta},
                      {std::nullopt, '3', delta}, {std::nullopt, 'K', key}},
                     "0123K", 0},
        // The payload of every frame here starts with 0x0A: only the metadata says what it is.
        ThinningCase{"FramesWithoutMetadataAreKept",
                     {{"A", '0', unknown}, {"A", '1', unknown}, {"A", '2', unknown}, {"A", '3', unknown}, {"A", 'K', key}},
                     "0123K", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SenderTest, StaleAudioIsLeftOutInsteadOfWaitingBehindASlowSend) {
    auto sender = make();
    EXPECT_TRUE(sendFast(*sender, {"A", '0', key}));
    EXPECT_TRUE(sendFast(*sender, {"A", 'o', audio}));
    // By the time the drain begins this frame has waited 400 ms and is still sent, because audio
    // without a session is exempt from the age rule.
    EXPECT_TRUE(sendFast(*sender, {std::nullopt, 'p', audio}));
    clock.advance(150ms);
    EXPECT_TRUE(sendFast(*sender, {"A", 'f', audio}));
    // "o" has waited 150 ms when "f" is queued and is kept, so the cutoff lies somewhere above 150
    // ms and no higher than 250 ms.
    EXPECT_EQ(sender->snapshot().dropCount, 0);
    clock.advance(100ms);
    // 250 ms for "o": gone when the next frame is queued; "f" (100 ms) stays; "p" names no session.
    EXPECT_TRUE(sendFast(*sender, {"A", '1', delta}));
    EXPECT_EQ(sender->snapshot().dropCount, 1);
    clock.advance(150ms);
    // "f" has now waited 250 ms too: the send that finishes does not start it.
    EXPECT_EQ(drain(), "0p1");
    EXPECT_EQ(sender->snapshot().dropCount, 2);
}

TEST_F(SenderTest, AFullQueueRetiresWithQueueLimit) {
    auto sender = make();
    EXPECT_TRUE(sender->sendReliable(std::string("in flight")));
    // The message in flight does not take one of the 128 places, so all of these fit and the next
    // one overflows.
    for (int index = 0; index < 128; ++index)
        ASSERT_TRUE(sender->sendReliable(std::string("queued")));
    EXPECT_FALSE(sender->sendReliable(std::string("one too many")));
    EXPECT_EQ(failures, std::vector<std::string>{"queue_limit"});
    EXPECT_EQ(transport->cancels, 1);
    auto snapshot = sender->snapshot();
    // The 128 waiting messages plus the refused one; the message already on the socket is not
    // counted.
    EXPECT_EQ(snapshot.dropCount, 129);
    EXPECT_FALSE(snapshot.isSending);
    EXPECT_EQ(snapshot.inFlightCount, 0);
    EXPECT_EQ(snapshot.pendingCount, 0);
    EXPECT_EQ(snapshot.pendingBytes, 0);
    EXPECT_FALSE(snapshot.activeAgeSeconds);
    EXPECT_FALSE(snapshot.oldestPendingAgeSeconds);
    // Retired is final, and a completion of the send that was in flight changes nothing.
    transport->completeNext();
    EXPECT_FALSE(sender->sendReliable(std::string("later")));
    EXPECT_EQ(transport->sent.size(), 1u);
}

// The byte limit applies to waiting messages only. The 101 bytes go straight to the idle socket
// despite the limit of 100, then 60 + 40 fill the queue exactly, and a single further byte retires
// it.
TEST_F(SenderTest, AnOversizedMessageGoesOutWhenIdleButRetiresABusyQueue) {
    SerialWebSocketSender::Limits limits;
    limits.maxPendingBytes = 100;
    auto sender = make(limits);
    EXPECT_TRUE(sender->sendReliable(Bytes(101, 7)));
    EXPECT_TRUE(sender->sendReliable(Bytes(60, 7)));
    EXPECT_TRUE(sender->sendReliable(Bytes(40, 7)));
    EXPECT_FALSE(sender->sendReliable(Bytes(1, 7)));
    EXPECT_TRUE(sender->isRetired());
    EXPECT_EQ(failures, std::vector<std::string>{"queue_limit"});
}

// With queueSecond the second message is sent 1 s after the first, and wait is added on top: a
// wait of 14 s makes the send in flight 15 s old and the waiting message 14 s old.
struct AgeCase {
    const char* name;
    bool queueSecond;
    std::chrono::nanoseconds wait;
    const char* reason; // nullptr: still open
};

class SenderAgeTest : public SenderTest, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(SenderAgeTest, TheWatchdogRetiresAStuckSocket) {
    auto sender = make({}, true);
    sender->sendReliable(std::string("stuck"));
    if (GetParam().queueSecond) {
        clock.advance(1s);
        context.settle();
        sender->sendReliable(std::string("waiting"));
    }
    clock.advance(GetParam().wait);
    // Advancing the clock is not enough by itself; the watchdog runs on the context's executor, so
    // the context has to be settled before the result is checked.
    context.settle();
    if (GetParam().reason)
        EXPECT_EQ(failures, std::vector<std::string>{GetParam().reason});
    else
        EXPECT_TRUE(failures.empty());
    // A completion that arrives after the watchdog retired the queue changes nothing.
    transport->completeNext();
    // A retired queue stays at the one message already sent. An open one goes on to the second
    // message if there was one: 2 - 0 = 2 with a queue, 2 - 1 = 1 without.
    EXPECT_EQ(transport->sent.size(), GetParam().reason ? 1u : 2u - !GetParam().queueSecond);
}

INSTANTIATE_TEST_SUITE_P(Watchdog, SenderAgeTest,
                         ::testing::Values(AgeCase{"SendInFlightTooLong", false, 15s, "send_timeout"},
                                           AgeCase{"SendInFlightNotYetTooLong", false, 14s, nullptr},
                                           AgeCase{"SendTooLongWithAQueue", true, 14s, "send_timeout"},
                                           AgeCase{"NeitherTooOld", true, 13s, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// There is no watchdog here, so nothing happens during the 15 s until the next call checks the
// age. The two drops are "waiting" and the refused "new"; the send in flight is not counted.
TEST_F(SenderTest, AQueueWhoseOldestWaitedTooLongRetiresOnTheNextMessage) {
    auto sender = make();
    sender->sendReliable(std::string("in flight"));
    sender->sendReliable(std::string("waiting"));
    clock.advance(15s);
    EXPECT_FALSE(sender->sendReliable(std::string("new")));
    EXPECT_EQ(failures, std::vector<std::string>{"queue_age"});
    EXPECT_EQ(sender->snapshot().dropCount, 2);
}

TEST_F(SenderTest, SocketFailuresRetireTheQueue) {
    {
        auto sender = make();
        sender->sendReliable(std::string("a"));
        sender->sendReliable(std::string("b"));
        transport->completeNext(WebSocketTaskError::transportFailed("reset"));
        EXPECT_EQ(failures.back(), "send_error");
        // Only "b", which was still waiting, counts as dropped; the send that failed does not.
        EXPECT_EQ(sender->snapshot().dropCount, 1);
    }
    transport = std::make_shared<FakeTransport>();
    {
        auto sender = make();
        sender->sendReliable(std::string("a"));
        // The socket stops while a send is in flight, and that send then completes without an
        // error. The sender still retires, with a reason of its own.
        transport->running = false;
        transport->completeNext();
        EXPECT_EQ(failures.back(), "transport_closed");
    }
    // A socket that is not running refuses without retiring anything.
    transport = std::make_shared<FakeTransport>();
    transport->running = false;
    auto sender = make();
    EXPECT_FALSE(sender->sendReliable(std::string("b")));
    EXPECT_FALSE(sender->isRetired());
    // Still the two reasons from the blocks above, so the refusal added none.
    EXPECT_EQ(failures.size(), 2u);
}

TEST_F(SenderTest, ASilentRetirementNeitherReportsNorClosesTheSocket) {
    auto sender = make();
    sender->sendReliable(std::string("a"));
    sender->sendReliable(std::string("b"));
    sender->retireSilently();
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(transport->cancels, 0);
    // "b" was waiting and is dropped, while "a" is already with the socket and not counted.
    EXPECT_EQ(sender->snapshot().dropCount, 1);
    EXPECT_FALSE(sender->sendReliable(std::string("c")));
}

// The closing callback has to wait for the reliable messages queued before it, while new messages
// are refused from that call on. The counter closed is shared by all four senders below and rises
// by exactly one for each, whichever way the sender ends.
TEST_F(SenderTest, ClosingAfterTheReliableMessagesSendsThemAndLeavesMediaOut) {
    auto sender = make();
    int closed = 0;
    sender->sendReliable(std::string("first"));
    sendFast(*sender, {"A", '1', key});
    sender->sendReliable(std::string("disconnect A"));
    sender->sendReliable(std::string("disconnect B"));
    sender->retireAfterReliable([&closed] { ++closed; });
    EXPECT_FALSE(sender->sendReliable(std::string("refused")));
    EXPECT_EQ(closed, 0);
    // Called only to complete the sends; the returned names are not needed.
    drain();
    EXPECT_EQ(closed, 1);
    std::vector<std::string> texts;
    // std::get throws if a message holds bytes, so a media frame that slipped through would fail
    // the test here, even though it was a key frame.
    for (const auto& message : transport->sent)
        texts.push_back(std::get<std::string>(message));
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "disconnect A", "disconnect B"}));
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(sender->isRetired());

    // An idle queue closes at once, and a failure while draining closes as well.
    transport = std::make_shared<FakeTransport>();
    auto idle = make();
    idle->retireAfterReliable([&closed] { ++closed; });
    EXPECT_EQ(closed, 2);
    transport = std::make_shared<FakeTransport>();
    auto failing = make();
    failing->sendReliable(std::string("a"));
    failing->retireAfterReliable([&closed] { ++closed; });
    transport->completeNext(WebSocketTaskError::transportFailed("reset"));
    EXPECT_EQ(closed, 3);
    // An owner that goes meanwhile closes at once.
    transport = std::make_shared<FakeTransport>();
    auto abandoned = make();
    abandoned->sendReliable(std::string("a"));
    abandoned->retireAfterReliable([&closed] { ++closed; });
    abandoned->retireSilently();
    EXPECT_EQ(closed, 4);
}

} // namespace
} // namespace orvant
