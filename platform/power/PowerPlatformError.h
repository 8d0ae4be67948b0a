#pragma once

#include "platform/runtime/OrvantError.h"

#include <string>

namespace orvant::power {

enum class PowerPlatformErrorCase { busUnavailable, inhibitRefused };

// A failure of the login manager's bus; the text carries the bus's own reason.
class PowerPlatformError : public OrvantError<PowerPlatformError, PowerPlatformErrorCase> {
public:
    static PowerPlatformError busUnavailable(const std::string& reason) {
        return PowerPlatformError(Case::busUnavailable, "the system bus cannot be reached: " + reason);
    }
    static PowerPlatformError inhibitRefused(const std::string& reason) {
        return PowerPlatformError(Case::inhibitRefused,
                                  "the login manager refused the inhibitor lock: " + reason);
    }

private:
    using OrvantError::OrvantError;
};

} // namespace orvant::power
