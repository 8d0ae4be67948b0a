/*
 * Builds the injection errors, pairing each case with its message text.
 */
#include "input/InputInjectionError.h"

#include <string>

namespace orvant {

InputInjectionError InputInjectionError::displayUnavailable(std::uint32_t displayID) {
    return {Case::displayUnavailable, "display " + std::to_string(displayID) + " has no usable bounds"};
}

// The usage appears in decimal, so compare it with decimal key tables.
InputInjectionError InputInjectionError::unsupportedHIDUsage(std::uint16_t usage) {
    return {Case::unsupportedHIDUsage, "unsupported USB HID usage " + std::to_string(usage)};
}

InputInjectionError InputInjectionError::accessibilityDenied() {
    return {Case::accessibilityDenied, "Accessibility permission is not granted"};
}

// InputInjector throws this when an X11 backend call fails, after logging the X11 error itself.
InputInjectionError InputInjectionError::eventCreationFailed() {
    return {Case::eventCreationFailed, "CGEvent creation failed"};
}

} // namespace orvant
