#pragma once

#include "platform/runtime/WallClock.h"

#include <atomic>
#include <chrono>

namespace orvant::testing {

// A wall clock that stands still until the test moves it; any thread may read it.
class FakeWallClock final : public runtime::WallClock {
public:
    explicit FakeWallClock(double secondsSince1970 = 1'800'000'000.25)
        : now_(at(secondsSince1970)) {}

    TimePoint now() const override { return now_.load(); }
    void set(double secondsSince1970) { now_.store(at(secondsSince1970)); }
    void advance(std::chrono::duration<double> by) {
        now_.store(now_.load() + std::chrono::duration_cast<TimePoint::duration>(by));
    }

    static TimePoint at(double secondsSince1970) {
        return TimePoint(
            std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(secondsSince1970)));
    }

private:
    std::atomic<TimePoint> now_;
};

} // namespace orvant::testing
