#pragma once

#include "platform/runtime/Suspend.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <vector>

namespace orvant::runtime {

// Handle of an unstructured task: a coroutine spawned on an executor plus the stop source that cancels
// it. Cancellation is cooperative: the body receives the stop token and checks it at its waits.
class Task {
public:
    using Body = std::function<asio::awaitable<void>(std::stop_token)>;

    Task() = default;

    template <class Executor> static Task spawn(const Executor& executor, Body body) {
        Task task = prepare();
        task.launch(executor, std::move(body));
        return task;
    }

    // A handle whose body starts later, with launch(): it can be published under a lock, where nothing
    // may be spawned (a spawn can run the body at once), and started once the lock is released. Waiting
    // on it works from the start; a cancel before the launch hands the body a stopped token.
    static Task prepare() { return Task(std::make_shared<State>()); }
    // Once per prepared task.
    template <class Executor> void launch(const Executor& executor, Body body) const {
        asio::co_spawn(executor, run(state_, std::move(body)), asio::detached);
    }

    bool isValid() const { return state_ != nullptr; }
    void cancel() const;
    bool isCancelled() const;
    bool isFinished() const;
    // The error the body ended with, if any (CancellationError included).
    std::exception_ptr error() const;

    // Blocks the calling thread until the body ended or `timeout` passed; false on timeout.
    // Never call it from a thread of the executor the task runs on.
    bool join(std::chrono::nanoseconds timeout = std::chrono::hours(1)) const;
    // Waits, without blocking a thread, until the body ended.
    asio::awaitable<void> completion() const;

private:
    struct State {
        std::stop_source stopSource;
        mutable std::mutex lock;
        std::condition_variable finishedSignal;
        bool finished = false;
        std::exception_ptr error;
        std::vector<ResumerPtr<Unit>> waiters;
        void finish(std::exception_ptr error);
        void addWaiter(ResumerPtr<Unit> waiter);
    };

    struct AwaitCompletion {
        std::shared_ptr<State> state;
        // Keeps the state alive past the hand-off: this object may be destroyed by the resumed waiter.
        void operator()(ResumerPtr<Unit> waiter) {
            auto owner = state;
            owner->addWaiter(std::move(waiter));
        }
    };

    explicit Task(std::shared_ptr<State> state)
        : state_(std::move(state)) {}

    // The body lives in this frame, so a capturing lambda keeps its captures until it ends; they go before
    // the end is told, since whoever joins may then free what they point into.
    static asio::awaitable<void> run(std::shared_ptr<State> state, Body body) {
        std::exception_ptr error;
        try {
            co_await body(state->stopSource.get_token());
        } catch (...) {
            error = std::current_exception();
        }
        body = nullptr;
        state->finish(std::move(error));
    }

    std::shared_ptr<State> state_;
};

} // namespace orvant::runtime
