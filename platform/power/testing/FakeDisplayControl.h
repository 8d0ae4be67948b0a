/*
 * Stands in for the display in tests: calls on the interface become counters and a flag that the
 * test reads or sets directly. A block raises a shared count while it lives, so `blocks()` gives
 * the blocks alive now, not the number ever asked for. Declaring activity also wakes the fake
 * display.
 */
#pragma once

#include "platform/power/DisplayControl.h"

#include <atomic>
#include <memory>

namespace orvant::power::testing {

// Counts what was asked of the display; `asleep` is what the display reports.
class FakeDisplayControl final : public DisplayControl {
public:
    std::unique_ptr<DisplaySleepBlock> preventDisplaySleep() override {
        return std::make_unique<Block>(blocks_);
    }
    void declareUserActivity() override {
        ++activityDeclarations;
        asleep = false;
    }
    bool isDisplayAsleep() override { return asleep; }
    void nudgePointer() override { ++nudges; }

    int blocks() const { return *blocks_; }

    std::atomic<bool> asleep = false;
    std::atomic<int> activityDeclarations = 0;
    std::atomic<int> nudges = 0;

private:
    class Block final : public DisplaySleepBlock {
    public:
        explicit Block(std::shared_ptr<std::atomic<int>> count)
            : count_(std::move(count)) {
            ++*count_;
        }
        ~Block() override { --*count_; }

    private:
        std::shared_ptr<std::atomic<int>> count_;
    };

    // Shared with the blocks, so one that outlives the fake still has a counter to lower.
    std::shared_ptr<std::atomic<int>> blocks_ = std::make_shared<std::atomic<int>>(0);
};

} // namespace orvant::power::testing
