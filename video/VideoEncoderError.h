/*
 * Describes why H.264 encoding failed, as a case, a message and a status number. Failures of a
 * backend call go through the constructor that appends the status to the call's text, so the
 * message and status() agree. A malformed access unit has no failing call to name, so it takes the
 * constructor for a finished text.
 */
#pragma once

#include "platform/codec/CodecError.h"
#include "platform/runtime/OrvantError.h"

#include <cstdint>
#include <string>

namespace orvant {

enum class VideoEncoderErrorCase { creationFailed, encodeFailed, malformedOutput };

// The text names the failing call and the backend's status number; a frame the session dropped to keep
// latency bounded is encodeFailed with status 0.
class VideoEncoderError : public OrvantError<VideoEncoderError, VideoEncoderErrorCase> {
public:
    static VideoEncoderError creationFailed(CodecError error) {
        return {Case::creationFailed, statusNumber(error), "VTCompressionSessionCreate failed: "};
    }
    static VideoEncoderError encodeFailed(CodecError error) {
        return {Case::encodeFailed, statusNumber(error), "VTCompressionSessionEncodeFrame failed: "};
    }
    // Shares case and message prefix with encodeFailed; the message ends in "failed: 0".
    static VideoEncoderError frameDropped() {
        return {Case::encodeFailed, 0, "VTCompressionSessionEncodeFrame failed: "};
    }
    static VideoEncoderError malformedOutput() {
        return VideoEncoderError(Case::malformedOutput, "x264 returned a malformed access unit");
    }

    std::int32_t status() const { return status_; }

private:
    VideoEncoderError(Case errorCase, std::int32_t status, const char* call)
        : OrvantError(errorCase, call + std::to_string(status))
        , status_(status) {}
    VideoEncoderError(Case errorCase, std::string text)
        : OrvantError(errorCase, std::move(text)) {}

    // The constructor for a finished text leaves this default in place, so malformedOutput()
    // reports status 0.
    std::int32_t status_ = 0;
};

} // namespace orvant
