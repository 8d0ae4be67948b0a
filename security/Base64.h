#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvant::base64 {

// Standard Base64 with "=" padding.
std::string encode(std::span<const std::uint8_t> bytes);

// Strict standard Base64 with padding: any character outside the alphabet, a length that is not a
// multiple of four or misplaced padding gives nothing.
std::optional<std::vector<std::uint8_t>> decodeStrict(std::string_view text);

// Base64url without padding: standard Base64 with "+" written "-", "/" written "_" and no "=".
std::string encodeURL(std::span<const std::uint8_t> bytes);

// Reads base64url with or without padding: "-" and "_" become "+" and "/", "=" is appended up to a multiple
// of four, and the result must be strict standard Base64 (so standard text decodes as well).
std::optional<std::vector<std::uint8_t>> decodeURL(std::string_view text);

} // namespace orvant::base64
