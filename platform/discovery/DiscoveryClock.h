#pragma once

#include "platform/discovery/SourceHandle.h"

#include <chrono>
#include <functional>
#include <memory>

namespace orvant {

// Monotonic time and repeating ticks: wall-clock jumps must not age or revive entries.
class DiscoveryClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~DiscoveryClock() = default;
    virtual TimePoint now() const = 0;
    // Ticks first `period` from now and then every `period`, from a thread of the clock's own.
    virtual std::unique_ptr<SourceHandle> repeat(std::chrono::nanoseconds period,
                                                 std::function<void()> tick) = 0;

    static std::shared_ptr<DiscoveryClock> system();
};

} // namespace orvant
