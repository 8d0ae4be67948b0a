#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace orvant {

// Carries the backend's signed 32-bit status; the text names the failing call and the status.
class VideoDecoderError : public std::exception {
public:
    enum class Code {
        invalidConfiguration,
        creationFailed,
        blockBufferFailed,
        sampleBufferFailed,
        decodeFailed
    };

    static VideoDecoderError invalidConfiguration(std::int32_t status);
    static VideoDecoderError creationFailed(std::int32_t status);
    static VideoDecoderError blockBufferFailed(std::int32_t status);
    static VideoDecoderError sampleBufferFailed(std::int32_t status);
    static VideoDecoderError decodeFailed(std::int32_t status);

    Code code() const { return code_; }
    std::int32_t status() const { return status_; }
    const char* what() const noexcept override { return text_.c_str(); }

    bool operator==(const VideoDecoderError& other) const {
        return code_ == other.code_ && status_ == other.status_;
    }

private:
    VideoDecoderError(Code code, std::int32_t status, const char* text);

    Code code_;
    std::int32_t status_;
    std::string text_;
};

} // namespace orvant
