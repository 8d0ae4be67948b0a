#pragma once

#include "platform/codec/MediaTime.h"

namespace orvant {

// The same time over another timescale, rounded half away from zero. The product is formed in 128
// bits, so no large value or timescale overflows on the way; a result beyond the 64-bit range
// saturates. Invalid and non-numeric times, and a timescale below 1, give the time back unchanged.
MediaTime convertScale(MediaTime time, std::int32_t timescale);

} // namespace orvant
