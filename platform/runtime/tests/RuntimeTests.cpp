/*
 * Covers the coroutine runtime: tasks, sleeps, one-shot continuations, serial queues and strands,
 * the main queue, the blocking call into a coroutine and the context pool. Tests about time use a
 * fake clock, and those on a manual context alternate between moving the clock and settling the
 * loop. Tests about races use real threads and often repeat a short scenario many times. Joins on
 * tasks have a time limit, so a lost wake-up shows as a failure instead of a hang.
 */
#include "platform/runtime/MainQueue.h"
#include "platform/runtime/OnStrand.h"
#include "platform/runtime/OneShotContinuation.h"
#include "platform/runtime/RunBlocking.h"
#include "platform/runtime/SerialQueue.h"
#include "platform/runtime/Sleep.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/testing/FakeClock.h"
#include "platform/runtime/testing/ManualContext.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace orvant::runtime {
namespace {

using namespace std::chrono_literals;

// Sleeps for an hour of real time, so in a test only a stop can end it.
asio::awaitable<void> sleepLong(std::stop_token token) {
    co_await sleepFor(1h, token);
}

TEST(TaskTest, CancelEndsASleepingBodyWithCancellation) {
    Task task = Task::spawn(nextExecutor(), sleepLong);
    EXPECT_FALSE(task.isFinished());
    // May arrive before the body has started or while it sleeps; both must end in
    // CancellationError.
    task.cancel();
    ASSERT_TRUE(task.join(5s));
    EXPECT_TRUE(task.isCancelled());
    EXPECT_THROW(std::rethrow_exception(task.error()), CancellationError);
}

// A joiner frees what the body's captures point into (a native session's display, the fake it was made
// by), so they must be gone before the end is told.
TEST(TaskTest, WhatTheBodyCapturedIsReleasedBeforeItsEndIsTold) {
    struct Capture {
        Task task;
        std::shared_ptr<std::atomic<bool>> releasedAfterTheEnd;
        // Notes whether the task already counted as finished when the capture died. The flag is
        // shared, so it can be read after the capture is gone.
        ~Capture() { *releasedAfterTheEnd = task.isFinished(); }
    };
    auto releasedAfterTheEnd = std::make_shared<std::atomic<bool>>(true);
    // The capture has to hold the task that will run it, so the handle must exist before the body
    // is launched.
    Task task = Task::prepare();
    // The temporary passed here runs the destructor too, before the launch. The write that counts
    // is the later one, by the object the body owns.
    auto capture = std::make_shared<Capture>(Capture{task, releasedAfterTheEnd});
    // Moving the pointer in leaves the body as the only owner, so the capture dies with it.
    task.launch(nextExecutor(), [capture = std::move(capture)](std::stop_token token) {
        return sleepFor(0ms, token);
    });
    ASSERT_TRUE(task.join(10s));
    EXPECT_FALSE(*releasedAfterTheEnd);
}

TEST(TaskTest, CompletionResumesEveryWaiterOnce) {
    auto gate = OneShotContinuation<int>::make();
    // The gate keeps the task running until the test opens it. Each waiter may begin to wait
    // before or after that moment, and both cases must work.
    Task::Body body = [gate](std::stop_token token) -> asio::awaitable<void> {
        co_await gate->wait(token);
    };
    Task task = Task::spawn(nextExecutor(), body);
    std::atomic<int> ended{0};
    Task::Body awaitEnd = [task, &ended](std::stop_token) -> asio::awaitable<void> {
        co_await task.completion();
        ++ended;
    };
    Task first = Task::spawn(nextExecutor(), awaitEnd);
    Task second = Task::spawn(nextExecutor(), awaitEnd);
    gate->resume(1);
    ASSERT_TRUE(first.join(5s));
    ASSERT_TRUE(second.join(5s));
    // Exactly 2: a waiter that was missed would leave less, one resumed twice would add more.
    EXPECT_EQ(ended.load(), 2);
    EXPECT_EQ(task.error(), nullptr);
    // Awaiting an already finished task returns at once.
    Task third = Task::spawn(nextExecutor(), awaitEnd);
    ASSERT_TRUE(third.join(5s));
    EXPECT_EQ(ended.load(), 3);
}

TEST(SleepTest, EndsAtItsDurationOrAtCancellation) {
    testing::ManualContext loop;
    testing::FakeClock clock;
    const auto start = clock.now();
    auto sleeping =
        loop.spawn<void>([&clock](std::stop_token token) { return sleepFor(20ms, token, clock); });
    loop.settle();
    // One millisecond short of the 20 ms, so waking too early would show.
    clock.advance(19ms);
    loop.settle();
    EXPECT_FALSE(sleeping.finished());
    clock.advance(1ms);
    loop.settle();
    ASSERT_TRUE(sleeping.finished());
    EXPECT_NO_THROW(sleeping.get());
    EXPECT_GE(clock.now() - start, 20ms);

    std::stop_source stopped;
    stopped.request_stop();
    // A token that is stopped beforehand must end the sleep at once. This one is on the real
    // clock, where the hour would really pass.
    EXPECT_THROW(runBlocking<void>([&](std::stop_token) { return sleepFor(1h, stopped.get_token()); }),
                 CancellationError);
    // A stop while asleep ends the sleep at once, whatever the time.
    std::stop_source source;
    auto cancelled =
        loop.spawn<void>([&](std::stop_token) { return sleepFor(1h, source.get_token(), clock); });
    loop.settle();
    // The first sleep has ended, so the one sleeper counted here is the new one.
    EXPECT_EQ(clock.sleepers(), 1u);
    source.request_stop();
    loop.settle();
    ASSERT_TRUE(cancelled.finished());
    EXPECT_THROW(cancelled.get(), CancellationError);
    // The stopped sleep must also leave the clock, not only its coroutine.
    EXPECT_EQ(clock.sleepers(), 0u);
}

// The calendar moves with monotonic time; setting it moves neither monotonic time nor a sleeper's deadline.
TEST(SleepTest, TheFakeCalendarFollowsAdvanceAndJumpsOnlyWhenSet) {
    testing::ManualContext loop;
    testing::FakeClock clock(Clock::WallTime(1'800'000'000s));
    const auto start = clock.now();
    auto sleeping =
        loop.spawn<void>([&clock](std::stop_token token) { return sleepFor(20ms, token, clock); });
    loop.settle();
    clock.advance(15ms);
    // The calendar has moved by the same 15 ms as monotonic time.
    EXPECT_EQ(clock.wallNow(), Clock::WallTime(1'800'000'000s + 15ms));
    clock.setWallTime(Clock::WallTime(1'900'000'000s));
    // Jumps far forward and then back to the epoch; a sleeper that followed the calendar would
    // wake on the first jump.
    clock.setWallTime(Clock::WallTime());
    loop.settle();
    EXPECT_EQ(clock.now() - start, 15ms);
    EXPECT_FALSE(sleeping.finished());
    // Completes the 20 ms as 15 + 5, as if the calendar had never been set.
    clock.advance(5ms);
    loop.settle();
    EXPECT_TRUE(sleeping.finished());
    // The calendar runs on from the value last set: the epoch plus the 5 ms just passed.
    EXPECT_EQ(clock.wallNow(), Clock::WallTime(5ms));
}

TEST(SleepTest, TheSystemClockWaitsInRealTime) {
    const auto start = Clock::system().now();
    runBlocking<void>([](std::stop_token token) { return sleepFor(1ms, token); });
    // Only a lower bound is checked, since a busy machine may wake the sleeper much later.
    EXPECT_GE(Clock::system().now() - start, 1ms);
}

TEST(SleepTest, StopRacingTheTimerStartStillCancels) {
    // Stops requested from another thread at every moment of the start-up must never leave a 1 h sleep.
    for (int i = 0; i < 200; ++i) {
        std::stop_source source;
        // Runs alongside the start of the sleep, so over 200 rounds the stop can land before,
        // during or after the arming of the timer.
        std::thread stopper([&] { source.request_stop(); });
        // The 10 s limit turns a missed stop into a TimeoutError, which fails the test, instead of
        // an hour's wait.
        EXPECT_THROW(
            runBlocking<void>([&](std::stop_token) { return sleepFor(1h, source.get_token()); }, 10s),
            CancellationError);
        stopper.join();
    }
}

TEST(OneShotContinuationTest, DeliversTheFirstOutcomeOnlyWhicheverSideComesFirst) {
    auto early = OneShotContinuation<int>::make();
    // The answer tells whether this call set the outcome. The first stores 7 although nobody waits
    // yet; the second is refused, and the wait below gets 7.
    EXPECT_TRUE(early->resume(7));
    EXPECT_FALSE(early->resume(8));
    EXPECT_EQ(runBlocking<int>([&](std::stop_token) { return early->wait(); }), 7);

    // The waiter is suspended before another thread resumes it.
    testing::ManualContext loop;
    auto late = OneShotContinuation<int>::make();
    auto waiting = loop.spawn<int>([late](std::stop_token) { return late->wait(); });
    loop.settle();
    ASSERT_FALSE(waiting.finished());
    std::thread producer([&] {
        late->resume(std::make_exception_ptr(std::runtime_error("boom")));
        late->resume(9);
    });
    // The producer has made both calls before the loop runs again, so the waiter must see the
    // first outcome, the error, and not the 9.
    producer.join();
    loop.settle();
    ASSERT_TRUE(waiting.finished());
    EXPECT_THROW(waiting.get(), std::runtime_error);
}

TEST(OneShotContinuationTest, StopResumesWithCancellation) {
    testing::ManualContext loop;
    auto continuation = OneShotContinuation<int>::make();
    std::stop_source source;
    // Waits with the test's own token and ignores the one from spawn, so only the source above can
    // stop it.
    auto waiting =
        loop.spawn<int>([continuation, token = source.get_token()](std::stop_token) { return continuation->wait(token); });
    loop.settle();
    ASSERT_FALSE(waiting.finished());
    std::thread stopper([&] { source.request_stop(); });
    stopper.join();
    loop.settle();
    ASSERT_TRUE(waiting.finished());
    EXPECT_THROW(waiting.get(), CancellationError);
    // The stop used up the single outcome, so a value that comes later is refused and its producer
    // can tell.
    EXPECT_FALSE(continuation->resume(1));
}

TEST(SerialQueueTest, RunsWorkInOrderOneAtATime) {
    SerialQueue queue("test.serial");
    // A plain vector with no lock: only work on the queue writes it, and the test reads it after
    // the last item has signalled.
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::promise<void> done;
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            // The count was above zero only if another item had begun and not ended, which means
            // that two ran at once.
            if (running.fetch_add(1) != 0) {
                overlapped = true;
            }
            order.push_back(i);
            running.fetch_sub(1);
            if (i == 99) {
                done.set_value();
            }
        });
    }
    // Waits for item 99, which signals after adding its number. If it overtook others, the size or
    // the order below would be wrong.
    done.get_future().wait();
    EXPECT_FALSE(overlapped.load());
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
    }
}

TEST(SerialQueueTest, AsyncAfterWaitsAndRunsOnTheQueue) {
    testing::FakeClock clock;
    SerialQueue queue("test.after", nextExecutor(), clock);
    std::promise<bool> onQueue;
    const auto start = clock.now();
    queue.asyncAfter(15ms, [&] { onQueue.set_value(queue.isCurrent()); });
    // The delay is set up on another thread. Moving the clock before its sleep has begun could
    // leave the sleep with time that never passes.
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(14ms);
    // At 14 of 15 ms the work must still be waiting.
    EXPECT_EQ(clock.sleepers(), 1u);
    clock.advance(1ms);
    // Blocks until the work has run, and tells whether it ran on the queue rather than on the
    // thread of the timer.
    EXPECT_TRUE(onQueue.get_future().get());
    EXPECT_GE(clock.now() - start, 15ms);
}

struct IsCurrent {
    const SerialQueue* queue;
    bool operator()() const { return queue->isCurrent(); }
};

// Both arguments are copied into the coroutine frame, so the gate stays alive through the wait.
// The queue is only pointed to and must outlive the coroutine.
asio::awaitable<bool> isCurrentAfterWaiting(const SerialQueue* queue,
                                            std::shared_ptr<OneShotContinuation<int>> gate) {
    co_await gate->wait();
    // The gate is opened from a thread outside the queue, so this shows that the coroutine came
    // back to the strand by itself.
    co_return queue->isCurrent();
}

TEST(OnStrandTest, RunsWorkOnTheStrandAndResumesTheCallerWithItsOutcome) {
    SerialQueue actor("test.actor");
    EXPECT_TRUE(
        runBlocking<bool>([&](std::stop_token) { return onStrand(actor.strand(), IsCurrent{&actor}); }));

    std::function<int()> failing = []() -> int {
        throw std::runtime_error("actor failed");
    };
    // The error is thrown on the strand and must reach the caller waiting on another context.
    EXPECT_THROW(runBlocking<int>([&](std::stop_token) { return onStrand(actor.strand(), failing); }),
                 std::runtime_error);

    std::atomic<bool> ran{false};
    std::function<void()> nothing = [&] {
        // Work without a result has no value to return, so it leaves its answer in a variable.
        ran = actor.isCurrent();
    };
    runBlocking<void>([&](std::stop_token) { return onStrand(actor.strand(), nothing); });
    EXPECT_TRUE(ran.load());

    // A coroutine keeps the strand across its waits; the work's captures live as long as it runs.
    auto gate = OneShotContinuation<int>::make();
    std::function<asio::awaitable<bool>()> waiting = [&actor, gate] {
        return isCurrentAfterWaiting(&actor, gate);
    };
    // May open the gate before or after the coroutine waits on it; the outcome has to be the same.
    std::thread opener([gate] { gate->resume(1); });
    EXPECT_TRUE(runBlocking<bool>([&](std::stop_token) { return onStrand(actor.strand(), waiting); }));
    opener.join();

    std::function<asio::awaitable<int>()> throwing = []() -> asio::awaitable<int> {
        throw std::runtime_error("coroutine failed");
        // Makes the lambda a coroutine, so the error comes from awaiting the work and not from
        // calling it.
        co_return 0;
    };
    EXPECT_THROW(runBlocking<int>([&](std::stop_token) { return onStrand(actor.strand(), throwing); }),
                 std::runtime_error);
}

TEST(MainQueueTest, RunReturnsTheResultOrTheErrorOfWorkOnTheInstalledLoop) {
    std::function<bool()> reportsMain = [] {
        return MainQueue::isCurrent();
    };
    EXPECT_FALSE(MainQueue::isCurrent());
    // With no loop installed the work still runs, and counts as being on the main queue while it
    // does.
    EXPECT_TRUE(runBlocking<bool>([&](std::stop_token) { return MainQueue::run<bool>(reportsMain); }));

    SerialQueue fakeLoop("test.main");
    // The first function hands work to the loop, the second tells whether the caller is on it. A
    // serial queue plays the loop here.
    MainQueue::install([&](MainQueue::Work work) { fakeLoop.async(std::move(work)); },
                       [&] { return fakeLoop.isCurrent(); });
    std::function<bool()> onMain = [&] {
        return fakeLoop.isCurrent() && MainQueue::isCurrent();
    };
    EXPECT_TRUE(runBlocking<bool>([&](std::stop_token) { return MainQueue::run<bool>(onMain); }));
    std::function<void()> failing = [] {
        throw std::runtime_error("main failed");
    };
    EXPECT_THROW(runBlocking<void>([&](std::stop_token) { return MainQueue::run<void>(failing); }),
                 std::runtime_error);
    // The installed functions refer to fakeLoop, so they are replaced before it goes out of scope.
    // The checks above do not return on failure, so this line is still reached.
    MainQueue::install({});
}

TEST(RunBlockingTest, TimesOutAndStopsTheCoroutine) {
    testing::FakeClock clock;
    std::atomic<bool> sawStop{false};
    auto body = [&](std::stop_token token) -> asio::awaitable<void> {
        try {
            // Sleeps on the real clock; the fake one serves only the time limit, so the single
            // sleeper awaited below is that limit.
            co_await sleepFor(1h, token);
        } catch (const CancellationError&) {
            // The body swallows its cancellation and ends normally, yet the caller must still get
            // the TimeoutError.
            sawStop = true;
        }
    };
    // runBlocking holds its thread until the end, so it needs one of its own while the test moves
    // the clock.
    auto blocked =
        std::async(std::launch::async, [&] { runBlocking<void>(body, 20ms, nextExecutor(), clock); });
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(19ms);
    EXPECT_EQ(blocked.wait_for(0s), std::future_status::timeout);
    clock.advance(1ms);
    EXPECT_THROW(blocked.get(), TimeoutError);
    // Checked right after the error arrives, so the body must have seen the stop before
    // runBlocking gave up.
    EXPECT_TRUE(sawStop.load());
}

// A caller hands the body what only it may own afterwards (a listener whose release the caller checks next):
// by the time runBlocking returns, the body and what it captured are gone.
TEST(RunBlockingTest, WhatTheBodyCapturedIsReleasedBeforeItReturns) {
    // The release competes with the return on another thread, so a wrong order may show in only a
    // few rounds.
    for (int round = 0; round < 200; ++round) {
        auto owned = std::make_shared<int>(round);
        // Watches the object without owning it. After the move below, the body holds the only
        // owning pointer.
        const std::weak_ptr<int> released = owned;
        runBlocking<void>([owned = std::move(owned)](std::stop_token token) { return sleepFor(0ms, token); });
        ASSERT_TRUE(released.expired()) << "round " << round;
    }
}

// Whatever waits on one context at exit may own I/O objects of the others: the pool's teardown destroys
// it while every context still exists (the sanitizers end the process otherwise). A fresh process, so the
// pool is torn down here.
TEST(ContextPoolTest, AtExitAWaitingHandlerMayOwnObjectsOfAnyContext) {
    // In this style the child runs the test binary anew up to this test, instead of continuing
    // from a copy of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::vector<asio::io_context*> contexts;
            for (std::size_t i = 0; i < contextCount(); ++i)
                contexts.push_back(&nextContext());
            // Each context's timer owns a timer of the next, so some owner outlasts its timer's context
            // whatever the order of destruction.
            for (std::size_t i = 0; i < contexts.size(); ++i) {
                // Due in an hour, so its handler is still waiting when the process exits.
                auto waiting = std::make_shared<asio::steady_timer>(*contexts[i], 1h);
                // Wraps around at the end: with three contexts, 0 owns a timer of 1, 1 of 2, and 2
                // of 0.
                auto owned = std::make_shared<asio::steady_timer>(*contexts[(i + 1) % contexts.size()]);
                // The handler owns the timer it waits on as well as the neighbour's, so both live
                // until the handler itself is destroyed during teardown.
                waiting->async_wait([waiting, owned](boost::system::error_code) {});
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace orvant::runtime
