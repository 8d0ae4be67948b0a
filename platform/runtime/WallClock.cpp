/*
 * The system's calendar clock is served as one stateless object, created at the first call and
 * shared by all callers.
 */
#include "platform/runtime/WallClock.h"

namespace orvant::runtime {

namespace {

class SystemWallClock final : public WallClock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
};

} // namespace

std::shared_ptr<const WallClock> WallClock::system() {
    static const std::shared_ptr<const WallClock> clock = std::make_shared<SystemWallClock>();
    return clock;
}

} // namespace orvant::runtime
