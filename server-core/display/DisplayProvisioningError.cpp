#include "server-core/display/DisplayProvisioningError.h"

#include <string>

namespace orvant {

using Case = DisplayProvisioningErrorCase;

DisplayProvisioningError DisplayProvisioningError::virtualCreationFailed(std::uint32_t code,
                                                                         std::string_view message) {
    return {Case::virtualCreationFailed,
            "virtual display creation failed (" + std::to_string(code) + "): " + std::string(message)};
}

DisplayProvisioningError DisplayProvisioningError::virtualDisplayNotShareable(std::uint32_t displayID) {
    return {Case::virtualDisplayNotShareable,
            "virtual display " + std::to_string(displayID) + " did not appear in the X11 capture"};
}

DisplayProvisioningError DisplayProvisioningError::randomGenerationFailed(std::int32_t status) {
    return {Case::randomGenerationFailed, "secure serial generation failed: " + std::to_string(status)};
}

DisplayProvisioningError DisplayProvisioningError::privateAPIUnavailable() {
    return {Case::privateAPIUnavailable, "CGVirtualDisplay private API is unavailable"};
}

DisplayProvisioningError DisplayProvisioningError::noPhysicalDisplay() {
    return {Case::noPhysicalDisplay, "X11 capture found no physical fallback display"};
}

} // namespace orvant
