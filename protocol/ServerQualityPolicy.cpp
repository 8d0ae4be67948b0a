/*
 * Brings both limits into range on construction: 0 frames per second becomes 1, 120 becomes 60,
 * and 500 kbps becomes 1000.
 */
#include "protocol/ServerQualityPolicy.h"

#include <algorithm>

namespace orvant {

ServerQualityPolicy::ServerQualityPolicy(std::uint16_t maximumFramesPerSecond,
                                         std::uint32_t preferredBitrateKbps)
    : maximumFramesPerSecond_(std::clamp<std::uint16_t>(maximumFramesPerSecond, 1, 60))
    , preferredBitrateKbps_(std::max<std::uint32_t>(preferredBitrateKbps, 1000)) {}

} // namespace orvant
