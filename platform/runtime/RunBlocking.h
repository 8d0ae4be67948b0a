#pragma once

#include "platform/runtime/Clock.h"
#include "platform/runtime/Task.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>

namespace orvant::runtime {

namespace detail {

template <class T> struct BlockingOutcome {
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    bool timedOut = false;
    std::optional<std::conditional_t<std::is_void_v<T>, Unit, T>> value;
    std::exception_ptr error;
    // Taken by the coroutine that runs it, so nothing else keeps a copy of what it captured.
    std::function<asio::awaitable<T>(std::stop_token)> body;

    void finish(std::exception_ptr failure) {
        {
            std::lock_guard guard(lock);
            finished = true;
            error = std::move(failure);
        }
        changed.notify_all();
    }
};

template <class T>
asio::awaitable<void> runToOutcome(std::shared_ptr<BlockingOutcome<T>> outcome, std::stop_token token) {
    std::function<asio::awaitable<T>(std::stop_token)> body = std::move(outcome->body);
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await body(token);
            outcome->value.emplace();
        } else {
            auto value = co_await body(token);
            outcome->value.emplace(std::move(value));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // What the body holds is let go before the caller wakes: a caller may count on owning it alone again.
    body = nullptr;
    outcome->finish(std::move(failure));
}

template <class T>
asio::awaitable<void> watchDeadline(std::shared_ptr<BlockingOutcome<T>> outcome, Clock* clock,
                                    std::chrono::nanoseconds timeout, std::stop_token token) {
    try {
        co_await clock->sleep(timeout, token);
    } catch (const CancellationError&) {
        co_return;
    }
    {
        std::lock_guard guard(outcome->lock);
        outcome->timedOut = true;
    }
    outcome->changed.notify_all();
}

} // namespace detail

// Runs a coroutine to its end from a plain thread (tests, start-up code). Once `timeout` passed on `clock`
// the coroutine is asked to stop, given a moment to end, and TimeoutError is thrown. Never call it from a
// pool thread.
template <class T, class Executor = runtime::Executor>
T runBlocking(std::function<asio::awaitable<T>(std::stop_token)> body,
              std::chrono::nanoseconds timeout = std::chrono::seconds(30),
              const Executor& executor = nextExecutor(), Clock& clock = Clock::system()) {
    auto outcome = std::make_shared<detail::BlockingOutcome<T>>();
    outcome->body = std::move(body);
    Task::Body run = std::bind_front(&detail::runToOutcome<T>, outcome);
    Task task = Task::spawn(executor, std::move(run));
    Task::Body watch = std::bind_front(&detail::watchDeadline<T>, outcome, &clock, timeout);
    Task deadline = Task::spawn(executor, std::move(watch));
    bool finished = false;
    std::exception_ptr error;
    {
        std::unique_lock guard(outcome->lock);
        outcome->changed.wait(guard, [&] { return outcome->finished || outcome->timedOut; });
        finished = outcome->finished;
        // The caller takes the only reference: the outcome's last owner may be a pool thread, and the
        // error must not be freed there while the caller still reads it.
        error = std::move(outcome->error);
    }
    deadline.cancel();
    if (!finished) {
        task.cancel();
        task.join(std::chrono::seconds(2));
        throw TimeoutError();
    }
    if (error) {
        std::rethrow_exception(std::move(error));
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome->value);
    }
}

} // namespace orvant::runtime
