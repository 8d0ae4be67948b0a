/*
 * Translates tile categories to and from plain values and gives each one a quantizer offset.
 */
#include "video/TileCategory.h"

namespace orvant {

std::optional<TileCategory> tileCategoryFromRawValue(std::uint8_t rawValue) {
    // Relies on the categories being numbered without gaps from 0 and motionOrVideo staying the
    // highest.
    if (rawValue > static_cast<std::uint8_t>(TileCategory::motionOrVideo)) {
        return std::nullopt;
    }
    return static_cast<TileCategory>(rawValue);
}

std::string_view description(TileCategory category) {
    switch (category) {
    case TileCategory::staticContent:
        return "static";
    case TileCategory::textOrUI:
        return "textOrUI";
    case TileCategory::motionOrVideo:
        return "motionOrVideo";
    }
    return "static";
}

std::int8_t suggestedDeltaQP(TileCategory category) {
    switch (category) {
    case TileCategory::staticContent:
        // A higher quantizer is coarser, so static tiles suggest fewer bits and text tiles more.
        return 4;
    case TileCategory::textOrUI:
        return -4;
    case TileCategory::motionOrVideo:
        return 0;
    }
    return 0;
}

} // namespace orvant
