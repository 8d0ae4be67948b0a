#pragma once

#include "platform/runtime/OrvantError.h"

namespace orvant {

enum class WebCaptureErrorCase { coordinatorDeallocated, captureStopped, captureUnavailable };

// Why the browsers' shared capture could not be had.
class WebCaptureError : public OrvantError<WebCaptureError, WebCaptureErrorCase> {
public:
    static constexpr CaseTexts<Case, 3> texts{{
        "WebSessionCoordinator deallocated",
        "The capture stream stopped",
        "No capture is available on this host",
    }};
    using OrvantError::OrvantError;
};

} // namespace orvant
