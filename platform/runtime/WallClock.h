#pragma once

#include <chrono>
#include <memory>

namespace orvant::runtime {

// The calendar clock, for rules stated in dates (expiry times, lock-outs, grace periods). Injected so that
// tests move time instead of waiting for it.
class WallClock {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    virtual ~WallClock() = default;
    virtual TimePoint now() const = 0;

    // std::chrono::system_clock.
    static std::shared_ptr<const WallClock> system();
};

// Seconds since 1970, with their fraction.
inline double secondsSince1970(WallClock::TimePoint time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

} // namespace orvant::runtime
