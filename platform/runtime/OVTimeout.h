#pragma once

#include "platform/runtime/Sleep.h"
#include "platform/runtime/Suspend.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>

namespace orvant {

namespace asio = boost::asio;

namespace detail {

// Shared by the caller's cancellation action, the work task and the timer task; `completed` decides,
// under the lock, which single side resumes the caller.
template <class Value> struct OVTimeoutState {
    std::mutex lock;
    bool completed = false;
    std::optional<std::stop_source> workTask;
    std::optional<std::stop_source> timerTask;
    runtime::ResumerPtr<Value> caller;

    // Claims the win; returns the caller to resume and the loser to cancel, or nothing if already decided.
    bool claim(runtime::ResumerPtr<Value>& winnerCaller, std::optional<std::stop_source>& loser,
               bool byWork) {
        std::lock_guard guard(lock);
        if (completed) {
            return false;
        }
        completed = true;
        winnerCaller = std::move(caller);
        loser = byWork ? timerTask : workTask;
        return true;
    }

    void cancelStarted() {
        std::optional<std::stop_source> work;
        std::optional<std::stop_source> timer;
        {
            std::lock_guard guard(lock);
            work = workTask;
            timer = timerTask;
        }
        if (work) {
            work->request_stop();
        }
        if (timer) {
            timer->request_stop();
        }
    }
};

template <class Value>
asio::awaitable<void> runTimeoutWork(std::shared_ptr<OVTimeoutState<Value>> state,
                                     std::function<asio::awaitable<Value>(std::stop_token)> operation,
                                     std::stop_token token) {
    std::exception_ptr error;
    Value value{};
    try {
        value = co_await operation(token);
    } catch (...) {
        error = std::current_exception();
    }
    runtime::ResumerPtr<Value> caller;
    std::optional<std::stop_source> timer;
    if (!state->claim(caller, timer, true)) {
        co_return; // the timer won: a late value or error is discarded
    }
    if (timer) {
        timer->request_stop();
    }
    caller->resume(std::move(error), std::move(value));
}

template <class Value>
asio::awaitable<void> runTimeoutTimer(std::shared_ptr<OVTimeoutState<Value>> state, std::chrono::nanoseconds timeout,
                                      std::function<std::exception_ptr()> onTimeout, runtime::Clock* clock,
                                      std::stop_token token) {
    try {
        co_await clock->sleep(timeout, token);
    } catch (const runtime::CancellationError&) {
        co_return;
    }
    if (token.stop_requested()) {
        co_return;
    }
    runtime::ResumerPtr<Value> caller;
    std::optional<std::stop_source> work;
    if (!state->claim(caller, work, false)) {
        co_return;
    }
    if (work) {
        work->request_stop();
    }
    caller->fail(onTimeout());
}

template <class Value> struct StartTimeoutRace {
    std::shared_ptr<OVTimeoutState<Value>> state;
    std::chrono::nanoseconds timeout;
    std::function<std::exception_ptr()> onTimeout;
    std::function<asio::awaitable<Value>(std::stop_token)> operation;
    runtime::Clock* clock;

    // The initiation lives in the caller's frame, which may be gone as soon as the caller is resumed:
    // everything is copied out first and only the copies are touched.
    void operator()(runtime::ResumerPtr<Value> caller) {
        auto raceState = state;
        auto work = std::move(operation);
        auto timeoutError = std::move(onTimeout);
        const std::chrono::nanoseconds duration = timeout;
        runtime::Clock* timerClock = clock;
        auto executor = caller->executor();
        {
            std::lock_guard guard(raceState->lock);
            raceState->caller = std::move(caller);
        }
        // No lock is held while spawning: a task runs inline until it first suspends.
        std::stop_source workStop;
        asio::co_spawn(executor, runTimeoutWork<Value>(raceState, std::move(work), workStop.get_token()),
                       asio::detached);
        {
            std::lock_guard guard(raceState->lock);
            raceState->workTask = workStop;
        }
        std::stop_source timerStop;
        asio::co_spawn(executor,
                       runTimeoutTimer<Value>(raceState, duration, std::move(timeoutError), timerClock,
                                              timerStop.get_token()),
                       asio::detached);
        bool decided = false;
        {
            std::lock_guard guard(raceState->lock);
            raceState->timerTask = timerStop;
            decided = raceState->completed;
        }
        // Work that ended before the timer existed found no timer to stop: it would sleep its whole time.
        if (decided) {
            timerStop.request_stop();
        }
    }
};

template <class Value> struct CancelTimeoutRace {
    std::shared_ptr<OVTimeoutState<Value>> state;
    void operator()() const { state->cancelStarted(); }
};

template <class Value>
asio::awaitable<Value> raceAgainstTimer(std::chrono::nanoseconds timeout,
                                        std::function<std::exception_ptr()> onTimeout,
                                        std::function<asio::awaitable<Value>(std::stop_token)> operation,
                                        std::stop_token caller, runtime::Clock* clock) {
    auto state = std::make_shared<OVTimeoutState<Value>>();
    CancelTimeoutRace<Value> onStop{state};
    std::stop_callback<CancelTimeoutRace<Value>> guard(caller, std::move(onStop));
    StartTimeoutRace<Value> start{state, timeout, std::move(onTimeout), std::move(operation), clock};
    co_return co_await runtime::suspend<Value>(std::move(start));
}

template <class T>
asio::awaitable<runtime::Unit> runVoidOperation(std::function<asio::awaitable<T>(std::stop_token)> operation,
                                                std::stop_token token) {
    co_await operation(token);
    co_return runtime::Unit{};
}

} // namespace detail

// Runs `operation` against a timer of `timeout` and returns whichever ends first: the operation's
// value or error, or the error `onTimeout` makes. The loser is asked to stop and is never awaited.
// Cancelling `caller` cancels both sides; the caller is then resumed by the operation. The timer runs on
// `clock`, which must outlive it.
template <class T>
asio::awaitable<T> ovWithTimeout(std::chrono::nanoseconds timeout, std::function<std::exception_ptr()> onTimeout,
                                 std::function<asio::awaitable<T>(std::stop_token)> operation,
                                 std::stop_token caller = {},
                                 runtime::Clock& clock = runtime::Clock::system()) {
    if constexpr (std::is_void_v<T>) {
        using VoidOperation = std::function<asio::awaitable<runtime::Unit>(std::stop_token)>;
        VoidOperation wrapped = std::bind_front(&detail::runVoidOperation<T>, std::move(operation));
        co_await detail::raceAgainstTimer<runtime::Unit>(timeout, std::move(onTimeout),
                                                         std::move(wrapped), caller, &clock);
    } else {
        co_return co_await detail::raceAgainstTimer<T>(timeout, std::move(onTimeout),
                                                       std::move(operation), caller, &clock);
    }
}

} // namespace orvant
