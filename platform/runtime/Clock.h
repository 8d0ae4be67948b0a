#pragma once

#include "platform/runtime/Runtime.h"

#include <chrono>
#include <memory>
#include <stop_token>

namespace orvant::runtime {

// Monotonic time and the waits measured on it. Everything that waits for time takes a Clock, the steady
// one unless told otherwise, so a test moves time by hand (testing/FakeClock.h) instead of sleeping.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;
    // Ends once `duration` has passed, resuming the caller on its own executor; a stop request on `token`
    // ends it early with CancellationError. A duration beyond the clock's range waits practically forever.
    virtual asio::awaitable<void> sleep(std::chrono::nanoseconds duration, std::stop_token token) = 0;

    // Real time: std::chrono::steady_clock and Asio's steady timers.
    static Clock& steady();
    // The same clock for holders that share ownership of theirs; it never ends.
    static const std::shared_ptr<Clock>& sharedSteady();
};

} // namespace orvant::runtime
