#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvant::base64 {

// Strict standard Base64 with padding: any character outside the alphabet, a length that is not a
// multiple of four or misplaced padding gives nothing.
std::optional<std::vector<std::uint8_t>> decodeStrict(std::string_view text);

} // namespace orvant::base64
