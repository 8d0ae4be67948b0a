#pragma once

#include "protocol/AuthenticationChallenge.h"
#include "protocol/AuthenticationResponse.h"
#include "security/PasswordVerifier.h"

#include <string_view>

// The password proof of the native handshake: proof = HMAC-SHA256(derived key, proofContextLabel ||
// server nonce || client nonce). The viewer and the host compute it the same way.
namespace orvant::PasswordAuthentication {

// Names the purpose and version of the proof; identical on both sides.
constexpr std::string_view proofContextLabel = "orvant-native-password-proof-v1";
static_assert(proofContextLabel.size() == 31);

// A challenge from the verifier's salt and iterations and a fresh 32-byte server nonce.
AuthenticationChallenge challenge(const PasswordVerifier& verifier);

// The viewer's side: derives the key from `password` and answers with a fresh client nonce.
AuthenticationResponse response(std::string_view password, const AuthenticationChallenge& challenge);

// The proof for a derived key and client nonce; throws BinaryCodingError when the nonce is not 32 bytes.
AuthenticationResponse response(ByteView derivedKey, const AuthenticationChallenge& challenge,
                                ByteView clientNonce);

// Whether `response` proves knowledge of the verifier's password; never throws.
bool verify(const AuthenticationResponse& response, const AuthenticationChallenge& challenge,
            const PasswordVerifier& verifier) noexcept;

} // namespace orvant::PasswordAuthentication
