/*
 * Runs the host's side of an encrypted session over AES-256-GCM. The constructor makes a P-256 key
 * pair and a nonce, completeKeyAgreement combines them with the client's values into one key per
 * direction, and only then do sealFrame and openClientPayload work; before that they throw
 * unauthenticated. Outgoing nonces carry a counter, and incoming ones must show a rising number.
 * One lock guards keys and counters, so sealing, opening and key agreement never overlap.
 * OpenSSL's error queue is cleared before a failed peer key, derivation or cipher operation is
 * reported, so stale entries do not mislead later calls on the thread.
 */
#include "security/E2EESessionManager.h"

#include "security/CryptoPrimitives.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <stdexcept>

namespace orvant {

namespace {

// An uncompressed P-256 point: the marker byte 0x04 and two coordinates of 32 bytes.
constexpr std::size_t publicKeyLength = 65;
constexpr std::size_t gcmTagLength = E2EESessionManager::tagLength;
constexpr std::size_t gcmNonceLength = E2EESessionManager::nonceLength;

// Builds an OpenSSL key from the raw point, or returns null if OpenSSL rejects it. Clearing the
// error queue is left to the caller.
openssl::PKey peerPublicKey(ByteView x963) {
    char group[] = "P-256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<std::uint8_t*>(x963.data()),
                                          x963.size()),
        OSSL_PARAM_construct_end(),
    };
    openssl::PKeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, const_cast<OSSL_PARAM*>(params)) != 1) {
        return nullptr;
    }
    // Takes ownership at once, so the early return below frees the key.
    openssl::PKey peer(key);
    // Decoding already refuses points off the curve; the check makes that independent of the provider.
    openssl::PKeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, peer.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1) {
        return nullptr;
    }
    return peer;
}

// Plain ECDH. The result is raw key material that the caller must feed to a derivation function
// and then wipe.
std::optional<std::array<std::uint8_t, 32>> sharedSecret(EVP_PKEY* ownKey, EVP_PKEY* peer) {
    openssl::PKeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, ownKey, nullptr));
    std::array<std::uint8_t, 32> secret{};
    // Holds the buffer size on the way in and the bytes written on the way out; a P-256 secret
    // must fill all 32.
    std::size_t length = secret.size();
    if (!context || EVP_PKEY_derive_init(context.get()) != 1 ||
        EVP_PKEY_derive_set_peer(context.get(), peer) != 1 ||
        EVP_PKEY_derive(context.get(), secret.data(), &length) != 1 || length != secret.size()) {
        return std::nullopt;
    }
    return secret;
}

// Appends ciphertext and tag to `out`.
bool sealAesGcm(const std::array<std::uint8_t, 32>& key, ByteView nonce, ByteView plaintext, Bytes& out) {
    openssl::CipherContext context(EVP_CIPHER_CTX_new());
    // The caller has already put the frame header into `out`, so writing starts behind it.
    const std::size_t start = out.size();
    out.resize(start + plaintext.size() + gcmTagLength);
    int length = 0;
    int finalLength = 0;
    // The chain stops at the first failing step. GCM ciphertext is as long as the plaintext, which
    // fixes where the tag goes, and the tag exists only after the final step. On failure `out`
    // keeps its enlarged size and must be discarded.
    const bool sealed =
        context &&
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) == 1 &&
        EVP_EncryptUpdate(context.get(), out.data() + start, &length, plaintext.data(),
                          static_cast<int>(plaintext.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), out.data() + start + length, &finalLength) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(gcmTagLength),
                            out.data() + start + plaintext.size()) == 1;
    return sealed;
}

// `sealed` is nonce || ciphertext || tag.
Bytes openAesGcm(const std::array<std::uint8_t, 32>& key, ByteView sealed) {
    // Needs at least a nonce and a tag in `sealed`, or the subtraction below would wrap around.
    // openClientPayload checks the packet length before calling.
    const ByteView nonce = sealed.first(gcmNonceLength);
    const ByteView ciphertext = sealed.subspan(gcmNonceLength, sealed.size() - gcmNonceLength - gcmTagLength);
    // Copied because OpenSSL takes the tag through a non-const pointer.
    Bytes tag(sealed.end() - static_cast<std::ptrdiff_t>(gcmTagLength), sealed.end());
    openssl::CipherContext context(EVP_CIPHER_CTX_new());
    Bytes plaintext(ciphertext.size());
    int length = 0;
    int finalLength = 0;
    // The expected tag must be set before the final step, which is where it is compared.
    if (!context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
        EVP_DecryptUpdate(context.get(), plaintext.data(), &length, ciphertext.data(),
                          static_cast<int>(ciphertext.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()), tag.data()) !=
            1) {
        ERR_clear_error();
        throw E2EESecurityError::decryptionFailed("the sealed box could not be read");
    }
    if (EVP_DecryptFinal_ex(context.get(), plaintext.data() + length, &finalLength) != 1) {
        ERR_clear_error();
        // The update step has already written decrypted bytes that turned out not to be authentic,
        // so they are wiped before the buffer is freed.
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        throw E2EESecurityError::decryptionFailed("authentication failure");
    }
    return plaintext;
}

// Big-endian, the counterpart of the loop in sealFrame; needs at least 8 bytes.
std::uint64_t readUInt64(ByteView bytes) {
    std::uint64_t value = 0;
    for (std::uint8_t byte : bytes.first(8)) {
        value = value << 8 | byte;
    }
    return value;
}

} // namespace

// Creates the key pair and nonce for this one session. Throws if either cannot be made, so an
// existing object has usable values to offer the client.
E2EESessionManager::E2EESessionManager()
    : hostPrivateKey_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"))
    , hostPublicKeyX963_(publicKeyLength)
    , hostNonce_(16) {
    std::size_t length = 0;
    if (!hostPrivateKey_ ||
        EVP_PKEY_get_octet_string_param(hostPrivateKey_.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                        hostPublicKeyX963_.data(), hostPublicKeyX963_.size(), &length) != 1 ||
        length != publicKeyLength) {
        throw std::runtime_error("OpenSSL: P-256 key generation failed");
    }
    // A zero or repeated host nonce would repeat the key schedule; there is no safe value to fall back to.
    if (crypto::fillRandom(hostNonce_) != 1) {
        throw std::runtime_error("OpenSSL: the random source failed");
    }
}

// Wipes the session keys, since freeing memory does not erase it. They are unset if key agreement
// never got that far.
E2EESessionManager::~E2EESessionManager() {
    for (std::optional<Key>* key : {&hostToClientKey_, &clientToHostKey_}) {
        if (*key) {
            OPENSSL_cleanse((*key)->data(), (*key)->size());
        }
    }
}

// Failures up to the shared secret change nothing, so a later call with good input can still
// succeed.
void E2EESessionManager::completeKeyAgreement(ByteView clientPublicKeyX963, ByteView clientNonce,
                                              std::string_view authContext) {
    std::lock_guard guard(lock_);
    // The lock already gives the ordering needed here, so a relaxed load is enough.
    if (isReady_.load(std::memory_order_relaxed)) {
        throw E2EESecurityError::keyAgreementAlreadyCompleted();
    }
    // The size is tested first, so reading the first byte is within bounds even for an empty key.
    if (clientPublicKeyX963.size() != publicKeyLength || clientPublicKeyX963[0] != 0x04) {
        throw E2EESecurityError::invalidKeyFormat();
    }
    const openssl::PKey peer = peerPublicKey(clientPublicKeyX963);
    if (!peer) {
        ERR_clear_error();
        throw E2EESecurityError::invalidKeyFormat();
    }
    std::optional<Key> secret = sharedSecret(hostPrivateKey_.get(), peer.get());
    if (!secret) {
        ERR_clear_error();
        throw E2EESecurityError::keyAgreementFailed();
    }

    // The client must join the same parts in the same order: host nonce, client nonce,
    // authentication context. Any difference gives other keys, which shows up only when the first
    // packet fails to open.
    Bytes saltInput = hostNonce_;
    saltInput.insert(saltInput.end(), clientNonce.begin(), clientNonce.end());
    saltInput.insert(saltInput.end(), authContext.begin(), authContext.end());
    const crypto::Digest salt = crypto::sha256(saltInput);
    // Both keys come from the same secret and salt; the labels alone keep the two directions
    // apart. emplace() creates the array and returns it, so the derivation writes straight into
    // the member.
    crypto::hkdfSha256(*secret, salt, asBytes(hostToClientLabel), hostToClientKey_.emplace());
    crypto::hkdfSha256(*secret, salt, asBytes(clientToHostLabel), clientToHostKey_.emplace());
    OPENSSL_cleanse(secret->data(), secret->size());
    // Bytes 0 to 3 of this second hash become the host's nonce prefix and bytes 4 to 7 the
    // client's.
    const crypto::Digest prefixes = crypto::sha256(salt);
    std::copy(prefixes.begin(), prefixes.begin() + 4, hostSaltPrefix_.begin());
    std::copy(prefixes.begin() + 4, prefixes.begin() + 8, clientSaltPrefix_.begin());
    outgoingSeq_ = 0;
    // Incoming numbers must be greater than this, so the client's first packet has to carry at
    // least 1, while the host's own count starts at 0.
    lastIncomingSeq_ = 0;
    // Set last, and with release order, so a thread that sees true through an acquire load also
    // sees the finished keys.
    isReady_.store(true, std::memory_order_release);
}

Bytes E2EESessionManager::sealFrame(ByteView plaintext) {
    std::lock_guard guard(lock_);
    if (!isReady_.load(std::memory_order_relaxed) || !hostToClientKey_) {
        throw E2EESecurityError::unauthenticated();
    }
    // The number is spent before encrypting. A failed frame leaves a gap, which is harmless,
    // whereas using a number again would repeat a nonce under the same key and break GCM.
    const std::uint64_t seq = outgoingSeq_++;
    std::array<std::uint8_t, gcmNonceLength> nonce{};
    std::copy(hostSaltPrefix_.begin(), hostSaltPrefix_.end(), nonce.begin());
    for (std::size_t i = 0; i < 8; ++i) {
        // Big-endian after the 4-byte prefix: number 258 ends in the bytes 1 and 2.
        nonce[4 + i] = static_cast<std::uint8_t>(seq >> (56 - 8 * i));
    }
    Bytes frame;
    frame.reserve(plaintext.size() + static_cast<std::size_t>(minimumEnvelopeLength));
    // Frame layout: type byte, nonce, ciphertext, GCM tag. The nonce travels in the clear because
    // the receiver needs it to decrypt.
    frame.push_back(tagE2EEFrame);
    frame.insert(frame.end(), nonce.begin(), nonce.end());
    if (!sealAesGcm(*hostToClientKey_, nonce, plaintext, frame)) {
        ERR_clear_error();
        throw E2EESecurityError::encryptionFailed();
    }
    return frame;
}

Bytes E2EESessionManager::openClientPayload(ByteView packet) {
    std::lock_guard guard(lock_);
    if (!isReady_.load(std::memory_order_relaxed) || !clientToHostKey_) {
        throw E2EESecurityError::unauthenticated();
    }
    // Must come before the reads at fixed offsets below and before openAesGcm splits the packet.
    if (packet.size() < static_cast<std::size_t>(minimumEnvelopeLength)) {
        throw E2EESecurityError::packetTooShort();
    }
    if (packet[0] != tagE2EEInput) {
        throw E2EESecurityError::invalidTag();
    }
    // The nonce's prefix is not compared: the tag check covers the whole nonce.
    const std::uint64_t seq = readUInt64(packet.subspan(5, 8));
    // Gaps are allowed but going back is not: after 5, number 9 is accepted and 7 is then refused.
    // The number is still unauthenticated here, so this check only rejects early.
    if (seq <= lastIncomingSeq_) {
        throw E2EESecurityError::sequenceViolation();
    }
    Bytes plaintext = openAesGcm(*clientToHostKey_, packet.subspan(1));
    // Updated only once the packet has proved authentic. Otherwise a corrupted packet with a huge
    // number would block the genuine ones that follow.
    lastIncomingSeq_ = seq;
    return plaintext;
}

// Joins the bytes that the handshake signature covers, using no session state. Signer and verifier
// must build them identically: label, host public key, client nonce, host nonce. The leading label
// keeps such a signature from being valid for data of another kind.
Bytes E2EESessionManager::canonicalHandshakeSignaturePayload(ByteView hostPublicKeyX963, ByteView clientNonce,
                                                             ByteView hostNonce) {
    Bytes payload(signatureDomainLabel.begin(), signatureDomainLabel.end());
    payload.reserve(payload.size() + hostPublicKeyX963.size() + clientNonce.size() + hostNonce.size());
    payload.insert(payload.end(), hostPublicKeyX963.begin(), hostPublicKeyX963.end());
    payload.insert(payload.end(), clientNonce.begin(), clientNonce.end());
    payload.insert(payload.end(), hostNonce.begin(), hostNonce.end());
    return payload;
}

} // namespace orvant
