#pragma once

namespace orvant {

// Wakes a sleeping display and locked screen, so that the display server lists its displays again.
class DisplayWaker {
public:
    virtual ~DisplayWaker() = default;
    virtual void wakeDisplay() = 0;
};

} // namespace orvant
