#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace orvant {

// Carries the backend's signed 32-bit status; the text names the failing call and the status.
class VideoEncoderError : public std::exception {
public:
    enum class Code { creationFailed, propertyFailed, prepareFailed, encodeFailed, malformedOutput };

    static VideoEncoderError creationFailed(std::int32_t status);
    static VideoEncoderError propertyFailed(std::string name, std::int32_t status);
    static VideoEncoderError prepareFailed(std::int32_t status);
    static VideoEncoderError encodeFailed(std::int32_t status);
    static VideoEncoderError malformedOutput();

    Code code() const { return code_; }
    std::int32_t status() const { return status_; }
    const std::string& propertyName() const { return name_; }
    const char* what() const noexcept override { return text_.c_str(); }

    bool operator==(const VideoEncoderError& other) const {
        return code_ == other.code_ && status_ == other.status_ && name_ == other.name_;
    }

private:
    VideoEncoderError(Code code, std::int32_t status, std::string name, std::string text);

    Code code_;
    std::int32_t status_;
    std::string name_;
    std::string text_;
};

} // namespace orvant
