#pragma once

#include "platform/runtime/OrvantError.h"

#include <cstdint>
#include <string>

namespace orvant {

enum class VideoEncoderErrorCase {
    creationFailed,
    propertyFailed,
    prepareFailed,
    encodeFailed,
    malformedOutput
};

// Carries the backend's signed 32-bit status; the text names the failing call and the status.
class VideoEncoderError : public OrvantError<VideoEncoderError, VideoEncoderErrorCase> {
public:
    static VideoEncoderError creationFailed(std::int32_t status) {
        return {
            Case::creationFailed, status, {}, "VTCompressionSessionCreate failed: " + std::to_string(status)};
    }
    static VideoEncoderError propertyFailed(std::string name, std::int32_t status) {
        std::string text = "x264 property " + name + " failed: " + std::to_string(status);
        return {Case::propertyFailed, status, std::move(name), std::move(text)};
    }
    static VideoEncoderError prepareFailed(std::int32_t status) {
        return {Case::prepareFailed,
                status,
                {},
                "VTCompressionSessionPrepareToEncodeFrames failed: " + std::to_string(status)};
    }
    static VideoEncoderError encodeFailed(std::int32_t status) {
        return {Case::encodeFailed,
                status,
                {},
                "VTCompressionSessionEncodeFrame failed: " + std::to_string(status)};
    }
    static VideoEncoderError malformedOutput() {
        return {Case::malformedOutput, 0, {}, "x264 returned a malformed access unit"};
    }

    std::int32_t status() const { return status_; }
    const std::string& propertyName() const { return name_; }

private:
    VideoEncoderError(Case errorCase, std::int32_t status, std::string name, std::string text)
        : OrvantError(errorCase, std::move(text))
        , status_(status)
        , name_(std::move(name)) {}

    std::int32_t status_;
    std::string name_;
};

} // namespace orvant
