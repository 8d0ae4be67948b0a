#pragma once

#include "platform/runtime/OrvantError.h"

#include <cstdint>
#include <string>

namespace orvant {

enum class H264MediaBridgeErrorCase { invalidNALHeaderLength, wrongPacketType };

// what() renders the case name with its value, e.g. invalidNALHeaderLength(300), wrongPacketType.
class H264MediaBridgeError : public OrvantError<H264MediaBridgeError, H264MediaBridgeErrorCase> {
public:
    // The configuration's NAL length size does not fit the payload's unsigned 8-bit field.
    static H264MediaBridgeError invalidNALHeaderLength(std::int32_t value) {
        return {Case::invalidNALHeaderLength, value, "invalidNALHeaderLength(" + std::to_string(value) + ")"};
    }
    // A packet that is not a video access unit.
    static H264MediaBridgeError wrongPacketType() { return {Case::wrongPacketType, 0, "wrongPacketType"}; }

    // invalidNALHeaderLength only.
    std::int32_t value() const noexcept { return value_; }

private:
    H264MediaBridgeError(Case errorCase, std::int32_t value, std::string text)
        : OrvantError(errorCase, std::move(text))
        , value_(value) {}

    std::int32_t value_;
};

} // namespace orvant
