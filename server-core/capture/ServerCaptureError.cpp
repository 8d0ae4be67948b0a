/*
 * Each factory pairs a case with its finished text, the display ID or code written in decimal: a
 * start failure with code -1 reads "CGDisplayStream start failed with CGError -1".
 */
#include "server-core/capture/ServerCaptureError.h"

#include <string>

namespace orvant {

ServerCaptureError ServerCaptureError::streamCreationFailed(std::uint32_t displayID) {
    return {Case::streamCreationFailed,
            "CGDisplayStream could not capture virtual display " + std::to_string(displayID)};
}

ServerCaptureError ServerCaptureError::streamStartFailed(std::int32_t code) {
    return {Case::streamStartFailed,
            "CGDisplayStream start failed with CGError " + std::to_string(code)};
}

ServerCaptureError ServerCaptureError::streamStopped() {
    return {Case::streamStopped, "CGDisplayStream was stopped"};
}

} // namespace orvant
