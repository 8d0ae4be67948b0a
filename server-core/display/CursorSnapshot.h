#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace orvant {

// The system cursor as browser viewers draw it: "style" is a CSS cursor keyword, "dataUrl" the image as a
// PNG data URL (empty when none could be made), hot spot and size in pixels.
struct CursorSnapshot {
    std::int32_t seed = 0;
    std::string style;
    std::string dataUrl;
    double hotX = 0;
    double hotY = 0;
    double width = 0;
    double height = 0;

    // The "cursorStyle" message.
    nlohmann::json toDictionary() const;

    friend bool operator==(const CursorSnapshot&, const CursorSnapshot&) = default;
};

} // namespace orvant
