#pragma once

#include <cstdint>

namespace orvant {

// Why a codec backend call failed. Each case keeps the number the host's logs and its viewers have
// always shown in the failure texts (statusNumber), so every backend answers with these.
enum class CodecError : std::int32_t {
    parameter = -12902,
    invalidSession = -12903,
    allocationFailed = -12904,
    noEncoder = -12908,
    encoderMalfunction = -12911,
};

constexpr std::int32_t statusNumber(CodecError error) {
    return static_cast<std::int32_t>(error);
}

} // namespace orvant
