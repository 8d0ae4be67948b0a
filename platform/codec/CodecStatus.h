#pragma once

#include <cstdint>

namespace orvant {

// Signed 32-bit statuses of the encoder backends. The numbers are the ones viewers and logs of
// the host have always shown, so every backend answers with these.
namespace CodecStatus {
inline constexpr std::int32_t noError = 0;
inline constexpr std::int32_t propertyNotSupported = -12900;
inline constexpr std::int32_t propertyReadOnly = -12901;
inline constexpr std::int32_t parameterError = -12902;
inline constexpr std::int32_t invalidSession = -12903;
inline constexpr std::int32_t allocationFailed = -12904;
inline constexpr std::int32_t couldNotFindVideoEncoder = -12908;
inline constexpr std::int32_t videoEncoderMalfunction = -12911;
// No parameter set at the asked index of a format description.
inline constexpr std::int32_t formatDescriptionInvalidParameter = -12710;
} // namespace CodecStatus

} // namespace orvant
