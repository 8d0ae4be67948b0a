#pragma once

#include <memory>

namespace orvant::power {

// Keeps the display from blanking for as long as it lives.
class DisplaySleepBlock {
public:
    virtual ~DisplaySleepBlock() = default;
};

// The display's screen saver and power state, and the pointer nudge that wakes a lock screen.
class DisplayControl {
public:
    virtual ~DisplayControl() = default;

    // Suspends the screen saver and the display's power saving until every block is gone.
    virtual std::unique_ptr<DisplaySleepBlock> preventDisplaySleep() = 0;
    // What local input would do: resets the screen saver's idle time and turns a sleeping display on.
    virtual void declareUserActivity() = 0;
    // The display is in power saving (standby, suspend or off).
    virtual bool isDisplayAsleep() = 0;
    // Moves the pointer one pixel right and back to where it was.
    virtual void nudgePointer() = 0;
};

} // namespace orvant::power
