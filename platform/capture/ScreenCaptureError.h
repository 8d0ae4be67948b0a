/*
 * Defines the errors that screen capture throws, each pairing a case that code can branch on with
 * a readable message.
 */
#pragma once

#include "platform/runtime/OrvantError.h"

#include <string_view>

namespace orvant::capture {

enum class ScreenCaptureErrorCase { displayUnavailable, unsupportedScreen, sharedMemoryFailed, grabFailed };

// The inherited constructors are redeclared as private, so outside code makes errors through the
// named functions, which keep case and wording matched.
class ScreenCaptureError : public OrvantError<ScreenCaptureError, ScreenCaptureErrorCase> {
public:
    static ScreenCaptureError displayUnavailable(std::string_view reason);
    static ScreenCaptureError unsupportedScreen(std::string_view reason);
    static ScreenCaptureError sharedMemoryFailed(std::string_view reason);
    static ScreenCaptureError grabFailed(std::string_view reason);

private:
    using OrvantError::OrvantError;
};

} // namespace orvant::capture
