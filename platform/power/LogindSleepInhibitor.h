#pragma once

#include "platform/power/LogindBus.h"
#include "platform/power/SleepInhibitor.h"

namespace orvant::power {

// Inhibitor locks from logind ("block" mode): each lock is the file descriptor logind hands out, and
// closing it ends the lock. The bus is opened on first use and again after a failure.
class LogindSleepInhibitor final : public SleepInhibitor {
public:
    explicit LogindSleepInhibitor(LogindSettings settings);

    std::unique_ptr<InhibitorLock> inhibit(InhibitWhat what, const std::string& who,
                                           const std::string& why) override;

private:
    LogindSettings settings_;
    BusPtr bus_;
};

} // namespace orvant::power
