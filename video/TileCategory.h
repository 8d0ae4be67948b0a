#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvant {

enum class TileCategory : std::uint8_t {
    staticContent = 0,
    textOrUI = 1,
    motionOrVideo = 2,
};

// Nothing for a raw value above 2.
std::optional<TileCategory> tileCategoryFromRawValue(std::uint8_t rawValue);
std::string_view description(TileCategory category);
std::int8_t suggestedDeltaQP(TileCategory category);

} // namespace orvant
