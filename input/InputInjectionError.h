#pragma once

#include "platform/runtime/OrvantError.h"

#include <cstdint>

namespace orvant {

enum class InputInjectionErrorCase { displayUnavailable, unsupportedHIDUsage, accessibilityDenied, eventCreationFailed };

// The texts are part of the interface: browser sessions recognise a missing permission by the word
// "Accessibility".
class InputInjectionError : public OrvantError<InputInjectionError, InputInjectionErrorCase> {
public:
    static InputInjectionError displayUnavailable(std::uint32_t displayID);
    static InputInjectionError unsupportedHIDUsage(std::uint16_t usage);
    static InputInjectionError accessibilityDenied();
    static InputInjectionError eventCreationFailed();

private:
    using OrvantError::OrvantError;
};

} // namespace orvant
