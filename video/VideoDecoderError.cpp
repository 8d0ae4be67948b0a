/*
 * Turns a failed H.264 decoding step into an error object that holds a case, a status number and a
 * finished message. Each factory hands its own message prefix to the one constructor, which
 * appends the status in decimal. Status -12909 given to decodeFailed therefore reads
 * "VTDecompressionSessionDecodeFrame failed: -12909".
 */
#include "video/VideoDecoderError.h"

namespace orvant {

// The prefix must not be null, since it is the left operand of a string concatenation.
VideoDecoderError::VideoDecoderError(Code code, std::int32_t status, const char* text)
    : code_(code)
    , status_(status)
    , text_(text + std::to_string(status)) {}

VideoDecoderError VideoDecoderError::invalidConfiguration(std::int32_t status) {
    return {Code::invalidConfiguration, status, "invalid H.264 parameter sets: "};
}

VideoDecoderError VideoDecoderError::creationFailed(std::int32_t status) {
    return {Code::creationFailed, status, "VTDecompressionSessionCreate failed: "};
}

VideoDecoderError VideoDecoderError::blockBufferFailed(std::int32_t status) {
    return {Code::blockBufferFailed, status, "CMBlockBuffer operation failed: "};
}

VideoDecoderError VideoDecoderError::sampleBufferFailed(std::int32_t status) {
    return {Code::sampleBufferFailed, status, "CMSampleBufferCreateReady failed: "};
}

VideoDecoderError VideoDecoderError::decodeFailed(std::int32_t status) {
    return {Code::decodeFailed, status, "VTDecompressionSessionDecodeFrame failed: "};
}

} // namespace orvant
