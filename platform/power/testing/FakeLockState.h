#pragma once

#include "platform/power/HostEvents.h"

#include <atomic>

namespace orvant::power::testing {

// The lock state alone, set by the test; it delivers no events (tests hand those to the code themselves, on
// their own thread, instead of through the main queue).
class FakeLockState final : public HostEvents {
public:
    void addObserver(std::weak_ptr<HostEventObserver>) override {}
    void removeObserver(const HostEventObserver*) override {}
    bool isScreenLocked() const override { return locked_; }
    void setScreenLocked(bool locked) { locked_ = locked; }

private:
    std::atomic<bool> locked_ = false;
};

} // namespace orvant::power::testing
