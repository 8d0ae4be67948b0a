#pragma once

#include "platform/discovery/DiscoveryClock.h"
#include "platform/discovery/testing/CountedHandle.h"

namespace orvant::testing {

// Time that moves only in advance(), which ticks the repeating source on the test's thread at every period
// boundary passed.
struct FakeDiscoveryClock final : DiscoveryClock {
    TimePoint now() const override { return current; }
    std::unique_ptr<SourceHandle> repeat(std::chrono::nanoseconds every,
                                         std::function<void()> handler) override {
        period = every;
        tick = std::move(handler);
        nextTick = current + every;
        return std::make_unique<CountedHandle>(cancels);
    }
    void advance(std::chrono::nanoseconds by) {
        const TimePoint end = current + by;
        while (tick && nextTick <= end) {
            current = nextTick;
            nextTick += period;
            tick();
        }
        current = end;
    }
    TimePoint current{std::chrono::hours(1000)};
    TimePoint nextTick{};
    std::chrono::nanoseconds period{};
    std::function<void()> tick;
    std::shared_ptr<int> cancels = std::make_shared<int>(0);
};

} // namespace orvant::testing
