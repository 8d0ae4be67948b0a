#pragma once

#include "platform/runtime/Clock.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace orvant::runtime::testing {

// A clock that moves only when the test says so; any thread may read it. Sleepers wake, each on its own
// executor, when advance() passes their deadline; a stop request wakes one at once with CancellationError,
// as on the system's clock. Calendar time moves with the monotonic time, and jumps only by setWallTime().
class FakeClock final : public Clock {
public:
    static constexpr TimePoint defaultStart{std::chrono::hours(1000)};
    static constexpr WallTime defaultWallStart{std::chrono::milliseconds(1'800'000'000'250)};

    explicit FakeClock(WallTime wallStart = defaultWallStart);

    TimePoint now() const override;
    WallTime wallNow() const override;
    asio::awaitable<void> sleep(std::chrono::nanoseconds duration, std::stop_token token) override;

    // Moves time on by `by`, the calendar with it, and wakes every sleeper whose deadline is now reached.
    void advance(std::chrono::nanoseconds by);
    // Sets the calendar, as an administrator or time service does; monotonic time stays where it is.
    void setWallTime(WallTime time);
    // How many coroutines sleep on this clock right now.
    std::size_t sleepers() const;
    // Blocks until at least `count` coroutines sleep on this clock, for code under test that starts its
    // sleep on another thread. A real-time guard of `guard` keeps a broken test from hanging: false then.
    bool waitForSleepers(std::size_t count, std::chrono::milliseconds guard = std::chrono::seconds(10)) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace orvant::runtime::testing
