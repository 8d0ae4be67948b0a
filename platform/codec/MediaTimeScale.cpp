/*
 * Moves a time to another timescale in exact integer arithmetic, rounding and saturating before
 * the value is narrowed to 64 bits.
 */
#include "platform/codec/MediaTimeScale.h"

#include <limits>

namespace orvant {

MediaTime convertScale(MediaTime time, std::int32_t timescale) {
    if (!time.isNumeric() || timescale < 1 || time.timescale == timescale) {
        return time;
    }
    const __int128 numerator = static_cast<__int128>(time.value) * timescale;
    const __int128 denominator = time.timescale;
    __int128 quotient = numerator / denominator;
    const __int128 remainder = numerator % denominator;
    // Division truncates, so the remainder decides the rounding: -1/2 at timescale 1 gives
    // quotient 0, remainder -1, doubled 2 >= 2, result -1. The sign comes from the numerator
    // because the quotient may be 0.
    const __int128 twiceRemainder = remainder < 0 ? -2 * remainder : 2 * remainder;
    if (twiceRemainder >= denominator) {
        quotient += numerator < 0 ? -1 : 1;
    }
    constexpr __int128 largest = std::numeric_limits<std::int64_t>::max();
    constexpr __int128 smallest = std::numeric_limits<std::int64_t>::min();
    time.value = static_cast<std::int64_t>(quotient > largest    ? largest
                                           : quotient < smallest ? smallest
                                                                 : quotient);
    time.timescale = timescale;
    return time;
}

} // namespace orvant
