/*
 * A sleep parks the calling coroutine on a steady timer, and a stop request ends it with
 * CancellationError. Start and cancel are both posted to the sleep's own strand, so they never
 * overlap but may arrive in either order. The shared SleepState carries a cancel that came first
 * over to the start that follows.
 */
#include "platform/runtime/Clock.h"
#include "platform/runtime/Suspend.h"

namespace orvant::runtime {
namespace {

// The timer is touched only on its own strand: the stop callback may run on any thread.
struct SleepState {
    SleepState(const asio::any_io_executor& executor, std::chrono::nanoseconds duration)
        : strand(asio::make_strand(executor))
        , timer(strand, duration) {}
    asio::strand<asio::any_io_executor> strand;
    // The deadline is fixed at construction, so a wait for the strand counts towards the sleep: 10
    // ms queued out of 100 ms leaves 90 ms.
    asio::steady_timer timer;
    // Set by a cancel that reaches the strand before the timer was started.
    bool cancelled = false;
};

struct TimerFired {
    ResumerPtr<Unit> resumer;
    void operator()(boost::system::error_code error) {
        if (error == asio::error::operation_aborted) {
            resumer->fail(std::make_exception_ptr(CancellationError()));
        } else {
            resumer->resumeWith(Unit{});
        }
    }
};

struct StartTimer {
    std::shared_ptr<SleepState> state;
    ResumerPtr<Unit> resumer;
    void operator()() {
        // Cancelling a timer with no pending wait does nothing, so without this check an early
        // stop would be lost and the sleep would run its full length.
        if (state->cancelled) {
            resumer->fail(std::make_exception_ptr(CancellationError()));
            return;
        }
        state->timer.async_wait(TimerFired{std::move(resumer)});
    }
};

struct RegisterSleep {
    std::shared_ptr<SleepState> state;
    void operator()(ResumerPtr<Unit> resumer) {
        // The posted work may resume the coroutine and end the frame this object lives in, so the
        // strand is reached through a local copy.
        auto owner = state;
        asio::post(owner->strand, StartTimer{owner, std::move(resumer)});
    }
};

struct CancelTimer {
    std::shared_ptr<SleepState> state;
    void operator()() const {
        auto cancel = [state = state] {
            state->cancelled = true;
            state->timer.cancel();
        };
        asio::post(state->strand, std::move(cancel));
    }
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }

    asio::awaitable<void> sleep(std::chrono::nanoseconds duration, std::stop_token token) override {
        if (token.stop_requested()) {
            throw CancellationError();
        }
        auto executor = co_await asio::this_coro::executor;
        auto state = std::make_shared<SleepState>(executor, duration);
        CancelTimer onStop{state};
        std::stop_callback<CancelTimer> guard(token, std::move(onStop));
        RegisterSleep registration{state};
        co_await suspend<Unit>(std::move(registration));
    }
};

} // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

const std::shared_ptr<Clock>& Clock::sharedSystem() {
    // The empty deleter keeps the static clock from being deleted.
    static const std::shared_ptr<Clock> clock(&system(), [](Clock*) {});
    return clock;
}

} // namespace orvant::runtime
