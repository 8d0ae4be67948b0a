#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace orvant {

// what() renders the case name with its value, e.g. invalidNALHeaderLength(300), wrongPacketType.
class H264MediaBridgeError : public std::exception {
public:
    enum class Case { invalidNALHeaderLength, wrongPacketType };

    // The configuration's NAL length size does not fit the payload's unsigned 8-bit field.
    static H264MediaBridgeError invalidNALHeaderLength(std::int32_t value);
    // A packet that is not a video access unit.
    static H264MediaBridgeError wrongPacketType();

    Case errorCase() const noexcept { return errorCase_; }
    // invalidNALHeaderLength only.
    std::int32_t value() const noexcept { return value_; }
    const char* what() const noexcept override { return rendered_.c_str(); }

    friend bool operator==(const H264MediaBridgeError& a, const H264MediaBridgeError& b) {
        return a.errorCase_ == b.errorCase_ && a.value_ == b.value_;
    }

private:
    H264MediaBridgeError(Case errorCase, std::int32_t value, std::string rendered);

    Case errorCase_;
    std::int32_t value_;
    std::string rendered_;
};

} // namespace orvant
