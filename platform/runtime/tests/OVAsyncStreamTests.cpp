/*
 * Exercises a stream that a producer feeds through a continuation and a consumer reads with next
 * or nextBlocking: buffering limits, finishing, cancellation, waiting for space and dropping the
 * stream. The tests of suspended consumers and producers start them on a loop polled by hand, act
 * on the continuation, poll again and then look at the outcome. That order matters, because a
 * woken coroutine runs only at the next poll. The stress test instead uses real threads and checks
 * that the set of delivered numbers is complete.
 */
#include "platform/runtime/OVAsyncStream.h"
#include "platform/runtime/RunBlocking.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/testing/ManualContext.h"

#include <atomic>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace orvant {
namespace {

using namespace std::chrono_literals;
using runtime::CancellationError;
using runtime::runBlocking;
using runtime::Task;
using Stream = OVAsyncThrowingStream<std::string>;
using Result = YieldResult<std::string>;

// The room an unbounded stream reports after a yield: it does not shrink as elements pile up.
constexpr std::int64_t kUnboundedRemaining = std::numeric_limits<std::int64_t>::max();

// A type of its own, so that a test can tell the error passed to finish from a cancellation.
struct TestError : std::runtime_error {
    TestError()
        : std::runtime_error("test error") {}
};

// Reads what is left in the buffer, and ends the stream to do so. Without the finish, nextBlocking
// would wait for another element once the buffer is empty; with it, the call returns no value and
// the loop stops. Nothing can be yielded afterwards, so callers collect their yield results first.
std::vector<std::string> drainBuffered(const std::shared_ptr<Stream>& stream,
                                       Stream::Continuation& continuation) {
    continuation.finish();
    std::vector<std::string> out;
    while (auto element = stream->nextBlocking()) {
        out.push_back(*element);
    }
    return out;
}

// A single-threaded loop: after poll() every spawned consumer has run until it suspends.
struct Loop {
    asio::io_context io;
    Task spawn(Task::Body body) {
        Task task = Task::spawn(io.get_executor(), std::move(body));
        // Runs the new task up to its first wait, so that a consumer is already waiting when the
        // caller yields or finishes.
        poll();
        return task;
    }
    void poll() {
        // A context that has run out of work counts as stopped, and poll() on a stopped context
        // runs nothing. Restarting each time lets later rounds run handlers posted since.
        io.restart();
        io.poll();
    }
};

// Reads one element into the caller's variable, which is held by reference and so must outlive the
// task. If next throws, the variable keeps its old value and the error is found in the task.
Task::Body receiveInto(std::shared_ptr<Stream> stream, std::optional<std::string>& received) {
    return [stream, &received](std::stop_token token) -> asio::awaitable<void> {
        received = co_await stream->next(token);
    };
}

// One policy with what is expected when a, b and c are yielded in that order and nobody reads: the
// answer to each yield, then the elements still readable.
struct YieldCase {
    const char* name;
    BufferingPolicy policy;
    std::vector<Result> results;
    std::vector<std::string> buffered;
};

// With newest(2), a leaves room for one more and b for none, so c pushes a out and b, c remain.
// With oldest(2) the same answers come back, but c itself is refused and a, b remain. A limit of
// zero or below keeps nothing.
TEST(OVAsyncStreamTest, YieldResultsFollowThePolicyWithoutAWaitingConsumer) {
    const std::vector<YieldCase> cases = {
        {"newest(2)",
         BufferingPolicy::bufferingNewest(2),
         {Result::enqueued(1), Result::enqueued(0), Result::dropped("c")},
         {"b", "c"}},
        {"oldest(2)",
         BufferingPolicy::bufferingOldest(2),
         {Result::enqueued(1), Result::enqueued(0), Result::dropped("c")},
         {"a", "b"}},
        {"newest(0)",
         BufferingPolicy::bufferingNewest(0),
         {Result::dropped("a"), Result::dropped("b"), Result::dropped("c")},
         {}},
        {"oldest(-1)",
         BufferingPolicy::bufferingOldest(-1),
         {Result::dropped("a"), Result::dropped("b"), Result::dropped("c")},
         {}},
        {"unbounded",
         BufferingPolicy::unbounded(),
         {Result::enqueued(kUnboundedRemaining), Result::enqueued(kUnboundedRemaining),
          Result::enqueued(kUnboundedRemaining)},
         {"a", "b", "c"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Declared before the stream because the eviction handler writes to it by reference.
        std::vector<std::string> evicted;
        auto [stream, continuation] =
            Stream::makeStream(testCase.policy, [&](std::string element) { evicted.push_back(element); });
        std::vector<Result> results;
        for (const char* element : {"a", "b", "c"}) {
            results.push_back(continuation.yield(element));
        }
        EXPECT_EQ(results, testCase.results);
        EXPECT_EQ(drainBuffered(stream, continuation), testCase.buffered);
        // Every element that is neither buffered nor handed over reaches the eviction handler.
        EXPECT_EQ(evicted.size() + testCase.buffered.size(), 3u);
    }
}

TEST(OVAsyncStreamTest, EvictionUnderNewestHandsOverTheDiscardedOldestElement) {
    std::vector<std::string> evicted;
    auto [stream, continuation] =
        Stream::makeStream(BufferingPolicy::bufferingNewest(2), [&](std::string e) { evicted.push_back(e); });
    continuation.yield("a");
    continuation.yield("b");
    // The answer names the element just yielded, although c stays in the buffer and a is the one
    // thrown out. The handler is therefore the place to learn which element was lost.
    EXPECT_EQ(continuation.yield("c"), Result::dropped("c"));
    EXPECT_EQ(evicted, std::vector<std::string>{"a"});
}

// An element for a waiting consumer bypasses the buffer, so even a limit of 0 loses nothing. The
// answer is enqueued(1) under each of the four policies, whatever room the buffer has.
TEST(OVAsyncStreamTest, WaitingConsumerReceivesTheElementUnderEveryPolicy) {
    for (auto policy : {BufferingPolicy::bufferingNewest(0), BufferingPolicy::bufferingOldest(0),
                        BufferingPolicy::bufferingNewest(2), BufferingPolicy::unbounded()}) {
        auto [stream, continuation] = Stream::makeStream(policy);
        Loop loop;
        std::optional<std::string> received;
        Task consumer = loop.spawn(receiveInto(stream, received));
        EXPECT_EQ(continuation.yield("x"), Result::enqueued(1));
        EXPECT_FALSE(received) << "resumed inline instead of by posting";
        // The yield only queued the consumer's resumption; this poll runs it. A producer thus
        // never runs consumer code inside its own call to yield.
        loop.poll();
        EXPECT_TRUE(consumer.isFinished());
        EXPECT_EQ(received, "x");
    }
}

// The first finish settles how the stream ends. Elements yielded before it are still read in
// order, and only then does the reader meet the error.
TEST(OVAsyncStreamTest, FinishWithErrorDeliversBufferedElementsThenTheSameErrorForever) {
    auto [stream, continuation] = Stream::makeStream(BufferingPolicy::bufferingNewest(8));
    continuation.yield("a");
    continuation.yield("b");
    continuation.finish(std::make_exception_ptr(TestError()));
    continuation.finish(); // a second finish changes nothing
    // Must not replace the TestError already stored, which the reads below still expect.
    continuation.finish(std::make_exception_ptr(CancellationError()));
    EXPECT_EQ(continuation.yield("late"), Result::terminated());
    auto next = [stream = stream](std::stop_token token) {
        return stream->next(token);
    };
    EXPECT_EQ(runBlocking<std::optional<std::string>>(next), "a");
    EXPECT_EQ(runBlocking<std::optional<std::string>>(next), "b");
    // Reading the error does not use it up: a second call throws it again instead of reporting a
    // plain end or waiting.
    EXPECT_THROW(runBlocking<std::optional<std::string>>(next), TestError);
    EXPECT_THROW(runBlocking<std::optional<std::string>>(next), TestError);
}

// One finish has to wake all waiting consumers, not just the first in line. Both tasks must end
// with the error, since a consumer left behind would wait for an element that can no longer come.
TEST(OVAsyncStreamTest, FinishEndsAWaitingConsumer) {
    auto [stream, continuation] = Stream::makeStream(BufferingPolicy::bufferingNewest(1));
    Loop loop;
    std::optional<std::string> first = "unset";
    std::optional<std::string> second = "unset";
    Task one = loop.spawn(receiveInto(stream, first));
    Task two = loop.spawn(receiveInto(stream, second));
    continuation.finish(std::make_exception_ptr(TestError()));
    loop.poll();
    ASSERT_TRUE(one.isFinished() && two.isFinished());
    EXPECT_THROW(std::rethrow_exception(one.error()), TestError);
    EXPECT_THROW(std::rethrow_exception(two.error()), TestError);

    auto plain = OVAsyncStream<int>::makeStream(BufferingPolicy::bufferingNewest(1));
    plain.second.finish();
    // A stream that cannot throw reports its end as an empty value. The finish comes first, so
    // this call has no reason to block.
    EXPECT_EQ(plain.first->nextBlocking(), std::nullopt);
}

// A cancelled consumer must also leave the line of waiters. If it stayed there, the next element
// would be handed to a task that has already ended, and would be lost.
TEST(OVAsyncStreamTest, CancellingAWaitingConsumerLeavesTheStreamUsable) {
    auto [stream, continuation] = Stream::makeStream(BufferingPolicy::bufferingNewest(4));
    Loop loop;
    std::optional<std::string> received;
    Task waiting = loop.spawn(receiveInto(stream, received));
    waiting.cancel();
    // The cancelled coroutine needs this poll to run to its end.
    loop.poll();
    ASSERT_TRUE(waiting.isFinished());
    EXPECT_THROW(std::rethrow_exception(waiting.error()), CancellationError);

    // One of four places is taken, which leaves 3. An answer of enqueued(1) would mean that the
    // element went to the consumer cancelled above.
    EXPECT_EQ(continuation.yield("after"), Result::enqueued(3));
    EXPECT_EQ(stream->nextBlocking(), "after");
}

// A stop requested before the call wins over an element that is ready, and that element stays for
// the next reader. The throwing stream reports the stop as CancellationError, the plain one as an
// empty value.
TEST(OVAsyncStreamTest, NextInACancelledTaskLeavesTheBufferIntact) {
    std::stop_source cancelled;
    cancelled.request_stop();

    auto [stream, continuation] = Stream::makeStream(BufferingPolicy::unbounded());
    continuation.yield("kept");
    // Ignores the token runBlocking supplies and passes the one stopped above, so only next sees a
    // cancellation.
    auto nextWhenCancelled = [&, stream = stream](std::stop_token) {
        return stream->next(cancelled.get_token());
    };
    EXPECT_THROW(runBlocking<std::optional<std::string>>(nextWhenCancelled), CancellationError);

    auto [plain, plainContinuation] = OVAsyncStream<std::string>::makeStream(BufferingPolicy::unbounded());
    plainContinuation.yield("kept");
    EXPECT_EQ(plain->nextBlocking(cancelled.get_token()), std::nullopt);

    EXPECT_EQ(stream->nextBlocking(), "kept");
    EXPECT_EQ(plain->nextBlocking(), "kept");
}

// A producer held back while `limit` elements wait unread goes on when any of these happens, and not
// before.
TEST(OVAsyncStreamTest, ProducerWaitingForSpaceGoesOnWhenTheConsumerCatchesUpOrGoes) {
    enum class Release { consumerTakesOne, streamFinishes, consumerDropsTheStream, producerIsCancelled };
    for (Release release : {Release::consumerTakesOne, Release::streamFinishes, Release::consumerDropsTheStream,
                            Release::producerIsCancelled}) {
        SCOPED_TRACE(static_cast<int>(release));
        auto [stream, continuation] = Stream::makeStream(BufferingPolicy::unbounded());
        // Three unread elements meet the limit of 3 used below, so the producer has to wait.
        for (const char* element : {"a", "b", "c"})
            continuation.yield(element);
        Loop loop;
        Task::Body produce = [continuation = continuation](std::stop_token token) -> asio::awaitable<void> {
            // Waits until fewer than 3 elements are unread; taking one of the three leaves 2,
            // which is enough.
            co_await continuation.waitForSpace(3, token);
        };
        Task producer = loop.spawn(produce);
        EXPECT_FALSE(producer.isFinished());

        switch (release) {
        case Release::consumerTakesOne:
            EXPECT_EQ(stream->nextBlocking(), "a");
            break;
        case Release::streamFinishes:
            continuation.finish();
            break;
        case Release::consumerDropsTheStream:
            // The producer holds only the continuation, which must not keep the stream alive for
            // its consumer.
            stream.reset();
            break;
        case Release::producerIsCancelled:
            producer.cancel();
            break;
        }
        loop.poll();
        ASSERT_TRUE(producer.isFinished());
        // Only its own cancellation is an error for the producer. After a finish or a dropped
        // stream the wait ends normally, and the producer learns of the end from its next yield.
        if (release == Release::producerIsCancelled)
            EXPECT_THROW(std::rethrow_exception(producer.error()), CancellationError);
        else
            EXPECT_EQ(producer.error(), nullptr);
    }

    auto [roomy, roomyContinuation] = Stream::makeStream(BufferingPolicy::unbounded());
    roomyContinuation.yield("only");
    Loop loop;
    Task::Body produce = [continuation = roomyContinuation](std::stop_token token) -> asio::awaitable<void> {
        // One unread element is below the limit of 2, so the wait is over within the poll made by
        // spawn. The limit belongs to the call and not to the policy, which is unbounded here.
        co_await continuation.waitForSpace(2, token);
    };
    EXPECT_TRUE(loop.spawn(produce).isFinished());
}

// If the continuation kept the stream alive, the reset would end nothing and the yield would be
// enqueued with nobody left to read it.
TEST(OVAsyncStreamTest, YieldAfterTheConsumerDroppedTheStreamIsTerminated) {
    auto [stream, continuation] = Stream::makeStream(BufferingPolicy::unbounded());
    stream.reset();
    EXPECT_EQ(continuation.yield("x"), Result::terminated());
    continuation.finish(); // nothing to finish
}

// A consumer resumed with an element immediately asks again, and its producer yields from inside the
// consumer's context: neither may deadlock, and order is kept.
TEST(OVAsyncStreamTest, ResumedConsumerAndNestedProducerDoNotDeadlock) {
    // One place is enough: the consumer is not waiting when it yields, so the element is buffered
    // and its next read takes it before another comes.
    auto [stream, continuation] = Stream::makeStream(BufferingPolicy::bufferingNewest(1));
    Task::Body consume = [stream = stream,
                          continuation = continuation](std::stop_token token) -> asio::awaitable<void> {
        for (int i = 0; i < 50; ++i) {
            auto element = co_await stream->next(token);
            // The error ends the task and is looked at through consumer.error() at the end.
            if (!element || *element != std::to_string(i)) {
                throw std::runtime_error("out of order");
            }
            continuation.yield(std::to_string(i + 1)); // yield from inside the resumed context
        }
    };
    // The consumer waits before the first element comes.
    runtime::testing::ManualContext loop;
    Task consumer = Task::spawn(loop.executor(), consume);
    loop.settle();
    ASSERT_FALSE(consumer.isFinished());
    // Starts the chain: 0 is answered by 1, 1 by 2 and so on, until the fiftieth read gets 49 and
    // leaves 50 unread.
    continuation.yield("0");
    loop.settle();
    ASSERT_TRUE(consumer.isFinished());
    EXPECT_EQ(consumer.error(), nullptr);
}

// Producers on several threads, consumers cancelled at random: every element is delivered exactly once.
TEST(OVAsyncStreamStressTest, NoElementIsLostOrDuplicatedUnderCancellation) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 2000;
    // Unbounded, so that no element may be dropped by policy and a missing one can only be a loss.
    auto [stream, continuation] = OVAsyncThrowingStream<int>::makeStream(BufferingPolicy::unbounded());

    std::mutex receivedLock;
    // Keeps duplicates, which a plain set would hide, and keeps them sorted for the walk at the
    // end.
    std::multiset<int> received;
    std::atomic<bool> producing{true};

    Task::Body consume = [&, stream = stream](std::stop_token token) -> asio::awaitable<void> {
        // A cancelled next throws out of the loop. An element must by then be either recorded here
        // or still in the stream for the next consumer.
        while (auto element = co_await stream->next(token)) {
            std::lock_guard guard(receivedLock);
            received.insert(*element);
        }
    };

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p, continuation = continuation] {
            for (int i = 0; i < kPerProducer; ++i) {
                // Gives each producer its own range, so together they yield every number from 0 to
                // 7999 once; producer 3 starts at 6000.
                continuation.yield(p * kPerProducer + i);
            }
        });
    }
    std::thread canceller([&] {
        // The seed fixes the list of pauses, each below 300 microseconds; how the threads
        // interleave still differs from run to run.
        std::mt19937 random(42);
        while (producing.load()) {
            Task consumer = Task::spawn(runtime::nextExecutor(), consume);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
            consumer.cancel();
            // Each consumer has ended before the next one starts, so they follow one another and
            // never compete for elements.
            ASSERT_TRUE(consumer.join(10s));
        }
    });
    for (auto& producer : producers) {
        producer.join();
    }
    // Set only after the producers have ended, so that consumers keep being cancelled for as long
    // as elements arrive.
    producing = false;
    canceller.join();
    // All yields are done by now. The last consumer reads what the cancelled ones left, and the
    // finish lets its loop end.
    continuation.finish();
    Task last = Task::spawn(runtime::nextExecutor(), consume);
    ASSERT_TRUE(last.join(10s));

    ASSERT_EQ(received.size(), static_cast<size_t>(kProducers * kPerProducer));
    // In sorted order the values must count up from 0; a duplicate or a gap breaks the count at
    // the first wrong value.
    int expected = 0;
    for (int value : received) {
        ASSERT_EQ(value, expected++);
    }
}

} // namespace
} // namespace orvant
