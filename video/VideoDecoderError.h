/*
 * Describes why H.264 decoding failed, as a case plus the backend's status number, in a type that
 * can be thrown, compared and handed out as a decoder result. A factory passes its case and an
 * optional CodecError to a private constructor, which reduces the error to a number and delegates
 * to a second one. That one joins the case's text from the table with the number and keeps the
 * number for status().
 */
#pragma once

#include "platform/codec/CodecError.h"
#include "platform/runtime/OrvantError.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvant {

enum class VideoDecoderErrorCase {
    invalidConfiguration,
    creationFailed,
    blockBufferFailed,
    sampleBufferFailed,
    decodeFailed
};

// Carries the backend's status number (CodecError's, 0 for a frame that came out without one); the text
// names the failing call and the status.
class VideoDecoderError : public OrvantError<VideoDecoderError, VideoDecoderErrorCase> {
public:
    // The entries stand in the enumerators' order, and each ends in a colon and a space so that
    // the status can follow directly.
    static constexpr CaseTexts<Case, 5> texts{{
        "invalid H.264 parameter sets: ",
        "VTDecompressionSessionCreate failed: ",
        "CMBlockBuffer operation failed: ",
        "CMSampleBufferCreateReady failed: ",
        "VTDecompressionSessionDecodeFrame failed: ",
    }};

    static VideoDecoderError invalidConfiguration(std::optional<CodecError> error) {
        return {Case::invalidConfiguration, error};
    }
    static VideoDecoderError creationFailed(std::optional<CodecError> error) { return {Case::creationFailed, error}; }
    static VideoDecoderError blockBufferFailed(std::optional<CodecError> error) {
        return {Case::blockBufferFailed, error};
    }
    static VideoDecoderError sampleBufferFailed(std::optional<CodecError> error) {
        return {Case::sampleBufferFailed, error};
    }
    static VideoDecoderError decodeFailed(std::optional<CodecError> error) { return {Case::decodeFailed, error}; }

    std::int32_t status() const { return status_; }

private:
    // The text is the case's call followed by the status.
    VideoDecoderError(Case errorCase, std::optional<CodecError> error)
        : VideoDecoderError(errorCase, error ? statusNumber(*error) : 0) {}
    // A missing CodecError arrives here as 0, so creationFailed(std::nullopt) reads
    // "VTDecompressionSessionCreate failed: 0".
    VideoDecoderError(Case errorCase, std::int32_t status)
        : OrvantError(errorCase, tableTextWith(errorCase, std::to_string(status)))
        , status_(status) {}

    std::int32_t status_;
};

} // namespace orvant
