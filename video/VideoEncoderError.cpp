/*
 * Builds encoder errors with a finished message, a status number and, for a failed property, that
 * property's name. Each factory composes its own text and passes it to one constructor, which
 * moves the strings into the object. The factories for other failures leave the name empty.
 */
#include "video/VideoEncoderError.h"

namespace orvant {

VideoEncoderError::VideoEncoderError(Code code, std::int32_t status, std::string name, std::string text)
    : code_(code)
    , status_(status)
    , name_(std::move(name))
    , text_(std::move(text)) {}

VideoEncoderError VideoEncoderError::creationFailed(std::int32_t status) {
    return {Code::creationFailed, status, {}, "VTCompressionSessionCreate failed: " + std::to_string(status)};
}

VideoEncoderError VideoEncoderError::propertyFailed(std::string name, std::int32_t status) {
    // The text reads the name, so it is built before the next line moves the name into the error.
    std::string text = "VideoToolbox property " + name + " failed: " + std::to_string(status);
    return {Code::propertyFailed, status, std::move(name), std::move(text)};
}

VideoEncoderError VideoEncoderError::prepareFailed(std::int32_t status) {
    return {Code::prepareFailed,
            status,
            {},
            "VTCompressionSessionPrepareToEncodeFrames failed: " + std::to_string(status)};
}

VideoEncoderError VideoEncoderError::encodeFailed(std::int32_t status) {
    return {
        Code::encodeFailed, status, {}, "VTCompressionSessionEncodeFrame failed: " + std::to_string(status)};
}

VideoEncoderError VideoEncoderError::malformedOutput() {
    return {Code::malformedOutput, 0, {}, "VideoToolbox returned a malformed access unit"};
}

} // namespace orvant
