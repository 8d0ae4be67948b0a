/*
 * Builds each capture error from its case and a message that puts a fixed phrase before the
 * caller's reason, so a log line tells which step failed and why. The reason is copied into the
 * message, so the view need not outlive the call.
 */
#include "platform/capture/ScreenCaptureError.h"

#include <string>

namespace orvant::capture {

ScreenCaptureError ScreenCaptureError::displayUnavailable(std::string_view reason) {
    return {Case::displayUnavailable, "the display cannot be captured: " + std::string(reason)};
}

ScreenCaptureError ScreenCaptureError::unsupportedScreen(std::string_view reason) {
    return {Case::unsupportedScreen, "the screen cannot be captured: " + std::string(reason)};
}

ScreenCaptureError ScreenCaptureError::sharedMemoryFailed(std::string_view reason) {
    return {Case::sharedMemoryFailed, "shared memory for capture failed: " + std::string(reason)};
}

ScreenCaptureError ScreenCaptureError::grabFailed(std::string_view reason) {
    return {Case::grabFailed, "grabbing the display failed: " + std::string(reason)};
}

} // namespace orvant::capture
