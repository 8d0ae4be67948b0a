#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace orvant::crypto {

using Digest = std::array<std::uint8_t, 32>;

Digest sha256(std::span<const std::uint8_t> data);
Digest hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

// HKDF-SHA256 (RFC 5869), extract and expand, filling `out`.
void hkdfSha256(std::span<const std::uint8_t> keyMaterial, std::span<const std::uint8_t> salt,
                std::span<const std::uint8_t> info, std::span<std::uint8_t> out);

// Fills `out` from the system's cryptographic random generator; returns the generator's status, 1 on success.
int fillRandom(std::span<std::uint8_t> out);

} // namespace orvant::crypto
