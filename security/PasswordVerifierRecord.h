#pragma once

#include "security/PasswordVerifier.h"

// The 53-byte stored form of a verifier: version 0x01, iterations (u32 big-endian), salt (16), key (32).
namespace orvant::PasswordVerifierRecord {

constexpr std::size_t byteCount = 53;

SecretBytes encode(const PasswordVerifier& verifier);

// Throws KeychainStoreError::malformedRecord for any other length, version or out-of-bounds field.
PasswordVerifier decode(ByteView record);

} // namespace orvant::PasswordVerifierRecord
