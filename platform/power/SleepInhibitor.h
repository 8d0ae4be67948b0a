#pragma once

#include <memory>
#include <string>

namespace orvant::power {

// What an inhibitor lock holds off.
enum class InhibitWhat {
    sleep, // suspend and hibernation
    idle,  // the session's automatic idle action (blanking, locking, idle suspend)
};

// One inhibitor lock; destroying it releases the lock.
class InhibitorLock {
public:
    virtual ~InhibitorLock() = default;
};

// Takes blocking inhibitor locks from the login manager. Calls must not overlap (the power manager makes
// them from its one queue).
class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;
    // `who` names the holder as the system shows it, `why` the reason. Fails with PowerPlatformError.
    virtual std::unique_ptr<InhibitorLock> inhibit(InhibitWhat what, const std::string& who,
                                                   const std::string& why) = 0;
};

} // namespace orvant::power
