/*
 * Pairs failures of a CGDisplayStream capture with a case that code can test and a text for
 * people; creation and start failures write the display ID or the CGError number into that text.
 */
#include "OrvantServerCore/ServerCaptureError.h"

#include <string>

namespace orvant {

ServerCaptureError ServerCaptureError::coreGraphicsStreamCreationFailed(std::uint32_t displayID) {
    return {Case::coreGraphicsStreamCreationFailed,
            "CGDisplayStream could not capture virtual display " + std::to_string(displayID)};
}

ServerCaptureError ServerCaptureError::coreGraphicsStreamStartFailed(std::int32_t code) {
    return {Case::coreGraphicsStreamStartFailed,
            "CGDisplayStream start failed with CGError " + std::to_string(code)};
}

ServerCaptureError ServerCaptureError::coreGraphicsStreamStopped() {
    return {Case::coreGraphicsStreamStopped, "CGDisplayStream was stopped"};
}

} // namespace orvant
