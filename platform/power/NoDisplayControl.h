#pragma once

#include "platform/power/DisplayControl.h"

namespace orvant::power {

// For a host without a display to keep awake (no X server reachable): nothing sleeps, nothing to wake.
class NoDisplayControl final : public DisplayControl {
public:
    std::unique_ptr<DisplaySleepBlock> preventDisplaySleep() override {
        return std::make_unique<DisplaySleepBlock>();
    }
    void declareUserActivity() override {}
    bool isDisplayAsleep() override { return false; }
    void nudgePointer() override {}
};

} // namespace orvant::power
