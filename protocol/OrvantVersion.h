/*
 * Holds the version texts; fullString and shortString repeat current and buildId literally, so
 * change them together.
 */
#pragma once

#include <string_view>

namespace orvant::OrvantVersion {

inline constexpr std::string_view current = "1.4.0";
inline constexpr std::string_view buildId = "2026.12.12.0822";
inline constexpr std::string_view fullString = "v1.4.0 (2026.12.12.0822)";
inline constexpr std::string_view shortString = "v1.4.0";

} // namespace orvant::OrvantVersion
