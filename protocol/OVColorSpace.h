/*
 * Color space codes start at 1, so a zero byte names none.
 */
#pragma once

#include <cstdint>
#include <optional>

namespace orvant {

enum class OVColorSpace : std::uint8_t { sRGB = 1, displayP3 = 2 };

std::optional<OVColorSpace> colorSpaceFromRawValue(std::uint8_t raw);

} // namespace orvant
