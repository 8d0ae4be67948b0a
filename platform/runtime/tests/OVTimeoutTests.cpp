/*
 * Checks ovWithTimeout, which races an operation against a deadline and gives the caller the
 * outcome of the side that ends first. The fixture starts a race and runs it until both sides
 * wait, then moves a fake clock by hand and runs what became due. Tests compare the result with
 * the number of timeout errors made, and several look for sleepers left on the clock, which shows
 * whether the losing side was really ended. One test runs on real threads and real time instead.
 */
#include "platform/runtime/OVTimeout.h"
#include "platform/runtime/OneShotContinuation.h"
#include "platform/runtime/RunBlocking.h"
#include "platform/runtime/testing/FakeClock.h"
#include "platform/runtime/testing/ManualContext.h"

#include <atomic>
#include <gtest/gtest.h>

namespace orvant {
namespace {

using namespace std::chrono_literals;
using runtime::CancellationError;
using runtime::runBlocking;

// Separate error types for the two sides, so that a test sees which of them decided the race.
struct TimedOut : std::runtime_error {
    TimedOut()
        : std::runtime_error("timed out") {}
};
struct OperationFailed : std::runtime_error {
    OperationFailed()
        : std::runtime_error("operation failed") {}
};

// Counts how often the timeout error is asked for. The count is atomic because one test races on
// the pool, and the function from onTimeout points back here, so this object must outlive the
// race.
struct Counters {
    std::atomic<int> timeouts{0};
    std::function<std::exception_ptr()> onTimeout() {
        return [this] {
            ++timeouts;
            return std::make_exception_ptr(TimedOut());
        };
    }
};

using Operation = std::function<asio::awaitable<int>(std::stop_token)>;
using VoidOperation = std::function<asio::awaitable<void>(std::stop_token)>;

// The race on a context the test runs itself, with time moved by hand: nothing happens between two steps.
class OVWithTimeoutTest : public ::testing::Test {
protected:
    runtime::testing::ManualContext::Spawned<int> race(std::chrono::nanoseconds timeout, Operation operation,
                                                       std::stop_token caller = {}) {
        // The token from spawn is left unused: the race sees only the caller's token, which the
        // test controls.
        auto spawned = loop.spawn<int>([this, timeout, operation, caller](std::stop_token) {
            return ovWithTimeout<int>(timeout, counters.onTimeout(), operation, caller, clock);
        });
        // Runs both sides up to their first wait. Time moved before this would pass before the
        // sleeps had begun.
        loop.settle();
        return spawned;
    }
    runtime::testing::ManualContext::Spawned<void> raceVoid(std::chrono::nanoseconds timeout,
                                                            VoidOperation operation) {
        auto spawned = loop.spawn<void>([this, timeout, operation](std::stop_token) {
            return ovWithTimeout<void>(timeout, counters.onTimeout(), operation, {}, clock);
        });
        loop.settle();
        return spawned;
    }
    void advance(std::chrono::nanoseconds by) {
        clock.advance(by);
        loop.settle();
    }
    // Work that answers 42 after `delay` on the test's clock.
    Operation answerAfter(std::chrono::milliseconds delay) {
        // Binds a static coroutine instead of capturing in a lambda: its arguments are copied into
        // the coroutine frame, so it does not depend on the callable staying alive.
        return std::bind_front(&answerLater, &clock, delay);
    }

    static asio::awaitable<int> answerLater(runtime::Clock* clock, std::chrono::milliseconds delay,
                                            std::stop_token token) {
        co_await runtime::sleepFor(delay, token, *clock);
        co_return 42;
    }

    runtime::testing::ManualContext loop;
    runtime::testing::FakeClock clock;
    Counters counters;
};

TEST_F(OVWithTimeoutTest, OperationThatEndsFirstWinsAndTheTimerNeverFires) {
    auto quick = race(200ms, answerAfter(1ms));
    advance(1ms);
    ASSERT_TRUE(quick.finished());
    EXPECT_EQ(quick.get(), 42);
    advance(250ms); // past the deadline: a live timer would have called onTimeout
    EXPECT_EQ(counters.timeouts.load(), 0);
    // The losing timer was taken off the clock, not merely ignored when it came due.
    EXPECT_EQ(clock.sleepers(), 0u);
}

// Adding the largest nanosecond count to a later time than zero overflows, and a wrapped deadline
// would lie in the past. The race must then still be open before the clock moves.
TEST_F(OVWithTimeoutTest, TheLargestTimeoutIsNotAnExpiredOne) {
    auto quick = race(std::chrono::nanoseconds::max(), answerAfter(20ms));
    EXPECT_FALSE(quick.finished());
    advance(20ms);
    ASSERT_TRUE(quick.finished());
    EXPECT_EQ(quick.get(), 42);
    EXPECT_EQ(counters.timeouts.load(), 0);
}

TEST_F(OVWithTimeoutTest, OperationErrorIsThrownRatherThanTheTimeout) {
    Operation failing = [](std::stop_token) -> asio::awaitable<int> {
        throw OperationFailed();
        // Never reached, but it makes the lambda a coroutine, so the error is thrown when it is
        // awaited and not when it is called.
        co_return 0;
    };
    auto failed = race(200ms, failing);
    ASSERT_TRUE(failed.finished());
    EXPECT_THROW(failed.get(), OperationFailed);
    // Work that fails before the timer is armed still stops it.
    EXPECT_EQ(clock.sleepers(), 0u);
    // Passes the deadline to show that no timeout is counted after the error was delivered.
    advance(200ms);
    EXPECT_EQ(counters.timeouts.load(), 0);
}

// The caller must get the timeout at 30 ms without waiting for an operation that does not react to
// being stopped. That operation runs on by itself, and whatever it returns later must change
// nothing.
TEST_F(OVWithTimeoutTest, DeadlineResumesTheCallerWhileAStubbornOperationRuns) {
    auto gate = runtime::OneShotContinuation<int>::make();
    std::atomic<bool> sawStop{false};
    // Ignores cancellation: it waits for the gate only, but records that it was asked to stop.
    Operation stubborn = [gate, &sawStop](std::stop_token token) -> asio::awaitable<int> {
        // Waits without the token, so a stop request cannot end this wait.
        int value = co_await gate->wait();
        sawStop = token.stop_requested();
        co_return value;
    };
    const auto start = clock.now();
    auto timed = race(30ms, stubborn);
    // One millisecond short of the deadline, so the next step shows that the timeout comes at 30
    // ms and not before.
    advance(29ms);
    EXPECT_FALSE(timed.finished());
    advance(1ms);
    ASSERT_TRUE(timed.finished());
    EXPECT_THROW(timed.get(), TimedOut);
    EXPECT_GE(clock.now() - start, 30ms);
    EXPECT_EQ(counters.timeouts.load(), 1);
    // Also lets the operation end while sawStop, which it writes by reference, still exists.
    gate->resume(7); // the late value is discarded
    loop.settle();
    EXPECT_TRUE(sawStop.load());
    EXPECT_EQ(counters.timeouts.load(), 1);
}

TEST_F(OVWithTimeoutTest, ZeroTimeoutStillRacesAndResumesExactlyOnce) {
    // On the pool and the steady clock: a real race between the two sides.
    for (int i = 0; i < 100; ++i) {
        // New for each round, so the count belongs to a single race.
        Counters pooled;
        Operation instant = [](std::stop_token) -> asio::awaitable<int> {
            co_return 1;
        };
        try {
            // Either side may win, but result and count must agree: the value 1 with no timeout
            // made, or TimedOut with exactly one. Another kind of error escapes the catch and
            // fails the test.
            EXPECT_EQ(runBlocking<int>([&](std::stop_token) {
                          return ovWithTimeout<int>(0ns, pooled.onTimeout(), instant);
                      }),
                      1);
            EXPECT_EQ(pooled.timeouts.load(), 0);
        } catch (const TimedOut&) {
            EXPECT_EQ(pooled.timeouts.load(), 1);
        }
    }
}

TEST_F(OVWithTimeoutTest, CancellingTheCallerCancelsBothSides) {
    std::stop_source caller;
    // Operation and timeout both last an hour, so within the 50 ms only the caller's stop can end
    // the race.
    auto slow = race(3'600'000ms, answerAfter(1h), caller.get_token());
    advance(50ms);
    EXPECT_EQ(clock.sleepers(), 2u); // the work and the timer
    caller.request_stop();
    loop.settle();
    ASSERT_TRUE(slow.finished());
    EXPECT_THROW(slow.get(), CancellationError);
    EXPECT_EQ(counters.timeouts.load(), 0);
    // Both sleeps are gone, so neither side outlives the cancelled race.
    EXPECT_EQ(clock.sleepers(), 0u);
}

// A stop requested before the race began does not cancel it, unlike one made while it runs: the
// operation still delivers 42.
TEST_F(OVWithTimeoutTest, AlreadyCancelledCallerRunsTheRaceAsUsual) {
    std::stop_source caller;
    caller.request_stop();
    auto quick = race(1'000ms, answerAfter(1ms), caller.get_token());
    advance(1ms);
    ASSERT_TRUE(quick.finished());
    EXPECT_EQ(quick.get(), 42);
}

// With no value to carry, the outcome is only a normal return or an error. The 1 ms of work beats
// its 500 ms limit; an hour of work loses to 5 ms.
TEST_F(OVWithTimeoutTest, VoidOperations) {
    VoidOperation work = [this](std::stop_token token) {
        return runtime::sleepFor(1ms, token, clock);
    };
    auto done = raceVoid(500ms, work);
    advance(1ms);
    ASSERT_TRUE(done.finished());
    EXPECT_NO_THROW(done.get());

    VoidOperation hang = [this](std::stop_token token) {
        return runtime::sleepFor(1h, token, clock);
    };
    auto hung = raceVoid(5ms, hang);
    advance(5ms);
    ASSERT_TRUE(hung.finished());
    EXPECT_THROW(hung.get(), TimedOut);
}

} // namespace
} // namespace orvant
