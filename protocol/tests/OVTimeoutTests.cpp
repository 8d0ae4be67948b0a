/*
 * Races an operation against a deadline and checks that the caller gets exactly one outcome: the
 * value, the operation's own error, the timeout error or cancellation. Each test blocks its thread
 * until the race settles, then reads an atomic counter that shows whether the timeout callback
 * ran. Several tests depend on real delays, so the gaps between the short and long times matter.
 */
#include "platform/runtime/OneShotContinuation.h"
#include "platform/runtime/RunBlocking.h"
#include "protocol/OVTimeout.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace orvant {
namespace {

using namespace std::chrono_literals;
using runtime::CancellationError;
using runtime::runBlocking;

struct TimedOut : std::runtime_error {
    TimedOut()
        : std::runtime_error("timed out") {}
};
struct OperationFailed : std::runtime_error {
    OperationFailed()
        : std::runtime_error("operation failed") {}
};

// Timeouts are passed in nanoseconds, so this factor lets the tests state them in milliseconds.
constexpr std::uint64_t kMillisecond = 1'000'000;

struct Counters {
    std::atomic<int> timeouts{0};
    // The returned function keeps a pointer to this object, so the counters must outlive every
    // race that may still call it.
    std::function<std::exception_ptr()> onTimeout() {
        return [this] {
            ++timeouts;
            return std::make_exception_ptr(TimedOut());
        };
    }
};

// The stop token supplied by runBlocking is ignored; only `caller` can cancel the race. Its
// default has no stop state and so never requests a stop.
int raceBlocking(std::uint64_t nanoseconds, Counters& counters,
                 std::function<asio::awaitable<int>(std::stop_token)> operation,
                 std::stop_token caller = {}) {
    return runBlocking<int>([&](std::stop_token) {
        return ovWithTimeout<int>(nanoseconds, counters.onTimeout(), operation, caller);
    });
}

// Both parameters are taken by value, so the coroutine holds its own copies after the lambda that
// called it has returned.
asio::awaitable<int> answerAfter(std::chrono::milliseconds delay, std::stop_token token) {
    co_await runtime::sleepFor(delay, token);
    co_return 42;
}

TEST(OVWithTimeout, OperationThatEndsFirstWinsAndTheTimerNeverFires) {
    Counters counters;
    auto quick = [](std::stop_token token) {
        return answerAfter(1ms, token);
    };
    EXPECT_EQ(raceBlocking(200 * kMillisecond, counters, quick), 42);
    std::this_thread::sleep_for(250ms); // past the deadline: a live timer would have called onTimeout
    EXPECT_EQ(counters.timeouts.load(), 0);
}

// The maximum does not fit a signed 64-bit count, where a plain conversion would give -1 and look
// already expired. The 20 ms delay gives such a timer time to win.
TEST(OVWithTimeout, TheLargestTimeoutIsNotAnExpiredOne) {
    Counters counters;
    auto quick = [](std::stop_token token) {
        return answerAfter(20ms, token);
    };
    EXPECT_EQ(raceBlocking(std::numeric_limits<std::uint64_t>::max(), counters, quick), 42);
    EXPECT_EQ(counters.timeouts.load(), 0);
}

TEST(OVWithTimeout, OperationErrorIsThrownRatherThanTheTimeout) {
    Counters counters;
    auto failing = [](std::stop_token) -> asio::awaitable<int> {
        throw OperationFailed();
        // Never reached, but the co_return makes this lambda a coroutine, so the throw happens
        // when it is awaited and not when it is called.
        co_return 0;
    };
    EXPECT_THROW(raceBlocking(200 * kMillisecond, counters, failing), OperationFailed);
    EXPECT_EQ(counters.timeouts.load(), 0);
}

TEST(OVWithTimeout, DeadlineResumesTheCallerWhileAStubbornOperationRuns) {
    Counters counters;
    auto gate = runtime::OneShotContinuation<int>::make();
    std::atomic<bool> sawStop{false};
    // Ignores cancellation: it waits for the gate only, but records that it was asked to stop.
    auto stubborn = [gate, &sawStop](std::stop_token token) -> asio::awaitable<int> {
        int value = co_await gate->wait();
        // Read only after the gate opens, so it tells whether the deadline had asked the operation
        // to stop while it was still waiting.
        sawStop = token.stop_requested();
        co_return value;
    };
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(raceBlocking(30 * kMillisecond, counters, stubborn), TimedOut);
    // Only a lower bound is checked, since a busy machine may resume the caller later than 30 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    EXPECT_EQ(counters.timeouts.load(), 1);
    gate->resume(7); // the late value is discarded
    // Leaves the operation time to resume and write sawStop, which it holds by reference, before
    // the flag is read and goes out of scope.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(sawStop.load());
    EXPECT_EQ(counters.timeouts.load(), 1);
}

// With no time allowed either side may win, so both outcomes pass, but the callback count must
// agree: 0 with a value, 1 with a timeout. A hundred rounds give both orders a chance to occur.
TEST(OVWithTimeout, ZeroTimeoutStillRacesAndResumesExactlyOnce) {
    for (int i = 0; i < 100; ++i) {
        Counters counters;
        auto instant = [](std::stop_token) -> asio::awaitable<int> {
            co_return 1;
        };
        try {
            EXPECT_EQ(raceBlocking(0, counters, instant), 1);
            EXPECT_EQ(counters.timeouts.load(), 0);
        } catch (const TimedOut&) {
            EXPECT_EQ(counters.timeouts.load(), 1);
        }
    }
}

// The operation and the timeout both last an hour (3,600,000 ms), so only the cancellation can end
// this test early. A count of 0 shows that the timer was cancelled and did not fire.
TEST(OVWithTimeout, CancellingTheCallerCancelsBothSides) {
    Counters counters;
    std::stop_source caller;
    std::promise<void> started;
    // A caller cancelled before both sides exist would not cancel them, so cancel only once work runs.
    auto slow = [&started](std::stop_token token) {
        started.set_value();
        return answerAfter(1h, token);
    };
    // A second thread is needed because raceBlocking occupies the test's own. The promise reports
    // that the operation has begun, and the 50 ms pause lets the timer side start as well.
    std::thread canceller([&] {
        started.get_future().wait();
        std::this_thread::sleep_for(50ms);
        caller.request_stop();
    });
    EXPECT_THROW(raceBlocking(3'600'000 * kMillisecond, counters, slow, caller.get_token()),
                 CancellationError);
    // The thread refers to locals of this test, and destroying a std::thread that is still
    // joinable would terminate the process.
    canceller.join();
    EXPECT_EQ(counters.timeouts.load(), 0);
}

// A stop requested before the race begins is not passed on: the operation still sleeps its 1 ms
// and returns 42.
TEST(OVWithTimeout, AlreadyCancelledCallerRunsTheRaceAsUsual) {
    Counters counters;
    std::stop_source caller;
    caller.request_stop();
    auto quick = [](std::stop_token token) {
        return answerAfter(1ms, token);
    };
    EXPECT_EQ(raceBlocking(1'000 * kMillisecond, counters, quick, caller.get_token()), 42);
}

// Covers the void form with both results: 1 ms of work ends well inside 500 ms, and an hour of
// sleep loses to a 5 ms deadline.
TEST(OVWithTimeout, VoidOperations) {
    Counters counters;
    std::function<asio::awaitable<void>(std::stop_token)> work = [](std::stop_token token) {
        return runtime::sleepFor(1ms, token);
    };
    runBlocking<void>(
        [&](std::stop_token) { return ovWithTimeout<void>(500 * kMillisecond, counters.onTimeout(), work); });
    std::function<asio::awaitable<void>(std::stop_token)> hang = [](std::stop_token token) {
        return runtime::sleepFor(1h, token);
    };
    EXPECT_THROW(runBlocking<void>([&](std::stop_token) {
                     return ovWithTimeout<void>(5 * kMillisecond, counters.onTimeout(), hang);
                 }),
                 TimedOut);
}

} // namespace
} // namespace orvant
