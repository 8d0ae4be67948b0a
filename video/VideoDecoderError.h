#pragma once

#include "platform/runtime/OrvantError.h"

#include <cstdint>
#include <string>

namespace orvant {

enum class VideoDecoderErrorCase {
    invalidConfiguration,
    creationFailed,
    blockBufferFailed,
    sampleBufferFailed,
    decodeFailed
};

// Carries the backend's signed 32-bit status; the text names the failing call and the status.
class VideoDecoderError : public OrvantError<VideoDecoderError, VideoDecoderErrorCase> {
public:
    static constexpr CaseTexts<Case, 5> texts{{
        "invalid H.264 parameter sets: ",
        "VTDecompressionSessionCreate failed: ",
        "CMBlockBuffer operation failed: ",
        "CMSampleBufferCreateReady failed: ",
        "VTDecompressionSessionDecodeFrame failed: ",
    }};

    static VideoDecoderError invalidConfiguration(std::int32_t status) {
        return {Case::invalidConfiguration, status};
    }
    static VideoDecoderError creationFailed(std::int32_t status) { return {Case::creationFailed, status}; }
    static VideoDecoderError blockBufferFailed(std::int32_t status) {
        return {Case::blockBufferFailed, status};
    }
    static VideoDecoderError sampleBufferFailed(std::int32_t status) {
        return {Case::sampleBufferFailed, status};
    }
    static VideoDecoderError decodeFailed(std::int32_t status) { return {Case::decodeFailed, status}; }

    std::int32_t status() const { return status_; }

private:
    // The text is the case's call followed by the status.
    VideoDecoderError(Case errorCase, std::int32_t status)
        : OrvantError(errorCase, tableTextWith(errorCase, std::to_string(status)))
        , status_(status) {}

    std::int32_t status_;
};

} // namespace orvant
