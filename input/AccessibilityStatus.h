#pragma once

#include "input/InputGeometry.h"

#include <functional>
#include <mutex>

namespace orvant {

// Whether the process may post input, asked of the desktop at most every 2 s unless the caller prompts.
// On this desktop the permission is the display's XTEST extension; there is no prompt to show, so a
// prompting call only asks at once.
class AccessibilityStatus {
public:
    using Probe = std::function<bool()>;

    AccessibilityStatus(Probe probe, const runtime::Clock& clock = runtime::Clock::system());

    bool granted(bool prompt);

    // The process-wide status, asking the display named by $DISPLAY.
    static AccessibilityStatus& shared();

private:
    Probe probe_;
    const runtime::Clock& clock_;
    std::mutex lock_; // guards the cache; the probe runs outside it
    bool cachedStatus_ = false;
    runtime::Clock::TimePoint lastCheck_{};
};

} // namespace orvant
