#pragma once

#include "platform/runtime/OrvantError.h"

#include <cstdint>

namespace orvant {

enum class ServerCaptureErrorCase {
    streamCreationFailed,
    streamStartFailed,
    streamStopped
};

// The capture pipeline's own failures, with the texts viewers and logs show. One backend (X11 shared-memory
// capture) stands for both capture paths of the design, so its failures keep these cases and texts:
// the display cannot be captured, the capture could not start (the code is the X error code, or -1), and
// the capture stopped by itself.
class ServerCaptureError : public OrvantError<ServerCaptureError, ServerCaptureErrorCase> {
public:
    static ServerCaptureError streamCreationFailed(std::uint32_t displayID);
    static ServerCaptureError streamStartFailed(std::int32_t code);
    static ServerCaptureError streamStopped();

private:
    using OrvantError::OrvantError;
};

} // namespace orvant
