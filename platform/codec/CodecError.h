#pragma once

#include <cstdint>

namespace orvant {

// Why a codec backend call failed. Each case keeps the number the host's logs and its viewers have
// always shown in the failure texts (statusNumber), so every backend answers with these.
enum class CodecError : std::int32_t {
    propertyNotSupported = -12900,
    parameter = -12902,
    invalidSession = -12903,
    allocationFailed = -12904,
    noDecoder = -12906,
    noEncoder = -12908,
    decoderBadData = -12909,
    encoderMalfunction = -12911,
    blockBufferAllocationFailed = -12702,
    blockBufferBadLength = -12704,
    // No parameter set at the asked index of a format description, or sets that are not H.264's.
    formatDescriptionInvalidParameter = -12710,
    sampleBufferRequiredParameterMissing = -12731,
};

constexpr std::int32_t statusNumber(CodecError error) {
    return static_cast<std::int32_t>(error);
}

} // namespace orvant
