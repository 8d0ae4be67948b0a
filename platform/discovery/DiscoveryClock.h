#pragma once

#include "platform/discovery/SourceHandle.h"
#include "platform/runtime/Clock.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvant {

// Monotonic time and repeating ticks: wall-clock jumps must not age or revive entries. Built on the runtime's
// clock, so a test moves it by hand.
class DiscoveryClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~DiscoveryClock() = default;
    virtual TimePoint now() const = 0;
    // Ticks first `period` from now and then every `period`, from a thread of the clock's own.
    virtual std::unique_ptr<SourceHandle> repeat(std::chrono::nanoseconds period,
                                                 std::function<void()> tick) = 0;

    // The steady clock, ticking on strands of the pool.
    static std::shared_ptr<DiscoveryClock> system();
    // Time and ticks from `clock`, on strands of `executor`'s context (of the pool when none).
    static std::shared_ptr<DiscoveryClock> on(runtime::Clock& clock, std::optional<runtime::Executor> executor = {});
};

} // namespace orvant
