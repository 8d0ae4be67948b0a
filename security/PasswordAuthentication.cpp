/*
 * Carries out both ends of the password proof. challenge() gives out the verifier's salt and
 * iterations with a fresh nonce, the viewer's response() derives the key from them and computes an
 * HMAC, and verify() recomputes that HMAC from the stored key and compares. The answer holds a
 * nonce and the proof, not the password.
 */
#include "security/PasswordAuthentication.h"

#include "protocol/ConstantTime.h"
#include "security/CryptoPrimitives.h"
#include "security/PBKDF2.h"
#include "security/SecureRandom.h"

namespace orvant::PasswordAuthentication {

AuthenticationChallenge challenge(const PasswordVerifier& verifier) {
    return AuthenticationChallenge(verifier.salt(), verifier.iterations(),
                                   secureRandom(AuthenticationChallenge::nonceByteCount));
}

AuthenticationResponse response(std::string_view password, const AuthenticationChallenge& challenge) {
    // Salt, count and key length must equal those behind the verifier, or the two keys, and so the
    // proofs, would differ.
    const SecretBytes key = PBKDF2::deriveSHA256(asBytes(password), challenge.salt(), challenge.iterations(),
                                           PasswordVerifier::derivedKeyByteCount);
    return response(key, challenge, secureRandom(AuthenticationResponse::nonceByteCount));
}

AuthenticationResponse response(ByteView derivedKey, const AuthenticationChallenge& challenge,
                                ByteView clientNonce) {
    // Both sides must join the parts in this order: 31 label bytes, server nonce, client nonce,
    // which makes 95 bytes with 32-byte nonces.
    Bytes message(proofContextLabel.begin(), proofContextLabel.end());
    message.insert(message.end(), challenge.serverNonce().begin(), challenge.serverNonce().end());
    message.insert(message.end(), clientNonce.begin(), clientNonce.end());
    const crypto::Digest proof = crypto::hmacSha256(derivedKey, message);
    return AuthenticationResponse(Bytes(clientNonce.begin(), clientNonce.end()),
                                  Bytes(proof.begin(), proof.end()));
}

bool verify(const AuthenticationResponse& candidate, const AuthenticationChallenge& challenge,
            const PasswordVerifier& verifier) noexcept {
    try {
        // The candidate's own nonce is fed in, so an equal key yields an equal proof.
        const AuthenticationResponse expected =
            response(verifier.derivedKey(), challenge, candidate.clientNonce());
        // Compared in constant time so that the duration does not tell how many bytes matched.
        return constantTimeEquals(candidate.proof(), expected.proof());
    } catch (const std::exception&) {
        // A failure while recomputing counts as a refusal, since no exception may leave a noexcept
        // function.
        return false;
    }
}

} // namespace orvant::PasswordAuthentication
