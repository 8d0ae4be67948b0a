#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orvant::crypto {

using Digest = std::array<std::uint8_t, 32>;

Digest sha256(std::span<const std::uint8_t> data);
Digest hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

// HKDF-SHA256 (RFC 5869), extract and expand.
std::vector<std::uint8_t> hkdfSha256(std::span<const std::uint8_t> keyMaterial,
                                     std::span<const std::uint8_t> salt, std::span<const std::uint8_t> info,
                                     std::size_t length);

// Fills `out` from the system's cryptographic random generator; returns the generator's status, 1 on success.
int fillRandom(std::span<std::uint8_t> out);

// Equal lengths and equal bytes, in time that depends on the length only.
bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

inline std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace orvant::crypto
