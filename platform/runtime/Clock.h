#pragma once

#include "platform/runtime/Runtime.h"

#include <chrono>
#include <memory>
#include <stop_token>

namespace orvant::runtime {

// The one clock: monotonic time and the waits measured on it, and calendar time for rules stated in dates
// (expiry times, lock-outs, grace periods, timestamps on the wire). Everything that reads or waits for time
// takes a Clock, the system's unless told otherwise, so a test moves time by hand (testing/FakeClock.h)
// instead of sleeping.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;

    // Never goes back: intervals and deadlines are measured on it.
    virtual TimePoint now() const = 0;
    // The calendar: it jumps when the system's time is set, so no interval is measured on it.
    virtual WallTime wallNow() const = 0;
    // Ends once `duration` has passed on now(), resuming the caller on its own executor; a stop request on
    // `token` ends it early with CancellationError. A duration beyond the clock's range waits practically
    // forever.
    virtual asio::awaitable<void> sleep(std::chrono::nanoseconds duration, std::stop_token token) = 0;

    // Real time: std::chrono::steady_clock with Asio's steady timers, and std::chrono::system_clock.
    static Clock& system();
    // The same clock for holders that share ownership of theirs; it never ends.
    static const std::shared_ptr<Clock>& sharedSystem();
};

// Seconds since 1970 with their fraction, where a wire format carries calendar time so.
inline double secondsSince1970(Clock::WallTime time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

} // namespace orvant::runtime
