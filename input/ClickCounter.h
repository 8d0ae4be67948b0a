#pragma once

#include "input/InputGeometry.h"
#include "platform/runtime/Clock.h"

namespace orvant {

// Counts multiple clicks: a button-down less than 0.35 s after the previous one and closer than 6 points
// to it continues the series (up to 3), whichever button it is; any other starts again at 1.
class ClickCounter {
public:
    // The count of a button-down at `location` at `time`.
    int buttonDown(InputPoint location, runtime::Clock::TimePoint time);
    // The count of the last button-down, which its button-up carries.
    int currentClickCount() const { return currentClickCount_; }

private:
    runtime::Clock::TimePoint lastClickTime_{};
    InputPoint lastClickLocation_;
    int currentClickCount_ = 1;
};

} // namespace orvant
