/*
 * Numbers quick successive button presses 1 to 3, comparing each with the press just before it in
 * time and position.
 */
#include "OrvantInput/ClickCounter.h"

#include <algorithm>

namespace orvant {

int ClickCounter::buttonDown(InputPoint location, double uptime) {
    const double dx = location.x - lastClickLocation_.x;
    const double dy = location.y - lastClickLocation_.y;
    // Squared distances avoid a root: a (3, 4) shift gives 25 and continues, a (6, 0) shift gives
    // 36 and restarts at 1.
    const bool continues = uptime - lastClickTime_ < 0.35 && dx * dx + dy * dy < 36;
    currentClickCount_ = continues ? std::min(currentClickCount_ + 1, 3) : 1;
    lastClickTime_ = uptime;
    lastClickLocation_ = location;
    return currentClickCount_;
}

} // namespace orvant
