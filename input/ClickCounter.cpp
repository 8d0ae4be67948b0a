/*
 * Tells single, double and triple clicks apart by comparing each button-down with the one before.
 */
#include "input/ClickCounter.h"

#include <algorithm>

namespace orvant {

int ClickCounter::buttonDown(InputPoint location, runtime::Clock::TimePoint time) {
    const double dx = location.x - lastClickLocation_.x;
    const double dy = location.y - lastClickLocation_.y;
    // Squared distance avoids a root: an offset of (3, 4) gives 25 and continues, (6, 0) gives 36
    // and restarts.
    const bool continues = time - lastClickTime_ < std::chrono::milliseconds(350) && dx * dx + dy * dy < 36;
    currentClickCount_ = continues ? std::min(currentClickCount_ + 1, 3) : 1;
    lastClickTime_ = time;
    lastClickLocation_ = location;
    return currentClickCount_;
}

} // namespace orvant
