#pragma once

#include "platform/runtime/OrvantError.h"

#include <cstdint>
#include <string_view>

namespace orvant {

enum class DisplayProvisioningErrorCase {
    virtualCreationFailed,
    virtualDisplayNotShareable,
    randomGenerationFailed,
    privateAPIUnavailable,
    noPhysicalDisplay,
};

// Why a session did not get the display it asked for. The provisioner turns each into the physical
// display's reason; only the native server raises noPhysicalDisplay.
class DisplayProvisioningError : public OrvantError<DisplayProvisioningError, DisplayProvisioningErrorCase> {
public:
    static DisplayProvisioningError virtualCreationFailed(std::uint32_t code, std::string_view message);
    static DisplayProvisioningError virtualDisplayNotShareable(std::uint32_t displayID);
    static DisplayProvisioningError randomGenerationFailed(std::int32_t status);
    static DisplayProvisioningError privateAPIUnavailable();
    static DisplayProvisioningError noPhysicalDisplay();

private:
    using OrvantError::OrvantError;
};

} // namespace orvant
