#include "platform/runtime/MainQueue.h"
#include "platform/runtime/OneShotContinuation.h"
#include "platform/runtime/RunBlocking.h"
#include "platform/runtime/SerialQueue.h"
#include "platform/runtime/Sleep.h"
#include "platform/runtime/Task.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace orvant::runtime {
namespace {

using namespace std::chrono_literals;

asio::awaitable<void> sleepLong(std::stop_token token) {
    co_await sleepFor(1h, token);
}

TEST(Task, CancelEndsASleepingBodyWithCancellation) {
    Task task = Task::spawn(sharedExecutor(), sleepLong);
    EXPECT_FALSE(task.isFinished());
    task.cancel();
    ASSERT_TRUE(task.join(5s));
    EXPECT_TRUE(task.isCancelled());
    EXPECT_THROW(std::rethrow_exception(task.error()), CancellationError);
}

TEST(Task, CompletionResumesEveryWaiterOnce) {
    auto gate = OneShotContinuation<int>::make();
    Task::Body body = [gate](std::stop_token token) -> asio::awaitable<void> {
        co_await gate->wait(token);
    };
    Task task = Task::spawn(sharedExecutor(), body);
    std::atomic<int> ended{0};
    Task::Body awaitEnd = [task, &ended](std::stop_token) -> asio::awaitable<void> {
        co_await task.completion();
        ++ended;
    };
    Task first = Task::spawn(sharedExecutor(), awaitEnd);
    Task second = Task::spawn(sharedExecutor(), awaitEnd);
    gate->resume(1);
    ASSERT_TRUE(first.join(5s));
    ASSERT_TRUE(second.join(5s));
    EXPECT_EQ(ended.load(), 2);
    EXPECT_EQ(task.error(), nullptr);
    // Awaiting an already finished task returns at once.
    Task third = Task::spawn(sharedExecutor(), awaitEnd);
    ASSERT_TRUE(third.join(5s));
    EXPECT_EQ(ended.load(), 3);
}

TEST(Sleep, EndsAtItsDurationOrAtCancellation) {
    auto start = std::chrono::steady_clock::now();
    runBlocking<void>([](std::stop_token token) { return sleepFor(20ms, token); });
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(runBlocking<void>([&](std::stop_token) { return sleepFor(1h, stopped.get_token()); }),
                 CancellationError);
}

TEST(Sleep, StopRacingTheTimerStartStillCancels) {
    // Stops requested from another thread at every moment of the start-up must never leave a 1 h sleep.
    for (int i = 0; i < 200; ++i) {
        std::stop_source source;
        std::thread stopper([&] { source.request_stop(); });
        EXPECT_THROW(
            runBlocking<void>([&](std::stop_token) { return sleepFor(1h, source.get_token()); }, 10s),
            CancellationError);
        stopper.join();
    }
}

TEST(OneShotContinuation, DeliversTheFirstOutcomeOnlyWhicheverSideComesFirst) {
    auto early = OneShotContinuation<int>::make();
    EXPECT_TRUE(early->resume(7));
    EXPECT_FALSE(early->resume(8));
    EXPECT_EQ(runBlocking<int>([&](std::stop_token) { return early->wait(); }), 7);

    auto late = OneShotContinuation<int>::make();
    std::thread producer([&] {
        std::this_thread::sleep_for(10ms);
        late->resume(std::make_exception_ptr(std::runtime_error("boom")));
        late->resume(9);
    });
    EXPECT_THROW(runBlocking<int>([&](std::stop_token) { return late->wait(); }), std::runtime_error);
    producer.join();
}

TEST(OneShotContinuation, StopResumesWithCancellation) {
    auto continuation = OneShotContinuation<int>::make();
    std::stop_source source;
    std::thread stopper([&] {
        std::this_thread::sleep_for(10ms);
        source.request_stop();
    });
    EXPECT_THROW(runBlocking<int>([&](std::stop_token) { return continuation->wait(source.get_token()); }),
                 CancellationError);
    stopper.join();
    EXPECT_FALSE(continuation->resume(1));
}

TEST(SerialQueue, RunsWorkInOrderOneAtATime) {
    SerialQueue queue("test.serial");
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::promise<void> done;
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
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
    done.get_future().wait();
    EXPECT_FALSE(overlapped.load());
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
    }
}

TEST(SerialQueue, AsyncAfterWaitsAndRunsOnTheQueue) {
    SerialQueue queue("test.after");
    std::promise<bool> onQueue;
    auto start = std::chrono::steady_clock::now();
    queue.asyncAfter(15ms, [&] { onQueue.set_value(queue.isCurrent()); });
    EXPECT_TRUE(onQueue.get_future().get());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 15ms);
}

TEST(MainQueue, RunReturnsTheResultOrTheErrorOfWorkOnTheInstalledLoop) {
    std::function<bool()> reportsMain = [] {
        return MainQueue::isCurrent();
    };
    EXPECT_FALSE(MainQueue::isCurrent());
    EXPECT_TRUE(runBlocking<bool>([&](std::stop_token) { return MainQueue::run<bool>(reportsMain); }));

    SerialQueue fakeLoop("test.main");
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
    MainQueue::install({});
}

TEST(RunBlocking, TimesOutAndStopsTheCoroutine) {
    std::atomic<bool> sawStop{false};
    auto body = [&](std::stop_token token) -> asio::awaitable<void> {
        try {
            co_await sleepFor(1h, token);
        } catch (const CancellationError&) {
            sawStop = true;
        }
    };
    EXPECT_THROW(runBlocking<void>(body, 20ms), TimeoutError);
    EXPECT_TRUE(sawStop.load());
}

} // namespace
} // namespace orvant::runtime
