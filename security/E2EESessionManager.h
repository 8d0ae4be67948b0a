#pragma once

#include "protocol/Bytes.h"
#include "security/E2EESecurityError.h"
#include "security/OpenSSLHandles.h"

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>

namespace orvant {

// The end-to-end encryption of one browser session: P-256 key agreement, two AES-256-GCM keys derived with
// HKDF-SHA256, sealed host frames and opened browser packets. The browser client follows the same key
// schedule, byte formats and labels. One lock guards the keys and counters; any thread may seal and open.
class E2EESessionManager {
public:
    static constexpr std::uint8_t tagE2EEFrame = 0x0A;
    static constexpr std::uint8_t tagE2EEInput = 0x0B;
    static constexpr std::int64_t nonceLength = 12;
    static constexpr std::int64_t tagLength = 16;
    static constexpr std::int64_t minimumEnvelopeLength = 29;

    // Shared with the browser client byte for byte.
    static constexpr std::string_view signatureDomainLabel = "orvant-e2ee-v1-host-signing";
    static constexpr std::string_view hostToClientLabel = "orvant-e2ee-v1 host-to-client aead";
    static constexpr std::string_view clientToHostLabel = "orvant-e2ee-v1 client-to-host aead";
    static_assert(signatureDomainLabel.size() == 27 && hostToClientLabel.size() == 34 &&
                  clientToHostLabel.size() == 34);

    // Makes a fresh key pair and host nonce. Throws std::runtime_error only if OpenSSL cannot make them.
    E2EESessionManager();
    ~E2EESessionManager();
    E2EESessionManager(const E2EESessionManager&) = delete;
    E2EESessionManager& operator=(const E2EESessionManager&) = delete;

    // 0x04 || X || Y, 65 bytes.
    const Bytes& hostPublicKeyX963() const { return hostPublicKeyX963_; }
    const Bytes& hostNonce() const { return hostNonce_; }
    bool isReady() const { return isReady_.load(std::memory_order_acquire); }

    // Derives both keys from ECDH with the client's X9.63 key, salted with SHA-256(hostNonce || clientNonce
    // || authContext). Works once per manager; a failure leaves the manager as it was.
    void completeKeyAgreement(ByteView clientPublicKeyX963, ByteView clientNonce,
                              std::string_view authContext);

    // 0x0A || host prefix (4) || sequence (u64 big-endian) || ciphertext || GCM tag (16).
    Bytes sealFrame(ByteView plaintext);

    // Opens 0x0B || nonce (12) || ciphertext || tag; the nonce's sequence must rise strictly.
    Bytes openClientPayload(ByteView packet);

    // signatureDomainLabel || host public key || client nonce || host nonce: what the host identity signs.
    static Bytes canonicalHandshakeSignaturePayload(ByteView hostPublicKeyX963, ByteView clientNonce,
                                                    ByteView hostNonce);

private:
    using Key = std::array<std::uint8_t, 32>;

    std::mutex lock_;
    openssl::PKey hostPrivateKey_;
    Bytes hostPublicKeyX963_;
    Bytes hostNonce_;
    std::optional<Key> hostToClientKey_;
    std::optional<Key> clientToHostKey_;
    std::uint64_t outgoingSeq_ = 0;
    std::uint64_t lastIncomingSeq_ = 0;
    std::array<std::uint8_t, 4> hostSaltPrefix_{};
    std::array<std::uint8_t, 4> clientSaltPrefix_{};
    std::atomic<bool> isReady_{false};
};

} // namespace orvant
