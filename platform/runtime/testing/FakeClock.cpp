/*
 * Time is a number under a lock, and sleeping coroutines are entries in a map beside it. A sleep
 * first enters its deadline, then registers its stop callback, and only then suspends and stores
 * its resumer, so a stop or an advance can arrive between these steps. Whoever finds a stored
 * resumer removes the entry and resumes it; before that, the entry stays for the registration to
 * settle. Resumers are called after the lock is released.
 */
#include "platform/runtime/testing/FakeClock.h"

#include "platform/runtime/Suspend.h"

#include <algorithm>
#include <vector>

namespace orvant::runtime::testing {

struct FakeClock::State {
    struct Sleeper {
        TimePoint deadline;
        bool cancelled = false;
        // Null until the coroutine has suspended; such an entry is not yet counted as sleeping.
        ResumerPtr<Unit> resumer;
    };

    mutable std::mutex lock;
    mutable std::condition_variable waiting;
    TimePoint now;
    // The calendar minus monotonic time.
    std::chrono::nanoseconds wallOffset{};
    std::uint64_t nextId = 0;
    std::map<std::uint64_t, Sleeper> sleepers;

    // The caller must hold `lock`.
    std::size_t waitingCount() const {
        std::size_t count = 0;
        for (const auto& [id, sleeper] : sleepers) {
            if (sleeper.resumer) {
                ++count;
            }
        }
        return count;
    }
};

namespace {

using State = FakeClock::State;
using TimePoint = Clock::TimePoint;

// Settles what happened before the coroutine suspended. For a 5 s sleep, an advance of 5 s at that
// point leaves the entry alone, and the deadline check here then resumes it at once.
struct RegisterSleeper {
    std::shared_ptr<State> state;
    std::uint64_t id;
    void operator()(ResumerPtr<Unit> resumer) {
        // Local copies, because resuming may let the coroutine's frame, and this object with it,
        // be destroyed on another thread.
        auto owner = state;
        const std::uint64_t sleeper = id;
        std::unique_lock guard(owner->lock);
        // Always found: the others erase an entry only once it has a resumer.
        auto found = owner->sleepers.find(sleeper);
        if (found->second.cancelled || found->second.deadline <= owner->now) {
            const bool cancelled = found->second.cancelled;
            owner->sleepers.erase(found);
            guard.unlock();
            if (cancelled) {
                resumer->fail(std::make_exception_ptr(CancellationError()));
            } else {
                resumer->resumeWith(Unit{});
            }
            return;
        }
        found->second.resumer = std::move(resumer);
        guard.unlock();
        owner->waiting.notify_all();
    }
};

struct CancelSleeper {
    std::shared_ptr<State> state;
    std::uint64_t id;
    void operator()() const {
        ResumerPtr<Unit> resumer;
        {
            std::lock_guard guard(state->lock);
            auto found = state->sleepers.find(id);
            if (found == state->sleepers.end()) {
                return;
            }
            if (!found->second.resumer) {
                // There is nothing to resume yet, so the mark is left for RegisterSleeper, which
                // fails the sleep when it sees it.
                found->second.cancelled = true;
                return;
            }
            resumer = std::move(found->second.resumer);
            state->sleepers.erase(found);
        }
        resumer->fail(std::make_exception_ptr(CancellationError()));
    }
};

asio::awaitable<void> sleepOn(std::shared_ptr<State> state, std::chrono::nanoseconds duration,
                              std::stop_token token) {
    if (token.stop_requested()) {
        throw CancellationError();
    }
    std::uint64_t id = 0;
    {
        std::lock_guard guard(state->lock);
        id = state->nextId++;
        // Comparing with the room left avoids overflow in the sum: a wait that reaches or exceeds
        // it gets the latest possible deadline instead.
        const auto room = TimePoint::max() - state->now;
        const auto wait = std::chrono::duration_cast<TimePoint::duration>(duration);
        TimePoint deadline = wait >= room ? TimePoint::max() : state->now + wait;
        state->sleepers.emplace(id, State::Sleeper{deadline, false, nullptr});
    }
    CancelSleeper onStop{state, id};
    // Must come after the entry exists and outside the lock: if a stop was already requested, the
    // constructor runs the callback right here, and that takes the lock and looks the entry up.
    std::stop_callback<CancelSleeper> guard(token, std::move(onStop));
    RegisterSleeper registration{state, id};
    co_await suspend<Unit>(std::move(registration));
}

} // namespace

FakeClock::FakeClock(WallTime wallStart)
    : state_(std::make_shared<State>()) {
    state_->now = defaultStart;
    // With the defaults, 1,800,000,000.25 s minus 3,600,000 s gives an offset of 1,796,400,000.25
    // s; after an advance of 10 s, wallNow() reads 1,800,000,010.25 s.
    state_->wallOffset = wallStart.time_since_epoch() - defaultStart.time_since_epoch();
}

Clock::TimePoint FakeClock::now() const {
    std::lock_guard guard(state_->lock);
    return state_->now;
}

Clock::WallTime FakeClock::wallNow() const {
    std::lock_guard guard(state_->lock);
    return WallTime(std::chrono::duration_cast<WallTime::duration>(state_->now.time_since_epoch() +
                                                                   state_->wallOffset));
}

void FakeClock::setWallTime(WallTime time) {
    std::lock_guard guard(state_->lock);
    // Only the offset changes, so sleepers, whose deadlines are monotonic, are unaffected.
    state_->wallOffset = time.time_since_epoch() - state_->now.time_since_epoch();
}

asio::awaitable<void> FakeClock::sleep(std::chrono::nanoseconds duration, std::stop_token token) {
    // The frame holds the state, not the clock, so a sleeper may outlive the clock it slept on.
    return sleepOn(state_, duration, std::move(token));
}

void FakeClock::advance(std::chrono::nanoseconds by) {
    std::vector<std::pair<TimePoint, ResumerPtr<Unit>>> due;
    {
        std::lock_guard guard(state_->lock);
        state_->now += std::chrono::duration_cast<TimePoint::duration>(by);
        for (auto it = state_->sleepers.begin(); it != state_->sleepers.end();) {
            // Entries without a resumer are left for RegisterSleeper, which compares their
            // deadline with the new time.
            if (it->second.resumer && it->second.deadline <= state_->now) {
                due.emplace_back(it->second.deadline, std::move(it->second.resumer));
                it = state_->sleepers.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Earlier deadlines wake first; equal ones in the order they began to sleep.
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [deadline, resumer] : due) {
        resumer->resumeWith(Unit{});
    }
}

std::size_t FakeClock::sleepers() const {
    std::lock_guard guard(state_->lock);
    return state_->waitingCount();
}

bool FakeClock::waitForSleepers(std::size_t count, std::chrono::milliseconds guard) const {
    std::unique_lock lock(state_->lock);
    // Woken by each stored resumer; a sleep that completes without suspending on the clock never
    // counts.
    return state_->waiting.wait_for(lock, guard, [&] { return state_->waitingCount() >= count; });
}

} // namespace orvant::runtime::testing
