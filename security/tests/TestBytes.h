#pragma once

#include "platform/system/OwnerOnlyFile.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvant::testing {

inline std::vector<std::uint8_t> bytesFromHex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

inline std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

} // namespace orvant::testing

namespace orvant {

// Lets tests compare a wiping buffer with plain bytes; the code itself compares secrets in constant time.
inline bool operator==(const SecretBytes& a, const std::vector<std::uint8_t>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

} // namespace orvant

namespace orvant::testing {

// An owner-only file's bytes, for comparing with expected contents.
inline std::vector<std::uint8_t> fileBytes(const std::filesystem::path& file) {
    const SecretBytes contents = system::readOwnerOnlyFile(file);
    return {contents.begin(), contents.end()};
}

} // namespace orvant::testing
